/*
 * Updates a task's progress notes: failures are counted, and each edited file remembers the
 * failure count at its last edit.
 */
#include "manager/collectors/signal_tracker.h"

namespace manager::collectors {

namespace {
constexpr std::size_t kMaxEditedFiles = 2048;
}

void SignalTracker::failure() {
  progress_.openFailure = true;
  progress_.state["failures"] = progress_.state.value("failures", std::int64_t{0}) + 1;
}

bool SignalTracker::editIsRetry(const std::string& file) {
  if (file.empty()) {
    return false;
  }
  const std::int64_t failures = progress_.state.value("failures", std::int64_t{0});
  nlohmann::json& edited = progress_.state["edited"];
  if (!edited.is_object()) {
    edited = nlohmann::json::object();
  }
  const auto before = edited.find(file);
  // Edit at failures 1, a failure makes it 2, edit again: 1 < 2, so the second edit is a retry. A
  // file with no entry yet is never a retry.
  const bool retry = before != edited.end() && before->is_number_integer() &&
                     before->get<std::int64_t>() < failures;
  // Past kMaxEditedFiles, new files go unrecorded, so edits to them never count as retries; files
  // already known keep updating.
  if (before != edited.end() || edited.size() < kMaxEditedFiles) {
    edited[file] = failures;
  }
  return retry;
}

} // namespace manager::collectors

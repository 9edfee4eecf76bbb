#pragma once

#include "manager/collectors/ingestion_batch.h"

#include <string>

namespace manager::collectors {

// The retry rules every parser shares, kept in a task's progress: a failure
// opens, a success closes, and an edit of a file already edited with a
// failure since is another try.
class SignalTracker final {
public:
  explicit SignalTracker(TaskProgress& progress) : progress_(progress) {}

  void failure();
  void success() { progress_.openFailure = false; }
  // Records an edit of `file`; true when it retries an earlier edit.
  bool editIsRetry(const std::string& file);

private:
  TaskProgress& progress_;
};

} // namespace manager::collectors

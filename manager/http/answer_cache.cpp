/*
 * Keeps answers by question, each with its generation and build time, all under one mutex. find
 * hits only on the same generation within maxAge. put makes room when the map is full.
 */
#include "manager/http/answer_cache.h"

namespace manager::http {

std::shared_ptr<const std::string> AnswerCache::find(const std::string& question,
                                                     std::uint64_t generation) const {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(question);
  if (it == entries_.end() || it->second.generation != generation ||
      Clock::now() - it->second.builtAt > maxAge_) {
    return nullptr;
  }
  return it->second.answer;
}

void AnswerCache::put(const std::string& question, std::uint64_t generation,
                      std::shared_ptr<const std::string> answer) {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  // When full, stale entries (another generation or past maxAge) go first; if that frees nothing,
  // everything is dropped, so the size never passes maxEntries.
  if (entries_.size() >= maxEntries_) {
    std::erase_if(entries_, [&](const auto& entry) {
      return entry.second.generation != generation || now - entry.second.builtAt > maxAge_;
    });
    if (entries_.size() >= maxEntries_) {
      entries_.clear(); // all fresh and all different: no answer is worth more than another
    }
  }
  // Replaces any earlier answer to the same question.
  entries_.insert_or_assign(question, Entry{generation, now, std::move(answer)});
}

} // namespace manager::http

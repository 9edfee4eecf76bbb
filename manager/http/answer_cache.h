#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace manager::http {

// Answers already written out, shared by the clients that ask the same
// question: every open application asks for the same dashboard every few
// seconds, and a team's hub hears many of them. An answer serves the store
// generation it was built in (any write of this process moves it on) for at
// most `maxAge`, so a relative range ("the last 24 hours") slides by no more
// than that.
class AnswerCache final {
public:
  using Clock = std::chrono::steady_clock;

  AnswerCache(Clock::duration maxAge, std::size_t maxEntries)
      : maxAge_(maxAge), maxEntries_(maxEntries) {}

  [[nodiscard]] std::shared_ptr<const std::string> find(const std::string& question,
                                                        std::uint64_t generation) const;
  // `generation` is the one read before the answer was built, so a write
  // during the build leaves it older, never newer, than its data.
  void put(const std::string& question, std::uint64_t generation,
           std::shared_ptr<const std::string> answer);

private:
  struct Entry {
    std::uint64_t generation = 0;
    Clock::time_point builtAt;
    std::shared_ptr<const std::string> answer;
  };
  Clock::duration maxAge_;
  std::size_t maxEntries_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

} // namespace manager::http

#pragma once

#include <functional>
#include <thread>

namespace manager::runtime {

// Turns SIGTERM and SIGINT into a call on a thread of its own, so the
// shutdown runs as ordinary code rather than inside a signal handler.
// Construct it before any other thread starts: it blocks the signals for the
// calling thread, and new threads inherit that mask.
class SignalWatcher final {
public:
  explicit SignalWatcher(std::function<void(int signal)> onSignal);
  ~SignalWatcher(); // stops watching (and joins) if no signal came
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
  std::thread thread_;
};

} // namespace manager::runtime

#include "manager/runtime/signal_watcher.h"

#include <csignal>
#include <pthread.h>

namespace manager::runtime {

namespace {

// SIGUSR2 wakes the watcher when the program ends for another reason.
sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR2);
  return set;
}

} // namespace

SignalWatcher::SignalWatcher(std::function<void(int signal)> onSignal) {
  const sigset_t set = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the server
  thread_ = std::thread([onSignal = std::move(onSignal)] {
    const sigset_t waitSet = watchedSignals();
    int signal = 0;
    while (sigwait(&waitSet, &signal) == 0) {
      if (signal == SIGUSR2) {
        return;
      }
      onSignal(signal);
      return;
    }
  });
}

SignalWatcher::~SignalWatcher() {
  if (thread_.joinable()) {
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
  }
}

} // namespace manager::runtime

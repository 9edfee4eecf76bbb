#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <vector>

namespace services {
class BackendService;
}

namespace providers {

// The stops of supervisors that were replaced or discarded, while they run.
// A new supervisor's probes wait until they have ended, so that a manager
// that is still shutting down is never taken for a healthy one; quitting
// waits for them too, so that no manager this application launched is left
// behind.
class BackendShutdowns final {
public:
  BackendShutdowns();

  // Begins the supervisor's stop() and follows it to its end; keeps the
  // supervisor alive until then.
  void track(std::shared_ptr<services::BackendService> service);

  [[nodiscard]] bool idle() const { return shared_->running == 0; }
  // Ends once no tracked stop is running (at once when none is).
  [[nodiscard]] QCoro::Task<> settled() const;

private:
  struct Shared {
    int running = 0;
    std::vector<std::coroutine_handle<>> waiters;
  };
  static QCoro::Task<> follow(std::shared_ptr<services::BackendService> service,
                              std::shared_ptr<Shared> shared);
  static QCoro::Task<> wait(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

} // namespace providers

#pragma once

#include <string>

namespace manager::runtime {

// One serving manager per data directory: an exclusive lock on a file in it,
// held for the life of the process and released by the system when it ends,
// however it ends. A second manager would collect into the same store and
// answer with another token.
class InstanceLock final {
public:
  static constexpr const char* kFileName = "manager.lock";

  // Throws config::ConfigError when another process holds the lock.
  explicit InstanceLock(const std::string& dataDir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

private:
  int fd_ = -1;
};

} // namespace manager::runtime

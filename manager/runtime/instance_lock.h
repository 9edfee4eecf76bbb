#pragma once

#include "manager/config/settings.h"

#include <string>

namespace manager::runtime {

// One serving manager per data directory: an exclusive lock on a file in it,
// held for the life of the process and released by the system when it ends,
// however it ends. A second manager would collect into the same store and
// answer with another token.
class InstanceLock final {
public:
  static constexpr const char* kFileName = "manager.lock";

  // What is thrown when another process holds the lock.
  class Held final : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };

  // Throws Held when another process holds the lock, config::ConfigError
  // when the lock file cannot be used.
  explicit InstanceLock(const std::string& dataDir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

private:
  int fd_ = -1;
};

} // namespace manager::runtime

/*
 * Takes an exclusive, non-blocking flock on a lock file in the data directory and keeps its
 * descriptor for the object's life. Closing it, in the destructor or at process exit, releases the
 * lock.
 */
#include "manager/runtime/instance_lock.h"

#include "manager/config/settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace manager::runtime {

InstanceLock::InstanceLock(const std::string& dataDir) {
  const std::string path = dataDir + "/" + kFileName;
  // O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps the descriptor out of
  // child processes.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    throw config::ConfigError("cannot open " + path + ": " + std::strerror(errno));
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved first because the close below may change it.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    // Only EWOULDBLOCK means another holder; any other failure is a ConfigError.
    if (error == EWOULDBLOCK) {
      throw Held("another manager is already running on the data directory " + dataDir);
    }
    throw config::ConfigError("cannot lock " + path + ": " + std::strerror(error));
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

} // namespace manager::runtime

/*
 * Checks a folder before use in a fixed order: create it when absent, reject anything that is not
 * a folder, narrow an owner-only folder, then require write access. Each failure throws
 * ConfigError naming the caller's `what` and the path.
 */
#include "manager/runtime/data_directory.h"

#include "manager/config/settings.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace manager::runtime {

void DataDirectory::prepare(const std::string& path, const std::string& what, Access access) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::exists(path, error)) {
    fs::create_directories(path, error);
    if (error) {
      throw config::ConfigError("cannot create the " + what + " " + path + ": " + error.message());
    }
    // Only a newly created folder has its mode replaced by owner_all; the result of this call is
    // not checked, and the access test below still decides.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
  }
  if (!fs::is_directory(path, error)) {
    throw config::ConfigError("the " + what + " " + path + " is not a folder");
  }
  struct stat info {};
  // Group and other bits are removed only when stat succeeds, the folder belongs to the effective
  // user and some of the 0077 bits are set; a folder of another owner is left as it is.
  if (access == Access::OwnerOnly && ::stat(path.c_str(), &info) == 0 &&
      info.st_uid == ::geteuid() && (info.st_mode & 0077) != 0) {
    fs::permissions(path, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove,
                    error);
  }
  // Creating entries in a directory needs both write and search permission, hence W_OK and X_OK
  // together.
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    throw config::ConfigError("the " + what + " " + path + " is not writable");
  }
}

std::string DataDirectory::parentOf(const std::string& filePath) {
  const std::string parent = std::filesystem::path(filePath).parent_path().string();
  // A bare file name has an empty parent, taken as the current folder: "store.db" gives ".".
  return parent.empty() ? "." : parent;
}

} // namespace manager::runtime

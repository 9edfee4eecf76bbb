/*
 * Resolves the /proc/self/exe link to the running program's path, or gives an empty string when it
 * cannot be read.
 */
#include "manager/util/executable_path.h"

#include <filesystem>

namespace manager::util {

std::string ExecutablePath::current() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

} // namespace manager::util

/*
 * Reports a descriptor's terminal width, trying the kernel's window size, then COLUMNS, then
 * kFallback.
 */
#include "manager/util/terminal_width.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace manager::util {

int TerminalWidth::of(int fd) {
  if (::isatty(fd) != 1) {
    return 0;
  }
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  const char* columns = std::getenv("COLUMNS");
  // atoi gives 0 for text that is no number, which falls through to kFallback.
  const int fromEnv = columns != nullptr ? std::atoi(columns) : 0;
  return fromEnv > 0 ? fromEnv : kFallback;
}

} // namespace manager::util

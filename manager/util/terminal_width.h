#pragma once

namespace manager::util {

// The width of the terminal a file descriptor writes to.
class TerminalWidth final {
public:
  static constexpr int kFallback = 80;

  // Its columns as the terminal says (TIOCGWINSZ), else as COLUMNS says, else
  // kFallback; 0 (no limit) when `fd` is no terminal, so that piped output
  // stays the same whatever window it was typed in.
  [[nodiscard]] static int of(int fd);
};

} // namespace manager::util

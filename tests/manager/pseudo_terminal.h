#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace manager_test {

// The manager binary run on a pseudo-terminal of a given width (stdin,
// stdout and stderr all on it), as a user would see it in a window that
// wide. The home and the tools' folders point at `sandbox`, COLUMNS and
// LINES are unset (the width comes from the terminal), `env` is added.
struct TerminalRun {
  int exitCode = -1;  // -1: still running after the limit (then killed)
  std::string output; // what the terminal received, "\r\n" line ends and all
};

[[nodiscard]] TerminalRun runOnTerminal(const std::vector<std::string>& args,
                                        std::map<std::string, std::string> env, int columns,
                                        const std::string& sandbox,
                                        std::chrono::milliseconds limit = std::chrono::seconds(60));

// The lines a terminal shows for `output`, each redraw after a carriage
// return a line of its own, escape sequences (colours, clearing) removed.
[[nodiscard]] std::vector<std::string> screenLines(const std::string& output);

} // namespace manager_test

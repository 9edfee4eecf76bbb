#include "pseudo_terminal.h"

#include "manager_process.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace manager_test {

TerminalRun runOnTerminal(const std::vector<std::string>& args,
                          std::map<std::string, std::string> env, int columns,
                          const std::string& sandbox, std::chrono::milliseconds limit) {
  env.emplace("TERM", "xterm");
  // The terminal's size is its own, never the one the test was started with.
  ManagerCommand command(args, std::move(env), sandbox, {"COLUMNS", "LINES"});

  winsize size{};
  size.ws_row = 40;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  // Everything the child needs is made before the fork: it only execs.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    execve(command.argv()[0], command.argv(), command.envp());
    _exit(127);
  }
  TerminalRun run;
  if (pid < 0) {
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break; // EIO once the child and its terminal are gone
    }
  }
  close(master);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && !killed) {
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

std::vector<std::string> screenLines(const std::string& output) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      i += 2;
      while (i < output.size() && (output[i] < 0x40 || output[i] > 0x7e)) {
        ++i; // the sequence's parameters, up to its final byte
      }
    } else if (c == '\r' || c == '\n') {
      if (!lines.back().empty()) {
        lines.emplace_back();
      }
    } else {
      lines.back() += c;
    }
  }
  if (lines.back().empty()) {
    lines.pop_back();
  }
  return lines;
}

} // namespace manager_test

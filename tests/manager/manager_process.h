#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace manager_test {

// The manager binary's command line and environment for a child process: the
// test's own environment without the names in `dropped`, with `env` over it,
// and the home and the tools' folders pointed at `sandbox`, so the collectors
// never read the real logs of whoever runs the tests.
class ManagerCommand {
public:
  ManagerCommand(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                 const std::string& sandbox, const std::vector<std::string>& dropped = {});
  ManagerCommand(const ManagerCommand&) = delete;
  ManagerCommand& operator=(const ManagerCommand&) = delete;

  [[nodiscard]] char* const* argv() { return argv_.data(); }
  [[nodiscard]] char* const* envp() { return envp_.data(); }

private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The manager binary as a child process with its own environment; stderr goes
// to a file. The home and the tools' folders point at the stderr file's
// folder, so the collectors never read the real logs of whoever runs the tests.
class ManagerProcess {
public:
  ManagerProcess(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                 std::string stderrPath, const std::string& stdoutPath = "/dev/null");
  ~ManagerProcess();
  ManagerProcess(const ManagerProcess&) = delete;
  ManagerProcess& operator=(const ManagerProcess&) = delete;

  void signal(int sig) const;
  // The exit code, or nothing when the process is still running after `limit`.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  [[nodiscard]] std::string stderrText() const;

private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  std::string stderrPath_;
};

} // namespace manager_test

/*
 * Runs the manager binary as a child process for the tests. ManagerCommand builds the argument and
 * environment arrays, and ManagerProcess hands them to posix_spawn with stderr and stdout sent to
 * files. A test then sends signals, polls waitForExit until a deadline, and reads the stderr file
 * back as text. The exit code is stored after the first successful waitpid, so later waits and the
 * destructor do not wait on the child again. A process not yet reaped when the object goes away is
 * killed and reaped.
 */
#include "manager_process.h"

#include "test_env.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace manager_test {

// Names in `env` win over the inherited environment: an inherited entry is copied only when the
// map lacks that name and it is not in `dropped`.
ManagerCommand::ManagerCommand(const std::vector<std::string>& args,
                               std::map<std::string, std::string> env, const std::string& sandbox,
                               const std::vector<std::string>& dropped) {
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "CLAUDE_CONFIG_DIR",
                           "CONTINUE_GLOBAL_DIR", "CLINE_DIR"}) {
    // emplace leaves a name the caller already put in `env` as it is, so a test can still set HOME
    // or one of these folders itself.
    env.emplace(name, sandbox);
  }
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0 && std::find(dropped.begin(), dropped.end(), name) == dropped.end()) {
      env_.push_back(entry);
    }
  }
  // The map's entries follow the inherited ones, in the map's sorted key order.
  for (const auto& [k, v] : env) {
    env_.push_back(k + "=" + v);
  }
  args_.push_back(QUILLMARK_MANAGER_BINARY);
  args_.insert(args_.end(), args.begin(), args.end());
  // The char pointers point into the strings held in args_ and env_, so those vectors must not
  // change after this point; a copy would carry pointers into the original's strings.
  for (std::string& a : args_) {
    argv_.push_back(a.data());
  }
  argv_.push_back(nullptr);
  for (std::string& e : env_) {
    envp_.push_back(e.data());
  }
  envp_.push_back(nullptr);
}

ManagerProcess::ManagerProcess(const std::vector<std::string>& args,
                               std::map<std::string, std::string> env, std::string stderrPath,
                               const std::string& stdoutPath)
    : stderrPath_(std::move(stderrPath)) {
  // The sandbox is the folder that holds the stderr file.
  ManagerCommand command(args, std::move(env),
                         std::filesystem::path(stderrPath_).parent_path().string());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both files are created or truncated for each spawn, so a path reused by several processes in
  // one test holds only the latest one's output.
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // posix_spawn does not search PATH, so argv()[0] must be the binary's full path.
  posix_spawn(&pid_, command.argv()[0], &actions, nullptr, command.argv(), command.envp());
  posix_spawn_file_actions_destroy(&actions);
}

ManagerProcess::~ManagerProcess() {
  // Once exitCode_ is set the child has already been reaped, so it is neither killed nor waited on
  // again.
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ManagerProcess::signal(int sig) const {
  kill(pid_, sig);
}

std::optional<int> ManagerProcess::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!exitCode_ && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Polls every 10 ms, so the wait can exceed `limit` by up to one sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_;
}

std::string ManagerProcess::stderrText() const {
  return readFile(stderrPath_);
}

} // namespace manager_test

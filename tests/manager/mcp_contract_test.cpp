// The MCP server as an MCP client sees it: the official TypeScript SDK client
// (tests/manager/mcp_contract, installed by scripts/bootstrap) drives the real
// manager over stdio and over HTTP and compares every tool with /api/v1.

#include "manager/store/database.h"
#include "manager/util/timestamps.h"
#include "mcp_fixture.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using manager_test::freePort;
using manager_test::readFile;

// Runs a program (found on PATH) with extra environment; output to files.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::string& stdoutPath, const std::string& stderrPath,
            const std::string& workDir = {}) {
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e != nullptr; ++e) {
    env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> all(args);
  std::vector<char*> argv;
  for (std::string& a : all) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

TEST(McpContractTest, TheOfficialSdkClientListsAndCallsEveryToolOverBothTransports) {
  const std::string contractDir = QUILLMARK_MCP_CONTRACT_DIR;
  ASSERT_TRUE(
      std::filesystem::exists(contractDir + "/node_modules/@modelcontextprotocol/sdk/package.json"))
      << "the MCP SDK is not installed; run scripts/bootstrap";

  manager_test::TempDir dir;
  const std::string dataDir = dir.path() + "/data";
  const std::string empty = dir.path() + "/no-logs";
  std::filesystem::create_directories(dataDir);
  std::filesystem::create_directories(empty);
  {
    manager::store::Database db(dataDir + "/quillmark-lite.db");
    manager_test::seedMcpFixture(db, manager::util::Timestamps::nowMs());
  }
  const int port = freePort();
  std::vector<std::string> env{"QUILLMARK_DATA_DIR=" + dataDir,
                               "QUILLMARK_PORT=" + std::to_string(port), "HOME=" + empty};
  for (const char* tool :
       {"CURSOR", "CLAUDE", "WARP", "WINDSURF", "CLINE", "AIDER", "CONTINUE", "COPILOT"}) {
    env.push_back(std::string("QUILLMARK_") + tool + "_PATHS=" + empty);
  }
  const pid_t manager = spawn({QUILLMARK_MANAGER_BINARY, "--headless"}, env,
                              dir.path() + "/manager.out", dir.path() + "/manager.err");
  ASSERT_GT(manager, 0);
  httplib::Client health("127.0.0.1", port);
  bool up = false;
  for (int i = 0; i < 600 && !up; ++i) {
    const auto result = health.Get("/api/v1/health");
    up = result && result->status == 200;
    if (!up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_TRUE(up) << readFile(dir.path() + "/manager.err");

  const pid_t node = spawn({"node", "contract.mjs"},
                           {"QL_BASE_URL=http://127.0.0.1:" + std::to_string(port),
                            "QL_TOKEN_FILE=" + dataDir + "/admin-token"},
                           dir.path() + "/node.out", dir.path() + "/node.err", contractDir);
  ASSERT_GT(node, 0) << "node is not installed; run scripts/bootstrap";
  int status = 0;
  waitpid(node, &status, 0);
  kill(manager, SIGTERM);
  int managerStatus = 0;
  waitpid(manager, &managerStatus, 0);

  const std::string out = readFile(dir.path() + "/node.out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << out << readFile(dir.path() + "/node.err");
  for (const char* line :
       {"ok stdio tools/list", "ok stdio get_dashboard, list_tasks", "ok stdio get_task matches",
        "ok http tools/list", "ok http get_dashboard, list_tasks", "ok http get_task matches",
        "ok http errors", "ok done"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_TRUE(WIFEXITED(managerStatus) && WEXITSTATUS(managerStatus) == 0);
}

} // namespace

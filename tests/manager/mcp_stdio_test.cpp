// The real manager binary's `mcp` command over pipes: the protocol on stdout
// only, the store read-only while a writer is open and after it closed, and
// the inputs a client must not be able to crash it with.

#include "manager/store/database.h"
#include "manager/util/timestamps.h"
#include "mcp_fixture.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using manager_test::readFile;

using Json = nlohmann::ordered_json;

// Waits for the child are bounded so a broken build fails instead of hanging;
// the bound is far above any real answer time and is not what is tested.
constexpr int kReadLimitMs = 60'000;

class McpProcess {
public:
  McpProcess(const std::vector<std::string>& args, const std::string& stderrPath) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> all{QUILLMARK_MANAGER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("spawn failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~McpProcess() {
    closeInput();
    if (output_ >= 0) {
      close(output_);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void write(const std::string& text) const {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n <= 0) {
        throw std::runtime_error("writing to the child failed");
      }
      done += static_cast<std::size_t>(n);
    }
  }
  void send(const Json& message) const { write(message.dump() + "\n"); }

  // The next line of stdout; empty at its end.
  std::string readLine() {
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      pollfd fd{output_, POLLIN, 0};
      if (poll(&fd, 1, kReadLimitMs) <= 0) {
        throw std::runtime_error("no answer from the MCP server");
      }
      char chunk[65536];
      const ssize_t n = read(output_, chunk, sizeof chunk);
      if (n <= 0) {
        return {};
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  Json reply() { return Json::parse(readLine()); }

  void closeInput() {
    if (input_ >= 0) {
      close(input_);
      input_ = -1;
    }
  }
  void closeOutput() {
    if (output_ >= 0) {
      close(output_);
      output_ = -1;
    }
  }
  // The exit status once the child ends.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

Json request(int id, const std::string& method, const Json& params = Json::object()) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

Json initializeRequest() {
  return request(1, "initialize",
                 Json{{"protocolVersion", "2025-06-18"},
                      {"capabilities", Json::object()},
                      {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
}

class McpStdioTest : public testing::Test {
protected:
  McpStdioTest() : dataDir_(dir_.path() + "/data"), stderrPath_(dir_.path() + "/stderr.log") {
    std::filesystem::create_directories(dataDir_);
  }
  std::string dbPath() const { return dataDir_ + "/quillmark-lite.db"; }

  manager_test::TempDir dir_;
  std::string dataDir_;
  std::string stderrPath_;
};

TEST_F(McpStdioTest, ServesAStoreWhileItsWriterIsOpenAndAfterItClosed) {
  const std::int64_t now = manager::util::Timestamps::nowMs();
  auto writer = std::make_unique<manager::store::Database>(dbPath());
  manager_test::seedMcpFixture(*writer, now);

  // First with the writer open (a running manager), then with it closed,
  // when the write-ahead log has been folded in and removed.
  for (const bool writerOpen : {true, false}) {
    if (!writerOpen) {
      writer.reset();
    }
    McpProcess mcp({"mcp", "--data-dir", dataDir_}, stderrPath_);
    mcp.send(initializeRequest());
    const Json init = mcp.reply();
    EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
    mcp.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n");
    mcp.send(request(2, "tools/list"));
    EXPECT_EQ(mcp.reply()["result"]["tools"].size(), 5u);
    mcp.send(
        request(3, "tools/call", Json{{"name", "list_tasks"}, {"arguments", {{"range", "all"}}}}));
    const Json tasks = mcp.reply();
    EXPECT_EQ(tasks["id"], 3);
    EXPECT_EQ(tasks["result"]["structuredContent"]["totalCount"], 4) << writerOpen;
    mcp.closeInput();
    const int status = mcp.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // The protocol owns stdout; the log lines went to stderr.
  EXPECT_NE(readFile(stderrPath_).find("MCP server on stdio"), std::string::npos);
}

TEST_F(McpStdioTest, SeesWhatTheWriterAddsWhileItRuns) {
  manager::store::Database writer(dbPath());
  McpProcess mcp({"mcp", "--data-dir", dataDir_}, stderrPath_);
  mcp.send(initializeRequest());
  (void)mcp.reply();
  const Json call =
      request(2, "tools/call", Json{{"name", "list_tasks"}, {"arguments", {{"range", "all"}}}});
  mcp.send(call);
  EXPECT_EQ(mcp.reply()["result"]["structuredContent"]["totalCount"], 0);
  manager_test::seedMcpFixture(writer, manager::util::Timestamps::nowMs());
  mcp.send(call);
  EXPECT_EQ(mcp.reply()["result"]["structuredContent"]["totalCount"], 4);
}

TEST_F(McpStdioTest, SurvivesBadInputAndKeepsAnswering) {
  { manager::store::Database create(dbPath()); }
  McpProcess mcp({"mcp", "--data-dir", dataDir_}, stderrPath_);
  // Before initialize.
  mcp.send(request(1, "tools/list"));
  EXPECT_EQ(mcp.reply()["error"]["code"], -32600);
  mcp.send(initializeRequest());
  EXPECT_TRUE(mcp.reply().contains("result"));

  struct Case {
    std::string line;
    int code;
  };
  const std::vector<Case> cases{
      {"{\"jsonrpc\":\"2.0\",", -32700},
      {"\xff\xfe garbage", -32700},
      {R"({"jsonrpc":"2.0","id":7,"method":"sampling/createMessage"})", -32601},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"list_tasks","arguments":{"page":"x"}}})",
       -32602},
      // 80,000 keys in one object, and objects 100 deep: refused as they are read.
      {[] {
         std::string wide = R"({"jsonrpc":"2.0","id":11,"method":"ping","params":{)";
         for (int i = 0; i < 80'000; ++i) {
           wide += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
         }
         return wide + "}}";
       }(),
       -32700},
      {R"({"jsonrpc":"2.0","id":12,"method":"ping","params":)" + std::string(100, '[') +
           std::string(100, ']') + "}",
       -32700},
      // 10 MB on one line: refused without being kept.
      {R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":")" +
           std::string(10u << 20, 'a') + "\"}}",
       -32600},
  };
  for (const Case& c : cases) {
    mcp.write(c.line + "\n");
    const Json reply = mcp.reply();
    EXPECT_EQ(reply["error"]["code"], c.code) << c.line.substr(0, 80);
  }
  // Blank lines are passed over; the server still answers after all that.
  mcp.write("\n  \n");
  mcp.send(request(10, "ping"));
  const Json pong = mcp.reply();
  EXPECT_EQ(pong["id"], 10);
  EXPECT_EQ(pong["result"], Json::object());
}

TEST_F(McpStdioTest, EndsCleanlyWhenTheClientLeavesMidCall) {
  {
    manager::store::Database writer(dbPath());
    manager_test::seedMcpFixture(writer, manager::util::Timestamps::nowMs());
  }
  McpProcess mcp({"mcp", "--data-dir", dataDir_}, stderrPath_);
  mcp.send(initializeRequest());
  (void)mcp.reply();
  // A call whose answer nobody reads: the client closes both ends at once.
  mcp.send(
      request(2, "tools/call", Json{{"name", "get_dashboard"}, {"arguments", {{"range", "all"}}}}));
  mcp.send(
      request(3, "tools/call", Json{{"name", "get_dashboard"}, {"arguments", {{"range", "all"}}}}));
  mcp.closeOutput();
  mcp.closeInput();
  const int status = mcp.wait();
  // Not killed by SIGPIPE or anything else: an orderly exit.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(McpStdioTest, RefusesToStartWithoutAStore) {
  McpProcess mcp({"mcp", "--data-dir", dataDir_ + "/empty"}, stderrPath_);
  EXPECT_EQ(mcp.readLine(), "");
  const int status = mcp.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_NE(readFile(stderrPath_).find("no database at"), std::string::npos);
}

} // namespace

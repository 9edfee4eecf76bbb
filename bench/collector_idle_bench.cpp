// What a large, idle history costs the manager: its share of one core and
// its memory while the collectors poll N log files that never change.
//
//   build/bin/collector_idle_bench [--manager PATH] [--files 100000] [--seconds 30]
//                                  [--settle 10] [--interval-ms 2000]
//
// It writes N small Claude Code transcripts (100 per project folder) into a
// temporary folder, starts the manager on them (`--headless`, a throw-away
// HOME and data folder), waits for the first poll to finish and --settle
// more seconds, then measures the manager's CPU time (user + system, all
// threads) over --seconds and its resident memory at the end. --files 0 gives
// the floor. --manager runs another build (an older one, to compare).

#include "spawned_manager.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "collector_idle_bench: %s\n", why.c_str());
  std::exit(1);
}

using bench_manager::freePort;
using bench_manager::spawn;

// User + system CPU seconds of process `pid`, all threads.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  // Fields after the command name: state is the 3rd field, utime the 14th.
  std::vector<std::string> fields;
  std::size_t at = close + 2;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    fields.push_back(text.substr(at, space - at));
    if (space == std::string::npos) {
      break;
    }
    at = space + 1;
  }
  if (fields.size() < 13) {
    return 0;
  }
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

double rssMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::atof(line.c_str() + 6) / 1024.0;
    }
  }
  return 0;
}

// N one-line transcripts, 100 per project folder.
void writeHistory(const std::string& root, long files) {
  for (long i = 0; i < files; ++i) {
    const std::string folder = root + "/-home-u-project-" + std::to_string(i / 100);
    if (i % 100 == 0) {
      std::filesystem::create_directories(folder);
    }
    char id[64];
    std::snprintf(id, sizeof id, "%08lx-0000-4000-8000-000000000000", i);
    std::ofstream out(folder + "/" + id + ".jsonl");
    out << R"({"type":"summary","summary":"idle session","leafUuid":")" << id << "\"}\n";
  }
}

} // namespace

int main(int argc, char** argv) {
  std::string binary = QUILLMARK_MANAGER_BINARY;
  long files = 100000;
  double seconds = 30;
  double settle = 10;
  long intervalMs = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--manager") {
      binary = value;
    } else if (flag == "--files") {
      files = std::atol(value.c_str());
    } else if (flag == "--seconds") {
      seconds = std::atof(value.c_str());
    } else if (flag == "--settle") {
      settle = std::atof(value.c_str());
    } else if (flag == "--interval-ms") {
      intervalMs = std::atol(value.c_str());
    } else {
      fail("unknown option " + flag);
    }
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "qlm-idle-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail("cannot create a temporary folder");
  }
  const std::string dir = pattern;
  const std::string logs = dir + "/projects";
  std::filesystem::create_directories(logs);
  writeHistory(logs, files);

  const int port = freePort();
  const std::string log = dir + "/manager.log";
  const pid_t pid = spawn(binary, {"--headless"},
                          {{"HOME", dir},
                           {"XDG_CONFIG_HOME", dir},
                           {"XDG_STATE_HOME", dir},
                           {"QUILLMARK_DATA_DIR", dir + "/data"},
                           {"QUILLMARK_PORT", std::to_string(port)},
                           {"QUILLMARK_CLAUDE_PATHS", logs},
                           {"QUILLMARK_COLLECTOR_INTERVAL_MS", std::to_string(intervalMs)}},
                          log);
  if (pid < 0) {
    fail("cannot start " + binary);
  }
  const auto stop = [&] {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  };
  // The first poll reads every file once; wait for it to end.
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1);
  const auto start = Clock::now();
  std::string token;
  for (;;) {
    if (Clock::now() - start > 30min) {
      stop();
      fail("the first poll never ended (see " + log + ")");
    }
    std::this_thread::sleep_for(200ms);
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      fail("the manager ended (see " + log + ")");
    }
    if (token.empty()) {
      std::ifstream in(dir + "/data/admin-token");
      std::getline(in, token);
      client.set_bearer_token_auth(token);
      continue;
    }
    const auto res = client.Get("/api/v1/collectors");
    if (res && res->status == 200 && nlohmann::json::parse(res->body)["lastPollAt"].is_string()) {
      break;
    }
  }
  const double firstPoll = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  const double before = cpuSeconds(pid);
  const auto measured = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = cpuSeconds(pid) - before;
  const double wall = std::chrono::duration<double>(Clock::now() - measured).count();
  const double rss = rssMiB(pid);
  stop();
  std::printf("%ld idle files, poll every %ld ms: first poll %.1f s; then %.1f%% of a core "
              "(%.3f s of CPU per poll), RSS %.1f MiB\n",
              files, intervalMs, firstPoll, 100.0 * cpu / wall,
              cpu / (wall * 1000.0 / static_cast<double>(intervalMs)), rss);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

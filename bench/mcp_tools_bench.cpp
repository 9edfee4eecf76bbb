// Times MCP tools/call of get_dashboard and list_tasks through the real /mcp
// endpoint (HTTP, a session, the bearer token) over a database seeded with
// 10,000 demo tasks (30 days), and prints the median and the 99th percentile.
//
//   build/bin/mcp_tools_bench [tasks] [runs]

#include "manager/config/settings.h"
#include "manager/http/api_server.h"
#include "manager/security/admin_token.h"
#include "manager/seed/demo_seeder.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

double percentile(std::vector<double> sorted, double p) {
  std::sort(sorted.begin(), sorted.end());
  const auto index =
      static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
  const std::int64_t tasks = argc > 1 ? std::atoll(argv[1]) : 10'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 100;
  manager::util::Logger::setQuiet(true);

  std::string dir = (std::filesystem::temp_directory_path() / "qlm-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    return 1;
  }
  int code = 0;
  {
    const auto settings = manager::config::Settings::fromEnvironment(
        [&dir](const std::string& name) -> std::optional<std::string> {
          if (name == "QUILLMARK_DATA_DIR") {
            return dir;
          }
          return std::nullopt;
        });
    manager::store::Database db(settings.dbPath);
    manager::seed::SeedOptions options;
    options.tasks = tasks;
    options.days = 30;
    options.untilMs = manager::util::Timestamps::nowMs();
    const auto report = manager::seed::DemoSeeder(options).run(db);
    std::printf("seeded %lld tasks, %lld events\n", static_cast<long long>(report.tasks),
                static_cast<long long>(report.events));

    const auto token = manager::security::AdminToken::loadOrCreate(dir);
    manager::http::ApiServer server(db, token, settings);
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&server] { server.run(); });
    while (!server.isRunning()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    httplib::Client client("127.0.0.1", port);
    client.set_bearer_token_auth(token.secret());
    client.set_read_timeout(60);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);

    auto init = client.Post("/mcp",
                            Json{{"jsonrpc", "2.0"},
                                 {"id", 1},
                                 {"method", "initialize"},
                                 {"params",
                                  {{"protocolVersion", "2025-11-25"},
                                   {"capabilities", Json::object()},
                                   {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}}
                                .dump(),
                            "application/json");
    if (!init || init->status != 200) {
      std::printf("initialize failed\n");
      code = 1;
    } else {
      const httplib::Headers headers{{"Mcp-Session-Id", init->get_header_value("Mcp-Session-Id")},
                                     {"MCP-Protocol-Version", "2025-11-25"}};
      const std::vector<std::pair<std::string, Json>> cases{
          {"get_dashboard", {{"range", "24h"}}},
          {"get_dashboard", {{"range", "7d"}}},
          {"get_dashboard", {{"range", "30d"}}},
          {"get_dashboard", {{"range", "all"}}},
          {"get_dashboard", {{"range", "30d"}, {"sourceTool", "CLAUDE_CODE"}}},
          {"list_tasks", {{"range", "7d"}}},
          {"list_tasks", {{"range", "all"}, {"pageSize", 100}}},
          {"list_tasks", {{"range", "all"}, {"page", 50}}},
          {"list_tasks", {{"range", "30d"}, {"status", "ABANDONED"}, {"query", "test"}}},
      };
      std::printf("tools/call over POST /mcp, %d runs each after one warm-up:\n", runs);
      std::printf("  %-14s %-45s %10s %10s %10s\n", "tool", "arguments", "median ms", "p99 ms",
                  "bytes");
      int id = 2;
      for (const auto& [tool, arguments] : cases) {
        std::vector<double> millis;
        std::size_t bytes = 0;
        for (int i = 0; i <= runs; ++i) {
          const std::string body = Json{{"jsonrpc", "2.0"},
                                        {"id", id++},
                                        {"method", "tools/call"},
                                        {"params", {{"name", tool}, {"arguments", arguments}}}}
                                       .dump();
          const auto start = std::chrono::steady_clock::now();
          auto res = client.Post("/mcp", headers, body, "application/json");
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
          if (!res || res->status != 200 || res->body.find("\"error\"") == 0 ||
              res->body.find("\"isError\":true") != std::string::npos) {
            std::printf("  %s failed\n", tool.c_str());
            code = 1;
            break;
          }
          if (i > 0) {
            millis.push_back(ms);
          }
          bytes = res->body.size();
        }
        if (!millis.empty()) {
          std::printf("  %-14s %-45s %10.1f %10.1f %10zu\n", tool.c_str(), arguments.dump().c_str(),
                      percentile(millis, 0.5), percentile(millis, 0.99), bytes);
        }
      }
    }
    server.stop();
    serving.join();
  }
  std::filesystem::remove_all(dir);
  return code;
}

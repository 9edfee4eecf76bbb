// Times MCP tools/call of get_dashboard, list_tasks and retry_hotspots through the real /mcp
// endpoint (HTTP, a session, the bearer token) over a database seeded with
// 10,000 demo tasks (30 days), and prints the median and the 99th percentile.
//
//   build/bin/mcp_tools_bench [tasks] [runs]

#include "seeded_api_server.h"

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
  // std::atoll and std::atoi give 0 for text that is not a number.
  const std::int64_t tasks = argc > 1 ? std::atoll(argv[1]) : 10'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 100;
  // Exit status: becomes 1 if initialize or any call fails, but the remaining cases still run.
  int code = 0;
  {
    // The seeded server lives only in this block, so it is gone before main returns `code`.
    const SeededApiServer seeded(tasks);
    const auto session = seeded.client();
    httplib::Client& client = *session;

    // Opens the MCP session; the Mcp-Session-Id from this answer must go with every later call.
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
          {"retry_hotspots", {{"range", "7d"}}},
          {"retry_hotspots", {{"range", "all"}}},
          {"retry_hotspots", {{"range", "all"}, {"limit", 50}}},
          {"retry_hotspots", {{"range", "all"}, {"sourceTool", "CLAUDE_CODE"}}},
      };
      std::printf("tools/call over POST /mcp, %d runs each after one warm-up:\n", runs);
      std::printf("  %-15s %-45s %10s %10s %10s\n", "tool", "arguments", "median ms", "p99 ms",
                  "bytes");
      // Id 1 went to initialize; every call after it gets the next id, across all cases.
      int id = 2;
      for (const auto& [tool, arguments] : cases) {
        std::vector<double> millis;
        std::size_t bytes = 0;
        // Makes runs + 1 requests, because the first one (i == 0) is a warm-up and is not timed.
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
          // A missing answer, a status other than 200, or a body marked with an error counts as a
          // failure and ends this case only.
          if (!res || res->status != 200 || res->body.find("\"error\"") == 0 ||
              res->body.find("\"isError\":true") != std::string::npos) {
            std::printf("  %s failed\n", tool.c_str());
            code = 1;
            break;
          }
          if (i > 0) {
            millis.push_back(ms);
          }
          // Only the last answer's size is shown; each case repeats the same request.
          bytes = res->body.size();
        }
        // A case that failed on its warm-up has no timings, so it prints no row and percentile
        // never sees an empty vector.
        if (!millis.empty()) {
          std::printf("  %-15s %-45s %10.1f %10.1f %10zu\n", tool.c_str(), arguments.dump().c_str(),
                      percentile(millis, 0.5), percentile(millis, 0.99), bytes);
        }
      }
    }
  }
  return code;
}

// Times GET /api/v1/dashboard on the real server over a database seeded with
// 10,000 demo tasks (30 days), for each range the application asks for and
// with a filter, and prints the median of several runs.
//
//   build/bin/manager_dashboard_bench [tasks] [runs]

#include "seeded_api_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using manager::util::Timestamps;

std::string isoAgo(std::int64_t ms) {
  return Timestamps::format(Timestamps::nowMs() - ms);
}

} // namespace

int main(int argc, char** argv) {
  const std::int64_t tasks = argc > 1 ? std::atoll(argv[1]) : 10'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  {
    const SeededApiServer seeded(tasks);
    const auto session = seeded.client();
    httplib::Client& client = *session;

    constexpr std::int64_t kHour = 3'600'000;
    const std::vector<std::pair<std::string, httplib::Params>> cases{
        {"all time", {}},
        {"24h", {{"from", isoAgo(24 * kHour)}}},
        {"7d", {{"from", isoAgo(7 * 24 * kHour)}}},
        {"30d", {{"from", isoAgo(30 * 24 * kHour)}}},
        {"30d, tool", {{"from", isoAgo(30 * 24 * kHour)}, {"sourceTool", "CLAUDE_CODE"}}},
        {"30d, model", {{"from", isoAgo(30 * 24 * kHour)}, {"model", "gpt-4o"}}},
    };
    std::printf("GET /api/v1/dashboard, median of %d runs (after one warm-up):\n", runs);
    for (const auto& [name, params] : cases) {
      (void)client.Get("/api/v1/dashboard", params, httplib::Headers{});
      std::vector<double> millis;
      std::size_t bytes = 0;
      for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto res = client.Get("/api/v1/dashboard", params, httplib::Headers{});
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (!res || res->status != 200) {
          std::printf("  %s: request failed\n", name.c_str());
          break;
        }
        bytes = res->body.size();
      }
      std::sort(millis.begin(), millis.end());
      std::printf("  %-12s median %7.1f ms  (min %7.1f, max %7.1f)  %zu bytes\n", name.c_str(),
                  millis[millis.size() / 2], millis.front(), millis.back(), bytes);
    }
  }
  return 0;
}

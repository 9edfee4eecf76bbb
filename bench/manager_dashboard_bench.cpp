// Times the questions the application asks the manager, on the real server
// over a seeded store: GET /api/v1/dashboard for every range and filter,
// GET /api/v1/tasks pages and GET /api/v1/tasks/{id} (p50, p99 and the
// slowest of many requests each), then the dashboard under load from several
// kept-alive clients at once (requests per second).
//
//   build/bin/manager_dashboard_bench [--tasks N] [--days D] [--runs R]
//                                     [--clients C] [--seconds S] [--store DIR]
//                                     [--database-url postgresql://...]
//
// --store serves an existing data folder (e.g. one made by
// `quillmark-lite seed --tasks 100000 --days 365`) instead of seeding a
// temporary one; it is left as it was.

#include "latency.h"
#include "seeded_api_server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench_latency::msSince;
using bench_latency::Percentiles;
using bench_latency::percentiles;

using manager::util::Timestamps;
using Clock = std::chrono::steady_clock;

// Milliseconds, the unit of Timestamps::nowMs.
constexpr std::int64_t kHour = 3'600'000;

// The range as the application sends it: `from` computed at each request.
httplib::Params rangeParams(std::optional<std::int64_t> agoMs) {
  // A nullopt age means all time and sends no `from`. Because the call is made per request, the
  // window slides forward as the run goes on.
  httplib::Params params;
  if (agoMs) {
    params.emplace("from", Timestamps::format(Timestamps::nowMs() - *agoMs));
  }
  return params;
}

// name is what is printed. params is called again for each request, so time-based values are
// fresh.
struct Case {
  std::string name;
  std::function<httplib::Params()> params;
};

// Runs one request `runs` times and prints its percentiles; false on a failure.
bool timeCase(httplib::Client& client, const std::string& path, const Case& c, int runs) {
  (void)client.Get(path, c.params(), httplib::Headers{});
  // The request just before this is neither timed nor checked; it only warms the connection and
  // the server.
  std::vector<double> millis;
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    const auto params = c.params();
    // Parameters are built before the clock starts, so formatting the timestamp is not timed.
    const auto start = Clock::now();
    auto res = client.Get(path, params, httplib::Headers{});
    millis.push_back(msSince(start));
    // The first failed request stops the case and nothing is printed for its timings.
    if (!res || res->status != 200) {
      std::printf("  %-34s request failed (%d)\n", c.name.c_str(), res ? res->status : -1);
      return false;
    }
    // Only the last response's size is reported.
    bytes = res->body.size();
  }
  const Percentiles p = percentiles(millis);
  std::printf("  %-34s p50 %7.2f  p99 %7.2f  max %7.2f ms  %8zu bytes\n", c.name.c_str(), p.p50,
              p.p99, p.max, bytes);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  SeededApiServer::Options options;
  int runs = 100;
  int clients = 8;
  double seconds = 10;
  // Arguments are read in pairs, and a trailing argument without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--tasks") {
      options.tasks = std::atoll(value);
    } else if (arg == "--days") {
      options.days = std::atoll(value);
    } else if (arg == "--store") {
      options.dataDir = value;
    } else if (arg == "--database-url") {
      options.databaseUrl = value;
    } else if (arg == "--runs") {
      runs = std::atoi(value);
    } else if (arg == "--clients") {
      clients = std::atoi(value);
    } else if (arg == "--seconds") {
      seconds = std::atof(value);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  const SeededApiServer seeded(options);
  const auto session = seeded.client();
  httplib::Client& client = *session;
  {
    // A first round trip confirms the server answers. Only the absence of a response is treated as
    // failure here.
    auto all = client.Get("/api/v1/dashboard", httplib::Params{}, httplib::Headers{});
    auto list = client.Get("/api/v1/tasks", httplib::Params{{"size", "1"}}, httplib::Headers{});
    if (!all || !list) {
      std::printf("the server does not answer\n");
      return 1;
    }
    const auto totals = nlohmann::json::parse(all->body);
    std::printf("store: %s tasks in all; dashboard all time: %s tasks, %s input tokens\n",
                nlohmann::json::parse(list->body)["totalCount"].dump().c_str(),
                totals["taskCount"].dump().c_str(), totals["inputTokens"].dump().c_str());
  }

  // Four ranges times five filter sets give 20 dashboard cases.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> ranges{
      {"all", std::nullopt}, {"24h", 24 * kHour}, {"7d", 7 * 24 * kHour}, {"30d", 30 * 24 * kHour}};
  const std::vector<std::pair<std::string, httplib::Params>> filters{
      {"", {}},
      {"tool", {{"sourceTool", "CLAUDE_CODE"}}},
      {"agent", {{"agentId", "agent-bruno-ws"}}},
      {"model", {{"model", "claude-sonnet-4-20250514"}}},
      {"tool+agent+model",
       {{"sourceTool", "CURSOR"}, {"agentId", "agent-ada-mbp"}, {"model", "gpt-4.1"}}},
  };
  std::printf("\nGET /api/v1/dashboard, %d requests each:\n", runs);
  for (const auto& [range, ago] : ranges) {
    for (const auto& [filter, extra] : filters) {
      // Copied into plain locals because the lambda below captures them by value. Structured
      // bindings cannot be captured before C++20.
      const std::optional<std::int64_t> agoMs = ago;
      const httplib::Params more = extra;
      timeCase(client, "/api/v1/dashboard",
               {range + (filter.empty() ? "" : ", " + filter),
                [agoMs, more] {
                  httplib::Params params = rangeParams(agoMs);
                  // httplib::Params is a multimap, so the filter entries are added beside `from`,
                  // not in place of it.
                  params.insert(more.begin(), more.end());
                  return params;
                }},
               runs);
    }
  }

  std::printf("\nGET /api/v1/tasks (50 a page), %d requests each:\n", runs);
  const auto list = nlohmann::json::parse(
      client.Get("/api/v1/tasks", httplib::Params{{"size", "1"}}, httplib::Headers{})->body);
  const std::int64_t total = list["totalCount"].get<std::int64_t>();
  // Pages are zero-based: 120 tasks give (119)/50 = 2, so pages 0 to 2. An empty store gives
  // (-1)/50 = 0.
  const std::int64_t lastPage = std::max<std::int64_t>(0, (total - 1) / 50);
  const std::vector<std::pair<std::string, httplib::Params>> pages{
      {"first page", {{"size", "50"}}},
      {"page 100", {{"size", "50"}, {"page", "100"}}},
      {"last page", {{"size", "50"}, {"page", std::to_string(lastPage)}}},
      {"first page, 7d, tool", {{"size", "50"}, {"sourceTool", "CLAUDE_CODE"}}},
      {"first page, model", {{"size", "50"}, {"model", "gpt-4.1"}}},
  };
  for (const auto& [name, params] : pages) {
    const httplib::Params fixed = params;
    // Only a case whose name contains "7d" gains a `from` of seven days back, computed per
    // request.
    const bool week = name.find("7d") != std::string::npos;
    timeCase(client, "/api/v1/tasks",
             {name,
              [fixed, week] {
                httplib::Params p = fixed;
                if (week) {
                  p.emplace("from", Timestamps::format(Timestamps::nowMs() - 7 * 24 * kHour));
                }
                return p;
              }},
             runs);
  }

  // Ids from pages spread over the whole list.
  std::vector<std::string> ids;
  // A fixed seed picks the same pages and ids on every run against the same store.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20; ++i) {
    // A page between 0 and lastPage inclusive.
    const std::int64_t page =
        static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(lastPage + 1));
    auto res = client.Get("/api/v1/tasks",
                          httplib::Params{{"size", "50"}, {"page", std::to_string(page)}},
                          httplib::Headers{});
    const auto body = nlohmann::json::parse(res->body);
    for (const auto& item : body["items"]) {
      ids.push_back(item["id"].get<std::string>());
    }
  }
  std::vector<double> detail;
  // Twice as many detail requests as the other cases. Skipped when no ids were collected.
  for (int i = 0; i < runs * 2 && !ids.empty(); ++i) {
    const std::string& id = ids[random() % ids.size()];
    const auto start = Clock::now();
    // Seeded ids hold letters, digits, colons and dashes only: nothing to escape.
    auto res = client.Get("/api/v1/tasks/" + id);
    detail.push_back(msSince(start));
    // A failed detail request ends the whole benchmark with status 1.
    if (!res || res->status != 200) {
      std::printf("  task %s failed\n", id.c_str());
      return 1;
    }
  }
  const Percentiles d = percentiles(detail);
  std::printf("GET /api/v1/tasks/{id}, %zu requests over %zu ids:\n  %-34s p50 %7.2f  p99 %7.2f  "
              "max %7.2f ms\n",
              detail.size(), ids.size(), "random tasks", d.p50, d.p99, d.max);

  std::printf("\nLoad: %d clients, %.0f s each range, kept-alive connections:\n", clients,
              seconds);
  for (const auto& [range, ago] : ranges) {
    // Counters are fresh for each range. They are atomic because every client thread updates them.
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> failed{0};
    // One vector per client, so threads never push into a shared vector. They are merged after the
    // join.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
      // The range is captured by value as agoMs and c by value; everything else is shared by
      // reference.
      threads.emplace_back([&, c, agoMs = ago] {
        // Each thread opens its own client, so each keeps its own kept-alive connection.
        const auto own = seeded.client();
        while (!stop.load()) {
          const auto params = rangeParams(agoMs);
          const auto begin = Clock::now();
          auto res = own->Get("/api/v1/dashboard", params, httplib::Headers{});
          latencies[static_cast<std::size_t>(c)].push_back(msSince(begin));
          // The conditional picks which counter to increment: done on a 200, failed otherwise.
          ++(res && res->status == 200 ? done : failed);
        }
      });
    }
    // stop is only checked between requests, so threads finish their current request. Elapsed is
    // therefore measured after the join.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) {
      t.join();
    }
    // Requests per second counts successful requests only, over the real elapsed time.
    const double elapsed = msSince(start) / 1000.0;
    std::vector<double> all;
    for (const auto& l : latencies) {
      all.insert(all.end(), l.begin(), l.end());
    }
    const Percentiles p = percentiles(all);
    std::printf("  %-6s %8.0f requests/s  p50 %6.2f  p99 %6.2f ms  (%lld failed)\n",
                range.c_str(), static_cast<double>(done.load()) / elapsed, p.p50, p.p99,
                static_cast<long long>(failed.load()));
  }
  return 0;
}

// How long an outside JSON body takes to read, and what a flood of wide
// bodies does to the rest of the manager.
//
//   build/bin/request_body_bench [--manager PATH] [--seconds S] [--tasks N]
//                                [--parse-only | --load-only]
//
// First, in this process: the CPU time to read one object of 10,000 to 80,000
// keys (the 80,000-key body is 880 KB) with the library's own parse into an
// ordered value (how every route read its body before RequestJson), with
// RequestJson (which stops past 10,000 members), and with RequestJson
// without that limit.
// Then against a manager process (this build's, or an older one with
// --manager): health latency on its own, and while 8 clients send the
// 80,000-key body to PUT /api/v1/collectors/config and POST /mcp for S
// seconds (20 by default); in-flight requests are then waited for.

#include "latency.h"
#include "manager/http/request_json.h"
#include "spawned_manager.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>

namespace {

using bench_latency::Clock;
using bench_latency::msSince;
using bench_latency::percentiles;
using manager::http::RequestJson;
using namespace std::chrono_literals;

constexpr std::size_t kWideKeys = 80'000;
constexpr int kClients = 8;
// Answers are waited for this long; the old parse needs tens of seconds
// when 8 run at once on a small machine.
constexpr int kReadSeconds = 300;

std::string manyKeys(std::size_t count) {
  std::string text = "{";
  char key[32];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, "%s\"k%05zu\":0", i == 0 ? "" : ",", i);
    text += key;
  }
  return text + "}";
}

// CPU time of this thread: the parse alone, whatever else the machine runs.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename Parse> double bestMs(int runs, Parse parse) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < runs; ++i) {
    const double begin = threadCpuMs();
    parse();
    best = std::min(best, threadCpuMs() - begin);
  }
  return best;
}

void parseTimes() {
  std::printf("reading one object of N keys, CPU ms of the parsing thread (best of 5; the "
              "library's ordered parse: one run)\n\n");
  std::printf("| keys | bytes | library, ordered | RequestJson | RequestJson, no member limit |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  RequestJson::Limits unlimited;
  unlimited.maxObjectMembers = std::numeric_limits<std::size_t>::max();
  unlimited.maxValues = std::numeric_limits<std::size_t>::max();
  {
    // Once first, so that the allocator's first growth is counted in no row.
    std::string why;
    (void)RequestJson::parse(manyKeys(kWideKeys), why, unlimited);
  }
  for (const std::size_t keys : {10'000u, 20'000u, 40'000u, 80'000u}) {
    const std::string body = manyKeys(keys);
    std::size_t size = 0;
    const double before =
        bestMs(1, [&] { size = nlohmann::ordered_json::parse(body, nullptr, false).size(); });
    std::string why;
    bool refused = false;
    const double after = bestMs(5, [&] { refused = !RequestJson::parse(body, why).has_value(); });
    std::size_t unlimitedSize = 0;
    const double whole =
        bestMs(5, [&] { unlimitedSize = RequestJson::parse(body, why, unlimited).value().size(); });
    if (size != keys || unlimitedSize != keys) {
      std::fprintf(stderr, "a parse lost keys\n");
      std::exit(1);
    }
    std::printf("| %zu | %zu | %.1f | %.2f%s | %.1f |\n", keys, body.size(), before, after,
                refused ? " (refused)" : "", whole);
    std::fflush(stdout);
  }
  std::printf("\n");
}

struct Sample {
  double ms;
  int status;
};

std::vector<double> healthAlone(const bench_manager::SpawnedManager& manager, int count) {
  std::vector<double> ms;
  const auto client = manager.client(false, kReadSeconds);
  for (int i = 0; i < count; ++i) {
    const auto begin = Clock::now();
    const auto res = client->Get("/api/v1/health");
    if (res && res->status == 200) {
      ms.push_back(msSince(begin));
    }
  }
  return ms;
}

void underLoad(const std::string& binary, double seconds, long tasks) {
  const bench_manager::SpawnedManager manager(binary, tasks);
  std::printf("manager %s, %ld tasks seeded\n\n", binary.c_str(), tasks);
  const auto alone = percentiles(healthAlone(manager, 50));
  std::printf("health on its own (50 requests): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n\n",
              alone.p50, alone.p99, alone.max);

  const std::string wide = manyKeys(kWideKeys);
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + wide + "}";
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::map<std::string, std::vector<Sample>> answers;
  std::vector<double> health;
  int healthFailed = 0;
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      const bool mcp = c % 2 == 1;
      const auto client = manager.client(true, kReadSeconds);
      while (!stop.load()) {
        const auto begin = Clock::now();
        const auto res =
            mcp ? client->Post("/mcp", {{"Accept", "application/json, text/event-stream"}}, ping,
                               "application/json")
                : client->Put("/api/v1/collectors/config", wide, "application/json");
        const Sample sample{msSince(begin), res ? res->status : -1};
        const std::lock_guard lock(mutex);
        answers[mcp ? "POST /mcp" : "PUT /api/v1/collectors/config"].push_back(sample);
      }
    });
  }
  threads.emplace_back([&] {
    const auto client = manager.client(false, kReadSeconds);
    while (!stop.load()) {
      const auto begin = Clock::now();
      const auto res = client->Get("/api/v1/health");
      const double ms = msSince(begin);
      {
        const std::lock_guard lock(mutex);
        if (res && res->status == 200) {
          health.push_back(ms);
        } else {
          ++healthFailed;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) {
    t.join();
  }
  const double elapsed = msSince(start) / 1000.0;
  std::printf("%d clients sending the %zu-key body (%zu bytes) for %.0f s (all answered after "
              "%.1f s):\n\n",
              kClients, kWideKeys, wide.size(), seconds, elapsed);
  std::printf("| requests | answers | statuses | p50 ms | max ms |\n|---|---:|---|---:|---:|\n");
  for (const auto& [route, samples] : answers) {
    std::map<int, int> statuses;
    std::vector<double> ms;
    for (const Sample& s : samples) {
      ++statuses[s.status];
      ms.push_back(s.ms);
    }
    std::string statusText;
    for (const auto& [status, count] : statuses) {
      statusText +=
          (statusText.empty() ? "" : ", ") + std::to_string(count) + " x " + std::to_string(status);
    }
    const auto p = percentiles(ms);
    std::printf("| %s | %zu | %s | %.1f | %.1f |\n", route.c_str(), samples.size(),
                statusText.c_str(), p.p50, p.max);
  }
  const auto h = percentiles(health);
  std::printf("\nhealth meanwhile (one request every 100 ms after the last answer): %zu answered, "
              "%d failed, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              health.size(), healthFailed, h.p50, h.p99, h.max);
}

} // namespace

int main(int argc, char** argv) {
  std::string binary = QUILLMARK_MANAGER_BINARY;
  double seconds = 20;
  long tasks = 500;
  bool parse = true;
  bool load = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--manager" && i + 1 < argc) {
      binary = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--tasks" && i + 1 < argc) {
      tasks = std::atol(argv[++i]);
    } else if (arg == "--parse-only") {
      load = false;
    } else if (arg == "--load-only") {
      parse = false;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--manager PATH] [--seconds S] [--tasks N] [--parse-only | "
                   "--load-only]\n",
                   argv[0]);
      return 2;
    }
  }
  if (parse) {
    parseTimes();
  }
  if (load) {
    underLoad(binary, seconds, tasks);
  }
  return 0;
}

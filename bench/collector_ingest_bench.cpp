// Measures the Claude Code collector on a generated corpus: a full ingestion
// (MB/s and events/s), polls of the unchanged corpus (which must not read
// anything; the median of seven), and the dashboard over the result. It
// checks the token totals against the generator's own count.
//
//   build/bin/collector_ingest_bench [sessions] [turns per session]
//   build/bin/collector_ingest_bench --write-corpus DIR [sessions] [turns]

#include "collector_corpus.h"
#include "manager/collectors/collector_service.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Wall time on the steady clock, so a change to the system clock during a run does not distort the
// figures.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds this process used so far: steadier than wall time on a busy machine.
double cpuSeconds() {
  // getrusage with RUSAGE_SELF covers every thread of this process, including any the collector
  // starts.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds are summed separately, so a microsecond sum above one million still
  // adds up: 1 s + 600000 µs user and 0 s + 500000 µs system give 1 + 1.1 = 2.1 s.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Needs argc > 2 so that argv[2], the corpus folder, exists. Sessions and turns are optional,
  // and atoi turns non-numeric text into 0.
  if (argc > 2 && std::string(argv[1]) == "--write-corpus") {
    const int sessions = argc > 3 ? std::atoi(argv[3]) : 2000;
    const int turns = argc > 4 ? std::atoi(argv[4]) : 40;
    // Passes the same fixed third argument as the timed run below.
    const CorpusTotals t = writeClaudeCorpus(argv[2], sessions, 7, turns);
    // Prints the generator's totals as a single JSON object on stdout.
    std::printf("{\"sessions\":%lld,\"files\":%lld,\"bytes\":%lld,\"inputTokens\":%lld,"
                "\"outputTokens\":%lld}\n",
                static_cast<long long>(t.sessions), static_cast<long long>(t.files),
                static_cast<long long>(t.bytes), static_cast<long long>(t.inputTokens),
                static_cast<long long>(t.outputTokens));
    return 0;
  }
  // Without --write-corpus the positional arguments start at argv[1], with the same defaults as
  // above.
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int turns = argc > 2 ? std::atoi(argv[2]) : 40;
  // Keeps logger output out of the printed results.
  manager::util::Logger::setQuiet(true);
  // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own writable buffer
  // is passed.
  std::string dir = (fs::temp_directory_path() / "qlm-collector-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    return 1;
  }
  // The result is kept outside the block so that the Database and CollectorService are destroyed
  // before remove_all deletes their files.
  int status = 0;
  {
    const auto genStart = std::chrono::steady_clock::now();
    const CorpusTotals corpus = writeClaudeCorpus(dir + "/logs", sessions, 7, turns);
    std::printf("corpus: %lld sessions, %lld files, %.1f MB (written in %.1f s)\n",
                static_cast<long long>(corpus.sessions), static_cast<long long>(corpus.files),
                static_cast<double>(corpus.bytes) / 1e6, secondsSince(genStart));

    manager::store::Database db(dir + "/bench.db");
    manager::collectors::CollectorService::Options options;
    // A single watch entry, pointing only at the generated logs folder.
    options.watchPaths.push_back({"CLAUDE_CODE", "QUILLMARK_CLAUDE_PATHS", {dir + "/logs"}});
    manager::collectors::CollectorService service(db, options);

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    // The first poll meets every file unread, so it ingests the whole corpus. Wall and CPU time
    // are taken around this one call only.
    const std::int64_t events = service.pollOnce();
    const double full = secondsSince(start);
    const double fullCpu = cpuSeconds() - cpuStart;
    // bytesRead here is the baseline that the re-polls are compared against.
    const auto afterFull = service.status();
    // Throughput uses the bytes the service reports it read, not the corpus size the generator
    // reports.
    std::printf("full ingestion: %.2f s (%.2f s of CPU), %.1f MB/s, %.0f events/s (%lld events, "
                "%lld malformed lines skipped)\n",
                full, fullCpu, static_cast<double>(afterFull.bytesRead) / 1e6 / full,
                static_cast<double>(events) / full, static_cast<long long>(events),
                static_cast<long long>(afterFull.malformedLines));

    // Several times: one re-poll is short enough for the machine's noise to show.
    constexpr int kRepolls = 7;
    std::vector<double> repolls;
    std::int64_t repollEvents = 0;
    // Events from every re-poll are summed. On an unchanged corpus each should add 0.
    for (int run = 0; run < kRepolls; ++run) {
      const auto again = std::chrono::steady_clock::now();
      repollEvents += service.pollOnce();
      repolls.push_back(secondsSince(again));
    }
    // Sorted, so that with 7 runs index 3 is the median and front() is the fastest.
    std::sort(repolls.begin(), repolls.end());
    // Any nonzero difference means a re-poll read the files again.
    const std::int64_t reread = service.status().bytesRead - afterFull.bytesRead;
    std::printf("re-poll of the unchanged corpus: %.1f ms (fastest of %d: %.1f ms), %lld bytes "
                "read, %lld events\n",
                repolls[kRepolls / 2] * 1000, kRepolls, repolls.front() * 1000,
                static_cast<long long>(reread), static_cast<long long>(repollEvents));

    std::int64_t input = 0;
    std::int64_t output = 0;
    // The generator's inputTokens is compared with the sum of plain input, cache-write and
    // cache-read tokens across all events.
    db.read([&](manager::sql::Connection& c) {
      manager::sql::Statement q(
          c, "SELECT SUM(input_tokens + cache_write_tokens + cache_read_tokens), "
             "SUM(output_tokens) FROM events");
      q.executeStep();
      input = q.getColumn(0).getInt64();
      output = q.getColumn(1).getInt64();
    });
    const bool match = input == corpus.inputTokens && output == corpus.outputTokens;
    std::printf("tokens: input %lld (generator %lld), output %lld (generator %lld): %s\n",
                static_cast<long long>(input), static_cast<long long>(corpus.inputTokens),
                static_cast<long long>(output), static_cast<long long>(corpus.outputTokens),
                match ? "equal" : "DIFFERENT");
    // The exit status turns 1 when the tokens differ or a re-poll read bytes or produced events.
    // The dashboard timing and cleanup still run.
    if (!match || reread != 0 || repollEvents != 0) {
      status = 1;
    }

    manager::dashboard::DashboardService dashboard(db);
    manager::dashboard::DashboardQuery query;
    // Only nowMs is set; every other query field keeps its default, which the output labels all
    // time.
    query.nowMs = manager::util::Timestamps::nowMs();
    // Three runs, so a cold first computation can be told apart from the warm ones.
    for (int run = 0; run < 3; ++run) {
      const auto q = std::chrono::steady_clock::now();
      const auto body = dashboard.compute(query);
      // value() falls back to 0 when the body lacks the key.
      std::printf("dashboard (all time, %lld tasks, $%.2f): %.1f ms\n",
                  static_cast<long long>(body.value("taskCount", 0)),
                  body.value("estimatedCostUsd", 0.0), secondsSince(q) * 1000);
    }
  }
  fs::remove_all(dir);
  return status;
}

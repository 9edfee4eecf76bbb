/*
 * Generates demo agents, tasks and event timelines and writes them to the store. DemoSeeder::run
 * seeds one DemoRandom from the options, and every value is drawn from it in a fixed order across
 * makeTask, writeSteps and TimelineWriter, so the same options give the same rows while moving or
 * adding any draw changes every later row. makeTask chooses a task's tool, repository, model,
 * start time and status; a TimelineWriter stamps its events on an advancing clock while writeSteps
 * chooses each step's kind from a roll. Finished tasks go to StoreWriter in batches of 500.
 */
#include "manager/seed/demo_seeder.h"

#include "manager/seed/demo_catalog.h"
#include "manager/seed/demo_random.h"
#include "manager/store/store_writer.h"

#include <algorithm>
#include <cstdio>

namespace manager::seed {

namespace {

using Json = nlohmann::ordered_json;
using store::EventRecord;
using store::TaskRecord;

// All times here are milliseconds, matching untilMs and the event timestamps.
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Builds one task's timeline event by event on a moving clock.
class TimelineWriter {
public:
  // The clock starts at the session start and only moves through advance.
  TimelineWriter(DemoRandom& rng, std::int64_t startMs) : rng_(rng), clock_(startMs) {}

  // Each event takes the clock as it stands, so adds with no advance between them share one
  // timestamp.
  void add(std::string type, std::string summary, Json payload, bool retry = false) {
    events_.push_back({std::move(type), std::move(summary), clock_, retry, std::move(payload)});
  }
  // Both bounds are included, as in DemoRandom::between.
  void advance(std::int64_t minMs, std::int64_t maxMs) { clock_ += rng_.between(minMs, maxMs); }
  // The draws run in a fixed order: input, output, then the cache-read chance and value, then the
  // cache-write chance and value. About 60% of calls report cache reads and 30% cache writes; the
  // others report zero.
  void tokenUsage(const std::string& model) {
    const std::int64_t input = rng_.between(400, 30000);
    const std::int64_t output = rng_.between(80, 4000);
    const std::int64_t cacheRead = rng_.chance(0.6) ? rng_.between(1000, 60000) : 0;
    const std::int64_t cacheWrite = rng_.chance(0.3) ? rng_.between(500, 8000) : 0;
    add("TOKEN_USAGE", "Model call",
        Json{{"model", model},
             {"inputTokens", input},
             {"outputTokens", output},
             {"cacheWriteTokens", cacheWrite},
             {"cacheReadTokens", cacheRead}});
  }
  [[nodiscard]] std::int64_t clock() const { return clock_; }
  std::vector<EventRecord>& events() { return events_; }

private:
  DemoRandom& rng_;
  std::int64_t clock_;
  std::vector<EventRecord> events_;
};

// Eight hex digits from the low 32 bits of one draw, a dash, then the index padded to at least
// four digits. For example, low bits 0x1a2b3c4d and index 7 give "1a2b3c4d-0007". The index makes
// ids differ within a run even if two draws share their low bits.
std::string hexId(DemoRandom& rng, std::int64_t index) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08llx-%04lld",
                static_cast<unsigned long long>(rng.next() & 0xffffffffULL),
                static_cast<long long>(index));
  return buffer;
}

// Steps of a session; `showcase` walks through every kind once.
void writeSteps(TimelineWriter& w, DemoRandom& rng, const DemoRepo& repo, const std::string& model,
                bool showcase) {
  // The showcase must take exactly 8 steps, one for each entry of kShowcaseRolls.
  const std::int64_t steps = showcase ? 8 : rng.between(2, 12);
  bool lastFailed = false;
  for (std::int64_t i = 0; i < steps; ++i) {
    // Each step starts between 5 seconds and 4 minutes after the previous event.
    w.advance(5 * kSecond, 4 * kMinute);
    // The showcase rolls land once in every band below, retry edit last.
    static constexpr std::int64_t kShowcaseRolls[] = {0, 40, 55, 70, 82, 90, 97, 10};
    // Bands: 0–33 edit, 34–49 tool usage, 50–65 token usage, 66–79 test failure, 80–86 rejected
    // diff, 87–94 subagent, 95–99 compaction. Only an edit clears lastFailed. So the showcase's
    // final edit at roll 10 still follows the rejected diff at 82 and is written as a retry.
    const std::int64_t roll = showcase ? kShowcaseRolls[i] : rng.between(0, 99);
    // The file is drawn on every step, whichever kind the roll chose, so each step uses the same
    // number of draws before its branch.
    const std::string& file = rng.pick(repo.files);
    if (roll < 34) {
      // An edit right after a failed test or a rejected diff counts as that failure's retry.
      const bool retry = lastFailed;
      Json payload = Json{{"file", file}};
      if (retry) {
        payload["note"] = "Retry: fix after the failing check in " + file;
      } else if (rng.chance(0.2)) {
        payload = Json{{"search", "function " + file.substr(file.rfind('/') + 1) +
                                      " handles the session refresh and the redirect target"}};
      }
      w.add("EDIT", "Edited " + file, std::move(payload), retry);
      lastFailed = false;
    } else if (roll < 50) {
      w.add("TOOL_USAGE", "Ran tools",
            Json{{"runCommands", rng.between(1, 9)}, {"readFiles", rng.between(1, 25)}});
    } else if (roll < 66) {
      w.tokenUsage(model);
    } else if (roll < 80) {
      // Failures carry the retry flag and set lastFailed, so the next edit is marked as their
      // retry.
      w.add("TEST_FAIL", "Test failed",
            Json{{"test", rng.pick(repo.tests)}, {"error", rng.pick(DemoCatalog::testErrors())}},
            true);
      lastFailed = true;
    } else if (roll < 87) {
      w.add("DIFF_REJECTED", "Diff rejected by the user",
            Json{{"note", "Rejected: keep the public signature of " + file},
                 {"error", "user declined the change"}},
            true);
      lastFailed = true;
    } else if (roll < 95) {
      const std::string& name = rng.pick(DemoCatalog::subagents());
      w.add("SUBAGENT", "Subagent " + name, Json{{"name", name}, {"model", model}});
      // A subagent adds its own model call 10 to 90 seconds after it starts.
      w.advance(10 * kSecond, 90 * kSecond);
      w.tokenUsage(model);
    } else {
      w.add("COMPACTION", "Context compacted",
            Json{{"summary", "Kept the plan, the failing test output and the diff of " + file},
                 {"tokensBefore", rng.between(120000, 190000)},
                 {"tokensAfter", rng.between(20000, 40000)}});
    }
  }
}

// Builds one task with its events. Index 0 is the showcase task: it starts 50 minutes before
// untilMs, walks through every step kind, and is always COMPLETED.
std::pair<TaskRecord, std::vector<EventRecord>>
makeTask(DemoRandom& rng, const SeedOptions& options, std::int64_t index,
         const std::vector<store::AgentRecord>& agents) {
  const bool showcase = index == 0;
  const auto& tools = DemoCatalog::tools();
  // Tools rotate by index rather than by draw, so each tool gets a task as soon as there are as
  // many tasks as tools.
  const DemoTool& tool = tools[static_cast<std::size_t>(index) % tools.size()];
  const DemoRepo& repo = rng.pick(DemoCatalog::repos());
  const std::string& model = rng.pick(tool.models);

  TaskRecord task;
  task.id = tool.key + ":" + hexId(rng, index);
  task.sourceTool = tool.collectorId;
  task.agentId = rng.pick(agents).id;
  // About 8% of tasks have no title; for those, SESSION_START falls back to a fixed opening query.
  if (!rng.chance(0.08)) {
    task.title = rng.pick(DemoCatalog::titles());
  }
  task.repoName = repo.name;
  task.projectRoot = repo.root;
  task.gitBranch = rng.pick(DemoCatalog::branches());

  // Working hours are busier: most sessions start between 08:00 and 19:00.
  const std::int64_t span = std::max<std::int64_t>(1, options.days) * kDay;
  // The start is uniform over the period ending at untilMs, and days below 1 count as 1. For
  // example, 30 days spans 2,592,000,000 ms.
  std::int64_t start = options.untilMs - rng.between(0, span - 1);
  if (rng.chance(0.7)) {
    // With probability 0.7 the start moves within its own epoch (UTC) day to 08:00–18:59:59.999.
    // The move is kept only if it lands at least a minute before untilMs.
    const std::int64_t inHours =
        start - start % kDay + rng.between(8, 18) * kHour + rng.between(0, kHour - 1);
    if (inHours < options.untilMs - kMinute) {
      start = inHours;
    }
  }
  // No start lies later than one minute before untilMs, so SESSION_START is never trimmed below.
  start = showcase ? options.untilMs - 50 * kMinute : std::min(start, options.untilMs - kMinute);
  task.startedMs = start;

  TimelineWriter w(rng, start);
  w.add("SESSION_START", "Session started",
        Json{{"initialQuery", task.title.value_or("Continue where we left off") +
                                  " — see the notes in the issue and keep the tests green"},
             {"model", model},
             {"cwd", repo.root}});
  writeSteps(w, rng, repo, model, showcase);
  w.advance(5 * kSecond, 2 * kMinute);
  w.tokenUsage(model);

  // Rolls 0–71 give COMPLETED, 72–91 ABANDONED and 92–99 ACTIVE. The showcase's fixed 0 makes it
  // complete.
  const std::int64_t roll = showcase ? 0 : rng.between(0, 99);
  task.status = roll < 72 ? "COMPLETED" : roll < 92 ? "ABANDONED" : "ACTIVE";
  if (task.status != "ACTIVE") {
    w.advance(2 * kSecond, 30 * kSecond);
    const bool completed = task.status == "COMPLETED";
    w.add("SESSION_END", "Session ended", Json{{"reason", completed ? "completed" : "abandoned"}});
    if (completed) {
      w.advance(1 * kSecond, 5 * kSecond);
      w.add("TASK_COMPLETE", "Task complete",
            Json{{"filesChanged", rng.between(1, 12)}, {"linesAdded", rng.between(3, 400)}});
    }
    // The end is the clock after the last event written; an ACTIVE task keeps no end.
    task.endedMs = w.clock();
  }
  // Nothing may lie in the future: a session still running at the end of the
  // period stays ACTIVE with the events so far.
  auto& events = w.events();
  // Only events stamped after untilMs are removed; events up to it stay in order.
  if (w.clock() > options.untilMs) {
    events.erase(
        std::remove_if(events.begin(), events.end(),
                       [&](const EventRecord& e) { return e.occurredMs > options.untilMs; }),
        events.end());
    task.status = "ACTIVE";
    task.endedMs.reset();
  }
  return {std::move(task), std::move(events)};
}

} // namespace

// Agents are upserted before any task, so the tasks' agent ids exist first. Tasks are then built
// in index order from one random stream. The report counts events after the trimming in makeTask.
SeedReport DemoSeeder::run(store::Database& db) const {
  DemoRandom rng(options_.seed);
  // Agents are derived from untilMs alone, so they are the same rows on every run with that end.
  const std::vector<store::AgentRecord> agents = DemoCatalog::agents(options_.untilMs);
  store::StoreWriter writer(db);
  SeedReport report;
  for (const auto& agent : agents) {
    writer.upsertAgent(agent);
    ++report.agents;
  }
  // Flushing every 500 tasks bounds memory for large task counts; the remainder is written after
  // the loop.
  constexpr std::size_t kBatch = 500;
  std::vector<std::pair<TaskRecord, std::vector<EventRecord>>> batch;
  for (std::int64_t i = 0; i < options_.tasks; ++i) {
    batch.push_back(makeTask(rng, options_, i, agents));
    ++report.tasks;
    report.events += static_cast<std::int64_t>(batch.back().second.size());
    if (batch.size() == kBatch) {
      writer.putTasks(batch);
      batch.clear();
    }
  }
  if (!batch.empty()) {
    writer.putTasks(batch);
  }
  return report;
}

} // namespace manager::seed

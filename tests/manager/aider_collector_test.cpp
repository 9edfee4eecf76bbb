// Aider's chat histories: real ones from public repositories (see each
// fixture's SOURCE.md), its own defaults, and its histories found in the
// projects the other agents worked in.

#include "collector_harness.h"
#include "manager/collectors/aider_history_parser.h"
#include "manager/collectors/collector_catalog.h"
#include "manager/collectors/collector_service.h"
#include "manager/collectors/file_finder.h"
#include "manager/collectors/plaintext_parser.h"
#include "manager/collectors/project_roots.h"
#include "manager/sql/connection.h"
#include "manager/store/collector_config_reader.h"
#include "manager/store/store_writer.h"
#include "manager/util/logger.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using manager::collectors::AiderHistoryParser;
using manager::collectors::CollectorService;
using manager::collectors::PlaintextParser;
using manager_test::CollectorHarness;
using manager_test::TempDir;

struct RepoTotals {
  long long tasks = 0;
  long long inputTokens = 0;
  long long outputTokens = 0;
  long long retries = 0;
  long long formatFailures = 0; // edit-format failures
  long long lintFailures = 0;
  long long undone = 0; // DIFF_REJECTED: commits undone with /undo
};

RepoTotals totalsOf(CollectorHarness& h, const std::string& repo) {
  const std::string where = " WHERE source_tool = 'AIDER' AND repo_name = '" + repo + "'";
  RepoTotals t;
  t.tasks = h.scalar("SELECT COUNT(*) FROM tasks" + where);
  t.inputTokens = h.scalar("SELECT COALESCE(SUM(input_tokens), 0) FROM tasks" + where);
  t.outputTokens = h.scalar("SELECT COALESCE(SUM(output_tokens), 0) FROM tasks" + where);
  t.retries = h.scalar("SELECT COALESCE(SUM(retry_count), 0) FROM tasks" + where);
  const auto events = [&](const std::string& condition) {
    return h.scalar("SELECT COUNT(*) FROM events WHERE is_retry_signal = 1 AND " + condition +
                    " AND task_id IN (SELECT id FROM tasks" + where + ")");
  };
  t.formatFailures = events("event_type = 'TOOL_ERROR' AND payload LIKE '%did not conform%'");
  t.lintFailures = events("event_type = 'TOOL_ERROR' AND payload LIKE '%lint errors%'");
  t.undone = events("event_type = 'DIFF_REJECTED'");
  return t;
}

// Nothing set up: Aider's own pattern and format read the three real
// histories, a task per session. The figures below were counted from the
// files themselves: sessions are their "# aider chat started at" lines, the
// edit-format failures their "The LLM did not conform" lines, and the
// tokens the sums of their token lines (input: what was sent less what
// Aider added of its cache writes, plus the cache writes and hits).
TEST(AiderCollector, RealHistoriesGiveSessionsTokensAndFailures) {
  CollectorHarness h("AIDER", "aider-real");
  h.service().pollOnce();
  struct Expected {
    const char* repo;
    RepoTotals totals;
  };
  // aider: 356,450 sent - 14,600 written + 14,600 + 15,552 read, less the
  // 13,952 a DeepSeek prompt counts among what it sent. The retries are the
  // failures, lint fixes and undone commits, and the edits of a file tried
  // again after a failure (afi-core: none; aider: 5; monochromatic: 1).
  const Expected expected[] = {
      {"afi-core", {9, 325900, 10269, 1, 1, 0, 0}},
      {"aider", {5, 358050, 9415, 20, 7, 3, 5}},
      {"monochromatic", {19, 613500, 24145, 9, 7, 0, 1}},
  };
  for (const Expected& e : expected) {
    const RepoTotals got = totalsOf(h, e.repo);
    EXPECT_EQ(got.tasks, e.totals.tasks) << e.repo;
    EXPECT_EQ(got.inputTokens, e.totals.inputTokens) << e.repo;
    EXPECT_EQ(got.outputTokens, e.totals.outputTokens) << e.repo;
    EXPECT_EQ(got.formatFailures, e.totals.formatFailures) << e.repo;
    EXPECT_EQ(got.lintFailures, e.totals.lintFailures) << e.repo;
    EXPECT_EQ(got.undone, e.totals.undone) << e.repo;
    EXPECT_EQ(got.retries, e.totals.retries) << e.repo;
    std::cout << e.repo << ": " << got.tasks << " tasks, " << got.inputTokens << " in, "
              << got.outputTokens << " out, " << got.retries << " retries\n";
  }
  EXPECT_EQ(h.service().status().malformedLines, 0);

  // The first session of Aider's own history: its title, and the model its
  // "Models:" banner names on every usage event.
  std::string first;
  h.db().read([&](manager::sql::Connection& db) {
    first = db.execAndGet("SELECT id FROM tasks WHERE repo_name = 'aider' ORDER BY started_ms "
                          "LIMIT 1")
                .getString();
  });
  const auto task = h.task(first);
  EXPECT_EQ(task["title"], "add tests for --map-tokens: use with gpt-4o and --map-tokens 0. "
                           "ensure repomap is disabled.");
  const auto usages = h.events(first, "TOKEN_USAGE");
  ASSERT_EQ(usages.size(), 11u);
  for (const auto& usage : usages) {
    EXPECT_EQ(usage["payload"]["model"], "claude-3-5-sonnet-20240620");
  }
  // The old token line "7,373 sent, 764 received. Cost: $0.03 request", its
  // cost as Aider gave it then.
  const auto old = std::find_if(usages.begin(), usages.end(), [](const auto& usage) {
    return usage["payload"]["inputTokens"] == 7373;
  });
  ASSERT_NE(old, usages.end());
  EXPECT_EQ((*old)["payload"]["outputTokens"], 764);
  EXPECT_DOUBLE_EQ((*old)["payload"]["costUsd"].get<double>(), 0.03);

  // A cost Aider wrapped onto the line after "15k sent, 13k cache write,
  // 1.6k cache hit, 133 received." reaches that usage event.
  const long long wrapped = h.scalar(
      "SELECT COUNT(*) FROM events WHERE event_type = 'TOKEN_USAGE' AND cache_write_tokens = 13000 "
      "AND cache_read_tokens = 1600 AND output_tokens = 133 AND payload LIKE '%\"costUsd\":0.05%'");
  EXPECT_EQ(wrapped, 1);
}

TEST(AiderCollector, TokenLinesAreReadExactly) {
  struct Case {
    const char* line;
    std::int64_t sent, cacheWrite, cacheHit, received;
    std::optional<double> cost;
  };
  const Case cases[] = {
      {"> Tokens: 1,536 sent, 211 received. Cost: $0.0075 request, $0.0075 session.  ", 1536, 0, 0,
       211, 0.0075},
      {"> Tokens: 2.4k sent, 1.1k cache write, 1.2k cache hit, 311 received. Cost: $0.01 message, "
       "$0.02 session.",
       2400, 1100, 1200, 311, 0.01},
      {"Tokens: 1.2M sent, 10.0k received.", 1200000, 0, 0, 10000, std::nullopt},
      {"> Tokens: 492 sent, 1,278 cached, 72 received. Cost: $0.0026 message, $0.0026 session.",
       492, 0, 1278, 72, 0.0026},
      {"> Tokens: 21,523 sent, 13,952 cache hit, 9 received.", 21523, 0, 13952, 9, std::nullopt},
      {"> Tokens: 15k sent, 13k cache write, 1.6k cache hit, 133 received.", 15000, 13000, 1600,
       133, std::nullopt},
      {"> Tokens: 12,345,678 sent, 0 received. Cost: $0.00 message, $0.00 session.", 12345678, 0, 0,
       0, 0.0},
  };
  for (const Case& c : cases) {
    const auto usage = AiderHistoryParser::usageLine(c.line);
    ASSERT_TRUE(usage.has_value()) << c.line;
    EXPECT_EQ(usage->sent, c.sent) << c.line;
    EXPECT_EQ(usage->cacheWrite, c.cacheWrite) << c.line;
    EXPECT_EQ(usage->cacheHit, c.cacheHit) << c.line;
    EXPECT_EQ(usage->received, c.received) << c.line;
    EXPECT_EQ(usage->costUsd, c.cost) << c.line;
  }
  for (const char* other :
       {"Tokens: are the units", "#### Tokens: 3k sent", "> Repo-map: 9.1 k-tokens"}) {
    EXPECT_FALSE(AiderHistoryParser::usageLine(other).has_value()) << other;
  }
  // What was sent holds the cache writes when it is at least as large
  // (Aider adds them), and, for DeepSeek, the cache hits too.
  EXPECT_EQ((AiderHistoryParser::Usage{2400, 311, 1100, 1200, {}}.inputTokens(false)), 1300);
  EXPECT_EQ((AiderHistoryParser::Usage{194, 7, 9474, 0, {}}.inputTokens(false)), 194);
  EXPECT_EQ((AiderHistoryParser::Usage{21523, 9, 0, 13952, {}}.inputTokens(true)), 7571);

  const std::pair<const char*, std::int64_t> figures[] = {
      {"1,536", 1536}, {"2.4k", 2400}, {"1.2M", 1200000}, {"0.5k", 500}, {"10.0k", 10000},
      {"1.25k", 1250}, {"9.1K", 9100}, {"2.k", 0},        {",5", 0},     {"1k5", 0},
      {"abc", 0},      {"", 0},        {"1.2.3k", 0},     {"k", 0}};
  for (const auto& [text, expected] : figures) {
    EXPECT_EQ(PlaintextParser::tokenFigure(text), expected) << text;
  }
  const std::pair<const char*, const char*> banners[] = {
      {"> Main model: gpt-4o with diff edit format  ", "gpt-4o"},
      {"> Main model: vertex_ai/claude-sonnet-4@20250514 with editor-diff edit format, infinite "
       "output  ",
       "vertex_ai/claude-sonnet-4@20250514"},
      {"> Models: gpt-4o with diff edit format, weak model gpt-4o-mini  ", "gpt-4o"},
      {"> Model: deepseek/deepseek-coder with diff edit format, infinite output",
       "deepseek/deepseek-coder"},
      {"> Weak model: claude-3-haiku-20240307", ""},
      {"Main model: in the reply text", ""}};
  for (const auto& [line, model] : banners) {
    EXPECT_EQ(AiderHistoryParser::bannerModel(line), model) << line;
  }
}

// A collector without a saved setting reads its own files: Aider's chat
// history as plain text. A saved setting wins.
TEST(AiderCollector, DefaultsReadAiderAndASavedPatternWins) {
  const auto files = manager::collectors::CollectorCatalog::defaultFiles("AIDER");
  EXPECT_EQ(files.pattern, ".aider.chat.history.md");
  EXPECT_EQ(files.format, "plaintext");
  {
    CollectorHarness h("AIDER", "aider-real");
    // What the API reports for a collector nobody configured.
    for (const auto& config : manager::store::CollectorConfigReader(h.db()).all()) {
      if (config.collectorId == "AIDER") {
        EXPECT_EQ(config.filePattern, ".aider.chat.history.md");
        EXPECT_EQ(config.format, "plaintext");
      }
    }
    h.service().pollOnce();
    EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 33);
  }
  struct Saved {
    const char* pattern;
    const char* format;
    long long tasks;
  };
  const Saved saved[] = {
      {"*.log", "plaintext", 0},              // the user's own pattern: nothing else is read
      {".aider.chat.history.md", "jsonl", 0}, // their format too (every line is malformed)
      {"", "jsonl", 33},                      // an empty pattern says nothing: the defaults
  };
  for (const Saved& s : saved) {
    CollectorHarness h("AIDER", "aider-real");
    manager::store::StoreWriter(h.db()).putCollectorConfigs({{"AIDER", s.pattern, s.format}});
    h.service().pollOnce();
    EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), s.tasks) << s.pattern << " " << s.format;
  }
}

// A Claude Code session in a folder names it as a project; the Aider
// history at that folder's root is read with no QUILLMARK_AIDER_PATHS, and
// nothing is read through a link or below the root.
TEST(AiderCollector, HistoriesInProjectsOtherAgentsWorkedInAreRead) {
  TempDir dir;
  const std::string project = dir.path() + "/project";
  const std::string linked = dir.path() + "/linked";
  const std::string elsewhere = dir.path() + "/elsewhere";
  const std::string claude = dir.path() + "/claude";
  fs::create_directories(project + "/deep");
  fs::create_directories(elsewhere);
  fs::create_directories(claude + "/-p");
  const std::string history = CollectorHarness::readAll(
      CollectorHarness::fixturePath("aider-real/afi-core/.aider.chat.history.md"));
  std::ofstream(project + "/.aider.chat.history.md") << history;
  std::ofstream(project + "/deep/.aider.chat.history.md") << history; // below the root: not read
  std::ofstream(elsewhere + "/.aider.chat.history.md") << history;
  fs::create_directory_symlink(elsewhere, linked); // a project that is a link: not followed
  const auto sessionLine = [](const std::string& id, const std::string& cwd) {
    return R"({"type":"user","uuid":"U)" + id +
           R"(","parentUuid":null,"timestamp":"2026-08-01T10:00:00Z","sessionId":"s)" + id +
           R"(","cwd":")" + cwd + R"(","message":{"role":"user","content":"hello"}})" + "\n";
  };
  std::ofstream(claude + "/-p/s1.jsonl") << sessionLine("1", project) << sessionLine("1b", project);
  std::ofstream(claude + "/-p/s2.jsonl") << sessionLine("2", linked);
  std::ofstream(claude + "/-p/s3.jsonl") << sessionLine("3", project + "/../elsewhere");

  manager::util::Logger::setQuiet(true);
  manager::store::Database db(manager_test::storeLocation(dir.path() + "/store.db"));
  CollectorService::Options options;
  options.watchPaths = {{"CLAUDE_CODE", "QUILLMARK_CLAUDE_PATHS", {claude}},
                        {"AIDER", "QUILLMARK_AIDER_PATHS", {}}};
  CollectorService service(db, options);
  service.pollOnce(); // the Claude Code sessions, then the history they point to
  const auto count = [&](const std::string& sql) {
    long long value = -1;
    db.read([&](manager::sql::Connection& c) { value = c.execAndGet(sql).getInt64(); });
    return value;
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE source_tool = 'CLAUDE_CODE'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE source_tool = 'AIDER'"), 9);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT file_path) FROM ingestion_state WHERE collector_id = "
                  "'AIDER'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ingestion_state WHERE collector_id = 'AIDER' AND "
                  "file_path = '" +
                  project + "/.aider.chat.history.md'"),
            1);
  // Appended later, read at the next poll, into a session of its own.
  std::ofstream(project + "/.aider.chat.history.md", std::ios::app)
      << "\n# aider chat started at 2026-08-02 09:00:00\n\n> Main model: gpt-4o with diff edit "
         "format  \n\n#### rename the validator  \n\n> Tokens: 2.5k sent, 120 received. Cost: "
         "$0.01 message, $0.01 session.  \n";
  service.pollOnce();
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE source_tool = 'AIDER'"), 10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'rename the validator' AND "
                  "input_tokens = 2500 AND output_tokens = 120"),
            1);
}

TEST(AiderCollector, ProjectRootsFromLogsAreCheckedBeforeUse) {
  using manager::collectors::ProjectRoots;
  const std::pair<std::string, bool> cases[] = {
      {"/home/u/project", true},        {"/", true},
      {"relative/path", false},         {"", false},
      {"/home/u/../etc", false},        {"/home/./u", false},
      {"C:\\Users\\u\\project", false}, {"/a/b..c", true},
      {std::string("/a\0b", 4), false}, {"/" + std::string(5000, 'a'), false}};
  for (const auto& [root, expected] : cases) {
    EXPECT_EQ(ProjectRoots::acceptable(root), expected) << root;
  }
  using manager::collectors::FileFinder;
  TempDir dir;
  std::ofstream(dir.path() + "/.aider.chat.history.md") << "x";
  fs::create_directories(dir.path() + "/sub");
  fs::create_symlink(dir.path() + "/.aider.chat.history.md",
                     dir.path() + "/sub/.aider.chat.history.md");
  const auto all = [](const std::string&) { return true; };
  EXPECT_EQ(FileFinder::findAtRoots({dir.path(), dir.path() + "/", dir.path() + "/sub"},
                                    ".aider.chat.history.md", all)
                .size(),
            1u); // the file once; the link in sub is not followed
  EXPECT_TRUE(FileFinder::findAtRoots({dir.path()}, "../x", all).empty());
}

} // namespace

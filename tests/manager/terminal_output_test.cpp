// What `report` and `ingest` show a user on terminals of 60 to 120 columns:
// the real binary on a pseudo-terminal of each width.
#include "manager/store/database.h"
#include "manager/store/store_writer.h"
#include "manager/util/display_width.h"
#include "manager/util/timestamps.h"
#include "pseudo_terminal.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using manager::util::DisplayWidth;
using manager_test::runOnTerminal;
using manager_test::screenLines;
using Json = nlohmann::ordered_json;

const std::vector<int> kWidths{60, 80, 100, 120};
const std::vector<std::string> kFigures{"Input",      "Output", "Cache write",
                                        "Cache read", "Total",  "Cost"};

// Titles of every width: CJK, an emoji joined with a skin tone, a flag, a
// decomposed accent, and plain ASCII longer than the title column.
const std::vector<std::string> kTitles{
    "修复购物车合计和税额的计算问题并补充单元测试",
    "\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb Pair on the "
    "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7 locale \xf0\x9f\x9b\x92 checkout",
    "Cafe\xcc\x81 cre\xcc\x80me: accents in menus",
    "Refactor the billing export so that it streams rows instead of buffering them",
    "ログイン画面",
    "Pin CI image"};

manager::store::EventRecord usage(std::int64_t ms, const char* model, int in, int out,
                                  int cacheWrite, int cacheRead) {
  return {"TOKEN_USAGE", "usage", ms, false,
          Json{{"model", model},
               {"inputTokens", in},
               {"outputTokens", out},
               {"cacheWriteTokens", cacheWrite},
               {"cacheReadTokens", cacheRead}}};
}

class TerminalOutputTest : public testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(dataDir_);
    manager::store::Database db(dataDir_ + "/quillmark-lite.db");
    manager::store::StoreWriter w(db);
    const std::int64_t now = manager::util::Timestamps::nowMs();
    const char* models[] = {"claude-sonnet-4-20250514", "gpt-4o", "mystery-model-with-a-long-name"};
    const char* tools[] = {"CLAUDE_CODE", "CURSOR", "CLINE"};
    for (std::size_t i = 0; i < kTitles.size(); ++i) {
      manager::store::TaskRecord t;
      t.id = "task:" + std::to_string(i);
      t.sourceTool = tools[i % 3];
      t.title = kTitles[i];
      // Some days ago, and the last two within the present billing block.
      const auto n = static_cast<std::int64_t>(i);
      const std::int64_t at =
          now - (i + 2 < kTitles.size() ? std::int64_t{86'400'000} * (3 + n) : 600'000 * n);
      t.startedMs = at - 60'000;
      const int k = static_cast<int>(i);
      w.putTask(
          t, {usage(at, models[i % 3], 12'000 * (k + 1), 3'100 * (k + 1), 1'500 * k, 250'000 * k),
              usage(at + 30'000, models[(i + 1) % 3], 900, 80, 0, 4'000)});
    }
  }

  [[nodiscard]] std::vector<std::string> report(const std::vector<std::string>& args, int columns) {
    std::vector<std::string> line{"report"};
    line.insert(line.end(), args.begin(), args.end());
    line.emplace_back("--no-ingest");
    const manager_test::TerminalRun run =
        runOnTerminal(line, {{"QUILLMARK_DATA_DIR", dataDir_}, {"TZ", "UTC"}, {"NO_COLOR", "1"}},
                      columns, dir_.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return screenLines(run.output);
  }

  manager_test::TempDir dir_;
  std::string dataDir_ = dir_.path() + "/data";
};

// The display column where `text` ends in `line`, if it is there.
std::optional<std::size_t> endColumn(const std::string& line, const std::string& text) {
  const std::size_t at = line.find(text);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  return DisplayWidth::of(line.substr(0, at + text.size()));
}

// Whether `line` has a figure ending exactly at display column `end`: no
// character across that column, a non-space before it, a space or nothing
// after it.
bool endsAt(const std::string& line, std::size_t end) {
  const std::string_view before = DisplayWidth::fitting(line, end);
  if (DisplayWidth::of(before) != end || before.empty() || before.back() == ' ') {
    return false;
  }
  return before.size() == line.size() || line[before.size()] == ' ';
}

TEST_F(TerminalOutputTest, TablesFitEveryWidthSayWhatTheyHideAndStayAligned) {
  const std::vector<std::vector<std::string>> reports{
      {"session"}, {"session", "--breakdown"}, {"daily"}, {"blocks"}, {"blocks", "--breakdown"}};
  for (const auto& args : reports) {
    for (const int columns : kWidths) {
      const std::string where = args[0] + (args.size() > 1 ? " " + args[1] : "") + " at " +
                                std::to_string(columns) + " columns";
      const std::vector<std::string> lines = report(args, columns);
      ASSERT_GE(lines.size(), 5u) << where;
      for (const std::string& line : lines) {
        EXPECT_LE(DisplayWidth::of(line), static_cast<std::size_t>(columns)) << where << ":\n"
                                                                             << line;
      }
      // What the header leaves out, and only that, the note names.
      const std::string& header = lines[0];
      std::string note;
      for (const std::string& line : lines) {
        if (!note.empty() || line.rfind("Hidden to fit ", 0) == 0) {
          note += line + " ";
        }
      }
      std::vector<std::string> titles = kFigures;
      titles.emplace_back("Models");
      if (args[0] == "session") {
        titles.insert(titles.end(), {"Tool", "Last activity"});
      }
      for (const std::string& title : titles) {
        const bool shown = header.find(title) != std::string::npos;
        EXPECT_NE(shown, note.find(title) != std::string::npos) << where << ": " << title << "\n"
                                                                << header << "\n"
                                                                << note;
      }
      if (!note.empty()) {
        EXPECT_EQ(note.rfind("Hidden to fit " + std::to_string(columns) + " columns: ", 0), 0u)
            << note;
        EXPECT_NE(note.find("(widen the terminal or use --json)"), std::string::npos) << note;
      }
      // Every figure of every row (and the total) ends under its title.
      const auto rule = std::find_if(lines.begin() + 1, lines.end(), [](const std::string& l) {
        return l.find_first_not_of('-') == std::string::npos;
      });
      const auto lastRule = std::find_if(rule + 1, lines.end(), [](const std::string& l) {
        return l.find_first_not_of('-') == std::string::npos;
      });
      ASSERT_NE(lastRule, lines.end()) << where;
      std::vector<std::string> rows(rule + 1, lastRule);
      rows.push_back(*(lastRule + 1));
      for (const std::string& title : kFigures) {
        const std::optional<std::size_t> end = endColumn(header, title);
        if (!end) {
          continue;
        }
        for (const std::string& row : rows) {
          EXPECT_TRUE(endsAt(row, *end)) << where << ", " << title << " ends at " << *end << ":\n"
                                         << header << "\n"
                                         << row;
        }
      }
    }
  }
}

TEST_F(TerminalOutputTest, TitlesAreShownWholeOrShortenedBetweenGraphemes) {
  // At 60 columns the title keeps the room of the columns hidden: the short
  // titles whole, the long ones cut with "..." after whole characters.
  const std::vector<std::string> lines = report({"session"}, 60);
  std::string all;
  for (const std::string& line : lines) {
    all += line + "\n";
  }
  for (const std::string& title :
       {kTitles[4], kTitles[5], std::string("Cafe\xcc\x81 cre\xcc\x80me")}) {
    EXPECT_NE(all.find(title), std::string::npos) << title << "\n" << all;
  }
  EXPECT_NE(all.find("修复购物车"), std::string::npos) << all;
  EXPECT_NE(all.find("..."), std::string::npos) << all;
  EXPECT_EQ(all.find(kTitles[0]), std::string::npos) << all;
}

// The JSON is the same on any terminal as piped.
TEST_F(TerminalOutputTest, JsonIsTheSameOnAnyTerminal) {
  std::string piped;
  {
    const std::string out = dir_.path() + "/piped.json";
    const std::string command = std::string("TZ=UTC QUILLMARK_DATA_DIR='") + dataDir_ + "' HOME='" +
                                dir_.path() + "' '" + QUILLMARK_MANAGER_BINARY +
                                "' report session --no-ingest --json > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    piped = manager_test::readFile(out);
  }
  ASSERT_FALSE(piped.empty());
  const manager_test::TerminalRun run =
      runOnTerminal({"report", "session", "--no-ingest", "--json"},
                    {{"QUILLMARK_DATA_DIR", dataDir_}, {"TZ", "UTC"}}, 60, dir_.path());
  std::string shown = run.output;
  for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
    shown.erase(at, 1);
  }
  EXPECT_EQ(shown, piped);
}

// Real session files with a few damaged lines, one with a last line still
// being written: the bar ends at 100 % within the terminal, and the summary
// names the files whose lines were skipped and the log that names them all.
TEST(TerminalIngestTest, TheBarEndsAtAHundredWithinTheTerminalAndNamesTheSkips) {
  const manager_test::TempDir dir;
  const std::string logs = dir.path() + "/logs";
  std::filesystem::copy(std::string(QUILLMARK_FIXTURES_DIR) + "/claude", logs,
                        std::filesystem::copy_options::recursive);
  const std::string damaged = logs + "/-w-app/11111111-aaaa-4bbb-8ccc-000000000001.jsonl";
  std::ofstream(damaged, std::ios::app) << "{\"type\":\"user\",\n{\"cut\n";
  const std::string unfinished = logs + "/-w-lib/22222222-aaaa-4bbb-8ccc-000000000002.jsonl";
  std::ofstream(unfinished, std::ios::app)
      << "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"still";
  for (const int columns : {60, 120}) {
    const std::string data = dir.path() + "/data" + std::to_string(columns);
    const manager_test::TerminalRun run =
        runOnTerminal({"ingest"}, {{"QUILLMARK_DATA_DIR", data}, {"QUILLMARK_CLAUDE_PATHS", logs}},
                      columns, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = screenLines(run.output);
    std::string all;
    for (const std::string& line : lines) {
      EXPECT_LT(DisplayWidth::of(line), static_cast<std::size_t>(columns)) << line;
      all += line + "\n";
    }
    const auto lastFrame = std::find_if(lines.rbegin(), lines.rend(),
                                        [](const std::string& l) { return l.rfind('[', 0) == 0; });
    ASSERT_NE(lastFrame, lines.rend()) << all;
    EXPECT_NE(lastFrame->find("] 100%"), std::string::npos) << all;
    // The fixture's own damaged line and the two added.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("  3 lines skipped in ", 0) == 0 &&
             l.find("000000000001.jsonl") != std::string::npos;
    })) << all;
    EXPECT_NE(all.find(data + "/ingest.log"), std::string::npos) << all;
    // The log names the file whole.
    EXPECT_NE(manager_test::readFile(data + "/ingest.log").find(damaged), std::string::npos);
  }
}

} // namespace

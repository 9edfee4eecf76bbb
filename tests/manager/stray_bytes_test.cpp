// Logs are outside input: a byte that is not UTF-8 (a cut multi-byte
// character, a Latin-1 file name) costs one character, never the line.

#include "collector_harness.h"
#include "manager/collectors/collector_service.h"
#include "manager/collectors/text_bits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using manager::collectors::TextBits;

TEST(StrayBytesTest, RepairReplacesEachIllFormedByteAndKeepsWellFormedText) {
  const std::string r = "\xEF\xBF\xBD"; // U+FFFD
  // Each pair maps an input to the expected repair, and the counts show one U+FFFD per offending
  // byte rather than per sequence: the cut euro sign keeps two bytes and gets two replacements,
  // the surrogate gets three. The NUL case is built with an explicit length of 3, since a plain
  // literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\x92", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\x92"},
      {"caf\xE9", "caf" + r},                         // Latin-1
      {"cut \xE2\x82", "cut " + r + r},               // truncated at the end
      {"\x80x", r + "x"},                             // lone continuation byte
      {"\xC0\x80", r + r},                            // overlong NUL
      {"\xED\xA0\x80", r + r + r},                    // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},            // past U+10FFFF
      {"\xF5", r},                                    // never a lead byte
      {std::string("a\0b", 3), std::string("a\0b", 3)}, // NUL is UTF-8
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(TextBits::repairUtf8(in), out);
  }
}

// Parent folders are created first because the stream cannot open a file in a folder that does not
// exist; binary mode writes the bytes exactly as given.
void writeLines(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One line per collector format carries a stray byte, and every line must still be parsed rather
// than set aside.
TEST(StrayBytesTest, ALineWithAStrayByteKeepsItsTokensAndText) {
  {
    manager_test::CollectorHarness h("CLAUDE_CODE", "");
    const std::string session = "44444444-0000-0000-0000-000000000004";
    // The user line holds a Latin-1 byte inside its text; the assistant line ends its text in a
    // cut three-byte character but carries the usage figures.
    writeLines(h.logs() + "/p/" + session + ".jsonl",
               R"({"type":"user","uuid":"U1","sessionId":")" + session +
                   R"(","timestamp":"2026-08-03T08:00:00Z","message":{"role":"user","content":"fix caf)"
                   "\xE9" R"( bug"}})"
                   "\n"
                   R"({"type":"assistant","uuid":"A1","sessionId":")" + session +
                   R"(","timestamp":"2026-08-03T08:00:01Z","requestId":"r1","message":{"id":"m1",)"
                   R"("model":"claude-sonnet-4-5","role":"assistant","content":[{"type":"text",)"
                   R"("text":"cut )" "\xE2\x82" R"("}],"usage":{"input_tokens":24018,"output_tokens":7}}})"
                   "\n");
    h.service().pollOnce();
    const auto task = h.task("CLAUDE_CODE:" + session);
    // The title is taken from the user's text, with the stray byte now one replacement character.
    EXPECT_EQ(task["title"], "fix caf\xEF\xBF\xBD bug");
    EXPECT_EQ(task["input_tokens"], 24018);
    // Zero malformed lines shows neither line was dropped.
    EXPECT_EQ(h.service().status().malformedLines, 0);
  }
  {
    manager_test::CollectorHarness h("WINDSURF", "");
    // Here the stray bytes sit in the title field of a single line.
    writeLines(h.logs() + "/w/session.jsonl",
               R"({"sessionId":"s1","timestamp":"2026-08-03T08:00:00Z","model":"gpt-4o",)"
               R"("title":"r)" "\xE9" R"(sum)" "\xE9" R"(","usage":{"prompt_tokens":24018,)"
               R"("completion_tokens":7}})"
               "\n");
    h.service().pollOnce();
    // The line's prompt_tokens is stored as input_tokens, so its full count shows the line was
    // kept.
    EXPECT_EQ(h.scalar("SELECT SUM(input_tokens) FROM events"), 24018);
    EXPECT_EQ(h.service().status().malformedLines, 0);
  }
}

} // namespace

/*
 * Turns each tool's structured JSON answer into a short text summary for text-only clients. Small
 * helpers format money, counts and the range heading that every summary starts with. Each public
 * method reads fixed keys from the answer it is given. Long lists are cut to kMaxLines lines,
 * while the structured answer keeps every entry.
 */
#include "manager/mcp/tool_text.h"

#include <cstdio>

namespace manager::mcp {

namespace {

// The most lines of a list in the text; the structured answer has them all.
constexpr std::size_t kMaxLines = 10;

std::string usd(double value) {
  char text[32];
  // Two decimals after a dollar sign, so 1.5 becomes "$1.50".
  std::snprintf(text, sizeof text, "$%.2f", value);
  return text;
}

std::string count(const Json& value) {
  // Anything that is not a number, such as a null value, shows as "0". A fractional number is
  // converted to a whole int64.
  return value.is_number() ? std::to_string(value.get<std::int64_t>()) : "0";
}

std::string textOr(const Json& value, const char* fallback) {
  return value.is_string() ? value.get<std::string>() : fallback;
}

std::string rangeLine(const Json& s) {
  // Without a string "from" the heading reads, for example, "Range 30d (all time)".
  return "Range " + s["range"].get<std::string>() +
         (s["from"].is_string() ? " (from " + s["from"].get<std::string>() + ")" : " (all time)");
}

} // namespace

std::string ToolText::dashboard(const Json& s) {
  const Json& d = s["dashboard"];
  return rangeLine(s) + ": " + count(d["taskCount"]) + " tasks (" + count(d["completedCount"]) +
         " completed, " + count(d["abandonedCount"]) + " abandoned, " + count(d["activeCount"]) +
         " active), " + count(d["totalRetries"]) + " retries, " + count(d["inputTokens"]) +
         " input and " + count(d["outputTokens"]) + " output tokens, estimated cost " +
         usd(d["estimatedCostUsd"].get<double>()) + ".";
}

std::string ToolText::tasks(const Json& s) {
  std::string text = rangeLine(s) + ": " + count(s["totalCount"]) + " tasks; page " +
                     count(s["page"]) + " shows " + std::to_string(s["items"].size()) + ".";
  std::size_t lines = 0;
  for (const Json& item : s["items"]) {
    // The count is compared before it is incremented, so the eleventh item adds the ellipsis
    // instead of a line. Twelve items give 10 lines and "…", while exactly 10 items give no
    // ellipsis.
    if (lines++ == kMaxLines) {
      text += "\n…";
      break;
    }
    text += "\n- " + item["id"].get<std::string>() + " [" + item["status"].get<std::string>() +
            ", " + count(item["retry_count"]) + " retries] " + textOr(item["title"], "(untitled)");
  }
  return text;
}

std::string ToolText::task(const Json& d) {
  return d["id"].get<std::string>() + " [" + d["status"].get<std::string>() + "] " +
         textOr(d["title"], "(untitled)") + "\nstarted " + d["started_at"].get<std::string>() +
         ", " + count(d["retry_count"]) + " retries, " + count(d["input_tokens"]) + " input / " +
         count(d["output_tokens"]) + " output tokens, " + count(d["timelineTotal"]) + " events (" +
         std::to_string(d["timeline"].size()) + " listed).";
}

std::string ToolText::hotspots(const Json& s) {
  std::string text = rangeLine(s) + ".";
  const auto section = [&](const char* title, const char* list, const char* key) {
    text += std::string("\n") + title + ":";
    // An empty list still gets its heading, as "Title: none", so all three sections always appear.
    if (s[list].empty()) {
      text += " none";
    }
    for (const Json& entry : s[list]) {
      text += "\n- " + entry[key].get<std::string>() + ": " + count(entry["count"]) + " times in " +
              count(entry["taskCount"]) + " tasks";
    }
  };
  section("Files edited again after a failure", "files", "file");
  section("Failing test commands", "failingTests", "test");
  section("Rejected tool calls", "rejectedTools", "tool");
  return text;
}

std::string ToolText::cost(const Json& s) {
  std::string text = rangeLine(s) + ": estimated " + usd(s["totalCostUsd"].get<double>()) +
                     " for " + count(s["requests"]) + " responses, " + count(s["inputTokens"]) +
                     " input and " + count(s["outputTokens"]) + " output tokens.";
  std::size_t lines = 0;
  for (const Json& model : s["byModel"]) {
    // This is the same cap as the task list, but surplus models are dropped without an ellipsis.
    if (lines++ == kMaxLines) {
      break;
    }
    text += "\n- " + model["model"].get<std::string>() + ": " + usd(model["costUsd"].get<double>());
  }
  return text;
}

} // namespace manager::mcp

/*
 * Removes reasoning blocks from text a model wrote and picks a session title. Tags are found in a
 * lower-cased copy and cut from the original at the same offsets, which relies on TextBits::lower
 * keeping every byte's position. of() prefers the stored title and falls back on ofPrompt(), which
 * takes the first prompt line outside fenced code.
 */
#include "manager/collectors/continue_title.h"

#include "manager/collectors/text_bits.h"

#include <algorithm>
#include <array>
#include <optional>

namespace manager::collectors {

namespace {

constexpr std::array<std::string_view, 4> kReasoningTags{"think", "thinking", "reasoning",
                                                         "thought"};

struct Tag {
  std::size_t at = 0;  // where the tag starts
  std::size_t end = 0; // just after it
  bool closing = false;
};

// The first reasoning tag at or after `from` in `lower` (a lower-case copy).
std::optional<Tag> nextTag(const std::string& lower, std::size_t from) {
  // For "<thinking>", "think" matches its first letters but is followed by 'i', not '>', so the
  // loop goes on to "thinking". Tags holding spaces or attributes are never matched.
  for (std::size_t at = lower.find('<', from); at != std::string::npos;
       at = lower.find('<', at + 1)) {
    const bool closing = at + 1 < lower.size() && lower[at + 1] == '/';
    const std::size_t nameAt = at + (closing ? 2 : 1);
    for (const std::string_view name : kReasoningTags) {
      const std::size_t close = nameAt + name.size();
      if (lower.compare(nameAt, name.size(), name) == 0 && close < lower.size() &&
          lower[close] == '>') {
        return Tag{at, close + 1, closing};
      }
    }
  }
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

} // namespace

std::string ContinueTitle::withoutReasoning(std::string_view text) {
  const std::string lower = TextBits::lower(text);
  std::string kept;
  std::size_t from = 0; // start of the text not yet kept
  int depth = 0;        // open reasoning blocks
  // Example: "a<think>x</think>b" gives "ab", and "x</think>Fix login" gives "Fix login".
  // "<think>Okay" leaves depth at 1, so nothing after the tag is kept and the result is "". Only
  // the outermost opening tag appends text.
  for (auto tag = nextTag(lower, 0); tag; tag = nextTag(lower, tag->end)) {
    if (!tag->closing) {
      if (depth++ == 0) {
        kept.append(text.substr(from, tag->at - from));
      }
    } else if (depth > 0) {
      --depth;
    } else {
      kept.clear(); // reasoning whose opening tag the template wrote
    }
    if (depth == 0) {
      from = tag->end;
    }
  }
  if (depth == 0) {
    kept.append(text.substr(from));
  }
  return std::string(trimmed(kept));
}

std::string ContinueTitle::ofPrompt(std::string_view prompt) {
  const std::string text = withoutReasoning(prompt);
  std::string_view first;
  bool inFence = false;
  std::size_t pos = 0;
  // The `<=` lets an empty text, or one ending in a newline, yield a last empty line. find()'s
  // npos is clamped to the size, so pos passes the size and ends the loop.
  while (pos <= text.size()) {
    const std::size_t eol = std::min(text.find('\n', pos), text.size());
    const std::string_view line = trimmed(std::string_view(text).substr(pos, eol - pos));
    pos = eol + 1;
    if (line.starts_with("```")) {
      inFence = !inFence;
      continue;
    }
    if (!line.empty() && !inFence) {
      return TextBits::clip(line, TextBits::kTitleBytes);
    }
    // first ends up as the first non-empty line inside fenced code, because non-empty lines
    // outside a fence are returned and fence lines are skipped: "```\ncode\n```" gives "code".
    if (first.empty()) {
      first = line;
    }
  }
  return TextBits::clip(first, TextBits::kTitleBytes);
}

std::string ContinueTitle::of(std::string_view stored, std::string_view firstPrompt) {
  const std::string title = TextBits::firstLine(withoutReasoning(stored), TextBits::kTitleBytes);
  if (!title.empty() && title != "New Session") {
    return title;
  }
  return ofPrompt(firstPrompt);
}

} // namespace manager::collectors

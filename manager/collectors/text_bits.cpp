/*
 * Helpers for text taken from logs: clipping to a byte budget at a character boundary, first-line
 * extraction, FNV-1a hashing and hex, a JSON nesting-depth check, lower-casing, path base names,
 * and UTF-8 repair.
 */
#include "manager/collectors/text_bits.h"

#include "manager/util/ascii_case.h"
#include "manager/util/fnv1a.h"

#include <cctype>

namespace manager::collectors {

std::string TextBits::clip(std::string_view text, std::size_t maxBytes) {
  // text[end] below is only read when the text is longer than maxBytes, so the index is in range.
  // The ellipsis added after the cut makes the result a few bytes longer than maxBytes.
  if (text.size() <= maxBytes) {
    return std::string(text);
  }
  std::size_t end = maxBytes;
  // Step back over continuation bytes so no character is cut in half.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
    // With maxBytes 3 and "abé" (a b C3 A9), text[3] is a continuation byte, so end backs up to 2
    // and the result is "ab…".
    --end;
  }
  return std::string(text.substr(0, end)) + "\u2026";
}

std::string TextBits::firstLine(std::string_view text, std::size_t maxBytes) {
  std::size_t begin = 0;
  // Leading blank lines are skipped too, so "\n  hi \r\nx" gives "hi".
  while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin])) != 0) {
    ++begin;
  }
  text.remove_prefix(begin);
  const std::size_t end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) {
    line.remove_suffix(1);
  }
  return clip(line, maxBytes);
}

std::uint64_t TextBits::hash(std::string_view text, std::uint64_t seed) {
  return util::fnv1a64(text, seed);
}

std::string TextBits::hex(std::uint64_t value) {
  return util::hex64(value);
}

bool TextBits::nestingWithin(std::string_view json, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  // Brackets are counted only outside strings, and an escaped quote does not end a string.
  // Unbalanced closers just lower depth, so only too-deep opening fails: with maxDepth 2, "[[["
  // fails at the third bracket.
  for (const char c : json) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) {
        return false;
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

std::string TextBits::lower(std::string_view text) {
  return util::lowerAscii(text);
}

std::string TextBits::baseName(std::string_view path) {
  // Trailing separators go first, so "/" and "" both give an empty name.
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
    path.remove_suffix(1);
  }
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string TextBits::repairUtf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  // Each bad byte is replaced on its own, and scanning resumes at the next byte: E2 82 41 gives
  // U+FFFD (E2 fails at its third byte), U+FFFD (a lone 82), then "A".
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads C0, C1 and F5 to FF keep length 0 and are always replaced.
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // A sequence cut short by the end of the text fails here, before any of its bytes are read.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = byte(i + k);
      valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      ++i;
    }
  }
  return out;
}

} // namespace manager::collectors

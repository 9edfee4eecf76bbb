#include "manager/util/display_width.h"

#include <algorithm>

namespace manager::util {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr const char* kEllipsis = "...";
constexpr std::size_t kEllipsisWidth = 3;

struct CodePoint {
  char32_t value = kReplacement;
  std::size_t length = 1; // bytes
};

// The code point at `at`; a byte that starts no valid sequence (a stray
// continuation byte, a cut, overlong or surrogate sequence) is one U+FFFD.
CodePoint decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return {};
    }
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {};
  }
  return {value, length};
}

bool regional(char32_t c) {
  return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool skinTone(char32_t c) {
  return c >= 0x1F3FB && c <= 0x1F3FF;
}

bool control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

struct Grapheme {
  std::size_t length = 0; // bytes
  std::size_t width = 0;
};

// The grapheme that starts at `at`: a code point with the marks, variation
// selectors and skin tone that follow it, what a joiner joins to it, or a
// pair of regional indicators. Its width is its first code point's, two for
// an emoji asked for with U+FE0F or a flag.
Grapheme graphemeAt(std::string_view text, std::size_t at) {
  const CodePoint first = decode(text, at);
  Grapheme g{first.length, DisplayWidth::ofCodePoint(first.value)};
  if (control(first.value)) {
    return g;
  }
  bool joined = false;
  bool pairable = regional(first.value);
  while (at + g.length < text.size()) {
    const CodePoint next = decode(text, at + g.length);
    if (joined) {
      joined = false;
    } else if (next.value == kJoiner) {
      joined = true;
    } else if (next.value == kEmojiPresentation) {
      g.width = std::max<std::size_t>(g.width, 2);
    } else if (pairable && regional(next.value)) {
      pairable = false;
      g.width = 2;
    } else if (!(skinTone(next.value) && g.width == 2) &&
               (control(next.value) || DisplayWidth::ofCodePoint(next.value) != 0)) {
      break;
    }
    g.length += next.length;
  }
  return g;
}

} // namespace

std::size_t DisplayWidth::of(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Grapheme g = graphemeAt(text, at);
    width += g.width;
    at += g.length;
  }
  return width;
}

std::string_view DisplayWidth::fitting(std::string_view text, std::size_t columns) {
  std::size_t width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Grapheme g = graphemeAt(text, at);
    if (width + g.width > columns) {
      break;
    }
    width += g.width;
    at += g.length;
  }
  return text.substr(0, at);
}

std::string DisplayWidth::clipped(std::string_view text, std::size_t columns) {
  if (of(text) <= columns) {
    return std::string(text);
  }
  if (columns < kEllipsisWidth) {
    return std::string(columns, '.');
  }
  std::string out(fitting(text, columns - kEllipsisWidth));
  out += kEllipsis;
  return out;
}

std::vector<std::string> DisplayWidth::wrapped(std::string_view text, std::size_t columns) {
  std::vector<std::string> lines;
  if (columns == 0) {
    lines.emplace_back(text);
    return lines;
  }
  std::string line;
  std::size_t lineWidth = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    std::string_view word =
        text.substr(at, space == std::string_view::npos ? text.npos : space - at);
    at = space == std::string_view::npos ? text.size() : space + 1;
    if (word.empty()) {
      continue;
    }
    std::size_t width = of(word);
    if (lineWidth > 0 && lineWidth + 1 + width > columns) {
      lines.push_back(std::move(line));
      line.clear();
      lineWidth = 0;
    }
    while (width > columns) { // a word longer than a line: cut where the line ends
      std::string_view head = fitting(word, columns);
      if (head.empty()) {
        head = word.substr(0, graphemeAt(word, 0).length); // one grapheme wider than a line
      }
      lines.emplace_back(head);
      word.remove_prefix(head.size());
      width = of(word);
    }
    if (!word.empty()) {
      if (lineWidth > 0) {
        line += ' ';
        ++lineWidth;
      }
      line.append(word);
      lineWidth += width;
    }
  }
  if (!line.empty() || lines.empty()) {
    lines.push_back(std::move(line));
  }
  return lines;
}

} // namespace manager::util

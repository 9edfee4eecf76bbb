#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace manager::collectors {

// Small text helpers for untrusted log content.
class TextBits final {
public:
  // How much of a log's text the store keeps: a task's title or a name, and
  // an event's text (an error, a summary, a command's output).
  static constexpr std::size_t kTitleBytes = 200;
  static constexpr std::size_t kTextBytes = 1000;

  // At most `maxBytes` bytes of `text`, cut at a UTF-8 character boundary.
  [[nodiscard]] static std::string clip(std::string_view text, std::size_t maxBytes);
  // The first line of `text`, trimmed and clipped.
  [[nodiscard]] static std::string firstLine(std::string_view text, std::size_t maxBytes);
  // 64-bit FNV-1a of `text`, continuing from `seed` (so a file's lines chain).
  [[nodiscard]] static std::uint64_t hash(std::string_view text,
                                          std::uint64_t seed = 14695981039346656037ULL);
  [[nodiscard]] static std::string hex(std::uint64_t value);
  // False when brackets nest deeper than `maxDepth` (a recursive JSON parser
  // must never see such a line).
  [[nodiscard]] static bool nestingWithin(std::string_view json, int maxDepth);
  [[nodiscard]] static std::string lower(std::string_view text);
  [[nodiscard]] static bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
  }
  // `text` with every byte that is not part of a well-formed UTF-8 character
  // replaced by U+FFFD, so one stray byte costs a character, not a line.
  [[nodiscard]] static std::string repairUtf8(std::string_view text);
  // The last path component ("/a/b/" and "C:\a\b" give "b").
  [[nodiscard]] static std::string baseName(std::string_view path);
};

} // namespace manager::collectors

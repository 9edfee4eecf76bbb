#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace manager::sql {
class SqliteConnection;
} // namespace manager::sql

namespace manager::store {

// A collected log line as `collected_lines` remembers it: a hash of its scope
// (a task, or for Claude Code's line uuids a project) and a hash of its key,
// rather than their texts. A first ingestion writes a key for nearly every
// line; as two integers they take less than half the room of the texts and
// are cheaper to look up and insert.
//
// Both hashes are fixed for good: stored stores hold them. A line uuid's key
// ("u:…") hashes to a negative number and every other key to zero or more,
// so a scope's uuids are one range of the primary key. Two keys of one scope
// share a hash with a chance of about n² / 2⁶⁴ for n keys (5·10⁻⁸ for a
// million lines in one project); the later of the two would be taken for a
// line already applied.
struct LineKey {
  std::int64_t scope = 0;
  std::int64_t key = 0;

  [[nodiscard]] static LineKey of(std::string_view scope, std::string_view key) {
    return {scopeHash(scope), keyHash(key)};
  }
  [[nodiscard]] static std::int64_t scopeHash(std::string_view scope);
  [[nodiscard]] static std::int64_t keyHash(std::string_view key);

  [[nodiscard]] bool isUuid() const { return key < 0; }
  // Both hashes folded into one, for sets of lines.
  [[nodiscard]] std::uint64_t fingerprint() const {
    return static_cast<std::uint64_t>(scope) * 0x9E3779B97F4A7C15ULL ^
           static_cast<std::uint64_t>(key);
  }

  friend bool operator==(const LineKey&, const LineKey&) = default;
  friend auto operator<=>(const LineKey&, const LineKey&) = default;

  struct Hasher {
    std::size_t operator()(const LineKey& line) const {
      return static_cast<std::size_t>(line.fingerprint());
    }
  };
};

// An API response as `counted_responses` remembers it, per source tool: a
// hash of its key (for Claude Code "usage:<message id>:<request id>"), fixed
// for good like LineKey's. Two responses of one tool share a hash with a
// chance of about n² / 2⁶⁵ for n responses (3·10⁻⁶ for ten million); the
// later would count for the task that counted the first.
struct ResponseKey {
  [[nodiscard]] static std::int64_t hash(std::string_view key);
  // The task that counts a response, as `counted_responses` keeps it: a
  // hash of its id, fixed for good as well. Two tasks share one with a
  // chance of about n² / 2⁶⁵ for n tasks; a response both asked for would
  // then count for the one that did not claim it.
  [[nodiscard]] static std::int64_t ownerHash(std::string_view taskId);
  // The source tool whose response it is, as `counted_responses` keys it: a
  // hash of its name, fixed for good as well. Every claim and look-up
  // compares a few dozen keys, and SQLite compares a key that starts with an
  // integer several times faster than one that starts with a text.
  [[nodiscard]] static std::int64_t toolHash(std::string_view sourceTool);
};

// Makes quillmark_line_scope(text), quillmark_line_key(text),
// quillmark_response_key(text), quillmark_response_owner(text) and
// quillmark_response_tool(text) callable from SQL on `db`, for the
// migrations that hash stored texts.
void installKeyHashFunctions(sql::SqliteConnection& db);

} // namespace manager::store

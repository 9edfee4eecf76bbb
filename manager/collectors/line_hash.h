#pragma once

#include <cstdint>
#include <string_view>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::collectors {

// How a log file's lines are hashed into its cursor's chain, whose running
// value is the key of a line that carries no id of its own. Keys made one
// way never match keys made the other, so a store keeps the way it began
// with: stores that read files before the word hash existed go on with
// FNV-1a, and a replaced file read again from its start finds its old keys.
class LineHash final {
public:
  enum class Kind { Fnv1a, Words };

  // The row of store_meta that names the store's kind.
  static constexpr const char* kMetaKey = "line_hash";
  static constexpr const char* kWordsName = "words";

  explicit LineHash(Kind kind = Kind::Words) : kind_(kind) {}

  // The store's way (FNV-1a when it names none).
  [[nodiscard]] static LineHash of(sql::Connection& db);

  // `text` hashed onto `seed`.
  [[nodiscard]] std::uint64_t operator()(std::string_view text, std::uint64_t seed) const;

private:
  Kind kind_;
};

} // namespace manager::collectors

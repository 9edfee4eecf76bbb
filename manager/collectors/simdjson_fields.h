#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <string>

namespace manager::collectors {

// Reads fields of documents parsed with simdjson (the parsing is most of the
// work of a first ingestion). An absent key or a value of another type reads
// as empty, zero or false: logs are outside input and no field is promised.
class SimdjsonFields final {
public:
  using Elem = simdjson::dom::element;
  using MaybeElem = std::optional<Elem>;

  [[nodiscard]] static MaybeElem get(const Elem& obj, const char* key);
  [[nodiscard]] static std::string str(const Elem& obj, const char* key);
  [[nodiscard]] static std::string str(const MaybeElem& obj, const char* key);
  [[nodiscard]] static bool flag(const Elem& obj, const char* key);
  // A non-negative whole number (negative counts read as zero).
  [[nodiscard]] static std::int64_t count(const Elem& obj, const char* key);
  [[nodiscard]] static std::int64_t count(const MaybeElem& obj, const char* key);
  // A non-negative number, whole or not (token counts some tools write as
  // floats); anything else, or beyond 1e15, reads as zero.
  [[nodiscard]] static std::int64_t amount(const Elem& obj, const char* key);
  // An instant: ISO-8601 text with a zone, or epoch seconds or milliseconds.
  [[nodiscard]] static std::optional<std::int64_t> instant(const MaybeElem& value);
  // A message's content as text: the string itself, or its text blocks joined.
  [[nodiscard]] static std::string textOf(const MaybeElem& content, std::size_t maxBytes);
  // The blocks of a content array (none when it is not one).
  [[nodiscard]] static simdjson::dom::array blocksOf(const MaybeElem& content, bool& ok);
};

} // namespace manager::collectors

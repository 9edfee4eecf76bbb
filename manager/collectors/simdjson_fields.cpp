/*
 * Typed field readers for simdjson DOM elements. Each checks the element is an object and the
 * value has the wanted type, and falls back to nullopt, empty, false or zero otherwise. The
 * MaybeElem overloads chain on get, so a missing parent also reads as empty.
 */
#include "manager/collectors/simdjson_fields.h"

#include "manager/collectors/text_bits.h"
#include "manager/util/timestamps.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace manager::collectors {

SimdjsonFields::MaybeElem SimdjsonFields::get(const Elem& obj, const char* key) {
  Elem out;
  // A missing key or a non-object element both give nullopt, never an error.
  if (!obj.is_object() || obj[key].get(out) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return out;
}

std::string SimdjsonFields::str(const Elem& obj, const char* key) {
  std::string_view value;
  if (obj.is_object() && obj[key].get(value) == simdjson::SUCCESS) {
    return std::string(value);
  }
  return {};
}

std::string SimdjsonFields::str(const MaybeElem& obj, const char* key) {
  return obj ? str(*obj, key) : std::string();
}

bool SimdjsonFields::flag(const Elem& obj, const char* key) {
  bool value = false;
  return obj.is_object() && obj[key].get(value) == simdjson::SUCCESS && value;
}

std::int64_t SimdjsonFields::count(const Elem& obj, const char* key) {
  std::int64_t value = 0;
  if (obj.is_object() && obj[key].get(value) == simdjson::SUCCESS) {
    // A negative integer reads as 0; a non-integer number reads as 0 too.
    return std::max<std::int64_t>(0, value);
  }
  return 0;
}

std::int64_t SimdjsonFields::count(const MaybeElem& obj, const char* key) {
  return obj ? count(*obj, key) : 0;
}

std::int64_t SimdjsonFields::amount(const Elem& obj, const char* key) {
  double value = 0;
  // The fraction is truncated, so 12.9 gives 12; zero, negatives, NaN and values of 1e15 or more
  // give 0.
  if (obj.is_object() && obj[key].get(value) == simdjson::SUCCESS && value > 0 && value < 1e15) {
    return static_cast<std::int64_t>(value);
  }
  return 0;
}

std::optional<std::int64_t> SimdjsonFields::instant(const MaybeElem& value) {
  if (!value) {
    return std::nullopt;
  }
  std::string_view text;
  // A string is handed to Timestamps::parse, which decides whether it is a valid instant.
  if (value->get(text) == simdjson::SUCCESS) {
    return util::Timestamps::parse(text);
  }
  double n = 0;
  if (value->get(n) == simdjson::SUCCESS) {
    // The magnitude chooses the unit: 1.7e12 is taken as milliseconds, 1.7e9 as seconds and
    // becomes 1700000000000; anything outside both ranges, 0 included, gives nullopt.
    if (n > 1e11 && n < 1e14) {
      return static_cast<std::int64_t>(n); // milliseconds
    }
    if (n > 1e8 && n < 1e11) {
      return static_cast<std::int64_t>(std::llround(n * 1000)); // seconds
    }
  }
  return std::nullopt;
}

std::string SimdjsonFields::textOf(const MaybeElem& content, std::size_t maxBytes) {
  if (!content) {
    return {};
  }
  std::string_view whole;
  if (content->get(whole) == simdjson::SUCCESS) {
    return TextBits::clip(whole, maxBytes);
  }
  std::string text;
  simdjson::dom::array blocks;
  if (content->get(blocks) == simdjson::SUCCESS) {
    for (const Elem block : blocks) {
      // Only blocks with type "text" count, each followed by a newline. Joining stops once the
      // text is past maxBytes, and the clip then trims it.
      if (str(block, "type") == "text") {
        text += str(block, "text");
        text += '\n';
        if (text.size() > maxBytes) {
          break;
        }
      }
    }
  }
  return TextBits::clip(text, maxBytes);
}

simdjson::dom::array SimdjsonFields::blocksOf(const MaybeElem& content, bool& ok) {
  simdjson::dom::array blocks;
  // ok is false when content is absent or not an array; the returned array is then
  // default-constructed.
  ok = content && content->get(blocks) == simdjson::SUCCESS;
  return blocks;
}

} // namespace manager::collectors

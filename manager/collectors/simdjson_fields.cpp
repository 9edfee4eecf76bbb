#include "manager/collectors/simdjson_fields.h"

#include "manager/collectors/text_bits.h"

#include <algorithm>
#include <string_view>

namespace manager::collectors {

SimdjsonFields::MaybeElem SimdjsonFields::get(const Elem& obj, const char* key) {
  Elem out;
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
    return std::max<std::int64_t>(0, value);
  }
  return 0;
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
  ok = content && content->get(blocks) == simdjson::SUCCESS;
  return blocks;
}

} // namespace manager::collectors

#include "manager/collectors/json_fields.h"

#include "manager/collectors/text_bits.h"

#include <algorithm>

namespace manager::collectors {

using Json = nlohmann::json;

std::string JsonFields::str(const Json& obj, const char* key) {
  if (!obj.is_object()) {
    return {};
  }
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool JsonFields::flag(const Json& obj, const char* key) {
  if (!obj.is_object()) {
    return false;
  }
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

std::int64_t JsonFields::count(const Json& obj, const char* key) {
  if (!obj.is_object()) {
    return 0;
  }
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number_integer()
             ? std::max<std::int64_t>(0, it->get<std::int64_t>())
             : 0;
}

std::string JsonFields::textOf(const Json& content, std::size_t maxBytes) {
  if (content.is_string()) {
    return TextBits::clip(content.get_ref<const std::string&>(), maxBytes);
  }
  std::string text;
  if (content.is_array()) {
    for (const Json& block : content) {
      if (block.is_object() && str(block, "type") == "text") {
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

store::EventRecord JsonFields::event(const char* type, std::string summary, std::int64_t ms,
                                     bool retry, nlohmann::ordered_json payload) {
  store::EventRecord e;
  e.eventType = type;
  e.summary = std::move(summary);
  e.occurredMs = ms;
  e.isRetrySignal = retry;
  e.payload = std::move(payload);
  return e;
}

} // namespace manager::collectors

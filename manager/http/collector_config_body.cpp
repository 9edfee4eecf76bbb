/*
 * Validates the JSON body of a collector configuration update and turns each member into a record.
 * Every rule throws BadRequest naming the member at the first violation, so a rejected body yields
 * no records at all.
 */
#include "manager/http/collector_config_body.h"

#include "manager/http/bad_request.h"
#include "manager/http/request_json.h"
#include "manager/store/collector_config_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace manager::http {

namespace {
// Longer patterns are certainly a mistake; they also bound what we store.
constexpr std::size_t kMaxPatternLength = 1024;
} // namespace

std::vector<store::CollectorConfigRecord> CollectorConfigBody::parse(const std::string& body) {
  std::string why;
  const std::optional<nlohmann::ordered_json> parsed = RequestJson::parse(body, why);
  if (!parsed) {
    throw BadRequest("the body is " + why);
  }
  const nlohmann::ordered_json& json = *parsed;
  if (!json.is_object()) {
    throw BadRequest("the body must be a JSON object of collector id to configuration");
  }
  // Members are checked against this list by linear search; an id not in it is rejected even if
  // its value is well formed.
  const auto& known = store::CollectorConfigReader::collectorIds();
  std::vector<store::CollectorConfigRecord> configs;
  // Records keep the body's member order, and an empty object gives an empty vector.
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& id = it.key();
    if (std::find(known.begin(), known.end(), id) == known.end()) {
      throw BadRequest("member '" + id + "' is not a known collector id");
    }
    const auto& value = it.value();
    if (!value.is_object()) {
      throw BadRequest("member '" + id + "' must be an object with filePattern and format");
    }
    // Unknown fields are checked before the required ones, so {"filePattern": "x", "extra": 1} is
    // reported for "extra".
    for (auto field = value.begin(); field != value.end(); ++field) {
      if (field.key() != "filePattern" && field.key() != "format") {
        throw BadRequest("member '" + id + "' has an unknown field '" + field.key() + "'");
      }
    }
    const auto pattern = value.find("filePattern");
    if (pattern == value.end() || !pattern->is_string()) {
      throw BadRequest("member '" + id + "' needs a text filePattern");
    }
    // The limit counts bytes, not characters, so a pattern of 400 three-byte characters (1,200
    // bytes) is refused.
    if (pattern->get<std::string>().size() > kMaxPatternLength) {
      throw BadRequest("member '" + id + "' has a filePattern longer than 1024 bytes");
    }
    // No file name holds a NUL; a pattern with one cannot mean what it says.
    if (pattern->get<std::string>().find('\0') != std::string::npos) {
      throw BadRequest("member '" + id + "' has a filePattern with a NUL character");
    }
    const auto format = value.find("format");
    // The format must match exactly and is case-sensitive, so "JSONL" is refused.
    if (format == value.end() || !format->is_string() ||
        (format->get<std::string>() != "jsonl" && format->get<std::string>() != "plaintext")) {
      throw BadRequest("member '" + id + "' needs a format of \"jsonl\" or \"plaintext\"");
    }
    configs.push_back({id, pattern->get<std::string>(), format->get<std::string>()});
  }
  return configs;
}

} // namespace manager::http

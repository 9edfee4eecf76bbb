/*
 * Converts per-collector file settings between the manager's JSON body and an ordered vector of id
 * and configuration pairs. Decoding keeps body order and falls back to the shared default record.
 * Encoding and lookup walk the same vector.
 */
#include "models/collector_config.h"

namespace models {

const CollectorConfig& CollectorConfig::defaults() {
  // A function-local static built once on first call, so every caller gets a reference to the same
  // object.
  static const CollectorConfig shared;
  return shared;
}

json::Json CollectorConfig::toJson() const {
  json::Json object = json::Json::object();
  object["filePattern"] = json::toUtf8(filePattern);
  object["format"] = json::toUtf8(format);
  return object;
}

CollectorConfigMap decodeCollectorConfigs(const json::Json& body) {
  json::requireObject(body, "collector configuration");
  CollectorConfigMap configs;
  // Each member adds exactly one entry, so the reserve matches the final size.
  configs.reserve(body.size());
  for (const auto& [id, value] : body.items()) {
    if (!value.is_object()) {
      // A non-object member, such as null or "x", takes the defaults instead of failing.
      configs.emplace_back(json::toQString(id), CollectorConfig::defaults());
      continue;
    }
    const CollectorConfig& fallback = CollectorConfig::defaults();
    // Each field falls back on its own: {"format": "plaintext"} gives "*.jsonl" and "plaintext".
    configs.emplace_back(json::toQString(id),
                         CollectorConfig{json::readText(value, "filePattern", fallback.filePattern),
                                         json::readText(value, "format", fallback.format)});
  }
  return configs;
}

json::Json encodeCollectorConfigs(const CollectorConfigMap& configs) {
  json::Json body = json::Json::object();
  for (const auto& [id, config] : configs) {
    // When two entries share an id, the later one overwrites the earlier key in the body.
    body[json::toUtf8(id)] = config.toJson();
  }
  return body;
}

const CollectorConfig* findCollectorConfig(const CollectorConfigMap& configs,
                                           const QString& collectorId) {
  // A linear scan where the first match wins. The returned pointer stays valid only while the
  // vector is left unchanged.
  for (const auto& [id, config] : configs) {
    if (id == collectorId) {
      return &config;
    }
  }
  return nullptr;
}

} // namespace models

#pragma once

#include "models/json_read.h"

#include <QString>

#include <utility>
#include <vector>

namespace models {

// How the manager's collector for one tool finds and reads its log files.
struct CollectorConfig {
  QString filePattern = QStringLiteral("*.jsonl");
  QString format = QStringLiteral("jsonl"); // "jsonl" or "plaintext"

  // The one shared default: "*.jsonl", "jsonl".
  static const CollectorConfig& defaults();

  // Exactly {"filePattern": …, "format": …}, in that order.
  [[nodiscard]] json::Json toJson() const;

  friend bool operator==(const CollectorConfig&, const CollectorConfig&) = default;
};

// Collector id → configuration, in the order received or to be sent.
using CollectorConfigMap = std::vector<std::pair<QString, CollectorConfig>>;

// The collector-configuration body: each member, in body order, under its own
// name (ids outside the tools table included). A member that is an object is
// read strictly (a pattern or format of another type fails); any other value
// (null, array, text, number) stands for the default configuration.
[[nodiscard]] CollectorConfigMap decodeCollectorConfigs(const json::Json& body);

// The body that saves the map: one member per entry, in the map's order.
[[nodiscard]] json::Json encodeCollectorConfigs(const CollectorConfigMap& configs);

// The entry for the id, or nullptr.
[[nodiscard]] const CollectorConfig* findCollectorConfig(const CollectorConfigMap& configs,
                                                         const QString& collectorId);

} // namespace models

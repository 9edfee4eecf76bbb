#pragma once

#include "models/json_read.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace models {

// The state of the manager's log collectors. Only camelCase keys are read;
// the settings page shows `running` and `collectors`, the rest is checked.
struct CollectorStatus {
  std::optional<bool> enabled;
  bool running = false;
  std::optional<QString> agentId;
  QStringList collectors; // each element by its plain text form
  std::optional<QString> lastPollAt;
  std::optional<QString> lastFlushAt;
  std::optional<QString> lastError;

  static CollectorStatus fromJson(const json::Json& object);
};

} // namespace models

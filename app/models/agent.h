#pragma once

#include "models/json_read.h"

#include <QString>

#include <optional>

namespace models {

// An agent registered with the manager. Only counted on screen, but every
// field is checked. The snake_case key is read first.
struct Agent {
  QString id;   // required
  QString name; // required
  std::optional<QString> developerEmail;
  std::optional<QString> hostname;
  std::optional<QString> osUsername;
  std::optional<QString> displayName;
  std::optional<QString> installedCollectors;
  std::optional<QString> lastHeartbeatAt;
  std::optional<QString> createdAt;

  static Agent fromJson(const json::Json& object);
};

} // namespace models

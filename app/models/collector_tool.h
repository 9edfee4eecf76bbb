#pragma once

#include <QString>

#include <array>

namespace models {

// One of the eight coding tools the application configures: its key inside
// the application (form state, watch-path fields), the label the settings page
// shows, and the id under which the manager keeps its collector configuration.
struct CollectorTool {
  QString key;
  QString label;
  QString collectorId;
};

// The fixed table, always used in this order.
[[nodiscard]] const std::array<CollectorTool, 8>& collectorTools();

} // namespace models

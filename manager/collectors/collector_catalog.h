#pragma once

#include "manager/config/settings.h"

#include <string>
#include <vector>

namespace manager::collectors {

// Where each tool keeps its logs when no QUILLMARK_<TOOL>_PATHS variable says
// otherwise, per platform.
class CollectorCatalog final {
public:
  // The default folders of one collector id; empty for a tool whose logs
  // live in each project (Aider) or nowhere readable by default.
  [[nodiscard]] static std::vector<std::string>
  defaultFolders(const std::string& collectorId, const config::Settings::Lookup& lookup);

  // Each collector's folders: its variable's folders when set, else the
  // defaults.
  [[nodiscard]] static std::vector<config::WatchPaths>
  resolve(const std::vector<config::WatchPaths>& fromEnvironment,
          const config::Settings::Lookup& lookup);
};

} // namespace manager::collectors

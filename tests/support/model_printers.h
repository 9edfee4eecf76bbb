#pragma once

#include "models/collector_config.h"

#include <ostream>

// Readable failure messages for records compared whole in tests.
namespace models {

inline void PrintTo(const CollectorConfig& config, std::ostream* os) {
  *os << "{filePattern: \"" << config.filePattern.toStdString() << "\", format: \""
      << config.format.toStdString() << "\"}";
}

} // namespace models

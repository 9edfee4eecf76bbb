#pragma once

#include "manager/collectors/log_parser.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace manager::collectors {

// Plain log lines: one task per file. A date-time found in a line dates it
// and the lines after it (a time without a zone is taken as local time, the
// way tools write their own logs); Aider's chat history markers and the
// usual failure words give the events.
class PlaintextParser final : public LogParser {
public:
  void parse(const SourceFile& file, std::string_view line, const std::string& lineKey,
             IngestionBatch& batch) override;

  // "YYYY-MM-DD HH:MM:SS" or "...THH:MM:SS", optional fraction and zone,
  // anywhere in the line.
  [[nodiscard]] static std::optional<std::int64_t> findTime(std::string_view line);
  // "12k", "1.1k", "3,400", "1.2M" (k: thousand, M: million), exactly; 0
  // for anything else.
  [[nodiscard]] static std::int64_t tokenFigure(std::string_view figure);
  // The task of a plain-text log: one per file, named after its path.
  [[nodiscard]] static std::string fileTaskId(const SourceFile& file);
  // The figure right before `label` ("12k" in "12k sent"), or 0.
  [[nodiscard]] static std::int64_t figureBefore(std::string_view line, std::string_view label);
};

} // namespace manager::collectors

#pragma once

#include "manager/collectors/log_parser.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace manager::collectors {

// Any tool's JSONL log without a parser of its own: common field names for
// the time, the session, the model, token counts, the role, the tool name,
// edits, errors and rejections are mapped onto the usual events. One task per
// session id found in the lines, else per file.
class GenericJsonlParser final : public LogParser {
public:
  void parse(const SourceFile& file, std::string_view line, const std::string& lineKey,
             IngestionBatch& batch) override;

  // An ISO-8601 text, or epoch seconds or milliseconds.
  [[nodiscard]] static std::optional<std::int64_t> timeOf(const nlohmann::json& value);
};

} // namespace manager::collectors

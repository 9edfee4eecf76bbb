#pragma once

#include "manager/mcp/json_rpc.h"

namespace manager::mcp {

// The tools the server offers, as tools/list describes them: name, title,
// description, input schema, output schema and the read-only annotations.
class ToolCatalog final {
public:
  [[nodiscard]] static const Json& tools();
};

} // namespace manager::mcp

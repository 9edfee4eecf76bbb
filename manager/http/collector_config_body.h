#pragma once

#include "manager/store/records.h"

#include <string>
#include <vector>

namespace manager::http {

// The body of PUT /api/v1/collectors/config: a JSON object whose members are
// known collector ids, each {"filePattern": text, "format": "jsonl" |
// "plaintext"} and nothing else. Anything else throws BadRequest naming the
// member; nothing is returned from a rejected body.
class CollectorConfigBody final {
public:
  [[nodiscard]] static std::vector<store::CollectorConfigRecord> parse(const std::string& body);
};

} // namespace manager::http

// The body of PUT /api/v1/collectors/config: refused with BadRequest, or read
// into configurations that each name a known collector, a pattern of at most
// 1024 bytes without a NUL, and a known format.
#include "manager/http/bad_request.h"
#include "manager/http/collector_config_body.h"
#include "manager/store/collector_config_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto configs = manager::http::CollectorConfigBody::parse(
        std::string(reinterpret_cast<const char*>(data), size));
    const auto& known = manager::store::CollectorConfigReader::collectorIds();
    for (const auto& config : configs) {
      const bool valid = std::find(known.begin(), known.end(), config.collectorId) != known.end() &&
                         config.filePattern.size() <= 1024 &&
                         config.filePattern.find('\0') == std::string::npos &&
                         (config.format == "jsonl" || config.format == "plaintext");
      if (!valid) {
        std::abort();
      }
    }
  } catch (const manager::http::BadRequest&) {
  }
  return 0;
}

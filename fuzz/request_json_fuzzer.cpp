// Any outside JSON text: what RequestJson reads is what the library's own
// ordered parse reads (the same values, keys in the same order, a repeated
// key where the library keeps it), and it refuses only text the library
// refuses or text past one of its limits (small ones here, so that the fuzzer
// reaches them).
#include "manager/http/request_json.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto expected = nlohmann::ordered_json::parse(text, nullptr, false);
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::string why;
  const auto unlimited = manager::http::RequestJson::parse(text, why, {kNone, kNone, kNone});
  if (unlimited.has_value() == expected.is_discarded() ||
      (unlimited && unlimited->dump() != expected.dump())) {
    std::abort();
  }
  const auto limited = manager::http::RequestJson::parse(text, why, {4, 3, 16});
  if (limited && (!unlimited || limited->dump() != unlimited->dump())) {
    std::abort();
  }
  if (!limited && unlimited && why == "not valid JSON") {
    std::abort();
  }
  return 0;
}

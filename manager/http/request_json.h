#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace manager::http {

// How the manager reads JSON that comes from outside (HTTP bodies, MCP
// messages): in time about linear in the text (never through the ordered
// map's own insert, which looks up every earlier key), keys kept in the
// sender's order, and within limits far above anything a real client sends.
// A text over a limit is refused as soon as the parser reaches the limit,
// before it builds more.
//
// The largest real bodies: an ingest batch of up to 2,000 events and 1,000
// tasks (under 768 KiB, about 20 values an event, objects of under 30
// members, 4 levels deep); an MCP call (a few dozen values); the collector
// configuration (a dozen members).
class RequestJson final {
public:
  struct Limits {
    // Levels of objects and arrays inside one another; deeper text could
    // exhaust the stack of code that walks the value recursively.
    std::size_t maxDepth = 64;
    // Members of any one object.
    std::size_t maxObjectMembers = 10'000;
    // Values in all: every object, array, member value and element counts.
    std::size_t maxValues = 250'000;
  };

  // The value of `text`, or nothing with `why` saying what is wrong in a few
  // words that follow "the body is" or "parse error:", e.g. "not valid JSON"
  // or "nested deeper than 64 levels". Duplicate keys keep the first one's
  // place and the last one's value.
  [[nodiscard]] static std::optional<nlohmann::ordered_json> parse(std::string_view text,
                                                                   std::string& why);
  [[nodiscard]] static std::optional<nlohmann::ordered_json>
  parse(std::string_view text, std::string& why, const Limits& limits);
};

} // namespace manager::http

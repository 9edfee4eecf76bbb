#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace manager::util {

// Instants are kept as integer milliseconds since the Unix epoch (UTC) for range
// queries, and written as ISO-8601 text in UTC with a "Z" for output.
class Timestamps final {
public:
  // Reads an ISO-8601 date-time: "YYYY-MM-DDTHH:MM:SS", optional fraction (up to
  // nine digits, kept to the millisecond), then "Z" or a "+HH:MM" / "-HH:MM"
  // offset. A zone is required: a bare local time would be ambiguous between
  // the application and the manager. Anything else gives nothing.
  [[nodiscard]] static std::optional<std::int64_t> parse(std::string_view text);

  // "YYYY-MM-DDTHH:MM:SS.mmmZ".
  [[nodiscard]] static std::string format(std::int64_t epochMs);

  [[nodiscard]] static std::int64_t nowMs();
};

} // namespace manager::util

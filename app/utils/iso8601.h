#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace utils {

// Reads an ISO-8601 date and time as the manager and the agents' logs write it:
//
//   date      YYYY-MM-DD or YYYYMMDD
//   time      optional, after "T", "t" or one space: HH, HH:MM, HH:MM:SS (or
//             HHMM, HHMMSS), seconds optionally followed by "." or "," and a
//             fraction of any length (kept to the millisecond, the rest cut)
//   zone      optional: "Z", "z", or +HH, +HHMM, +HH:MM (also "-")
//
// Every field must lie in its calendar range (no 30 February, no hour 24, no
// second 60). With a zone the result carries that offset from UTC; without
// one it is local time. Anything else, including trailing text, gives none.
[[nodiscard]] std::optional<QDateTime> parseIso8601(QStringView text);

} // namespace utils

#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace manager::util {

// Lower-cases ASCII letters and leaves every other byte (UTF-8 included) as
// it is: for names, schemes and hosts, never for user-facing text.
[[nodiscard]] inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

} // namespace manager::util

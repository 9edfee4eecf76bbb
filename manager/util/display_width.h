#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace manager::util {

// How many columns a terminal gives a UTF-8 text: East Asian Wide and
// Fullwidth characters and emoji take two, combining marks, joiners and
// variation selectors none, everything else one. A grapheme is measured as
// one: an emoji with a skin tone, a sequence joined by U+200D or a flag of
// two regional indicators takes two, a letter with its accents one. A byte
// that is no part of valid UTF-8 takes one (a terminal shows U+FFFD).
class DisplayWidth final {
public:
  // Columns of one code point on its own: 0, 1 or 2 (control characters 0).
  [[nodiscard]] static std::size_t ofCodePoint(char32_t c);
  [[nodiscard]] static std::size_t of(std::string_view text);

  // The longest start of `text` at most `columns` wide that ends between
  // two graphemes: never inside a UTF-8 sequence, a wide character or a
  // joined emoji.
  [[nodiscard]] static std::string_view fitting(std::string_view text, std::size_t columns);
  // `text` when it fits in `columns`, else its start and "..." at most that
  // wide ("..." is one column a dot on every terminal, unlike U+2026).
  [[nodiscard]] static std::string clipped(std::string_view text, std::size_t columns);
  // `text` broken at spaces into lines at most `columns` wide (a word wider
  // than that is cut); 0 columns: one line.
  [[nodiscard]] static std::vector<std::string> wrapped(std::string_view text, std::size_t columns);
};

} // namespace manager::util

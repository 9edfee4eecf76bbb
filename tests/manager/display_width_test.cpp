#include "manager/util/display_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using manager::util::DisplayWidth;

// U+0301 combining acute accent, U+200D zero width joiner, U+FE0F emoji
// presentation, U+1F3FD a skin tone.
const std::string kCafe = "Cafe\xcc\x81"; // Café, decomposed
const std::string kCoder =
    "\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb"; // 👩🏽‍💻
const std::string kFlag = "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7";       // 🇫🇷
const std::string kHeart = "\xe2\x9d\xa4\xef\xb8\x8f";              // ❤️

TEST(DisplayWidthTest, MeasuresTheColumnsATerminalGives) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  const std::vector<Case> cases{
      {"", 0},
      {"Fix the cart", 12},
      {"Größe", 5},
      {kCafe, 4},         // the accent takes no column
      {"修复购物车", 10}, // CJK: two each
      {"ログイン", 8},    // katakana
      {"ＡＢ", 4},        // fullwidth Latin
      {"한국어", 6},      // Hangul syllables
      {"🛒", 2},
      {kCoder, 2}, // one grapheme: emoji, skin tone, joiner, emoji
      {kFlag, 2},  // two regional indicators: one flag
      {kHeart, 2}, // a text symbol asked for as emoji
      {"a\xe2\x80\x8b"
       "b",
       2}, // a zero width space
      {"\xff\xfe"
       "ok",
       4},              // bytes of no UTF-8 sequence: one column each
      {"\xe4\xbf", 2},  // a sequence cut short: its bytes shown as U+FFFD
      {"tab\there", 7}, // a control character takes none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayWidth::of(c.text), c.width) << c.text;
  }
}

TEST(DisplayWidthTest, CutsOnlyBetweenGraphemes) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string fitting; // the longest start within `columns`
    std::string clipped; // within `columns`, "..." marking a cut
  };
  const std::vector<Case> cases{
      {"Fix the cart totals", 10, "Fix the ca", "Fix the..."},
      {"Fix", 10, "Fix", "Fix"},
      // Two columns a character: a cut in the middle of one leaves it out.
      {"修复购物车", 5, "修复", "修..."},
      {"修复购物车", 6, "修复购", "修..."},
      {"修复购物车", 10, "修复购物车", "修复购物车"},
      {"ab修复购物车", 6, "ab修复", "ab..."},
      // The joined emoji stays whole or goes whole.
      {kCoder + kCoder + "x", 3, kCoder, "..."},
      {"ok " + kCoder + " done", 4, "ok ", "o..."},
      {"ok " + kCoder + " done", 5, "ok " + kCoder, "ok..."},
      {kFlag + kFlag + "!!", 3, kFlag, "..."},
      // An accent stays with its letter.
      {kCafe + " au lait", 4, kCafe, "C..."},
      // Never inside a UTF-8 sequence; narrower than "..." gives dots.
      {"Größe 🛒 Korb", 3, "Grö", "..."},
      {"Größe", 2, "Gr", ".."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayWidth::fitting(c.text, c.columns), c.fitting) << c.text << " " << c.columns;
    const std::string clipped = DisplayWidth::clipped(c.text, c.columns);
    EXPECT_EQ(clipped, c.clipped) << c.text << " " << c.columns;
    EXPECT_LE(DisplayWidth::of(clipped), c.columns) << c.text;
  }
}

TEST(DisplayWidthTest, WrapsAtSpacesWithinTheWidth) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(DisplayWidth::wrapped("Hidden to fit 60 columns: Cache write, Cache read", 20),
            (Lines{"Hidden to fit 60", "columns: Cache", "write, Cache read"}));
  EXPECT_EQ(DisplayWidth::wrapped("修复 购物车 合计", 7), (Lines{"修复", "购物车", "合计"}));
  // A word longer than a line is cut where the line ends, never inside a character.
  EXPECT_EQ(DisplayWidth::wrapped("see /a/very/long/path.log", 8),
            (Lines{"see", "/a/very/", "long/pat", "h.log"}));
  EXPECT_EQ(DisplayWidth::wrapped("购物车购物车", 5), (Lines{"购物", "车购", "物车"}));
  EXPECT_EQ(DisplayWidth::wrapped("one line", 0), (Lines{"one line"}));
}

} // namespace

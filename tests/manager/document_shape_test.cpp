// The bounds a JSON document read whole is held to while it is read: nesting
// and tokens are counted outside strings only, the same whichever way the
// document is cut into blocks.

#include "manager/collectors/document_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using manager::collectors::DocumentShape;

struct Verdict {
  bool within = true;
  std::int64_t tokens = 0;
};

Verdict whole(const std::string& text) {
  DocumentShape shape;
  const bool within = shape.feed(text);
  return {within, shape.tokens()};
}

std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(DocumentShape, CountsNestingAndTokensOutsideStringsOnly) {
  struct Case {
    std::string text;
    bool within;
    std::int64_t tokens;
  };
  const std::string deepInString = "\"" + std::string(1000, '[') + "\"";
  const Case cases[] = {
      {"", true, 0},
      {R"({"a": 1, "b": [true, null, -2.5e3]})", true, 15},
      // Brackets, quotes and backslashes inside strings are text.
      {deepInString, true, 1},
      {R"(["a\"[[[", "b\\", "[", "\\\"{"])", true, 9},
      {R"(["\\\\\"]]]]"])", true, 3},
      {nested(DocumentShape::kMaxDepth), true, 2 * DocumentShape::kMaxDepth},
      {nested(DocumentShape::kMaxDepth + 1), false, DocumentShape::kMaxDepth + 1},
      {std::string(100000, '['), false, DocumentShape::kMaxDepth + 1},
      // Not JSON, yet within the bounds: the parser says it is broken.
      {"]]]]}}}} {", true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const Verdict all = whole(c.text);
    EXPECT_EQ(all.within, c.within);
    EXPECT_EQ(all.tokens, c.tokens);
    // Cut in two at every place (and in single bytes): the same verdict.
    for (std::size_t cut = 0; cut <= std::min<std::size_t>(c.text.size(), 300); ++cut) {
      DocumentShape shape;
      const bool within = shape.feed(std::string_view(c.text).substr(0, cut)) &&
                          shape.feed(std::string_view(c.text).substr(cut));
      EXPECT_EQ(within, c.within) << "cut at " << cut;
      if (c.within) {
        EXPECT_EQ(shape.tokens(), c.tokens) << "cut at " << cut;
      }
    }
    DocumentShape bytewise;
    bool within = true;
    for (const char ch : c.text.substr(0, 2000)) {
      within = bytewise.feed(std::string_view(&ch, 1)) && within;
    }
    if (c.text.size() <= 2000) {
      EXPECT_EQ(within, c.within);
      EXPECT_EQ(bytewise.tokens(), all.tokens);
    }
  }
}

TEST(DocumentShape, AFlatArrayOfTooManyTokensIsRefusedAndStaysRefused) {
  // "[0,0,…": one token a byte, refused at the first token beyond the bound.
  std::string flat = "[";
  flat.reserve(static_cast<std::size_t>(DocumentShape::kMaxTokens) + 16);
  while (static_cast<std::int64_t>(flat.size()) + 2 <= DocumentShape::kMaxTokens) {
    flat += "0,";
  }
  DocumentShape shape;
  EXPECT_TRUE(shape.feed(flat));
  EXPECT_EQ(shape.tokens(), static_cast<std::int64_t>(flat.size()));
  EXPECT_FALSE(shape.feed("0,0]"));
  EXPECT_NE(shape.refusal(), nullptr);
  EXPECT_FALSE(shape.feed("")) << "a refused document stays refused";
  // The same count of tokens inside one string is a single token.
  DocumentShape text;
  EXPECT_TRUE(text.feed("[\"" + flat + "\"]"));
  EXPECT_EQ(text.tokens(), 3);
}

} // namespace

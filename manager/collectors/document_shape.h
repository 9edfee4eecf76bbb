#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace manager::collectors {

// The bounds of a JSON document read whole, looked at while it is read, a
// block at a time, before anything parses it. The parser's memory grows with
// the number of tokens (about 4 bytes each for their positions, and up to 16
// for what it builds of them), not only with the size: 250 MB of `[` cost over
// a GiB. So a document is refused at the first block that takes it beyond one
// of the bounds, having cost no more than the part read so far.
//
// Real documents are far inside them: the largest sessions seen keep their
// tool outputs as long strings (about 100 bytes a token, nesting 10 deep);
// Cline's task files are denser (about 8 bytes a token, 3 deep) and their
// real sizes are counted in KB to a few MB.
class DocumentShape final {
public:
  static constexpr std::int64_t kMaxBytes = std::int64_t{256} << 20;
  static constexpr int kMaxDepth = 128;
  static constexpr std::int64_t kMaxTokens = std::int64_t{16} << 20;

  // Looks at the document's next bytes; false once it is beyond a bound (and
  // from then on).
  bool feed(std::string_view bytes);

  // Why the document is refused ("nested deeper than 128", ...), or nullptr.
  [[nodiscard]] const char* refusal() const { return refusal_; }
  [[nodiscard]] std::int64_t tokens() const { return tokens_; }

private:
  // Skips string content from `at`; where the string ends (past its closing
  // quote), or `end` when it goes on in the next bytes.
  std::size_t skipString(std::string_view bytes, std::size_t at);

  bool inString_ = false;
  bool escaped_ = false;  // inside a string, right after a backslash
  bool inScalar_ = false; // inside a number or literal
  int depth_ = 0;
  std::int64_t tokens_ = 0;
  const char* refusal_ = nullptr;
};

} // namespace manager::collectors

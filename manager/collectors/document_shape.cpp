#include "manager/collectors/document_shape.h"

#include <cstring>

namespace manager::collectors {

namespace {

const void* find(std::string_view bytes, std::size_t from, std::size_t to, char c) {
  return std::memchr(bytes.data() + from, c, to - from);
}

} // namespace

std::size_t DocumentShape::skipString(std::string_view bytes, std::size_t at) {
  const std::size_t end = bytes.size();
  if (escaped_) {
    escaped_ = false;
    ++at;
  }
  // The quote that may close the string, and the backslashes before it: each
  // byte is searched once for each, however many escapes the text holds.
  while (at < end) {
    const void* quote = find(bytes, at, end, '"');
    const std::size_t quoteAt =
        quote == nullptr ? end
                         : static_cast<std::size_t>(static_cast<const char*>(quote) - bytes.data());
    for (;;) {
      const void* backslash = find(bytes, at, quoteAt, '\\');
      if (backslash == nullptr) {
        break;
      }
      at = static_cast<std::size_t>(static_cast<const char*>(backslash) - bytes.data()) + 2;
      if (at > end) {
        escaped_ = true; // the escaped byte comes in the next block
        return end;
      }
      if (at > quoteAt) {
        break; // the quote was escaped: look for the next one
      }
    }
    if (at > quoteAt) {
      continue;
    }
    if (quoteAt == end) {
      return end;
    }
    inString_ = false;
    return quoteAt + 1;
  }
  return end;
}

bool DocumentShape::feed(std::string_view bytes) {
  std::size_t at = 0;
  while (refusal_ == nullptr && at < bytes.size()) {
    if (inString_) {
      at = skipString(bytes, at);
      continue;
    }
    const char c = bytes[at++];
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      inScalar_ = false;
      continue;
    case '"':
      inString_ = true;
      break;
    case '[':
    case '{':
      if (++depth_ > kMaxDepth) {
        refusal_ = "nested deeper than 128";
      }
      break;
    case ']':
    case '}':
      depth_ = depth_ > 0 ? depth_ - 1 : 0;
      break;
    case ':':
    case ',':
      break;
    default:
      if (inScalar_) {
        continue; // the same number or literal
      }
      inScalar_ = true;
      if (++tokens_ > kMaxTokens) {
        refusal_ = "more than 16 Mi JSON tokens";
      }
      continue;
    }
    inScalar_ = false;
    if (++tokens_ > kMaxTokens && refusal_ == nullptr) {
      refusal_ = "more than 16 Mi JSON tokens";
    }
  }
  return refusal_ == nullptr;
}

} // namespace manager::collectors

/*
 * Finds where the first HTTP request in a connection's bytes ends, without decoding it. scan
 * locates the head's blank line and reads only the framing headers from it. It then measures the
 * body by chunked encoding or by Content-Length, against the byte limits. Every helper returns
 * string_views into the caller's buffer, so Frame::path stays valid only while that buffer does. A
 * NeedMore frame means the same bytes, with more appended, must be scanned again.
 */
#include "manager/http/request_framing.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace manager::http {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::size_t npos = std::string_view::npos;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded, which is enough for header names and tokens such as
    // "chunked".
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// The request line's target up to its query: "GET /a?b HTTP/1.1" gives "/a".
std::string_view pathOf(std::string_view requestLine) {
  const std::size_t start = requestLine.find(' ');
  if (start == npos) {
    return {};
  }
  const std::string_view target = requestLine.substr(start + 1);
  // The target stops at a space, '?' or line end, so "GET /mcp?x=1 HTTP/1.1" gives "/mcp". A
  // request line without any space gives an empty path.
  return target.substr(0, target.find_first_of(" ?\r\n"));
}

// The headers the framing depends on; like the parser, the first of each name
// counts, names compare without letter case, and only CRLF-ended lines are
// headers. Two lengths that differ make the body's end a guess: such a
// request is refused, as a proxy in front may have read the other one.
struct FramingHeaders {
  std::optional<std::string_view> contentLength;
  std::optional<std::string_view> transferEncoding;
  std::optional<std::string_view> expect;
  bool lengthsDiffer = false;
};

FramingHeaders framingHeaders(std::string_view lines) {
  FramingHeaders found;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    // Each line keeps its '\n'. A final piece without one is taken whole and then skipped below,
    // because it is not CRLF-ended.
    const std::string_view line = lines.substr(0, end == npos ? lines.size() : end + 1);
    lines.remove_prefix(line.size());
    if (line.size() < kCrlf.size() || line.substr(line.size() - kCrlf.size()) != kCrlf) {
      continue;
    }
    const std::string_view content = line.substr(0, line.size() - kCrlf.size());
    const std::size_t colon = content.find(':');
    if (colon == npos) {
      continue;
    }
    const std::string_view name = content.substr(0, colon);
    const std::string_view value = trimmed(content.substr(colon + 1));
    // This runs before the slot is filled, so the first Content-Length is compared with each later
    // one by text. "10" and "10" agree, while "10" and "010" differ even though the numbers are
    // equal.
    if (found.contentLength && equalsIgnoringCase(name, "Content-Length") &&
        value != *found.contentLength) {
      found.lengthsDiffer = true;
    }
    for (auto [wanted, slot] : {std::pair{"Content-Length", &found.contentLength},
                                std::pair{"Transfer-Encoding", &found.transferEncoding},
                                std::pair{"Expect", &found.expect}}) {
      if (!*slot && equalsIgnoringCase(name, wanted)) {
        *slot = value;
      }
    }
  }
  return found;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits are accepted: "+5", "5x" and values above 2^64−1 all give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Where a chunked body ends, from its start.
struct ChunkedEnd {
  enum class Kind { NeedMore, Found, TooLarge, Malformed } kind;
  std::size_t length;
};

// The body's bytes count against `maxBody` with their framing.
ChunkedEnd chunkedEnd(std::string_view body, std::size_t maxBody) {
  using Kind = ChunkedEnd::Kind;
  // Used when a line has not ended yet: the body is still arriving unless the bytes already
  // received exceed the limit.
  const auto waitOrRefuse = [&] {
    return ChunkedEnd{body.size() > maxBody ? Kind::TooLarge : Kind::NeedMore, 0};
  };
  std::size_t at = 0;
  for (;;) {
    const std::size_t lineEnd = body.find('\n', at);
    if (lineEnd == npos) {
      return waitOrRefuse();
    }
    std::uint64_t size = 0;
    const char* digits = body.data() + at;
    // The size is hex, and parsing stops at the first non-hex character. So "1a;x=y" gives 26 and
    // the chunk extension is passed over.
    const auto [end, error] = std::from_chars(digits, body.data() + lineEnd, size, 16);
    if (end == digits || error != std::errc()) {
      return {Kind::Malformed, 0};
    }
    at = lineEnd + 1;
    if (size == 0) {
      break;
    }
    // Testing size alone first keeps at + size from wrapping. The limit also covers framing, since
    // at already counts the size lines and CRLFs passed.
    if (size > maxBody || at + size > maxBody) {
      return {Kind::TooLarge, 0};
    }
    // For "5\r\nhello\r\n0\r\n\r\n": size 5 at 3 needs 10 bytes and finds CRLF at 8, so at becomes
    // 10. Then size 0 moves at to 13, and the empty line gives Found with length 15.
    if (body.size() < at + size + kCrlf.size()) {
      return {Kind::NeedMore, 0};
    }
    if (body.substr(at + size, kCrlf.size()) != kCrlf) {
      return {Kind::Malformed, 0};
    }
    at += size + kCrlf.size();
  }
  // Trailer lines, if any, up to an empty line.
  for (;;) {
    const std::size_t lineEnd = body.find('\n', at);
    if (lineEnd == npos) {
      return waitOrRefuse();
    }
    // Only a line that is exactly CRLF ends the body; any other line is passed over as a trailer.
    const bool empty = body.substr(at, lineEnd + 1 - at) == kCrlf;
    at = lineEnd + 1;
    if (empty) {
      return {Kind::Found, at};
    }
  }
}

} // namespace

RequestFraming::Frame RequestFraming::scan(std::string_view bytes, std::size_t maxHeadBytes,
                                           std::size_t maxBodyBytes) {
  Frame frame;
  const std::size_t lineEnd = bytes.find('\n');
  if (lineEnd != npos) {
    frame.path = pathOf(bytes.substr(0, lineEnd));
  }
  // The head ends with the first line after the request line that is just CRLF.
  std::size_t headEnd = npos;
  if (lineEnd != npos) {
    // A CRLF straight after the request line means no headers. Otherwise the head ends after the
    // first "\n\r\n", which is three bytes.
    if (bytes.substr(lineEnd + 1, kCrlf.size()) == kCrlf) {
      headEnd = lineEnd + 1 + kCrlf.size();
    } else if (const std::size_t blank = bytes.find("\n\r\n", lineEnd + 1); blank != npos) {
      headEnd = blank + 3;
    }
  }
  // A head that has not ended and is still within the limit waits for more bytes. A head that
  // ended past the limit, or unended bytes already beyond it, is cut at maxHeadBytes so the
  // library answers the long head.
  if (headEnd == npos || headEnd > maxHeadBytes) {
    if (headEnd != npos || bytes.size() > maxHeadBytes) {
      frame.status = Status::Cut;
      frame.length = maxHeadBytes;
    }
    return frame;
  }

  const FramingHeaders headers =
      framingHeaders(bytes.substr(lineEnd + 1, headEnd - kCrlf.size() - (lineEnd + 1)));
  const auto cutAfterHead = [&](bool tooLarge) {
    frame.status = Status::Cut;
    frame.length = headEnd;
    frame.bodyTooLarge = tooLarge;
    frame.bodyMalformed = !tooLarge;
    return frame;
  };
  std::size_t end = headEnd;
  // Chunked is checked first, so when it is present Content-Length is ignored, even two that
  // differ.
  if (headers.transferEncoding && equalsIgnoringCase(*headers.transferEncoding, "chunked")) {
    const ChunkedEnd body = chunkedEnd(bytes.substr(headEnd), maxBodyBytes);
    switch (body.kind) {
    case ChunkedEnd::Kind::TooLarge:
    case ChunkedEnd::Kind::Malformed:
      return cutAfterHead(body.kind == ChunkedEnd::Kind::TooLarge);
    case ChunkedEnd::Kind::NeedMore:
      end = npos;
      break;
    case ChunkedEnd::Kind::Found:
      end += body.length;
      break;
    }
  } else if (headers.lengthsDiffer) {
    return cutAfterHead(false);
  } else if (headers.contentLength) {
    const std::optional<std::uint64_t> length = decimal(*headers.contentLength);
    if (!length || *length > maxBodyBytes) {
      // A length that is not a number is malformed (400); a number above the limit is too large
      // (413).
      return cutAfterHead(length.has_value());
    }
    end += *length;
  }
  // Without either header the body is empty and end stays at headEnd. A Content-Length of 10 with
  // only 4 body bytes in hand waits here.
  if (end == npos || end > bytes.size()) {
    frame.awaitingBody = true;
    // This is reported only while the body is still awaited, which is the only moment a 100
    // Continue can matter.
    frame.expectsContinue = headers.expect && equalsIgnoringCase(*headers.expect, "100-continue");
    return frame;
  }
  frame.status = Status::Whole;
  frame.length = end;
  return frame;
}

} // namespace manager::http

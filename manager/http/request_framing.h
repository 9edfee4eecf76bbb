#pragma once

#include <cstddef>
#include <string_view>

namespace manager::http {

// Where the first HTTP/1.1 request among a connection's bytes ends, read the
// way the request parser will read it: the head ends at its first empty line
// (CRLF), and the body is the chunked encoding when Transfer-Encoding says
// "chunked", else Content-Length bytes, else nothing. Nothing here decodes
// the request; the parser does that once the bytes are all there.
class RequestFraming final {
public:
  enum class Status {
    NeedMore, // the request has not ended yet
    Whole,    // the first `length` bytes are the whole request
    Cut,      // answer from the first `length` bytes, then close: the head is
              // too long, or the body is (bodyTooLarge) or cannot be framed
              // (bodyMalformed), and is not read
  };
  struct Frame {
    Status status = Status::NeedMore;
    std::size_t length = 0;
    // The head has ended; the body is still on its way.
    bool awaitingBody = false;
    // The client waits for "100 Continue" before it sends the body.
    bool expectsContinue = false;
    // Cut because the body is over the limit (the answer is 413).
    bool bodyTooLarge = false;
    // Cut because the body's length or chunks make no sense (the answer is 400).
    bool bodyMalformed = false;
    // The request's path (without the query), once the request line is in.
    std::string_view path;
  };

  [[nodiscard]] static Frame scan(std::string_view bytes, std::size_t maxHeadBytes,
                                  std::size_t maxBodyBytes);
};

} // namespace manager::http

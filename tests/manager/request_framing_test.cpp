/*
 * Drives RequestFraming::scan over a table of raw request bytes and checks the Frame it returns:
 * its status (NeedMore, Whole or Cut), where the first request ends, the four body flags, and the
 * path read from the request line. Each case splits its bytes into the part the frame should cover
 * and the part that follows. scan always sees the two joined, so the expected length is the size
 * of the first part. Both tests use the same limits: 200 bytes of head and 100 of body.
 */
#include "manager/http/request_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using manager::http::RequestFraming;
using Status = RequestFraming::Status;

// The two head-limit cases build exactly this many bytes from "GET /" and 'a's with no CRLF among
// them, so the head reaches the limit before it can end.
constexpr std::size_t kMaxHead = 200;
// Sets the body boundaries the cases probe: a Content-Length of 100 is Whole, 101 is Cut with
// bodyTooLarge, and a chunk sized 0x65, which is 101, is cut the same way.
constexpr std::size_t kMaxBody = 100;

// `framed` is what the framing should take (the whole request, or the head
// when the rest is cut off) and `rest` what follows it.
struct Case {
  std::string name;
  std::string framed;
  std::string rest;
  Status status;
  // The four flags default to false, so a case lists them in this order only up to the last true
  // one; for example Status::Cut, false, false, true sets bodyTooLarge alone.
  bool awaitingBody = false;
  bool expectsContinue = false;
  bool bodyTooLarge = false;
  bool bodyMalformed = false;
};

TEST(RequestFramingTest, FindsWhereTheFirstRequestEnds) {
  const std::string get = "GET /a?b=1 HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string put = "PUT /p HTTP/1.1\r\n";
  const std::string chunked = put + "Transfer-Encoding: chunked\r\n\r\n";
  // For NeedMore cases framed stays empty because no end is known yet; for Cut cases it holds the
  // head alone, so the length checked is where the head ended, not the whole buffer.
  const std::vector<Case> cases{
      {"nothing yet", "", "", Status::NeedMore},
      {"half a request line", "", "GET /a", Status::NeedMore},
      {"head without its end", "", "GET /a HTTP/1.1\r\nHost: x\r\n", Status::NeedMore},
      {"a head alone", get, "", Status::Whole},
      {"a head and the next request", get, get, Status::Whole},
      {"no headers at all", "GET / HTTP/1.1\r\n\r\n", "", Status::Whole},
      {"a bare LF header line does not end the head", "GET / HTTP/1.1\r\nA: b\n\r\n", "",
       Status::Whole},
      {"a body by length, partly in", "", put + "Content-Length: 5\r\n\r\nabc", Status::NeedMore,
       true},
      {"a body by length", put + "content-length:5\r\n\r\nabcde", "GET", Status::Whole},
      {"two different lengths are refused", put + "Content-Length: 1\r\nContent-Length: 3\r\n\r\n",
       "abc", Status::Cut, false, false, false, true},
      {"the same length twice is one length",
       put + "Content-Length: 3\r\ncontent-length: 3\r\n\r\nabc", "GET", Status::Whole},
      {"a zero length", put + "Content-Length: 0\r\n\r\n", "", Status::Whole},
      {"a length at the limit", put + "Content-Length: 100\r\n\r\n" + std::string(100, 'x'), "",
       Status::Whole},
      {"a length over the limit", put + "Content-Length: 101\r\n\r\n", "x", Status::Cut, false,
       false, true},
      {"a length past 64 bits", put + "Content-Length: 99999999999999999999999\r\n\r\n", "",
       Status::Cut, false, false, false, true},
      {"a length that is not a number", put + "Content-Length: 5x\r\n\r\n", "12345", Status::Cut,
       false, false, false, true},
      {"a continue is expected", "", put + "Expect: 100-Continue\r\nContent-Length: 5\r\n\r\n",
       Status::NeedMore, true, true},
      {"a continue expected without a body", put + "Expect: 100-continue\r\n\r\n", "",
       Status::Whole},
      {"chunks, partly in", "", chunked + "3\r\nabc\r\n", Status::NeedMore, true},
      {"chunks", chunked + "3\r\nabc\r\nA;x=y\r\n0123456789\r\n0\r\n\r\n", "GET", Status::Whole},
      {"chunks with a trailer", chunked + "0\r\nT: 1\r\n\r\n", "GET", Status::Whole},
      {"chunks, the coding in any case",
       put + "Transfer-Encoding: Chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", "", Status::Whole},
      {"chunks win over a length",
       put + "Content-Length: 50\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "",
       Status::Whole},
      {"a chunk over the limit", chunked, "65\r\n", Status::Cut, false, false, true},
      {"chunks over the limit together", chunked, "32\r\n" + std::string(50, 'x') + "\r\n32\r\n",
       Status::Cut, false, false, true},
      {"a chunk size that is not hex", chunked, "zz\r\n", Status::Cut, false, false, false, true},
      {"a chunk without its CRLF", chunked, "1\r\nab\r\n", Status::Cut, false, false, false, true},
      {"another transfer coding is no body", put + "Transfer-Encoding: gzip\r\n\r\n", "",
       Status::Whole},
      {"a head over the limit, ended", ("GET /" + std::string(kMaxHead, 'a')).substr(0, kMaxHead),
       "a HTTP/1.1\r\n\r\n", Status::Cut},
      {"a head over the limit, not ended",
       ("GET /" + std::string(kMaxHead, 'a')).substr(0, kMaxHead), "aaaa", Status::Cut},
  };
  for (const Case& c : cases) {
    const RequestFraming::Frame frame = RequestFraming::scan(c.framed + c.rest, kMaxHead, kMaxBody);
    EXPECT_EQ(frame.status, c.status) << c.name;
    // A partial request has no end to report, so its length goes unchecked; the flags are still
    // compared, which is how awaitingBody and expectsContinue are checked while a body has not
    // fully arrived.
    if (c.status != Status::NeedMore) {
      EXPECT_EQ(frame.length, c.framed.size()) << c.name;
    }
    EXPECT_EQ(frame.awaitingBody, c.awaitingBody) << c.name;
    EXPECT_EQ(frame.expectsContinue, c.expectsContinue) << c.name;
    EXPECT_EQ(frame.bodyTooLarge, c.bodyTooLarge) << c.name;
    EXPECT_EQ(frame.bodyMalformed, c.bodyMalformed) << c.name;
  }
}

// The path drops the query string and stays empty until the request line's CRLF has arrived, and
// also when the line holds no path, as with GARBAGE.
TEST(RequestFramingTest, ReadsThePathOnceTheRequestLineIsIn) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"GET /api/v1/health HTTP/1.1\r\n", "/api/v1/health"},
      {"GET /api/v1/health?x=1 HTTP/1.1\r\n", "/api/v1/health"},
      {"GET /api/v1/health", ""}, // the line has not ended
      {"GARBAGE\r\n", ""},
  };
  for (const auto& [bytes, path] : cases) {
    EXPECT_EQ(RequestFraming::scan(bytes, kMaxHead, kMaxBody).path, path) << bytes;
  }
}

} // namespace

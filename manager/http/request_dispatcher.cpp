#include "manager/http/request_dispatcher.h"

#include <climits>
#include <string>

namespace manager::http {

namespace {

// No descriptor is ever this large (the process' limit is far below it).
constexpr socket_t kStandInSocket = INT_MAX;

} // namespace

RequestDispatcher::RequestDispatcher() {
  // The library writes an answer that comes from a content provider (a
  // streamed export) only while its server runs, which it judges by its
  // listening socket. HttpServer listens in its place, so the library gets a
  // stand-in: it is only compared, never used, since this server never
  // listens or stops.
  svr_sock_ = kStandInSocket;
}

bool RequestDispatcher::answer(httplib::Stream& stream, const Received& received) {
  bool clientCloses = false;
  const bool written =
      process_request(stream, received.lastOnConnection, clientCloses, [&](httplib::Request& req) {
        // The whole body has arrived before this runs, after a "100 Continue"
        // of our own where the client asked for one.
        req.headers.erase("Expect");
        // A body left unread is told to the library as a length it answers
        // as it answers any such body: past the limit 413, and one byte
        // more than the stream holds 400.
        if (received.bodyTooLarge || received.bodyMalformed) {
          req.headers.erase("Transfer-Encoding");
          req.headers.erase("Content-Length");
          req.headers.emplace("Content-Length", received.bodyTooLarge
                                                    ? std::to_string(payload_max_length_ + 1)
                                                    : std::string("1"));
        }
        if (preparer_) {
          preparer_(req);
        }
      });
  return written && !clientCloses && !received.lastOnConnection;
}

} // namespace manager::http

#pragma once

#include <httplib.h>

#include <functional>

namespace manager::http {

// The library's server without its listener: routes are installed on it as
// on any httplib::Server, and answer() runs one request, already received in
// full, through them.
class RequestDispatcher final : public httplib::Server {
public:
  using Preparer = std::function<void(httplib::Request&)>;

  RequestDispatcher();

  // Runs before the library reads the body, for every request.
  void setPreparer(Preparer preparer) { preparer_ = std::move(preparer); }

  struct Received {
    // The answer closes the connection.
    bool lastOnConnection = false;
    // The body was over the limit, or could not be framed; it was not read.
    bool bodyTooLarge = false;
    bool bodyMalformed = false;
  };
  // Parses the request in `stream`, answers it into the stream, and tells
  // whether the connection may carry another request.
  bool answer(httplib::Stream& stream, const Received& received);

private:
  Preparer preparer_;
};

} // namespace manager::http

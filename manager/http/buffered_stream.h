#pragma once

#include "manager/http/transport.h"

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace manager::http {

// One request for the library's parser, already received in full: reads come
// from its bytes (and end with them), writes collect the answer, which
// sendAnswer() then sends in one go on the connection (plain or TLS). A long
// answer (a streamed export) goes out whenever kFlushBytes have collected,
// each part within the write limit, so it never sits whole in memory.
class BufferedStream final : public httplib::Stream {
public:
  static constexpr std::size_t kFlushBytes = 256 * 1024;

  // `transport` is the connection's, held by this thread alone until the
  // answer is sent; it and `request` outlive the stream.
  BufferedStream(Transport& transport, std::string_view request,
                 std::chrono::milliseconds writeLimit)
      : transport_(transport), request_(request), writeLimit_(writeLimit) {}

  bool is_readable() const override { return position_ < request_.size(); }
  bool is_writable() const override { return !failed_; }
  ssize_t read(char* ptr, size_t size) override;
  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return transport_.fd(); }

  // Sends what is left of the answer within the write limit; false when the
  // peer has gone or does not read in time (now or at an earlier part).
  [[nodiscard]] bool sendAnswer();

private:
  bool sendPending();
  Transport& transport_;
  std::string_view request_;
  std::chrono::milliseconds writeLimit_;
  std::size_t position_ = 0;
  std::string answer_;
  bool failed_ = false;
};

} // namespace manager::http

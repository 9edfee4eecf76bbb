#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace manager::http {

// One request for the library's parser, already received in full: reads come
// from its bytes (and end with them), writes collect the answer, which
// sendAnswer() then sends in one go on the connection's socket.
class BufferedStream final : public httplib::Stream {
public:
  // `fd` is the connection's non-blocking socket; `request` outlives the stream.
  BufferedStream(int fd, std::string_view request) : fd_(fd), request_(request) {}

  bool is_readable() const override { return position_ < request_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override;
  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

  // Sends what was written within `limit`; false when the peer has gone or
  // does not read in time.
  [[nodiscard]] bool sendAnswer(std::chrono::milliseconds limit);

private:
  int fd_;
  std::string_view request_;
  std::size_t position_ = 0;
  std::string answer_;
};

} // namespace manager::http

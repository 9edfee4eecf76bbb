/*
 * Serves one session over file descriptors. It reads fixed 64 KiB chunks, cuts them into lines at
 * each newline, and answers each non-blank line with one line of compact JSON. A line that grows
 * past kMaxLineBytes is thrown away as it streams in, and it gets an invalid-request error once
 * its newline arrives. The loop ends with 1 on a read error, and with 0 at end of input or when
 * writing fails.
 */
#include "manager/mcp/stdio_transport.h"

#include "manager/mcp/mcp_session.h"
#include "manager/util/logger.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace manager::mcp {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false; // the client went away (EPIPE with SIGPIPE ignored)
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool answer(int fd, const std::optional<Json>& reply) {
  if (!reply) {
    return true;
  }
  // With the replace handler, invalid UTF-8 inside strings becomes the replacement character
  // instead of making dump throw; the trailing newline ends the message line.
  return writeAll(fd, reply->dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

} // namespace

int StdioTransport::run(int inputFd, int outputFd, McpSession& session) {
  std::string line;
  bool oversized = false;
  char chunk[kChunkBytes];
  for (;;) {
    const ssize_t n = ::read(inputFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      util::Logger::error("MCP: reading stdin failed");
      return 1;
    }
    if (n == 0) {
      // A last message without its newline still counts.
      if (!oversized && line.find_first_not_of(" \t\r") != std::string::npos) {
        (void)answer(outputFd, session.handleText(line));
      }
      return 0;
    }
    std::size_t start = 0;
    const auto size = static_cast<std::size_t>(n);
    while (start < size) {
      const char* newline =
          static_cast<const char*>(std::memchr(chunk + start, '\n', size - start));
      const std::size_t end = newline != nullptr ? static_cast<std::size_t>(newline - chunk) : size;
      if (!oversized) {
        line.append(chunk + start, end - start);
        // Once a line is oversized, the rest of it is skipped chunk by chunk and its buffer is
        // released, so even a very long line holds at most about kMaxLineBytes plus one chunk in
        // memory.
        if (line.size() > kMaxLineBytes) {
          oversized = true;
          line.clear();
          line.shrink_to_fit();
        }
      }
      if (newline == nullptr) {
        break;
      }
      start = end + 1;
      std::optional<Json> reply;
      if (oversized) {
        reply = rpcError(nullptr, RpcCode::kInvalidRequest,
                         "invalid request: a message may be at most " +
                             std::to_string(kMaxLineBytes) + " bytes");
      } else {
        // A CRLF line ending loses its CR, and a line of only spaces or tabs gets no answer.
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
        }
        if (line.find_first_not_of(" \t") != std::string::npos) {
          reply = session.handleText(line);
        }
      }
      oversized = false;
      line.clear();
      if (!answer(outputFd, reply)) {
        return 0;
      }
    }
  }
}

} // namespace manager::mcp

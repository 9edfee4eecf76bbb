#pragma once

// MCP clients for the load benchmark: each opens a session on /mcp and calls
// one tool over and over until told to stop, as an assistant polling the
// manager would, and keeps how long each call took.

#include "latency.h"

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench_mcp {

class McpClients final {
public:
  // `count` clients of the manager on 127.0.0.1:`port`, calling `tool` with
  // `arguments` (a JSON object's text).
  McpClients(int port, const std::string& token, int count, std::string tool, std::string arguments)
      : tool_(std::move(tool)), arguments_(std::move(arguments)),
        latencies_(static_cast<std::size_t>(count)) {
    for (int c = 0; c < count; ++c) {
      threads_.emplace_back([this, port, token, c] { run(port, token, c); });
    }
  }
  ~McpClients() { stop(); }
  McpClients(const McpClients&) = delete;
  McpClients& operator=(const McpClients&) = delete;

  void stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }
  // Calls answered so far (by every client).
  [[nodiscard]] long answered() const { return answered_.load(); }
  [[nodiscard]] long failed() const { return failed_.load(); }
  // The calls' timings; after stop().
  [[nodiscard]] bench_latency::Percentiles latency() const {
    std::vector<double> all;
    for (const auto& l : latencies_) {
      all.insert(all.end(), l.begin(), l.end());
    }
    return bench_latency::percentiles(all);
  }

private:
  void run(int port, const std::string& token, int index) {
    httplib::Client client("127.0.0.1", port);
    client.set_bearer_token_auth(token);
    client.set_connection_timeout(30);
    client.set_read_timeout(60);
    client.set_keep_alive(true);
    const std::string init =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
        R"("2025-11-25","capabilities":{},"clientInfo":{"name":"load","version":"1"}}})";
    auto opened = client.Post("/mcp", init, "application/json");
    if (!opened || opened->status != 200) {
      ++failed_;
      return;
    }
    const httplib::Headers headers{{"Mcp-Session-Id", opened->get_header_value("Mcp-Session-Id")},
                                   {"MCP-Protocol-Version", "2025-11-25"}};
    const std::string call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" +
                             tool_ + R"(","arguments":)" + arguments_ + "}}";
    while (!stop_.load()) {
      const auto begin = bench_latency::Clock::now();
      auto res = client.Post("/mcp", headers, call, "application/json");
      if (res && res->status == 200 &&
          res->body.find("\"structuredContent\"") != std::string::npos) {
        latencies_[static_cast<std::size_t>(index)].push_back(bench_latency::msSince(begin));
        ++answered_;
      } else {
        ++failed_;
      }
    }
  }

  std::string tool_;
  std::string arguments_;
  std::vector<std::vector<double>> latencies_;
  std::atomic<bool> stop_{false};
  std::atomic<long> answered_{0};
  std::atomic<long> failed_{0};
  std::vector<std::thread> threads_;
};

} // namespace bench_mcp

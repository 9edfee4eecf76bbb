#include "manager/http/http_server.h"
#include "raw_connection.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using manager::http::HttpServer;
using manager::http::ServerLimits;
using manager_test::RawConnection;
using manager_test::statusOf;
using namespace std::chrono_literals;

// Generous bounds for things that happen at once or after a short limit:
// the tests assert what happens, never how fast.
constexpr auto kPatience = 5s;

// Waits until `condition` holds, up to kPatience.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// An HttpServer on 127.0.0.1 with small routes: /hello answers at once,
// /gate once the test opens the gate, /count counts its runs, PUT /echo
// answers with the body it got.
class ServingTest : public testing::Test {
protected:
  void start(const ServerLimits& limits, const std::string& urgentPath = {}) {
    server_ = std::make_unique<HttpServer>(limits);
    if (!urgentPath.empty()) {
      server_->setUrgentPath(urgentPath);
    }
    auto& routes = server_->routes();
    routes.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hi", "text/plain");
    });
    routes.Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
      ++atGate_;
      std::unique_lock lock(gateMutex_);
      gateChanged_.wait(lock, [this] { return gateOpen_; });
      res.set_content("through", "text/plain");
    });
    routes.Get("/count", [this](const httplib::Request&, httplib::Response& res) {
      ++counted_;
      res.set_content("counted", "text/plain");
    });
    routes.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    port_ = server_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->run(); });
    ASSERT_TRUE(eventually([this] { return server_->isRunning(); }));
  }

  void TearDown() override {
    openGate();
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  void openGate() {
    {
      const std::lock_guard lock(gateMutex_);
      gateOpen_ = true;
    }
    gateChanged_.notify_all();
  }

  [[nodiscard]] HttpServer::Counters counters() const { return server_->counters(); }

  [[nodiscard]] httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    return c;
  }

  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  bool gateOpen_ = false;
  std::atomic<int> counted_{0};
  std::atomic<int> atGate_{0}; // requests that have reached the gate
};

// Connections that send a byte now and then keep to themselves: with two
// workers and sixteen of them open, every other request is answered.
TEST_F(ServingTest, SlowAndSilentClientsHoldNoWorker) {
  ServerLimits limits;
  limits.workers = 2;
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->connected());
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string head = "GET /hello HTTP/1.1\r\nX-Slow: ";
    for (std::size_t at = 0; !stop; ++at) {
      for (std::size_t i = 0; i < slow.size(); i += 2) {
        slow[i]->send(std::string(1, at < head.size() ? head[at] : 'a'));
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  auto c = client();
  for (int i = 0; i < 20; ++i) {
    const auto res = c.Get("/hello");
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hi");
  }
  stop = true;
  trickle.join();
  EXPECT_EQ(counters().answered, 20u);
}

// A request must be whole within the deadline, however steadily its bytes
// come; a connection without a request closes after the idle limit.
TEST_F(ServingTest, UnfinishedRequestsAndIdleConnectionsAreClosed) {
  ServerLimits limits;
  limits.requestDeadline = 300ms;
  limits.idleLimit = 300ms;
  start(limits);
  struct Case {
    std::string name;
    std::string first;    // sent at once
    std::string trickled; // then a byte every 30 ms, far within any read timeout
    bool answeredFirst;   // `first` is a whole request
  };
  const std::vector<Case> cases{
      {"silent", "", "", false},
      {"head trickles", "GET /hello HTTP/1.1\r\n", std::string(400, 'h'), false},
      {"body trickles", "PUT /echo HTTP/1.1\r\nContent-Length: 400\r\n\r\n", std::string(400, 'b'),
       false},
      {"kept alive, then silent", get("/hello"), "", true},
      {"kept alive, then a head trickles", get("/hello"),
       "GET /hello HTTP/1.1\r\n" + std::string(400, 'h'), true},
  };
  for (const Case& c : cases) {
    const auto timedOutBefore = counters().timedOut;
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected()) << c.name;
    ASSERT_TRUE(connection.send(c.first)) << c.name;
    if (c.answeredFirst) {
      const auto answer = connection.readAnswer(kPatience);
      ASSERT_TRUE(answer) << c.name;
      EXPECT_EQ(statusOf(*answer), 200) << c.name;
    }
    bool closed = false;
    for (std::size_t i = 0; i < c.trickled.size() && !closed; ++i) {
      closed = !connection.send(c.trickled.substr(i, 1)) || connection.closedWithin(30ms);
    }
    EXPECT_TRUE(closed || connection.closedWithin(kPatience)) << c.name;
    EXPECT_EQ(connection.received(), "") << c.name;
    EXPECT_EQ(counters().timedOut, timedOutBefore + 1) << c.name;
  }
}

// Past the connection limit, a new connection takes the place of the one that
// has waited longest for a request.
TEST_F(ServingTest, ANewConnectionDisplacesTheLongestWaitingOne) {
  ServerLimits limits;
  limits.maxConnections = 4;
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(eventually([&] { return counters().accepted == static_cast<unsigned>(i + 1); }));
  }
  RawConnection fifth(port_);
  ASSERT_TRUE(fifth.send(get("/hello")));
  const auto answer = fifth.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(statusOf(*answer), 200);
  EXPECT_TRUE(idle[0]->closedWithin(kPatience));
  EXPECT_EQ(counters().displaced, 1u);
  // The others are still served.
  for (std::size_t i = 1; i < idle.size(); ++i) {
    ASSERT_TRUE(idle[i]->send(get("/hello")));
    const auto later = idle[i]->readAnswer(kPatience);
    ASSERT_TRUE(later) << i;
    EXPECT_EQ(statusOf(*later), 200);
  }
}

// When every connection has a request in hand, a new one is closed at once
// and the requests in hand are all answered.
TEST_F(ServingTest, ANewConnectionIsRefusedWhenEveryOneHasARequest) {
  ServerLimits limits;
  limits.maxConnections = 3;
  limits.workers = 1;
  start(limits);
  RawConnection held(port_);
  ASSERT_TRUE(held.send(get("/gate")));
  std::vector<std::unique_ptr<RawConnection>> queued;
  for (int i = 0; i < 2; ++i) {
    queued.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(queued.back()->send(get("/count")));
  }
  ASSERT_TRUE(eventually([&] { return counters().received == 3; }));

  RawConnection refused(port_);
  ASSERT_TRUE(refused.connected()); // the kernel completes the handshake
  (void)refused.send(get("/hello"));
  EXPECT_TRUE(refused.closedWithin(kPatience));
  EXPECT_EQ(refused.received(), "");
  EXPECT_EQ(counters().refused, 1u);

  openGate();
  for (RawConnection* c : {&held, queued[0].get(), queued[1].get()}) {
    const auto answer = c->readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(statusOf(*answer), 200);
  }
  EXPECT_EQ(counted_.load(), 2);
}

// A request whose client left while it waited for a worker is not run.
TEST_F(ServingTest, AQueuedRequestOfAClientThatLeftDoesNotRun) {
  ServerLimits limits;
  limits.workers = 1;
  start(limits);
  RawConnection held(port_);
  ASSERT_TRUE(held.send(get("/gate")));
  std::vector<std::unique_ptr<RawConnection>> gone;
  for (int i = 0; i < 3; ++i) {
    gone.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(gone.back()->send(get("/count")));
  }
  ASSERT_TRUE(eventually([&] { return counters().received == 4; }));
  for (auto& c : gone) {
    c->close();
  }
  openGate();
  ASSERT_TRUE(held.readAnswer(kPatience));
  ASSERT_TRUE(eventually([&] { return counters().dropped == 3; }));
  EXPECT_EQ(counted_.load(), 0);

  // A client that stays is counted.
  auto c = client();
  const auto res = c.Get("/count");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(counted_.load(), 1);
}

// The urgent path is answered while every worker waits at the gate, and
// more than once; other requests still wait for a worker.
TEST_F(ServingTest, TheUrgentPathIsAnsweredWhileEveryWorkerIsHeld) {
  ServerLimits limits;
  limits.workers = 2;
  start(limits, "/hello");
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(held.back()->send(get("/gate")));
  }
  ASSERT_TRUE(eventually([&] { return atGate_.load() == 2; }));
  RawConnection waiting(port_);
  ASSERT_TRUE(waiting.send(get("/count")));
  ASSERT_TRUE(eventually([&] { return counters().received == 4; }));

  for (int i = 0; i < 3; ++i) {
    auto c = client();
    const auto res = c.Get("/hello");
    ASSERT_TRUE(res) << "urgent request " << i << " was not answered";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hi");
  }
  // The workers are still held: nothing else ran meanwhile.
  EXPECT_EQ(atGate_.load(), 2);
  EXPECT_EQ(counted_.load(), 0);

  openGate();
  for (auto& connection : held) {
    const auto answer = connection->readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(statusOf(*answer), 200);
  }
  const auto counted = waiting.readAnswer(kPatience);
  ASSERT_TRUE(counted);
  EXPECT_EQ(statusOf(*counted), 200);
  EXPECT_EQ(counted_.load(), 1);
}

// Requests on one kept-alive connection, also several in one write, are
// answered in order; past the per-connection count the client reconnects.
TEST_F(ServingTest, KeptAliveAndPipelinedRequestsAreAnsweredInOrder) {
  ServerLimits limits;
  limits.maxRequestsPerConnection = 3;
  start(limits);
  RawConnection connection(port_);
  ASSERT_TRUE(connection.send(get("/hello") + get("/count") + get("/hello")));
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) {
    const auto answer = connection.readAnswer(kPatience);
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(statusOf(*answer), 200);
    bodies.push_back(answer->substr(answer->find("\r\n\r\n") + 4));
    // The third is the last the connection carries.
    EXPECT_EQ(answer->find("Connection: close") != std::string::npos, i == 2) << *answer;
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"hi", "counted", "hi"}));
  EXPECT_TRUE(connection.closedWithin(kPatience));

  auto c = client();
  c.set_keep_alive(true);
  for (int i = 0; i < 10; ++i) {
    const auto res = c.Get("/hello");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200);
  }
  EXPECT_EQ(counters().accepted, 1u + 4u);
}

// Bodies arrive whole before a worker sees them, however they are framed.
TEST_F(ServingTest, BodiesByLengthOrChunksAndTheirLimit) {
  ServerLimits limits;
  limits.maxBodyBytes = 1000;
  start(limits);
  const std::string head = "PUT /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  struct Case {
    std::string name;
    std::vector<std::string> parts; // sent one after another
    int status;
    std::string body;
    bool closes;
  };
  const std::vector<Case> cases{
      {"length", {head + "Content-Length: 5\r\n\r\nhel", "lo"}, 200, "hello", false},
      {"chunks",
       {head + "Transfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n", "2\r\nlo\r\n0\r\n\r\n"},
       200,
       "hello",
       false},
      {"length over the limit", {head + "Content-Length: 1001\r\n\r\n"}, 413, "", true},
      {"chunks over the limit",
       {head + "Transfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, 'x')},
       413,
       "",
       true},
      {"malformed length", {head + "Content-Length: five\r\n\r\n"}, 400, "", true},
  };
  for (const Case& c : cases) {
    RawConnection connection(port_);
    for (const std::string& part : c.parts) {
      ASSERT_TRUE(connection.send(part)) << c.name;
      std::this_thread::sleep_for(20ms);
    }
    const auto answer = connection.readAnswer(kPatience);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(statusOf(*answer), c.status) << c.name << ": " << *answer;
    if (c.status == 200) {
      EXPECT_EQ(answer->substr(answer->find("\r\n\r\n") + 4), c.body) << c.name;
    }
    EXPECT_EQ(connection.closedWithin(c.closes ? kPatience : 100ms), c.closes) << c.name;
  }
}

// A client that waits for "100 Continue" gets it, then sends its body.
TEST_F(ServingTest, AClientThatExpectsContinueIsToldToGoOn) {
  start({});
  RawConnection connection(port_);
  ASSERT_TRUE(connection.send("PUT /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: "
                              "100-continue\r\nContent-Length: 4\r\n\r\n"));
  const auto interim = connection.readAnswer(kPatience);
  ASSERT_TRUE(interim);
  EXPECT_EQ(statusOf(*interim), 100);
  ASSERT_TRUE(connection.send("body"));
  const auto answer = connection.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(statusOf(*answer), 200);
  EXPECT_EQ(answer->substr(answer->find("\r\n\r\n") + 4), "body");
}

// One manager per address: binding a taken port fails.
TEST_F(ServingTest, ATakenAddressCannotBeBound) {
  start({});
  HttpServer second;
  EXPECT_EQ(second.bind("127.0.0.1", port_), -1);
}

} // namespace

// The collectors between full listings, over real Claude Code transcripts
// (tests/manager/fixtures/claude-real, see its SOURCE.md): an idle history is
// not listed again, what changes is still read as before, and what a listing
// passes over is logged once.

#include "collector_harness.h"
#include "manager/collectors/ingestion_pass.h"
#include "manager/util/logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using manager::collectors::CollectorService;
using manager::collectors::IngestProgress;
using manager_test::CollectorHarness;

const std::string kFirst = "/-tmp-tmp74wiyiny/de3b8b19-5bc0-4a2a-934a-1b6806567e25.jsonl";
const std::string kSecond = "/-tmp-tmpjzzcbyb3/645d338e-a844-495b-bcc0-8b12ad5c0bc1.jsonl";

std::string fixture(const std::string& file) {
  return CollectorHarness::readAll(CollectorHarness::fixturePath("claude-real") + file);
}

void write(const std::string& path, const std::string& text, bool append = false) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, append ? std::ios::binary | std::ios::app : std::ios::binary);
  out << text;
}

// Every poll's listing, as the progress tells it.
class Polls {
public:
  explicit Polls(CollectorHarness& h) : h_(h) {
    h_.service().setProgressListener([this](const IngestProgress& p) { listed_ = p.filesTotal; });
  }
  // Polls once; returns how many files it listed.
  std::int64_t poll() {
    listed_ = -1;
    h_.service().pollOnce();
    return listed_;
  }

private:
  CollectorHarness& h_;
  std::int64_t listed_ = -1;
};

TEST(CollectorWatching, AnIdleHistoryIsNotListedAgainAndEveryChangeIsRead) {
  CollectorHarness reference("CLAUDE_CODE", "claude-real");
  reference.service().pollOnce();
  const long long events = reference.scalar("SELECT COUNT(*) FROM events");
  ASSERT_GT(events, 0);

  CollectorHarness h("CLAUDE_CODE", "");
  h.restart([](CollectorService::Options& o) { o.fullListingEvery = std::chrono::hours(1); });
  Polls polls(h);
  EXPECT_EQ(polls.poll(), 0);
  // A project folder made after the start, with half a transcript in it.
  const std::string first = fixture(kFirst);
  write(h.logs() + kFirst, first.substr(0, first.size() / 2));
  EXPECT_EQ(polls.poll(), 1);
  const long long half = h.scalar("SELECT COUNT(*) FROM events");
  EXPECT_GT(half, 0);
  EXPECT_EQ(polls.poll(), 0); // idle: nothing listed, nothing stat-ed
  write(h.logs() + kFirst, first.substr(first.size() / 2), true);
  EXPECT_EQ(polls.poll(), 1);
  EXPECT_GT(h.scalar("SELECT COUNT(*) FROM events"), half);
  // Another transcript written beside and renamed into place.
  write(h.logs() + "/-tmp-tmpjzzcbyb3/.partial", fixture(kSecond));
  fs::rename(h.logs() + "/-tmp-tmpjzzcbyb3/.partial", h.logs() + kSecond);
  EXPECT_EQ(polls.poll(), 1);
  EXPECT_EQ(polls.poll(), 0);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events"), events);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), reference.scalar("SELECT COUNT(*) FROM tasks"));

  // Truncated and written again from the start: read again, nothing doubled.
  write(h.logs() + kFirst, "");
  EXPECT_EQ(polls.poll(), 1);
  write(h.logs() + kFirst, first);
  EXPECT_EQ(polls.poll(), 1);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events"), events);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM ingestion_state WHERE byte_offset <> file_size"), 0);

  // A restart lists everything once, then only what changes.
  h.restart([](CollectorService::Options& o) { o.fullListingEvery = std::chrono::hours(1); });
  Polls again(h);
  EXPECT_EQ(again.poll(), 2);
  EXPECT_EQ(again.poll(), 0);
}

// Lines in the manager log while it lives.
class CapturedLog {
public:
  CapturedLog() {
    manager::util::Logger::divert(&out_);
    manager::util::Logger::setQuiet(false);
  }
  ~CapturedLog() {
    manager::util::Logger::setQuiet(true);
    manager::util::Logger::divert(nullptr);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // The lines that say `path` was passed over, with what it is.
  [[nodiscard]] std::vector<std::string> passedOver(const std::string& path) const {
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) {
      const std::string said = "collectors: not reading " + path + ": ";
      if (const auto at = line.find(said); at != std::string::npos) {
        lines.push_back(line.substr(at + said.size()));
      }
    }
    return lines;
  }

private:
  std::ostringstream out_;
};

bool makeSocket(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    return false;
  }
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) {
    ::close(fd); // the socket file stays
  }
  return bound;
}

TEST(CollectorWatching, WhatAListingPassesOverIsLoggedOncePerPath) {
  CollectorHarness h("CLAUDE_CODE", "claude-real");
  const std::string logs = h.logs();
  std::string deep = logs;
  for (int level = 1; level <= 10; ++level) {
    deep += "/d" + std::to_string(level);
  }
  write(deep + "/deep.jsonl", fixture(kFirst));
  ASSERT_EQ(::mkfifo((logs + "/pipe.jsonl").c_str(), 0600), 0);
  fs::create_symlink(logs + kFirst, logs + "/link.jsonl");
  fs::create_directory_symlink(logs + "/-tmp-tmp74wiyiny", logs + "/linked");
  std::map<std::string, std::string> expected{
      {logs + "/pipe.jsonl", "a FIFO"},
      {logs + "/link.jsonl", "a symbolic link (not followed)"},
      {logs + "/linked", "a symbolic link (not followed)"},
      {deep.substr(0, deep.find("/d10")), "a folder more than 8 levels deep (not read)"}};
  if (makeSocket(logs + "/sock.jsonl")) {
    expected[logs + "/sock.jsonl"] = "a socket";
  }
  if (::mknod((logs + "/device.jsonl").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    expected[logs + "/device.jsonl"] = "a device";
  }

  const CapturedLog log;
  // Every poll a full listing, then every poll one from the watches.
  h.restart(
      [](CollectorService::Options& o) { o.fullListingEvery = std::chrono::milliseconds(0); });
  for (int i = 0; i < 3; ++i) {
    h.service().pollOnce();
  }
  ASSERT_GT(h.scalar("SELECT COUNT(*) FROM events"), 0);
  const std::string later = logs + "/-tmp-tmpjzzcbyb3/later.jsonl";
  h.restart([](CollectorService::Options& o) { o.fullListingEvery = std::chrono::hours(1); });
  h.service().pollOnce();
  ASSERT_EQ(::mkfifo(later.c_str(), 0600), 0);
  expected[later] = "a FIFO";
  for (int i = 0; i < 3; ++i) {
    h.service().pollOnce();
  }
  for (const auto& [path, what] : expected) {
    // Logged once by each service (the first has no watches, the second lists once).
    const std::vector<std::string> lines = log.passedOver(path);
    EXPECT_EQ(lines.size(), path == later ? 1u : 2u) << path;
    for (const std::string& line : lines) {
      EXPECT_EQ(line, what) << path;
    }
  }
  // Only the fixture's two transcripts were read: nothing through a link or too deep.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM ingestion_state"), 2);
  EXPECT_FALSE(h.service().status().lastError.has_value()) << *h.service().status().lastError;
}

} // namespace

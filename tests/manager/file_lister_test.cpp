// Between full listings the collectors list only what changed: an idle
// history costs nothing per poll, and every kind of change is still seen.

#include "manager/collectors/file_finder.h"
#include "manager/collectors/file_lister.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using manager::collectors::FileFinder;
using manager::collectors::FileLister;
using manager_test::TempDir;

// An hour is longer than any test here runs, so after the first poll, full listings come only from
// dropped changes; TheSafetyNetListsEverythingAgain shows that with zero every poll is a full
// listing.
constexpr auto kNoSafetyNet = std::chrono::hours(1);

// Parent folders are made first, so a test can put a file several new levels deep in one call.
void write(const std::string& path, const std::string& text, bool append = false) {
  fs::create_directories(fs::path(path).parent_path());
  // Appending keeps the same file and grows it, while truncating rewrites it; the cases rely on
  // that difference.
  std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
  out << text;
}

// Matches only the file name against "*.jsonl", so a changed notes.txt is seen by the lister yet
// never listed.
bool isLog(const std::string& path) {
  return FileFinder::matches("*.jsonl", fs::path(path).filename().string());
}

// One poll of `lister` over `folders`: the paths it lists, relative to `base`.
std::vector<std::string> poll(FileLister& lister, const std::vector<std::string>& folders,
                              const std::string& base) {
  // beginPoll comes before under(), so each call to this helper counts as exactly one poll.
  lister.beginPoll(folders);
  std::vector<std::string> paths;
  for (const FileFinder::Found& found : lister.under(folders, isLog)) {
    // Drops the base and its separator, e.g. "/tmp/t/logs/a/one.jsonl" with base "/tmp/t/logs"
    // gives "a/one.jsonl".
    paths.push_back(found.path.substr(base.size() + 1));
  }
  return paths;
}

using Paths = std::vector<std::string>;

TEST(FileLister, AnIdlePollListsNothingAndEachChangeListsJustItsFile) {
  const TempDir dir;
  const std::string logs = dir.path() + "/logs";
  write(logs + "/a/one.jsonl", "{}\n");
  write(logs + "/a/two.jsonl", "{}\n");
  write(logs + "/b/c/three.jsonl", "{}\n");
  write(logs + "/notes.txt", "x");
  FileLister lister(kNoSafetyNet);
  // The first poll is a full listing of every log at any depth; the comparison is order-sensitive,
  // so the lister must list them in this order.
  ASSERT_EQ(poll(lister, {logs}, logs), (Paths{"a/one.jsonl", "a/two.jsonl", "b/c/three.jsonl"}));
  EXPECT_TRUE(lister.fullListing());
  // Nothing changed since the full listing, so this poll lists nothing and is not a full listing.
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{});
  EXPECT_FALSE(lister.fullListing());

  // One change: make applies it, and listed is exactly what the next poll must give.
  struct Case {
    const char* change;
    std::function<void()> make;
    Paths listed;
  };
  // The cases share one tree and run in order: later ones append to folders made or moved in by
  // earlier ones, so reordering them changes what they test.
  const std::vector<Case> cases{
      {"appended", [&] { write(logs + "/a/one.jsonl", "{}\n", true); }, {"a/one.jsonl"}},
      {"truncated", [&] { fs::resize_file(logs + "/b/c/three.jsonl", 0); }, {"b/c/three.jsonl"}},
      {"replaced by a rename",
       [&] {
         // The temporary name does not match "*.jsonl", so two.jsonl changes only through the
         // rename.
         write(logs + "/a/.two.tmp", "{}\n{}\n");
         fs::rename(logs + "/a/.two.tmp", logs + "/a/two.jsonl");
       },
       {"a/two.jsonl"}},
      {"touched",
       [&] {
         // Only the modification time moves, by five seconds; size and content stay the same.
         fs::last_write_time(logs + "/a/one.jsonl",
                             fs::last_write_time(logs + "/a/one.jsonl") + std::chrono::seconds(5));
       },
       {"a/one.jsonl"}},
      {"created", [&] { write(logs + "/a/four.jsonl", "{}\n"); }, {"a/four.jsonl"}},
      {"in folders created since",
       [&] { write(logs + "/d/e/f/five.jsonl", "{}\n"); },
       {"d/e/f/five.jsonl"}},
      {"appended in a folder created since",
       [&] { write(logs + "/d/e/f/five.jsonl", "{}\n", true); },
       {"d/e/f/five.jsonl"}},
      {"moved in with its folder",
       [&] {
         // The folder is built outside the watched tree and moved in whole, so six.jsonl is never
         // created inside logs.
         write(dir.path() + "/elsewhere/g/six.jsonl", "{}\n");
         fs::rename(dir.path() + "/elsewhere", logs + "/h");
       },
       {"h/g/six.jsonl"}},
      {"appended after its folder moved in",
       [&] { write(logs + "/h/g/six.jsonl", "{}\n", true); },
       {"h/g/six.jsonl"}},
      {"not a log", [&] { write(logs + "/notes.txt", "y", true); }, {}},
      {"removed", [&] { fs::remove(logs + "/a/four.jsonl"); }, {}},
  };
  // For every change: just its file is listed, incrementally, and the poll right after is empty
  // again.
  for (const Case& c : cases) {
    c.make();
    EXPECT_EQ(poll(lister, {logs}, logs), c.listed) << c.change;
    EXPECT_FALSE(lister.fullListing()) << c.change;
    EXPECT_EQ(poll(lister, {logs}, logs), Paths{}) << "the poll after: " << c.change;
  }
}

TEST(FileLister, AWatchFolderThatAppearsLaterIsListedAndWatched) {
  const TempDir dir;
  const std::string logs = dir.path() + "/later";
  FileLister lister(kNoSafetyNet);
  // A watch folder that does not exist yet lists nothing, on this poll and the next.
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{});
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{});
  write(logs + "/p/one.jsonl", "{}\n");
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{"p/one.jsonl"});
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{});
  // This append is listed, so the folder was watched from the moment it was first listed.
  write(logs + "/p/one.jsonl", "{}\n", true);
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{"p/one.jsonl"});
  // Removed and made again: listed again whole.
  fs::remove_all(logs);
  // After the folder is removed, nothing is listed.
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{});
  write(logs + "/q/two.jsonl", "{}\n");
  // Given with a trailing slash, the folder still yields paths of the form logs + "/q/two.jsonl".
  EXPECT_EQ(poll(lister, {logs + "/"}, logs), Paths{"q/two.jsonl"});
  write(logs + "/q/two.jsonl", "{}\n", true);
  // The recreated folder is watched too: this append alone is listed.
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{"q/two.jsonl"});
}

TEST(FileLister, TheSafetyNetListsEverythingAgain) {
  const TempDir dir;
  const std::string logs = dir.path() + "/logs";
  write(logs + "/a/one.jsonl", "{}\n");
  // With a zero interval every poll is due for a full listing, so the unchanged file is listed
  // each time.
  FileLister everyPoll(std::chrono::milliseconds(0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(poll(everyPoll, {logs}, logs), Paths{"a/one.jsonl"}) << i;
    EXPECT_TRUE(everyPoll.fullListing());
  }
}

// The kernel keeps a bounded queue of changes; once it overflowed, changes
// made after were dropped, so the next poll lists everything.
TEST(FileLister, DroppedChangesLeadToAFullListing) {
  // If the file cannot be read, limit stays 0 and the test is skipped.
  long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 1'000'000) {
    GTEST_SKIP() << "no inotify, or a queue too long to fill in a test";
  }
  const TempDir dir;
  const std::string logs = dir.path() + "/logs";
  write(logs + "/a/one.jsonl", "{}\n");
  write(logs + "/a/two.jsonl", "{}\n");
  write(logs + "/b/three.jsonl", "{}\n");
  FileLister lister(kNoSafetyNet);
  // Sets up a baseline: a full listing first, then an empty poll.
  ASSERT_EQ(poll(lister, {logs}, logs).size(), 3u);
  ASSERT_EQ(poll(lister, {logs}, logs), Paths{});
  {
    // Writes to two files in turn are never merged into one event.
    std::FILE* one = std::fopen((logs + "/a/one.jsonl").c_str(), "a");
    std::FILE* two = std::fopen((logs + "/a/two.jsonl").c_str(), "a");
    ASSERT_TRUE(one != nullptr && two != nullptr);
    // Runs limit + 1 rounds, each with two flushed writes to alternating files, so there are more
    // changes than the queue holds.
    for (long i = 0; i <= limit; ++i) {
      std::fputs("{}\n", one);
      std::fflush(one);
      std::fputs("{}\n", two);
      std::fflush(two);
    }
    std::fclose(one);
    std::fclose(two);
  }
  write(logs + "/b/three.jsonl", "{}\n", true); // its change is dropped
  // After the overflow the poll is a full listing of all three logs, whether or not each changed.
  EXPECT_EQ(poll(lister, {logs}, logs), (Paths{"a/one.jsonl", "a/two.jsonl", "b/three.jsonl"}));
  EXPECT_TRUE(lister.fullListing());
  // The overflow is handled once; the next poll is empty again.
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{});
  write(logs + "/b/three.jsonl", "{}\n", true);
  // Incremental listing resumes and lists just the file that changed.
  EXPECT_EQ(poll(lister, {logs}, logs), Paths{"b/three.jsonl"});
}

// A tool that keeps its history in each project (Aider): the project folders
// are looked into at a full listing, and then only when the history changed.
TEST(FileLister, AProjectHistoryIsLookedForOnlyWhenItChanged) {
  const TempDir dir;
  const std::string one = dir.path() + "/one";
  const std::string two = dir.path() + "/two";
  const std::string history = ".aider.chat.history.md";
  write(one + "/" + history, "# aider chat started at 2024-01-01 10:00:00\n");
  write(one + "/main.py", "print(1)\n");
  fs::create_directories(two);
  FileLister lister(kNoSafetyNet);
  // Polls with no watch folders and asks atRoots for the history file at each project root, with a
  // filter that accepts every path; all asks that every root be looked into.
  const auto found = [&](bool all = false) {
    lister.beginPoll({});
    Paths paths;
    for (const FileFinder::Found& f : lister.atRoots(
             {one, two}, history, [](const std::string&) { return true; }, all)) {
      paths.push_back(f.path.substr(dir.path().size() + 1));
    }
    return paths;
  };
  // The first poll finds the history in one; two has none yet.
  EXPECT_EQ(found(), Paths{"one/" + history});
  EXPECT_EQ(found(), Paths{});
  write(one + "/main.py", "print(2)\n"); // the project's own files do not count
  EXPECT_EQ(found(), Paths{});
  // Appending to the history lists it again.
  write(one + "/" + history, "more\n", true);
  EXPECT_EQ(found(), Paths{"one/" + history});
  write(two + "/" + history, "# aider chat started at 2024-01-02 10:00:00\n");
  // A history made in a project that had none is listed alone.
  EXPECT_EQ(found(), Paths{"two/" + history});
  EXPECT_EQ(found(true), (Paths{"one/" + history, "two/" + history})); // projects new to the poll
}

} // namespace

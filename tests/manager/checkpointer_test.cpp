#include "manager/sql/connection.h"
#include "manager/store/checkpointer.h"
#include "manager/store/database.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using manager::store::Checkpointer;
using manager::store::Database;

std::uintmax_t sizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Writes `megabytes` of fresh pages, a megabyte per transaction.
void writeMegabytes(Database& db, int megabytes) {
  for (int i = 0; i < megabytes; ++i) {
    db.write([](manager::sql::Connection& c) {
      c.exec("CREATE TABLE IF NOT EXISTS filler (b BLOB)");
      c.exec("INSERT INTO filler VALUES (randomblob(1048576))");
    });
  }
}

// Commits leave the copying of the log into the file to the store's own
// thread; the file holds the pages while the manager still runs.
TEST(CheckpointerTest, TheLogIsFoldedIntoTheFileBesideTheWriter) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/q.db";
  Database db(path);
  ASSERT_NE(db.checkpointer(), nullptr);
  const std::uintmax_t before = sizeOf(path);
  // Enough frames to wake the thread several times over.
  writeMegabytes(db, 3 * Checkpointer::kWakeFrames * 4096 / (1 << 20) + 4);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (db.checkpointer()->completed() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(db.checkpointer()->completed(), 0);
  EXPECT_GT(sizeOf(path), before + (std::uintmax_t{4} << 20));
  // Every page is still there, through the file and what is left of the log.
  db.read([](manager::sql::Connection& c) {
    EXPECT_EQ(c.execAndGet("SELECT COUNT(*) FROM filler").getInt(),
              3 * Checkpointer::kWakeFrames * 4096 / (1 << 20) + 4);
    EXPECT_EQ(c.execAndGet("PRAGMA integrity_check").getString(), "ok");
  });
}

TEST(CheckpointerTest, AStoreReadOnlyHasNone) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/q.db";
  { Database db(path); }
  EXPECT_EQ(Database::openReadOnly(path)->checkpointer(), nullptr);
}

} // namespace

#include "manager/store/database.h"
#include "manager/store/schema.h"
#include "manager/store/store_writer.h"
#include "test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

namespace {

TEST(SchemaTest, MigratesOnceAndKeepsDataAcrossOpens) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/q.db";
  {
    manager::store::Database db(path);
    manager::store::TaskRecord task;
    task.id = "claude:1";
    task.sourceTool = "CLAUDE_CODE";
    manager::store::StoreWriter(db).putTask(task, {});
  }
  manager::store::Database reopened(path);
  reopened.read([](SQLite::Database& db) {
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(),
              manager::store::Schema::kCurrentVersion);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM tasks").getInt(), 1);
    EXPECT_EQ(
        db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ingestion_state'").getInt(),
        1);
  });
}

TEST(SchemaTest, RefusesADatabaseFromANewerManager) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/q.db";
  {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA user_version = " + std::to_string(manager::store::Schema::kCurrentVersion + 1));
  }
  EXPECT_THROW(manager::store::Database db(path), std::runtime_error);
}

TEST(SchemaTest, StoresOnlyKnownStatusesAndFormats) {
  const manager_test::TempDir dir;
  manager::store::Database db(dir.path() + "/q.db");
  manager::store::TaskRecord task;
  task.id = "x:1";
  task.sourceTool = "CURSOR";
  task.status = "DONE";
  EXPECT_THROW(manager::store::StoreWriter(db).putTask(task, {}), SQLite::Exception);
  EXPECT_THROW(manager::store::StoreWriter(db).putCollectorConfigs({{"CURSOR", "*", "xml"}}),
               SQLite::Exception);
}

} // namespace

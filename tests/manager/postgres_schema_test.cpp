// The server store's schema moves forward as the SQLite one does, keeping
// what an earlier manager stored.
#include "manager/sql/connection.h"
#include "manager/sql/postgres_connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/store/postgres_schema.h"
#include "postgres_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using manager::store::PostgresSchema;

// File positions belong to the machine that read the files; those kept
// before go to the agent that collected the store's tasks, so that an
// upgraded manager reads no file again.
TEST(PostgresSchemaTest, VersionTwoGivesFilePositionsToTheCollectingAgent) {
  const std::string url = manager_test::PostgresServer::shared().freshDatabase();
  {
    manager::sql::PostgresConnection db(url);
    PostgresSchema::migrate(db, 1);
    db.exec("INSERT INTO agents (id, name, created_ms) VALUES ('agent-seed', 's', 1), "
            "('agent-here', 'h', 1)");
    db.exec("SELECT quillmark_ensure_partition(quillmark_month_start(1))");
    db.exec("INSERT INTO tasks (id, source_tool, agent_id, status, started_ms) VALUES "
            "('CURSOR:1', 'CURSOR', 'agent-seed', 'ACTIVE', 1), "
            "('CURSOR:2', 'CURSOR', 'agent-seed', 'ACTIVE', 1), "
            "('AIDER:1', 'AIDER', 'agent-here', 'ACTIVE', 1)");
    db.exec("INSERT INTO collector_tasks (task_id, last_activity_ms) VALUES ('AIDER:1', 1)");
    db.exec("INSERT INTO ingestion_state (collector_id, file_path, byte_offset, file_size, "
            "updated_ms, inode, line_chain, head_hash) "
            "VALUES ('AIDER', '/h/.aider.chat.history.md', 10, 12, 1, 7, 8, 9)");
  }
  manager::store::Database upgraded(url);
  upgraded.read([](manager::sql::Connection& db) {
    EXPECT_EQ(PostgresSchema::version(db), PostgresSchema::kCurrentVersion);
    manager::sql::Statement row(db, "SELECT agent_id, collector_id, file_path, byte_offset, "
                                    "file_size, inode, line_chain, head_hash "
                                    "FROM ingestion_state");
    ASSERT_TRUE(row.executeStep());
    std::string kept;
    for (int i = 0; i < 8; ++i) {
      kept += row.getColumn(i).getString() + "|";
    }
    EXPECT_EQ(kept, "agent-here|AIDER|/h/.aider.chat.history.md|10|12|7|8|9|");
    EXPECT_FALSE(row.executeStep());
  });
  // Each machine's position of the same path is a row of its own.
  upgraded.write([](manager::sql::Connection& db) {
    db.exec("INSERT INTO ingestion_state (agent_id, collector_id, file_path, updated_ms) "
            "VALUES ('agent-seed', 'AIDER', '/h/.aider.chat.history.md', 2)");
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM ingestion_state").getInt64(), 2);
  });
}

} // namespace

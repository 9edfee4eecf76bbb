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

// Version 2 gives the file positions kept before to the agent that collected
// the store's tasks, so an upgraded manager reads no file again; version 3
// names the partitions of each month's events.
TEST(PostgresSchemaTest, UpgradesKeepWhatAnEarlierManagerStored) {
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
    // Events of a task that went on into the next month.
    db.exec("INSERT INTO events (task_id, task_month, event_type, occurred_ms) VALUES "
            "('AIDER:1', 0, 'TASK_START', 1), ('AIDER:1', 0, 'TOOL_CALL', 3000000000)");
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
    // The events stored before are found by the months they happened in.
    manager::sql::Statement months(db, "SELECT occurred_month, task_month FROM event_months "
                                       "ORDER BY 1, 2");
    std::string named;
    while (months.executeStep()) {
      named += months.getColumn(0).getString() + "/" + months.getColumn(1).getString() + " ";
    }
    EXPECT_EQ(named, "0/0 2678400000/0 ");
  });
  // Each machine's position of the same path is a row of its own.
  upgraded.write([](manager::sql::Connection& db) {
    db.exec("INSERT INTO ingestion_state (agent_id, collector_id, file_path, updated_ms) "
            "VALUES ('agent-seed', 'AIDER', '/h/.aider.chat.history.md', 2)");
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM ingestion_state").getInt64(), 2);
  });
}

} // namespace

/*
 * Checks how opening a store brings its SQLite schema up to date. Most tests build a store at an
 * older version by hand, through a bare SqliteConnection and Schema::migrate to that version, and
 * insert rows as that version held them. They then close the connection, open the file through
 * Database, and read back what the upgrade kept, dropped or filled in. The others check the
 * version and journal mode a fresh store gets, the refusal of a store from a newer schema, the
 * fixed hash values stores hold, and constraints that reject unknown statuses and formats.
 */
#include "manager/pricing/pricer.h"
#include "manager/sql/connection.h"
#include "manager/sql/error.h"
#include "manager/sql/sqlite_connection.h"
#include "manager/sql/statement.h"
#include "manager/store/cost_function.h"
#include "manager/store/database.h"
#include "manager/store/key_hashes.h"
#include "manager/store/schema.h"
#include "manager/store/store_writer.h"
#include "test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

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
  reopened.read([](manager::sql::Connection& db) {
    // user_version holds the schema version; after a second open it still equals kCurrentVersion
    // and the task is still there, as one row.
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
    manager::sql::SqliteConnection db(
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    // Marks the file one version past what this build knows; opening it through Database must
    // throw rather than work on it.
    db.exec("PRAGMA user_version = " + std::to_string(manager::store::Schema::kCurrentVersion + 1));
  }
  EXPECT_THROW(manager::store::Database db(path), std::runtime_error);
}

// A store from before each API response was counted once: the response a
// forked Claude Code session repeated stays with the task that recorded it
// first, and Continue's tokensGenerated estimates go.
TEST(SchemaTest, VersionThreeCountsEachResponseOnce) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/q.db";
  {
    manager::sql::SqliteConnection db(
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    manager::store::Schema::migrate(db, 2);
    // Events 1 and 3 share one response key in two tasks, the original and its fork, and event 7
    // has no key. The CONTINUE:tokensGenerated task also has a collector_tasks row and a collected
    // line, all expected to go with its event 5.
    db.exec(R"sql(
      INSERT INTO tasks (id, source_tool, status, started_ms) VALUES
        ('CLAUDE_CODE:orig', 'CLAUDE_CODE', 'ACTIVE', 1000),
        ('CLAUDE_CODE:fork', 'CLAUDE_CODE', 'ACTIVE', 1000),
        ('CONTINUE:tokensGenerated', 'CONTINUE', 'ACTIVE', 1000),
        ('CONTINUE:s1', 'CONTINUE', 'ACTIVE', 1000);
      INSERT INTO events (id, task_id, source_key, event_type, occurred_ms, input_tokens) VALUES
        (1, 'CLAUDE_CODE:orig', 'usage:msg_1:req_1', 'TOKEN_USAGE', 1000, 10),
        (2, 'CLAUDE_CODE:orig', 'edit:toolu_1', 'EDIT', 1001, 0),
        (3, 'CLAUDE_CODE:fork', 'usage:msg_1:req_1', 'TOKEN_USAGE', 1000, 10),
        (4, 'CLAUDE_CODE:fork', 'usage:msg_2:req_2', 'TOKEN_USAGE', 2000, 20),
        (5, 'CONTINUE:tokensGenerated', 'usage:abc', 'TOKEN_USAGE', 1000, 300),
        (6, 'CONTINUE:s1', 'usage:0:def', 'TOKEN_USAGE', 1000, 40),
        (7, 'CLAUDE_CODE:fork', NULL, 'TOKEN_USAGE', 3000, 5);
      INSERT INTO collector_tasks (task_id, last_activity_ms) VALUES
        ('CONTINUE:tokensGenerated', 1000);
      INSERT INTO collected_lines (task_id, line_key) VALUES
        ('CLAUDE_CODE:orig', 'u:U1'), ('CONTINUE:tokensGenerated', 'abc');
    )sql");
  }
  manager::store::Database upgraded(path);
  upgraded.read([](manager::sql::Connection& db) {
    const auto ids = [&db](const std::string& sql) {
      std::vector<long long> found;
      manager::sql::Statement st(db, sql);
      while (st.executeStep()) {
        found.push_back(st.getColumn(0).getInt64());
      }
      return found;
    };
    // The fork's copy of msg_1 goes; its own response, its event without a
    // key and everything else of the other tasks stay.
    EXPECT_EQ(ids("SELECT id FROM events ORDER BY id"), (std::vector<long long>{1, 2, 4, 6, 7}));
    // Kept, from version 6 on, by the hash of the response's key, from
    // version 7 on, by the hash of the task that counts it, and from version 8
    // on, by the hash of the tool.
    manager::sql::Statement owners(
        db, "SELECT tool_hash, response_hash, owner_hash FROM counted_responses");
    // Each row is joined as tool, response and owner hashes in one string, so the set compares all
    // three columns together and ignores row order.
    std::set<std::string> claimed;
    while (owners.executeStep()) {
      claimed.insert(owners.getColumn(0).getString() + " " + owners.getColumn(1).getString() + " " +
                     owners.getColumn(2).getString());
    }
    using manager::store::ResponseKey;
    const auto claim = [](const char* response, const char* task) {
      return std::to_string(ResponseKey::toolHash("CLAUDE_CODE")) + " " +
             std::to_string(ResponseKey::hash(response)) + " " +
             std::to_string(ResponseKey::ownerHash(task));
    };
    // Only two responses are claimed, msg_1 by the original and msg_2 by the fork; the keyless
    // event 7 and CONTINUE:s1's event 6 have no row here.
    EXPECT_EQ(claimed, (std::set<std::string>{claim("usage:msg_2:req_2", "CLAUDE_CODE:fork"),
                                              claim("usage:msg_1:req_1", "CLAUDE_CODE:orig")}));
    EXPECT_EQ(
        db.execAndGet("SELECT COUNT(*) FROM tasks WHERE id = 'CONTINUE:tokensGenerated'").getInt(),
        0);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM collector_tasks").getInt(), 0);
    // The line left is kept, from version 6 on, as the hashes the collectors look up.
    const auto line = manager::store::LineKey::of("CLAUDE_CODE:orig", "u:U1");
    // isUuid holds because the remaining key starts with u:; the stored scope and key columns must
    // equal LineKey::of on the same two strings.
    EXPECT_TRUE(line.isUuid());
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM collected_lines").getInt(), 1);
    EXPECT_EQ(db.execAndGet("SELECT scope_hash FROM collected_lines").getInt64(), line.scope);
    EXPECT_EQ(db.execAndGet("SELECT key_hash FROM collected_lines").getInt64(), line.key);
  });
}

// Stores hold these hashes: a change to how they are computed would make
// every stored line look new, and apply it again, and count responses twice.
TEST(SchemaTest, CollectedLinesAndResponsesAreKeptAsFixedHashes) {
  using manager::store::LineKey;
  struct Case {
    const char* scope;
    const char* key;
    long long scopeHash;
    long long keyHash;
  };
  for (const Case& c : {
           // Two scope hashes appear elsewhere as well: the one for CLAUDE_CODE:orig equals
           // ResponseKey::ownerHash of that string, and the one for the empty string equals
           // ResponseKey::hash of it, so these functions give the same number for the same text.
           Case{"CLAUDE_CODE:orig", "u:U1", -959982306142435027LL, -1624398038274786339LL},
           Case{"CLAUDE_CODE project:-w-app", "k:00000000deadbeef", 5402911058909079748LL,
                5601661177862276069LL},
           Case{"", "", -780787492076525413LL, 8832978290816513101LL},
           Case{"", "u:", -780787492076525413LL, -8349127113290590237LL},
       }) {
    const LineKey line = LineKey::of(c.scope, c.key);
    EXPECT_EQ(line.scope, c.scopeHash) << c.scope;
    EXPECT_EQ(line.key, c.keyHash) << c.key;
    // isUuid depends on the key's u: prefix alone: the empty key is not a uuid key, and u: with
    // nothing after it is.
    EXPECT_EQ(line.isUuid(), std::string_view(c.key).starts_with("u:")) << c.key;
  }
  EXPECT_EQ(manager::store::ResponseKey::hash("usage:msg_1:req_1"), -8662040801688334984LL);
  EXPECT_EQ(manager::store::ResponseKey::hash(""), -780787492076525413LL);
  EXPECT_EQ(manager::store::ResponseKey::ownerHash("CLAUDE_CODE:orig"), -959982306142435027LL);
  EXPECT_EQ(manager::store::ResponseKey::toolHash("CLAUDE_CODE"), 917629851213577908LL);
}

// Version 7 finds a task's events through its unique index on (task_id,
// source_key), which from then on also holds the events without a key: they
// must not collide with each other, and a key must still be written once.
TEST(SchemaTest, VersionSevenKeepsEventsWithAndWithoutKeys) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/q.db";
  {
    manager::sql::SqliteConnection db(
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    manager::store::CostFunction::install(db, *manager::pricing::Pricer::builtIn());
    manager::store::Schema::migrate(db, 6);
    // Events 2 and 3 both lack a key in the same task, and event 4 reuses event 1's key in another
    // task; the upgrade must keep all four.
    db.exec(R"sql(
      INSERT INTO tasks (id, source_tool, status, started_ms) VALUES
        ('CLAUDE_CODE:a', 'CLAUDE_CODE', 'ACTIVE', 1000),
        ('CLAUDE_CODE:b', 'CLAUDE_CODE', 'ACTIVE', 1000);
      INSERT INTO events (id, task_id, source_key, event_type, occurred_ms) VALUES
        (1, 'CLAUDE_CODE:a', 'edit:toolu_1', 'EDIT', 3000),
        (2, 'CLAUDE_CODE:a', NULL, 'SESSION_START', 1000),
        (3, 'CLAUDE_CODE:a', NULL, 'SESSION_START', 2000),
        (4, 'CLAUDE_CODE:b', 'edit:toolu_1', 'EDIT', 1000);
    )sql");
  }
  manager::store::Database upgraded(path);
  upgraded.write([](manager::sql::Connection& db) {
    // A third keyless event in the same task must insert without conflict; with ids up to 4 taken,
    // it gets id 5.
    db.exec("INSERT INTO events (task_id, source_key, event_type, occurred_ms) VALUES "
            "('CLAUDE_CODE:a', NULL, 'SESSION_START', 4000)");
    // The key edit:toolu_1 already exists in task a, so this insert is expected to report 0 and
    // write nothing.
    EXPECT_EQ(db.exec(R"sql(
        INSERT INTO events (task_id, source_key, event_type, occurred_ms)
        VALUES ('CLAUDE_CODE:a', 'edit:toolu_1', 'EDIT', 5000)
        ON CONFLICT(task_id, source_key) DO NOTHING)sql"),
              0);
  });
  upgraded.read([](manager::sql::Connection& db) {
    manager::sql::Statement ids(db, "SELECT id FROM events WHERE task_id = 'CLAUDE_CODE:a' "
                                    "ORDER BY occurred_ms, id");
    std::vector<long long> found;
    while (ids.executeStep()) {
      found.push_back(ids.getColumn(0).getInt64());
    }
    // By time, then id: 2 at 1000, 3 at 2000, 1 at 3000 and the new 5 at 4000; nothing at 5000.
    EXPECT_EQ(found, (std::vector<long long>{2, 3, 1, 5}));
    EXPECT_EQ(
        db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'events_by_task'").getInt(),
        0);
  });
}

// A store that read files before lines were chained with the word hash holds
// keys made with FNV-1a and must go on making them that way; a store that
// never read a file takes the faster hash.
TEST(SchemaTest, VersionEightKeepsTheLineHashOfStoresThatReadFiles) {
  struct Case {
    const char* name;
    const char* rows; // what the version 7 store holds
    const char* lineHash;
  };
  for (const Case& c : {
           // The choice follows what the version 7 store holds: empty or with tasks only, it gets
           // words; with a file position or a kept line, it gets fnv1a.
           Case{"empty", "", "words"},
           Case{"tasks only",
                "INSERT INTO tasks (id, source_tool, status, started_ms) "
                "VALUES ('CURSOR:1', 'CURSOR', 'ACTIVE', 1)",
                "words"},
           Case{"a file read",
                "INSERT INTO ingestion_state (collector_id, file_path, updated_ms) "
                "VALUES ('AIDER', '/h/.aider.chat.history.md', 1)",
                "fnv1a"},
           Case{"lines kept", "INSERT INTO collected_lines (scope_hash, key_hash) VALUES (1, 2)",
                "fnv1a"},
       }) {
    // Each case gets its own directory and so its own fresh store.
    const manager_test::TempDir dir;
    const std::string path = dir.path() + "/q.db";
    {
      manager::sql::SqliteConnection db(
          std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
      manager::store::CostFunction::install(db, *manager::pricing::Pricer::builtIn());
      manager::store::Schema::migrate(db, 7);
      db.exec(c.rows);
    }
    manager::store::Database upgraded(path);
    upgraded.read([&c](manager::sql::Connection& db) {
      EXPECT_EQ(db.execAndGet("SELECT value FROM store_meta WHERE key = 'line_hash'").getString(),
                c.lineHash)
          << c.name;
    });
  }
}

// File positions belong to the machine that read the files; those kept
// before go to the agent that collected the store's tasks, so that an
// upgraded manager reads no file again.
// Continue's tokensGenerated files were read to their ends while their
// records were passed over: an upgraded store reads them again, and only them.
TEST(SchemaTest, VersionElevenReadsContinuesTokenRecordsAgain) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/q.db";
  {
    manager::sql::SqliteConnection db(
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    manager::store::CostFunction::install(db, *manager::pricing::Pricer::builtIn());
    manager::store::Schema::migrate(db, 10);
    // Five positions for agent a, each with offset equal to its size of 9.
    db.exec("INSERT INTO ingestion_state (agent_id, collector_id, file_path, byte_offset, "
            "file_size, updated_ms) VALUES "
            "('a', 'CONTINUE', '/h/.continue/dev_data/0.2.0/tokensGenerated.jsonl', 9, 9, 1), "
            "('a', 'CONTINUE', '/h/.continue/dev_data/0.1.0/tokensGenerated.jsonl', 9, 9, 1), "
            "('a', 'CONTINUE', '/h/.continue/dev_data/0.2.0/chatInteraction.jsonl', 9, 9, 1), "
            "('a', 'CONTINUE', '/h/.continue/dev_data/tokens_generated.jsonl', 9, 9, 1), "
            "('a', 'CLAUDE_CODE', '/h/p/tokensGenerated.jsonl', 9, 9, 1)");
  }
  manager::store::Database upgraded(path);
  upgraded.read([](manager::sql::Connection& db) {
    manager::sql::Statement rows(
        db, "SELECT collector_id || ':' || file_path FROM ingestion_state ORDER BY 1");
    std::vector<std::string> kept;
    while (rows.executeStep()) {
      kept.push_back(rows.getColumn(0).getString());
    }
    // Only the two CONTINUE files named tokensGenerated.jsonl under a dev_data subfolder are
    // dropped. A file of that name kept by another collector, a differently named one and
    // chatInteraction all stay. ORDER BY 1 sorts on the joined text, so CLAUDE_CODE comes first.
    EXPECT_EQ(kept, (std::vector<std::string>{
                        "CLAUDE_CODE:/h/p/tokensGenerated.jsonl",
                        "CONTINUE:/h/.continue/dev_data/0.2.0/chatInteraction.jsonl",
                        "CONTINUE:/h/.continue/dev_data/tokens_generated.jsonl",
                    }));
  });
}

TEST(SchemaTest, VersionNineGivesFilePositionsToTheCollectingAgent) {
  struct Case {
    const char* name;
    const char* rows; // what the version 8 store holds besides one file position
    const char* owner;
  };
  // Both agents have tasks, agent-seed two of them, so the owner is decided by which task
  // collector_tasks names, not by which agent has most.
  constexpr const char* kAgents =
      "INSERT INTO agents (id, name, created_ms) VALUES ('agent-seed', 's', 1), "
      "('agent-here', 'h', 1);"
      "INSERT INTO tasks (id, source_tool, agent_id, status, started_ms) VALUES "
      "('CURSOR:1', 'CURSOR', 'agent-seed', 'ACTIVE', 1), "
      "('CURSOR:2', 'CURSOR', 'agent-seed', 'ACTIVE', 1), "
      "('AIDER:1', 'AIDER', 'agent-here', 'ACTIVE', 1);";
  for (const Case& c : {
           // With no collector_tasks row, agent_id reads as empty text; in the second case the row
           // names AIDER:1, whose agent is agent-here.
           Case{"nothing collected", "", ""},
           Case{"collected here",
                "INSERT INTO collector_tasks (task_id, last_activity_ms) VALUES ('AIDER:1', 1)",
                "agent-here"},
       }) {
    const manager_test::TempDir dir;
    const std::string path = dir.path() + "/q.db";
    {
      manager::sql::SqliteConnection db(
          std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
      manager::store::CostFunction::install(db, *manager::pricing::Pricer::builtIn());
      manager::store::Schema::migrate(db, 8);
      db.exec(kAgents);
      db.exec(c.rows);
      // The position is written without an agent; its offset 10, size 12, inode 7, chain 8 and
      // head 9 must come through the upgrade unchanged.
      db.exec("INSERT INTO ingestion_state (collector_id, file_path, byte_offset, file_size, "
              "updated_ms, inode, line_chain, head_hash) "
              "VALUES ('AIDER', '/h/.aider.chat.history.md', 10, 12, 1, 7, 8, 9)");
    }
    manager::store::Database upgraded(path);
    upgraded.read([&c](manager::sql::Connection& db) {
      manager::sql::Statement row(db, "SELECT agent_id, collector_id, file_path, byte_offset, "
                                      "file_size, inode, line_chain, head_hash "
                                      "FROM ingestion_state");
      ASSERT_TRUE(row.executeStep()) << c.name;
      std::string kept;
      // All eight columns are read as text and joined with |, so one comparison checks the owner
      // and every kept value.
      for (int i = 0; i < 8; ++i) {
        kept += row.getColumn(i).getString() + "|";
      }
      EXPECT_EQ(kept, std::string(c.owner) + "|AIDER|/h/.aider.chat.history.md|10|12|7|8|9|")
          << c.name;
      // The upgrade must leave exactly one position, not one per agent.
      EXPECT_FALSE(row.executeStep());
    });
  }
}

// Neither the status DONE nor the collector format xml reaches the store: each write fails inside
// the SQL layer with manager::sql::Error.
TEST(SchemaTest, StoresOnlyKnownStatusesAndFormats) {
  const manager_test::TempDir dir;
  manager::store::Database db(dir.path() + "/q.db");
  manager::store::TaskRecord task;
  task.id = "x:1";
  task.sourceTool = "CURSOR";
  task.status = "DONE";
  EXPECT_THROW(manager::store::StoreWriter(db).putTask(task, {}), manager::sql::Error);
  EXPECT_THROW(manager::store::StoreWriter(db).putCollectorConfigs({{"CURSOR", "*", "xml"}}),
               manager::sql::Error);
}

} // namespace

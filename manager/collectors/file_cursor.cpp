/*
 * Builds cursors from stat() results and moves them to and from the ingestion_state table, keyed
 * by agent, collector and file path. loadAll and load read rows through one shared row reader into
 * a map by path, while save upserts one row through the caller's statement cache. The unsigned
 * hashes are stored as signed 64-bit integers and cast back to the same bits on load.
 */
#include "manager/collectors/file_cursor.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/statement_cache.h"
#include "manager/util/timestamps.h"

#include <sys/stat.h>

namespace manager::collectors {

FileCursor FileCursor::of(const struct stat& info) {
  FileCursor now;
  now.known = true;
  now.size = static_cast<std::int64_t>(info.st_size);
  // An offset equal to the size marks the file as read to its end.
  now.offset = now.size;
  // Whole seconds times 1000 plus nanoseconds divided by 1,000,000: 12 s and 345,678,901 ns give
  // 12,345 ms.
  now.modifiedMs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  now.inode = static_cast<std::int64_t>(info.st_ino);
  return now;
}

namespace {

constexpr const char* kColumns =
    "SELECT file_path, byte_offset, file_size, modified_ms, inode, line_chain, head_hash "
    "FROM ingestion_state WHERE agent_id = ? AND collector_id = ?";

// Adds the rows `select` finds to `cursors`.
void readRows(sql::Statement& select, std::unordered_map<std::string, FileCursor>& cursors) {
  while (select.executeStep()) {
    // operator[] adds an entry for a path not yet in the map; a later row for the same path
    // overwrites its fields.
    FileCursor& cursor = cursors[select.getColumn(0).getString()];
    cursor.known = true;
    cursor.offset = select.getColumn(1).getInt64();
    cursor.size = select.getColumn(2).getInt64();
    cursor.modifiedMs = select.getColumn(3).getInt64();
    cursor.inode = select.getColumn(4).getInt64();
    // The signed column holds the unsigned hash's bits; casting back restores them.
    cursor.chain = static_cast<std::uint64_t>(select.getColumn(5).getInt64());
    cursor.headHash = static_cast<std::uint64_t>(select.getColumn(6).getInt64());
  }
}

} // namespace

std::unordered_map<std::string, FileCursor> FileCursor::loadAll(sql::Connection& db,
                                                                const std::string& agentId,
                                                                const std::string& collectorId) {
  std::unordered_map<std::string, FileCursor> cursors;
  sql::Statement load(db, kColumns);
  load.bind(1, agentId);
  load.bind(2, collectorId);
  readRows(load, cursors);
  return cursors;
}

std::unordered_map<std::string, FileCursor>
FileCursor::load(sql::Connection& db, const std::string& agentId, const std::string& collectorId,
                 const std::vector<std::string>& paths) {
  std::unordered_map<std::string, FileCursor> cursors;
  // One statement serves every path; a path without a row adds nothing to the map.
  sql::Statement load(db, std::string(kColumns) + " AND file_path = ?");
  for (const std::string& path : paths) {
    load.bind(1, agentId);
    load.bind(2, collectorId);
    load.bind(3, path);
    readRows(load, cursors);
    // Returns the statement to its start so it can run again with the next path's bindings.
    load.reset();
  }
  return cursors;
}

void FileCursor::save(StatementCache& statements, const std::string& agentId,
                      const std::string& collectorId, const std::string& path,
                      const FileCursor& cursor) {
  // The first save for an agent, collector and path inserts; later ones replace every other
  // column.
  sql::Statement& save = statements.get(R"sql(
    INSERT INTO ingestion_state (collector_id, file_path, byte_offset, file_size, modified_ms,
                                 updated_ms, inode, line_chain, head_hash, agent_id)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT(agent_id, collector_id, file_path) DO UPDATE SET
      byte_offset = excluded.byte_offset, file_size = excluded.file_size,
      modified_ms = excluded.modified_ms, updated_ms = excluded.updated_ms,
      inode = excluded.inode, line_chain = excluded.line_chain,
      head_hash = excluded.head_hash)sql");
  save.bind(1, collectorId);
  save.bind(2, path);
  save.bind(3, cursor.offset);
  save.bind(4, cursor.size);
  save.bind(5, cursor.modifiedMs);
  // The time of saving, not the file's modification time.
  save.bind(6, util::Timestamps::nowMs());
  save.bind(7, cursor.inode);
  save.bind(8, static_cast<std::int64_t>(cursor.chain));
  save.bind(9, static_cast<std::int64_t>(cursor.headHash));
  // agent_id is the last column listed, hence the tenth placeholder.
  save.bind(10, agentId);
  save.exec();
}

} // namespace manager::collectors

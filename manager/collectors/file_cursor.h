#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct stat;

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::store {
class StatementCache;
}

namespace manager::collectors {

using store::StatementCache;

// How far a log file was read, and what it looked like then: its size,
// modification time and inode, a running hash of its lines and a hash of its
// first KiB. A file whose size, time and inode are the cursor's is unchanged.
// A read that stopped before the file's last complete line (asked to stop,
// or after a full chunk) keeps the time kReadOn, which no file has, so the
// next poll reads on from its offset.
struct FileCursor {
  static constexpr std::uint64_t kChainSeed = 14695981039346656037ULL;
  static constexpr std::int64_t kReadOn = -1;

  bool known = false; // stored by an earlier poll
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::int64_t modifiedMs = 0;
  std::int64_t inode = 0;
  std::uint64_t chain = kChainSeed;
  std::uint64_t headHash = 0;

  // A file as it is now (its size, time and inode; read to its end).
  [[nodiscard]] static FileCursor of(const struct stat& info);

  // Every cursor one machine (`agentId`, empty when unnamed) keeps for one
  // collector, by file path: one query per poll instead of one per file.
  // Machines sharing a store each keep their own, as their files at one path
  // are different files.
  [[nodiscard]] static std::unordered_map<std::string, FileCursor>
  loadAll(sql::Connection& db, const std::string& agentId, const std::string& collectorId);
  // The cursors of some of those files (those never read have none).
  [[nodiscard]] static std::unordered_map<std::string, FileCursor>
  load(sql::Connection& db, const std::string& agentId, const std::string& collectorId,
       const std::vector<std::string>& paths);
  // Stores `cursor` for the machine's file, inside the caller's transaction.
  static void save(StatementCache& statements, const std::string& agentId,
                   const std::string& collectorId, const std::string& path,
                   const FileCursor& cursor);
};

} // namespace manager::collectors

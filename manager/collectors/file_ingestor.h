#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace manager::store {
class Database;
}

namespace manager::collectors {

class LogParser;
class UnterminatedLines;

struct IngestResult {
  std::int64_t bytesRead = 0;
  std::int64_t linesRead = 0;
  std::int64_t eventsWritten = 0;
  std::int64_t malformed = 0; // lines skipped: not parseable, or too long
  bool restarted = false;     // the file was truncated or replaced and read again
  std::optional<std::string> unreadable; // why the file could not be opened
};

// Reads what was appended to one log file since the last time and hands the
// complete lines to a parser. The file's offset, size, inode, modification
// time and a hash of its head are kept in the store, so a truncated or
// replaced file is noticed and read again from the start; the events' stable
// keys keep that from duplicating anything. Each chunk of lines is one
// transaction together with the new offset, so a crash never applies lines
// twice nor loses any.
//
// A parser that reads whole files gets the whole file, in one transaction
// with its new size, inode and time, whenever one of those changed; a
// document larger than kMaxDocumentBytes is skipped and counted as malformed.
class FileIngestor final {
public:
  static constexpr std::int64_t kMaxLineBytes = 8 << 20;
  static constexpr std::int64_t kMaxDocumentBytes = std::int64_t{256} << 20;

  // `unterminated` (when given) remembers, across polls, how far the end of
  // an over-long line was searched for.
  FileIngestor(store::Database& db, std::string collectorId, std::optional<std::string> agentId,
               UnterminatedLines* unterminated = nullptr)
      : db_(db), collectorId_(std::move(collectorId)), agentId_(std::move(agentId)),
        unterminated_(unterminated) {}

  // Stops between chunks once `stop` (when given) turns true; what was read
  // so far is committed and the rest waits for the next time.
  IngestResult ingest(const std::string& path, LogParser& parser,
                      const std::atomic<bool>* stop = nullptr);

private:
  struct Cursor;
  IngestResult ingestLines(const std::string& path, LogParser& parser, Cursor cursor,
                           const Cursor& now, const std::atomic<bool>* stop);
  IngestResult ingestDocument(const std::string& path, LogParser& parser, const Cursor& before,
                              const Cursor& now);
  void saveCursor(SQLite::Database& db, const std::string& path, const Cursor& cursor);

  store::Database& db_;
  std::string collectorId_;
  std::optional<std::string> agentId_;
  UnterminatedLines* unterminated_;
};

} // namespace manager::collectors

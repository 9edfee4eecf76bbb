#pragma once

#include "manager/collectors/file_cursor.h"
#include "manager/collectors/line_hash.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manager::store {
class StatementCache;
}

namespace manager::collectors {

class BatchWriter;
class IngestionBatch;
class LogParser;
using store::StatementCache;
class UnterminatedLines;
class InFlight;

struct IngestResult {
  std::int64_t bytesRead = 0;
  std::int64_t linesRead = 0;
  std::int64_t malformed = 0;            // lines skipped: not parseable, or too long
  bool restarted = false;                // the file was truncated or replaced and read again
  std::optional<std::string> unreadable; // why the file could not be opened
};

// One log file a poll looks at: where it is, which parser reads it, what the
// store knew of it and what it looks like now.
struct LogFile {
  std::string path;
  LogParser* parser = nullptr;
  FileCursor stored; // known == false for a file never read
  FileCursor now;    // offset == size: its size, time and inode now

  [[nodiscard]] bool unchanged() const {
    return stored.known && stored.size == now.size && stored.modifiedMs == now.modifiedMs &&
           stored.inode == now.inode;
  }
};

// Reads what was appended to one log file since the last time and hands the
// complete lines to its parser, a chunk at a time. Each chunk's batch goes to
// the batch writer together with the file's new cursor, inside the caller's
// transaction, so a crash never applies lines twice nor loses any. A file that shrank, got another
// inode or whose first KiB changed was truncated or replaced: it is read again from the start, and
// the events' stable keys keep that from duplicating anything.
//
// A parser that reads whole files gets the whole file, with its new size,
// inode and time, whenever one of those changed; a document beyond the bounds
// of DocumentShape is skipped, read no further than the block that broke
// them, and counted as malformed.
class FileIngestor final {
public:
  static constexpr std::int64_t kMaxLineBytes = 8 << 20;
  static constexpr std::size_t kStopCheckLines = 1024;

  // `unterminated` (when given) remembers, across polls, how far the end of
  // an over-long line was searched for. The chunks are read into `buffer`,
  // which the files of a pass share: one allocation rather than one per file.
  // `lineHash` is the store's (LineHash::of).
  FileIngestor(std::string collectorId, std::optional<std::string> agentId, LogFile file,
               std::vector<char>& buffer, LineHash lineHash,
               UnterminatedLines* unterminated = nullptr);
  ~FileIngestor();
  FileIngestor(const FileIngestor&) = delete;
  FileIngestor& operator=(const FileIngestor&) = delete;

  // Opens the file; false (the reason in result().unreadable) when it cannot be.
  bool open();
  // Parses the next chunk (reading the store through `reader` and
  // `inFlight`) and submits its batch to `writer` as the batch of file
  // `fileIndex` in transaction `transaction`. False once the file has nothing
  // more to read for now. Once `stop` (when given) turns true, the chunk ends
  // at the next kStopCheckLines-th line: what was parsed is submitted with the
  // position after it, so the rest is read from there next time.
  bool readChunk(StatementCache& reader, InFlight& inFlight, BatchWriter& writer,
                 std::uint64_t transaction, std::size_t fileIndex,
                 const std::atomic<bool>* stop = nullptr);

  // How far the reading got; a transaction rolled back returns to where it began.
  struct Position {
    FileCursor cursor;
    IngestResult result;
  };
  [[nodiscard]] Position position() const { return {cursor_, result_}; }
  void restore(const Position& position);

  [[nodiscard]] const IngestResult& result() const { return result_; }
  [[nodiscard]] const LogFile& file() const { return file_; }

private:
  struct Sink {
    StatementCache& reader;
    InFlight& inFlight;
    BatchWriter& writer;
    std::uint64_t transaction;
    std::size_t fileIndex;
    const std::atomic<bool>* stop;
  };
  bool readDocument(const Sink& sink);
  // The whole document, read into the buffer a block at a time while
  // DocumentShape looks at it; nothing once it is beyond its bounds.
  std::optional<std::string_view> readWholeDocument();
  bool readLines(const Sink& sink);
  // Hands a batch parsed from `bytes` of the file, with the cursor that
  // follows it, to the writer.
  void submit(const Sink& sink, std::shared_ptr<IngestionBatch> batch, std::int64_t bytes,
              const FileCursor& next);
  // Reads up to `length` bytes at `offset` into `into` (grown when needed,
  // never shrunk nor cleared, with LogParser::kDocumentPadding bytes to spare
  // after them); fewer at the end of the file.
  std::string_view readAt(std::int64_t offset, std::int64_t length, std::vector<char>& into) const;
  // Reads up to `length` bytes at `offset` into `into`; how many (fewer at
  // the end of the file).
  std::size_t readInto(std::int64_t offset, std::size_t length, char* into) const;
  [[nodiscard]] std::uint64_t headHash(std::int64_t length) const;
  [[nodiscard]] std::optional<std::int64_t> findNewline(std::int64_t from, std::int64_t to) const;

  std::string collectorId_;
  std::optional<std::string> agentId_;
  LogFile file_;
  LineHash lineHash_;
  UnterminatedLines* unterminated_;
  int fd_ = -1;
  FileCursor cursor_; // how far this read got
  bool done_ = false;
  std::vector<char>& buffer_;
  IngestResult result_;
};

} // namespace manager::collectors

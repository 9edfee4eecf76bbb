#include "manager/collectors/file_ingestor.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/log_parser.h"
#include "manager/collectors/text_bits.h"
#include "manager/collectors/unterminated_lines.h"
#include "manager/store/database.h"
#include "manager/util/timestamps.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace manager::collectors {

namespace {

constexpr std::int64_t kChunkBytes = FileIngestor::kMaxLineBytes + 1;
constexpr std::int64_t kHeadBytes = 1024;
constexpr std::uint64_t kChainSeed = 14695981039346656037ULL;

std::uint64_t headHash(std::ifstream& in, std::int64_t length) {
  std::string head(static_cast<std::size_t>(std::min(length, kHeadBytes)), '\0');
  in.clear();
  in.seekg(0);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return TextBits::hash(head);
}

// The offset of the first newline in [from, to), read a block at a time.
std::optional<std::int64_t> findNewline(std::ifstream& in, std::int64_t from, std::int64_t to) {
  constexpr std::int64_t kBlockBytes = 1 << 20;
  std::vector<char> block;
  in.clear();
  in.seekg(from);
  while (from < to) {
    block.resize(static_cast<std::size_t>(std::min(kBlockBytes, to - from)));
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) {
      break;
    }
    if (const void* hit = std::memchr(block.data(), '\n', got)) {
      return from + (static_cast<const char*>(hit) - block.data());
    }
    from += static_cast<std::int64_t>(got);
  }
  return std::nullopt;
}

} // namespace

struct FileIngestor::Cursor {
  bool known = false;
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::int64_t modifiedMs = 0;
  std::int64_t inode = 0;
  std::uint64_t chain = kChainSeed;
  std::uint64_t headHash = 0;
};

void FileIngestor::saveCursor(SQLite::Database& db, const std::string& path, const Cursor& cursor) {
  SQLite::Statement save(db, R"sql(
    INSERT INTO ingestion_state (collector_id, file_path, byte_offset, file_size, modified_ms,
                                 updated_ms, inode, line_chain, head_hash)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT(collector_id, file_path) DO UPDATE SET
      byte_offset = excluded.byte_offset, file_size = excluded.file_size,
      modified_ms = excluded.modified_ms, updated_ms = excluded.updated_ms,
      inode = excluded.inode, line_chain = excluded.line_chain,
      head_hash = excluded.head_hash)sql");
  save.bind(1, collectorId_);
  save.bind(2, path);
  save.bind(3, cursor.offset);
  save.bind(4, cursor.size);
  save.bind(5, cursor.modifiedMs);
  save.bind(6, util::Timestamps::nowMs());
  save.bind(7, cursor.inode);
  save.bind(8, static_cast<std::int64_t>(cursor.chain));
  save.bind(9, static_cast<std::int64_t>(cursor.headHash));
  save.exec();
}

IngestResult FileIngestor::ingest(const std::string& path, LogParser& parser,
                                  const std::atomic<bool>* stop) {
  IngestResult result;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return result; // gone: what was collected from it stays
  }
  const auto size = static_cast<std::int64_t>(info.st_size);
  const std::int64_t modifiedMs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  const auto inode = static_cast<std::int64_t>(info.st_ino);

  Cursor cursor;
  db_.read([&](SQLite::Database& db) {
    SQLite::Statement load(db, R"sql(
      SELECT byte_offset, file_size, modified_ms, inode, line_chain, head_hash
      FROM ingestion_state WHERE collector_id = ? AND file_path = ?)sql");
    load.bind(1, collectorId_);
    load.bind(2, path);
    if (load.executeStep()) {
      cursor.known = true;
      cursor.offset = load.getColumn(0).getInt64();
      cursor.size = load.getColumn(1).getInt64();
      cursor.modifiedMs = load.getColumn(2).getInt64();
      cursor.inode = load.getColumn(3).getInt64();
      cursor.chain = static_cast<std::uint64_t>(load.getColumn(4).getInt64());
      cursor.headHash = static_cast<std::uint64_t>(load.getColumn(5).getInt64());
    }
  });
  if (cursor.known && cursor.size == size && cursor.modifiedMs == modifiedMs &&
      cursor.inode == inode) {
    return result; // unchanged since the last poll: nothing is read
  }
  const Cursor now{true, size, size, modifiedMs, inode, kChainSeed, 0};
  return parser.readsWholeFiles() ? ingestDocument(path, parser, cursor, now)
                                  : ingestLines(path, parser, cursor, now, stop);
}

IngestResult FileIngestor::ingestDocument(const std::string& path, LogParser& parser,
                                          const Cursor& before, const Cursor& now) {
  IngestResult result;
  std::string content;
  if (now.size <= kMaxDocumentBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      result.unreadable = std::strerror(errno);
      return result;
    }
    content.resize(static_cast<std::size_t>(now.size));
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
  }
  // The whole document is the record: a partly written one fails to parse
  // and is read again once its writer changed it further.
  Cursor next = now;
  next.chain = TextBits::hash(content);
  next.headHash =
      TextBits::hash(std::string_view(content).substr(0, static_cast<std::size_t>(kHeadBytes)));
  // Touched but not changed (the same bytes written again): nothing to read.
  const bool sameBytes = before.known && before.chain == next.chain && before.size == now.size;
  const SourceFile source{collectorId_, path, now.modifiedMs};
  db_.write([&](SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    IngestionBatch batch(db, collectorId_, agentId_);
    if (!sameBytes && now.size > kMaxDocumentBytes) {
      batch.countMalformed();
    } else if (!sameBytes) {
      ++result.linesRead;
      parser.parse(source, content, TextBits::hex(next.chain), batch);
    }
    batch.flush();
    saveCursor(db, path, next);
    transaction.commit();
    result.eventsWritten += batch.eventsWritten();
    result.malformed += batch.malformed();
  });
  result.bytesRead = sameBytes ? 0 : static_cast<std::int64_t>(content.size());
  return result;
}

IngestResult FileIngestor::ingestLines(const std::string& path, LogParser& parser, Cursor cursor,
                                       const Cursor& now, const std::atomic<bool>* stop) {
  IngestResult result;
  const std::int64_t size = now.size;
  const std::int64_t modifiedMs = now.modifiedMs;
  const std::int64_t inode = now.inode;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.unreadable = std::strerror(errno);
    return result;
  }
  if (cursor.known && (cursor.inode != inode || size < cursor.offset ||
                       (cursor.offset > 0 &&
                        headHash(in, std::min(cursor.offset, kHeadBytes)) != cursor.headHash))) {
    cursor = Cursor{true, 0, 0, 0, inode, kChainSeed, 0};
    result.restarted = true;
  }
  const SourceFile source{collectorId_, path, modifiedMs};
  std::vector<char> buffer;
  while (cursor.offset < size && (stop == nullptr || !stop->load())) {
    buffer.resize(static_cast<std::size_t>(std::min(kChunkBytes, size - cursor.offset)));
    in.clear();
    in.seekg(cursor.offset);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.resize(static_cast<std::size_t>(in.gcount()));
    const std::string_view chunk(buffer.data(), buffer.size());
    std::size_t end = chunk.rfind('\n');
    std::int64_t skipped = 0;
    if (end == std::string_view::npos) {
      if (static_cast<std::int64_t>(chunk.size()) < kChunkBytes) {
        break; // a line still being written: wait for its end
      }
      // A line longer than any log line should be: skip to its end, going on
      // from where an earlier poll's search stopped.
      std::int64_t scan = cursor.offset + static_cast<std::int64_t>(chunk.size());
      if (unterminated_ != nullptr) {
        scan = std::max(scan, unterminated_->searchedTo(path, cursor.offset).value_or(0));
      }
      const std::optional<std::int64_t> newline = findNewline(in, scan, size);
      if (!newline) {
        if (unterminated_ != nullptr) {
          unterminated_->remember(path, cursor.offset, size);
        }
        break; // its end is not written yet
      }
      if (unterminated_ != nullptr) {
        unterminated_->forget(path);
      }
      skipped = *newline + 1 - cursor.offset;
      end = std::string_view::npos;
    }
    const std::string_view lines =
        end == std::string_view::npos ? std::string_view() : chunk.substr(0, end + 1);
    Cursor next = cursor;
    db_.write([&](SQLite::Database& db) {
      SQLite::Transaction transaction(db);
      IngestionBatch batch(db, collectorId_, agentId_);
      std::size_t pos = 0;
      while (pos < lines.size()) {
        const std::size_t eol = lines.find('\n', pos);
        std::string_view line = lines.substr(pos, eol - pos);
        pos = eol + 1;
        next.chain = TextBits::hash(line, next.chain) * 31 + 1;
        if (!line.empty() && line.back() == '\r') {
          line.remove_suffix(1);
        }
        if (static_cast<std::int64_t>(line.size()) > kMaxLineBytes) {
          batch.countMalformed();
          continue;
        }
        if (!line.empty()) {
          ++result.linesRead;
          parser.parse(source, line, TextBits::hex(next.chain), batch);
        }
      }
      if (skipped > 0) {
        batch.countMalformed();
      }
      batch.flush();
      next.offset = cursor.offset + static_cast<std::int64_t>(lines.size()) + skipped;
      next.size = size;
      next.modifiedMs = modifiedMs;
      next.inode = inode;
      if (cursor.offset < kHeadBytes) {
        in.clear();
        next.headHash = headHash(in, std::min(next.offset, kHeadBytes));
      }
      saveCursor(db, path, next);
      transaction.commit();
      result.eventsWritten += batch.eventsWritten();
      result.malformed += batch.malformed();
    });
    result.bytesRead += next.offset - cursor.offset;
    cursor = next;
  }
  return result;
}

} // namespace manager::collectors

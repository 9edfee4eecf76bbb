#include "manager/collectors/ingestion_pass.h"

#include "manager/collectors/batch_writer.h"
#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/file_finder.h"
#include "manager/collectors/in_flight.h"
#include "manager/store/statement_cache.h"
#include "manager/store/database.h"

#include <SQLiteCpp/Database.h>

#include <unordered_map>

namespace manager::collectors {

namespace {

// What a chunk costs a transaction beyond its bytes, so that thousands of
// small files still commit now and then.
constexpr std::int64_t kChunkOverheadBytes = 64 << 10;

struct Finished {
  std::string collectorId;
  std::string path;
  IngestResult result;
  std::optional<std::string> error;
};

} // namespace

IngestionPass::IngestionPass(store::Database& db, std::optional<std::string> agentId,
                             UnterminatedLines* unterminated)
    : db_(db), agentId_(std::move(agentId)), unterminated_(unterminated) {}

IngestionPass::~IngestionPass() = default;

void IngestionPass::addCollector(const std::string& collectorId,
                                 std::shared_ptr<const CollectorParsers> parsers,
                                 const std::vector<std::string>& folders) {
  const std::vector<FileFinder::Found> files =
      FileFinder::find(folders, [&parsers](const std::string& path) {
        return parsers->parserFor(path) != nullptr;
      });
  if (files.empty()) {
    return;
  }
  std::unordered_map<std::string, FileCursor> cursors;
  db_.read([&](SQLite::Database& db) { cursors = FileCursor::loadAll(db, collectorId); });
  for (const FileFinder::Found& found : files) {
    LogFile file{found.path, parsers->parserFor(found.path), FileCursor{},
                 FileCursor::of(found.info)};
    if (const auto it = cursors.find(found.path); it != cursors.end()) {
      file.stored = it->second;
    }
    ++progress_.filesTotal;
    if (file.unchanged()) {
      ++progress_.filesDone; // unchanged since the last poll: nothing is read
      continue;
    }
    const bool appended = !file.parser->readsWholeFiles() && file.stored.known &&
                          file.stored.inode == file.now.inode &&
                          file.stored.offset <= file.now.size;
    progress_.bytesTotal += file.now.size - (appended ? file.stored.offset : 0);
    pending_.push_back({collectorId, std::move(file)});
  }
  parsers_.push_back(std::move(parsers));
}

void IngestionPass::run(const std::atomic<bool>* stop, const FileDone& fileDone,
                        const Progress& progress) {
  const auto stopped = [stop] { return stop != nullptr && stop->load(); };
  std::unique_ptr<FileIngestor> current;
  std::size_t currentIndex = 0;
  std::size_t next = 0;
  InFlight inFlight;
  std::vector<char> buffer;
  const auto start = [&](std::size_t index) {
    currentIndex = index;
    current = std::make_unique<FileIngestor>(pending_[index].collectorId, agentId_,
                                             pending_[index].file, buffer, unterminated_);
    return current->open();
  };
  while ((current || next < pending_.size()) && !stopped()) {
    // Where this transaction starts, to start there again without the file
    // that failed when it is rolled back.
    const std::size_t groupNext = next;
    const std::optional<std::pair<std::size_t, FileIngestor::Position>> groupCurrent =
        current ? std::optional(std::pair(currentIndex, current->position())) : std::nullopt;
    std::vector<Finished> finished;
    std::int64_t bytes = 0;
    std::int64_t events = 0;
    std::optional<std::pair<std::size_t, std::string>> failure;
    db_.write([&](SQLite::Database& db) {
      db_.read([&](SQLite::Database& readerConnection) {
        // This thread reads the store through a reader connection (the writer
        // is the BatchWriter's alone), and what it parsed but the store does
        // not hold yet through `inFlight`.
        StatementCache reader(readerConnection);
        inFlight.clear();
        db.exec("BEGIN");
        BatchWriter writer(db);
        try {
          std::int64_t budget = kTransactionBytes;
          while (budget > 0 && !stopped()) {
            if (!current) {
              while (next < pending_.size() && failed_.count(next) > 0) {
                ++next;
              }
              if (next == pending_.size()) {
                break;
              }
              if (!start(next++)) {
                finished.push_back({pending_[currentIndex].collectorId, current->file().path,
                                    current->result(), std::nullopt});
                current.reset();
                continue;
              }
            }
            const std::int64_t before = current->result().bytesRead;
            const bool more = current->readChunk(reader, inFlight, writer, currentIndex);
            const std::int64_t read = current->result().bytesRead - before;
            bytes += read;
            budget -= read + kChunkOverheadBytes;
            if (!more) {
              finished.push_back({pending_[currentIndex].collectorId, current->file().path,
                                  current->result(), std::nullopt});
              current.reset();
            }
          }
          events = writer.drain();
        } catch (const BatchWriter::Failure& e) {
          failure.emplace(e.file(), e.what());
        } catch (const std::exception& e) {
          failure.emplace(currentIndex, e.what());
        }
        writer.stop();
        if (failure) {
          db.exec("ROLLBACK");
          return;
        }
        try {
          db.exec("COMMIT");
        } catch (...) {
          db.exec("ROLLBACK");
          throw;
        }
      });
    });
    if (failure) {
      // The file is left for the next poll; the transaction's other files
      // are read again, from where the transaction began.
      const auto& [index, what] = *failure;
      failed_.insert(index);
      fileDone(pending_[index].collectorId, pending_[index].file.path, IngestResult{},
               "reading " + pending_[index].file.path + ": " + what);
      current.reset();
      next = groupNext;
      if (groupCurrent && failed_.count(groupCurrent->first) == 0 && start(groupCurrent->first)) {
        current->restore(groupCurrent->second);
      } else if (groupCurrent && failed_.count(groupCurrent->first) == 0) {
        current.reset(); // it cannot be opened any more: the next poll tells why
      }
      continue;
    }
    progress_.bytesDone += bytes;
    progress_.events += events;
    progress_.filesDone += static_cast<std::int64_t>(finished.size());
    for (const Finished& f : finished) {
      fileDone(f.collectorId, f.path, f.result, f.error);
    }
    if (progress) {
      progress(progress_);
    }
  }
}

} // namespace manager::collectors

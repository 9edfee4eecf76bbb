#include "manager/collectors/ingestion_pass.h"

#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/file_finder.h"
#include "manager/collectors/statement_cache.h"
#include "manager/store/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <sys/stat.h>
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
  const std::vector<std::string> files =
      FileFinder::find(folders, [&parsers](const std::string& path) {
        return parsers->parserFor(path) != nullptr;
      });
  if (files.empty()) {
    return;
  }
  std::unordered_map<std::string, FileCursor> cursors;
  db_.read([&](SQLite::Database& db) { cursors = FileCursor::loadAll(db, collectorId); });
  for (const std::string& path : files) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue; // gone: what was collected from it stays
    }
    LogFile file{path, parsers->parserFor(path), FileCursor{}, FileCursor::of(info)};
    if (const auto it = cursors.find(path); it != cursors.end()) {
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
  std::unique_ptr<StatementCache> statements;
  std::unique_ptr<FileIngestor> current;
  std::string currentCollector;
  std::size_t next = 0;
  while ((current || next < pending_.size()) && !stopped()) {
    std::vector<Finished> finished;
    std::int64_t bytes = 0;
    std::int64_t events = 0;
    db_.write([&](SQLite::Database& db) {
      if (!statements) {
        statements = std::make_unique<StatementCache>(db);
      }
      SQLite::Transaction transaction(db);
      std::int64_t budget = kTransactionBytes;
      while (budget > 0 && !stopped()) {
        if (!current) {
          if (next == pending_.size()) {
            break;
          }
          Pending& file = pending_[next++];
          currentCollector = file.collectorId;
          current = std::make_unique<FileIngestor>(file.collectorId, agentId_,
                                                   std::move(file.file), unterminated_);
          if (!current->open()) {
            finished.push_back(
                {currentCollector, current->file().path, current->result(), std::nullopt});
            current.reset();
            continue;
          }
        }
        const IngestResult before = current->result();
        bool more = false;
        std::optional<std::string> error;
        db.exec("SAVEPOINT chunk");
        try {
          more = current->readChunk(*statements);
          db.exec("RELEASE chunk");
        } catch (const std::exception& e) {
          db.exec("ROLLBACK TO chunk");
          db.exec("RELEASE chunk");
          error = "reading " + current->file().path + ": " + e.what();
        }
        const std::int64_t read = current->result().bytesRead - before.bytesRead;
        bytes += read;
        events += current->result().eventsWritten - before.eventsWritten;
        budget -= read + kChunkOverheadBytes;
        if (!more || error) {
          finished.push_back({currentCollector, current->file().path, current->result(), error});
          current.reset();
        }
      }
      transaction.commit();
    });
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

#include "manager/collectors/ingestion_pass.h"

#include "manager/collectors/batch_writer.h"
#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/file_finder.h"
#include "manager/collectors/in_flight.h"
#include "manager/sql/connection.h"
#include "manager/store/database.h"
#include "manager/store/statement_cache.h"

#include <algorithm>
#include <map>
#include <stdexcept>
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

IngestProgress IngestProgress::then(const IngestProgress& later) const {
  IngestProgress both = *this;
  both.filesDone += later.filesDone;
  both.filesTotal += later.filesTotal;
  both.bytesDone += later.bytesDone;
  both.bytesTotal += later.bytesTotal;
  both.events += later.events;
  for (const SkippedLines& s : later.mostSkipped) {
    both.noteSkipped(s.path, s.lines);
  }
  // noteSkipped counted the later pass's listed files; it may have more.
  both.filesSkippedIn = filesSkippedIn + later.filesSkippedIn;
  return both;
}

void IngestProgress::noteSkipped(const std::string& path, std::int64_t lines) {
  ++filesSkippedIn;
  const auto at = std::find_if(mostSkipped.begin(), mostSkipped.end(),
                               [lines](const SkippedLines& s) { return s.lines < lines; });
  mostSkipped.insert(at, {path, lines});
  if (mostSkipped.size() > kMostSkipped) {
    mostSkipped.pop_back();
  }
}

IngestionPass::IngestionPass(store::Database& db, std::optional<std::string> agentId,
                             UnterminatedLines* unterminated)
    : db_(db), agentId_(std::move(agentId)), unterminated_(unterminated) {}

IngestionPass::~IngestionPass() = default;

void IngestionPass::addCollector(const std::string& collectorId,
                                 std::shared_ptr<const CollectorParsers> parsers,
                                 const std::vector<std::string>& folders,
                                 const std::vector<FileFinder::Found>& atRoots) {
  std::vector<FileFinder::Found> files = FileFinder::find(
      folders, [&parsers](const std::string& path) { return parsers->parserFor(path) != nullptr; });
  files.insert(files.end(), atRoots.begin(), atRoots.end());
  addFiles(collectorId, std::move(parsers), std::move(files));
}

void IngestionPass::addFiles(const std::string& collectorId,
                             std::shared_ptr<const CollectorParsers> parsers,
                             std::vector<FileFinder::Found> files) {
  // A file found two ways (a project inside a watched folder) is read once.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  files.erase(std::unique(files.begin(), files.end(),
                          [](const auto& a, const auto& b) { return a.path == b.path; }),
              files.end());
  if (files.empty()) {
    return;
  }
  std::unordered_map<std::string, FileCursor> cursors;
  db_.read([&](sql::Connection& db) {
    if (files.size() > kFewFiles) {
      cursors = FileCursor::loadAll(db, agentId_.value_or(""), collectorId);
      return;
    }
    std::vector<std::string> paths;
    for (const FileFinder::Found& found : files) {
      paths.push_back(found.path);
    }
    cursors = FileCursor::load(db, agentId_.value_or(""), collectorId, paths);
  });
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
  LineHash lineHash; // the store's, read below
  const auto start = [&](std::size_t index) {
    currentIndex = index;
    current = std::make_unique<FileIngestor>(pending_[index].collectorId, agentId_,
                                             pending_[index].file, buffer, lineHash, unterminated_);
    return current->open();
  };
  // The transactions parsed and not committed yet: where each began, to
  // begin there again without a file that failed, and what it read.
  struct Open {
    std::size_t next;
    std::optional<std::pair<std::size_t, FileIngestor::Position>> current;
    std::vector<Finished> finished;
    std::int64_t bytes = 0;
  };
  std::map<std::uint64_t, Open> open;
  std::uint64_t transaction = 0;

  // This thread reads the store through a reader connection (the writer is
  // the BatchWriter's alone), and what it parsed but the store does not hold
  // yet through `inFlight`.
  db_.read([&](sql::Connection& readerConnection) {
    lineHash = LineHash::of(readerConnection);
    StatementCache reader(readerConnection);
    BatchWriter writer(db_);
    // Returns to where transaction `from` began, to parse it and what
    // followed it again without file `index`, which failed: nothing from
    // that transaction on was written.
    const auto readAgainWithout = [&](std::uint64_t from, std::size_t index,
                                      const std::string& why) {
      failed_.insert(index);
      fileDone(pending_[index].collectorId, pending_[index].file.path, IngestResult{},
               "reading " + pending_[index].file.path + ": " + why);
      const Open& began = open.at(from);
      next = began.next;
      current.reset();
      if (began.current && failed_.count(began.current->first) == 0 &&
          start(began.current->first)) {
        current->restore(began.current->second);
      } else {
        current.reset(); // failed, or it cannot be opened any more: the next poll tells why
      }
      open.clear();
      inFlight.clear();
    };
    // Reports the transactions committed; on a failure, returns to where the
    // failed transaction began, without the file at fault.
    const auto settle = [&](bool wait) {
      BatchWriter::Report report = writer.collect(wait);
      for (const BatchWriter::Committed& done : report.committed) {
        Open& o = open.at(done.transaction);
        progress_.bytesDone += o.bytes;
        progress_.events += done.events;
        progress_.filesDone += static_cast<std::int64_t>(o.finished.size());
        for (const Finished& f : o.finished) {
          if (f.result.malformed > 0) {
            progress_.noteSkipped(f.path, f.result.malformed);
          }
          fileDone(f.collectorId, f.path, f.result, f.error);
        }
        inFlight.release(done.transaction);
        open.erase(done.transaction);
        if (progress) {
          progress(progress_);
        }
      }
      if (!report.failure) {
        return;
      }
      const BatchWriter::Failure& failure = *report.failure;
      if (!failure.file() || open.count(failure.transaction()) == 0) {
        throw std::runtime_error(failure.what()); // no file's fault: the poll fails
      }
      readAgainWithout(failure.transaction(), *failure.file(), failure.what());
      writer.resume();
    };

    for (;;) {
      if ((!current && next >= pending_.size()) || stopped()) {
        if (open.empty()) {
          break;
        }
        settle(true); // the last commits, or a failure to read again
        continue;
      }
      ++transaction;
      inFlight.begin(transaction);
      Open& group = open[transaction];
      group.next = next;
      if (current) {
        group.current.emplace(currentIndex, current->position());
      }
      std::int64_t budget = transactionBytes_;
      try {
        while (budget > 0 && !stopped()) {
          if (!current) {
            while (next < pending_.size() && failed_.count(next) > 0) {
              ++next;
            }
            if (next == pending_.size()) {
              break;
            }
            if (!start(next++)) {
              group.finished.push_back({pending_[currentIndex].collectorId, current->file().path,
                                        current->result(), std::nullopt});
              current.reset();
              continue;
            }
          }
          const std::int64_t before = current->result().bytesRead;
          const bool more =
              current->readChunk(reader, inFlight, writer, transaction, currentIndex, stop);
          const std::int64_t read = current->result().bytesRead - before;
          group.bytes += read;
          budget -= read + kChunkOverheadBytes;
          if (!more) {
            group.finished.push_back({pending_[currentIndex].collectorId, current->file().path,
                                      current->result(), std::nullopt});
            current.reset();
          }
        }
        writer.commit(transaction);
      } catch (const BatchWriter::Failure&) {
        settle(true); // collects the failure
        continue;
      } catch (const std::exception& e) {
        // This file's parsing failed: the transaction is undone and read
        // again without it, once the writer reached its end.
        writer.rollBack(transaction);
        const std::size_t index = currentIndex;
        settle(true);
        if (open.count(transaction) == 0) {
          continue; // a write failed first, and was dealt with
        }
        readAgainWithout(transaction, index, e.what());
        continue;
      }
      settle(false);
    }
  });
}

} // namespace manager::collectors

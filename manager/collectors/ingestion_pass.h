#pragma once

#include "manager/collectors/file_finder.h"
#include "manager/collectors/file_ingestor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace manager::store {
class Database;
}

namespace manager::collectors {

class CollectorParsers;
class UnterminatedLines;

// A file read with some of its lines skipped (not parseable, or too long).
struct SkippedLines {
  std::string path;
  std::int64_t lines = 0;
};

// How far a pass over the collectors' files got.
struct IngestProgress {
  static constexpr std::size_t kMostSkipped = 3;

  std::int64_t filesDone = 0;
  // Every file the pass listed, changed or not (between full listings, a
  // poll lists only the files that changed).
  std::int64_t filesTotal = 0;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;           // what the changed files hold beyond their stored offsets
  std::int64_t events = 0;               // events written so far
  std::int64_t filesSkippedIn = 0;       // files read so far with lines skipped
  std::vector<SkippedLines> mostSkipped; // the kMostSkipped of them with the most, most first

  // This pass's progress followed by a later pass's, as one.
  [[nodiscard]] IngestProgress then(const IngestProgress& later) const;
  // Counts a file read with skipped lines, keeping the few with the most.
  void noteSkipped(const std::string& path, std::int64_t lines);
};

// One poll's reading of every collector's files. It lists the files first,
// compares each with its stored cursor (one query per collector, one stat per
// file: an unchanged file is never opened), then reads the changed ones in
// order: this thread parses chunk after chunk while a BatchWriter writes the
// parsed batches. The chunks of many files share a transaction of about
// kTransactionBytes, so a first ingestion of a large history commits often
// enough for readers to see it grow, and seldom enough not to rewrite the
// same index pages at every file; this thread parses the next transaction
// while the writer settles and commits the last. When a chunk fails, its
// transaction is rolled back and read again, with everything parsed after
// it, without that file, which is reported and left for the next poll.
class IngestionPass final {
public:
  static constexpr std::int64_t kTransactionBytes = std::int64_t{48} << 20;
  static constexpr std::size_t kFewFiles = 64;

  using FileDone =
      std::function<void(const std::string& collectorId, const std::string& path,
                         const IngestResult&, const std::optional<std::string>& error)>;
  using Progress = std::function<void(const IngestProgress&)>;

  IngestionPass(store::Database& db, std::optional<std::string> agentId,
                UnterminatedLines* unterminated);
  ~IngestionPass();
  IngestionPass(const IngestionPass&) = delete;
  IngestionPass& operator=(const IngestionPass&) = delete;

  // Lists the files of one collector under `folders` that `parsers` read,
  // and `atRoots` (found directly in project folders; see FileFinder).
  void addCollector(const std::string& collectorId, std::shared_ptr<const CollectorParsers> parsers,
                    const std::vector<std::string>& folders,
                    const std::vector<FileFinder::Found>& atRoots = {});
  // Adds one collector's files, listed by the caller, in any order; their
  // cursors are read with one query for the collector, or one per file
  // when there are at most kFewFiles (a poll that saw a few files change).
  void addFiles(const std::string& collectorId, std::shared_ptr<const CollectorParsers> parsers,
                std::vector<FileFinder::Found> files);

  // Reads every changed file, stopping between chunks once `stop` (when
  // given) turns true. `fileDone` hears of each file read (after its last
  // chunk was committed) or failed; `progress` of each committed transaction.
  void run(const std::atomic<bool>* stop, const FileDone& fileDone, const Progress& progress);

  [[nodiscard]] const IngestProgress& progress() const { return progress_; }

  // How much a transaction reads before it commits (kTransactionBytes unless
  // set); many small transactions show the hand-over between them.
  void setTransactionBytes(std::int64_t bytes) { transactionBytes_ = bytes; }

private:
  struct Pending {
    std::string collectorId;
    LogFile file;
  };

  store::Database& db_;
  std::optional<std::string> agentId_;
  UnterminatedLines* unterminated_;
  std::vector<std::shared_ptr<const CollectorParsers>> parsers_;
  std::vector<Pending> pending_;
  std::set<std::size_t> failed_; // indexes into pending_
  IngestProgress progress_;
  std::int64_t transactionBytes_ = kTransactionBytes;
};

} // namespace manager::collectors

/*
 * Backs the fuzz targets with one store per process: instance() builds it on first use in a fresh
 * temporary folder and removes the folder at exit. readLines and readDocument turn an input into
 * records the way the file ingestor would. They pass a parse step to ingest, which runs it inside
 * a writer transaction that is always rolled back, so every input starts from the same empty
 * store.
 */
#include "fuzz/fuzz_store.h"

#include "manager/collectors/file_cursor.h"
#include "manager/collectors/file_ingestor.h"
#include "manager/collectors/in_flight.h"
#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/text_bits.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/statement_cache.h"

#include <SQLiteCpp/Database.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmark_fuzz {

using manager::collectors::FileCursor;
using manager::collectors::FileIngestor;
using manager::collectors::InFlight;
using manager::collectors::IngestionBatch;
using manager::collectors::LogParser;
using manager::collectors::SourceFile;
using manager::collectors::TextBits;
using manager::store::StatementCache;

// This is a function-local static: it is built on the first call and destroyed at program exit,
// and a failing constructor throws out of that first call.
FuzzStore& FuzzStore::instance() {
  static FuzzStore store;
  return store;
}

FuzzStore::FuzzStore() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmark-fuzz.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder for the fuzz store");
  }
  folder_ = pattern;
  db_ = std::make_unique<manager::store::Database>(folder_ + "/fuzz.db");
}

FuzzStore::~FuzzStore() {
  // The store is closed before its files are removed.
  db_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

template <typename Parse>
void FuzzStore::ingest(const std::string& collectorId, const Parse& parse) {
  // Both connections are held at once: the batch is built on the reader's statements and flushed
  // with the writer's.
  db_->write([&](SQLite::Database& writerConnection) {
    db_->read([&](SQLite::Database& readerConnection) {
      StatementCache reader(readerConnection);
      InFlight inFlight;
      writerConnection.exec("BEGIN");
      try {
        IngestionBatch batch(reader, inFlight, collectorId, std::nullopt);
        parse(batch);
        // Parsing is finished before the flush, and the rollups settle only after the batch's rows
        // are written.
        batch.finishParsing();
        StatementCache writer(writerConnection);
        manager::store::RollupMaintainer rollups(writerConnection, &writer);
        batch.flush(writer, rollups);
        rollups.settle();
      } catch (...) {
        writerConnection.exec("ROLLBACK");
        throw;
      }
      writerConnection.exec("ROLLBACK");
    });
  });
}

void FuzzStore::readLines(LogParser& parser, const SourceFile& file, std::string_view data) {
  ingest(file.collectorId, [&](IngestionBatch& batch) {
    std::uint64_t chain = FileCursor::kChainSeed;
    while (!data.empty()) {
      const std::size_t eol = data.find('\n');
      std::string_view line = data.substr(0, eol);
      // A last line without a newline is taken whole, and a trailing newline yields no empty line:
      // "a\r\nb" gives "a" then "b".
      data.remove_prefix(eol == std::string_view::npos ? data.size() : eol + 1);
      // Each line's id chains the hash of the raw line, with any \r included, into the previous
      // value, so it depends on every line before it. Empty and oversized lines are skipped below
      // but still advance the chain.
      chain = TextBits::hash(line, chain) * 31 + 1;
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      if (!line.empty() && static_cast<std::int64_t>(line.size()) <= FileIngestor::kMaxLineBytes) {
        parser.parse(file, line, TextBits::hex(chain), batch);
      }
    }
  });
}

void FuzzStore::readDocument(LogParser& parser, const SourceFile& file, std::string_view data) {
  // Only the document itself is initialised; the padding after it holds
  // whatever the buffer held, as in the ingestor's shared buffer.
  std::vector<char> buffer(data.size() + LogParser::kDocumentPadding, '\x7f');
  std::copy(data.begin(), data.end(), buffer.begin());
  const std::string_view record(buffer.data(), data.size());
  ingest(file.collectorId, [&](IngestionBatch& batch) {
    parser.parse(file, record, TextBits::hex(TextBits::hash(record)), batch);
  });
}

} // namespace quillmark_fuzz

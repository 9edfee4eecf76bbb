#pragma once

#include "manager/collectors/log_parser.h"

#include <memory>
#include <string_view>

namespace manager::store {
class Database;
}

namespace quillmark_fuzz {

// A real store in a temporary folder, kept for the whole run, and what the
// collectors do with a file's records: parse them into one batch and write the
// batch with the writer's statements. Each input's transaction is rolled back,
// so every input meets the same empty store. An exception escaping a parser
// or the write is left to libFuzzer, which reports it as a crash: no log
// content should make a file unreadable for good.
class FuzzStore final {
public:
  static FuzzStore& instance();
  ~FuzzStore();
  FuzzStore(const FuzzStore&) = delete;
  FuzzStore& operator=(const FuzzStore&) = delete;

  // Every line of `data`, as the file ingestor hands a chunk of complete
  // lines to a line parser.
  void readLines(manager::collectors::LogParser& parser,
                 const manager::collectors::SourceFile& file, std::string_view data);
  // `data` as one whole document, followed by the padding the file
  // ingestor's buffer gives it.
  void readDocument(manager::collectors::LogParser& parser,
                    const manager::collectors::SourceFile& file, std::string_view data);

private:
  FuzzStore();
  template <typename Parse> void ingest(const std::string& collectorId, const Parse& parse);

  std::string folder_;
  std::unique_ptr<manager::store::Database> db_;
};

} // namespace quillmark_fuzz

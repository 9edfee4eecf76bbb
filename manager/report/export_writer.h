#pragma once

#include "manager/report/report_query.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::report {

enum class ExportKind { Tasks, Events };
enum class ExportFormat { Csv, Jsonl };

// Writes the tasks (started in the range) or the events (that happened in it)
// of a query, as RFC 4180 CSV with a header row (CRLF line ends) or as one
// JSON object per line. Rows are read a page at a time, in time order, and
// handed on in chunks, so memory stays the same whatever the store's size.
// Columns are listed in docs/manager.md ("Reports and export").
class ExportWriter final {
public:
  // Receives each chunk; false stops the export (the reader went away).
  using Sink = std::function<bool(std::string_view)>;

  static constexpr std::int64_t kPageRows = 4096;
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  ExportWriter(ExportKind kind, ExportFormat format, Sink sink, std::int64_t pageRows = kPageRows)
      : kind_(kind), format_(format), sink_(std::move(sink)), pageRows_(pageRows) {}

  // Reads inside one snapshot; answers the rows written. Throws what the
  // store throws.
  std::int64_t write(sql::Connection& db, const ReportQuery& query);

  // Appends `text` as one CSV field: quoted when it holds a comma, a quote,
  // CR or LF, its quotes doubled; after an apostrophe when it starts like a
  // spreadsheet formula. Only texts come here: numbers are written as they are.
  static void csvField(std::string& out, std::string_view text);
  [[nodiscard]] static const char* contentType(ExportFormat format);

private:
  class Row;
  bool flush(bool force);
  std::int64_t writeTasks(sql::Connection& db, const ReportQuery& query);
  std::int64_t writeEvents(sql::Connection& db, const ReportQuery& query);

  ExportKind kind_;
  ExportFormat format_;
  Sink sink_;
  std::int64_t pageRows_;
  std::string buffer_;
  bool stopped_ = false;
};

} // namespace manager::report

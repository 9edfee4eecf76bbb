/*
 * Streams a query's tasks or events out of the store as CSV or JSON Lines. write resets the
 * buffer, writes the CSV header, opens a read snapshot and runs writeTasks or writeEvents. Each of
 * these pages through rows by key, formats every row with Row into buffer_ and calls flush after
 * it. flush hands the buffer to the sink once it reaches kChunkBytes. A false from the sink sets
 * stopped_, the page loop returns the count so far, and a last forced flush sends any rest.
 */
#include "manager/report/export_writer.h"

#include "manager/dashboard/event_range.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/cost_source.h"
#include "manager/util/timestamps.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <climits>
#include <simdjson.h>
#include <vector>

namespace manager::report {

namespace {

using Json = nlohmann::ordered_json;

// Row keys JSON fields by indexing this array with its column count, so writeTasks must make
// exactly one Row call per name, in this order.
constexpr const char* kTaskColumns[] = {"taskId",       "sourceTool",  "agentId",    "status",
                                        "title",        "startedAt",   "endedAt",    "repoName",
                                        "gitBranch",    "projectRoot", "retryCount", "inputTokens",
                                        "outputTokens", "costUsd",     "costSource"};
// Same rule as the task names: writeEvents' Row calls must follow this order one for one.
constexpr const char* kEventColumns[] = {"id",
                                         "taskId",
                                         "sourceTool",
                                         "eventType",
                                         "occurredAt",
                                         "isRetrySignal",
                                         "model",
                                         "inputTokens",
                                         "outputTokens",
                                         "cacheWriteTokens",
                                         "cacheWrite1hTokens",
                                         "cacheReadTokens",
                                         "costUsd",
                                         "summary",
                                         "payload",
                                         "costSource"};

// A sum over the requests of the task t.
std::string costOfTask(const char* sum) {
  // A correlated subquery over the task's TOKEN_USAGE events; `sum` is pasted into the SQL text,
  // and the callers here pass fixed expressions.
  return std::string("(SELECT ") + sum +
         " FROM events e WHERE e.task_id = t.id AND e.event_type = 'TOKEN_USAGE')";
}

// A JSON string of the text; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text) {
  // ensure_ascii false keeps non-ASCII as raw UTF-8; the replace handler swaps invalid bytes for
  // U+FFFD instead of throwing.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

// One row being written, a column at a time, in the export's format.
class ExportWriter::Row final {
public:
  Row(std::string& out, ExportFormat format, const char* const* names)
      : out_(out), format_(format), names_(names) {
    // Only JSON Lines has an opener; end() writes the closing brace.
    if (format_ == ExportFormat::Jsonl) {
      out_.push_back('{');
    }
  }
  void null() { put({}, "null"); }
  void integer(std::int64_t value) {
    // 24 bytes hold the longest int64, "-9223372036854775808" (20 characters).
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    const std::string_view digits(text, static_cast<std::size_t>(end - text));
    put(digits, digits);
  }
  void real(double value) {
    char text[32];
    // Without a format, to_chars writes the shortest text that reads back to the same double.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    const std::string_view digits(text, static_cast<std::size_t>(end - text));
    put(digits, digits);
  }
  void boolean(bool value) { put(value ? "true" : "false", value ? "true" : "false"); }
  void text(std::string_view value) {
    if (format_ == ExportFormat::Csv) {
      separate();
      csvField(out_, value);
    } else {
      key();
      out_ += jsonString(value);
    }
  }
  // Stored JSON: spliced into the line when it is a valid document on one
  // line (written again without its line breaks when it spans several), else
  // written as a string, so one bad payload cannot break the line.
  void json(std::string_view value) {
    if (format_ == ExportFormat::Csv) {
      text(value);
      return;
    }
    // simdjson needs padding after the input, so the value is copied into a padded buffer.
    const simdjson::padded_string padded(value);
    simdjson::dom::element element;
    // An invalid document falls back to text(), a quoted JSON string, so the line stays valid.
    if (parser_.parse(padded).get(element) != simdjson::SUCCESS) {
      text(value);
      return;
    }
    // A one-line valid document is spliced byte for byte, without being parsed again.
    if (value.find_first_of("\r\n") == std::string_view::npos) {
      key();
      out_.append(value);
      return;
    }
    // The multi-line case is reparsed by nlohmann without exceptions; if it still fails, the value
    // falls back to a string. Otherwise its compact dump drops the line breaks.
    const Json parsed = Json::parse(value, nullptr, false);
    if (parsed.is_discarded()) {
      text(value);
      return;
    }
    key();
    out_ += parsed.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // A JSON string as text, null as null.
  void textOrNull(const Json& value) {
    // Any value that is not a string, a number included, is written as null.
    value.is_string() ? text(value.get_ref<const std::string&>()) : null();
  }
  // CRLF ends CSV records, as RFC 4180 asks.
  void end() { out_ += format_ == ExportFormat::Csv ? "\r\n" : "}\n"; }

private:
  void separate() {
    // Only the first column goes without a comma; column_ counts the columns written so far.
    if (column_++ > 0) {
      out_.push_back(',');
    }
  }
  void key() {
    if (column_ > 0) {
      out_.push_back(',');
    }
    out_.push_back('"');
    // column_ indexes the names array, so calls past its length would read beyond it.
    out_ += names_[column_++];
    out_ += "\":";
  }
  // CSV leaves a missing value empty.
  void put(std::string_view csv, std::string_view json) {
    if (format_ == ExportFormat::Csv) {
      separate();
      out_.append(csv);
    } else {
      key();
      out_.append(json);
    }
  }

  std::string& out_;
  ExportFormat format_;
  const char* const* names_;
  int column_ = 0;
  // One parser per thread, reused across rows so its internal buffers are not rebuilt each time.
  static thread_local simdjson::dom::parser parser_;
};

thread_local simdjson::dom::parser ExportWriter::Row::parser_;

void ExportWriter::csvField(std::string& out, std::string_view text) {
  // A spreadsheet runs a field that starts like a formula (=, +, -, @, or a
  // tab or CR before one): an apostrophe first makes it show as text.
  constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  // Only the first character decides it: "=SUM(A1)" is written as '=SUM(A1).
  const bool formula = !text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos;
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (formula) {
      out.push_back('\'');
    }
    out.append(text);
    return;
  }
  // The quoted path puts the apostrophe inside the quotes: -a,b becomes "'-a,b", and a"b becomes
  // "a""b".
  out.push_back('"');
  if (formula) {
    out.push_back('\'');
  }
  for (const char c : text) {
    if (c == '"') {
      out.push_back('"');
    }
    out.push_back(c);
  }
  out.push_back('"');
}

const char* ExportWriter::contentType(ExportFormat format) {
  return format == ExportFormat::Csv ? "text/csv; charset=utf-8" : "application/x-ndjson";
}

bool ExportWriter::flush(bool force) {
  // Once stopped, nothing more reaches the sink. An unforced flush waits until 64 KiB have built
  // up. The buffer is cleared even when the sink refuses it.
  if (!stopped_ && !buffer_.empty() && (force || buffer_.size() >= kChunkBytes)) {
    stopped_ = !sink_(buffer_);
    buffer_.clear();
  }
  return !stopped_;
}

std::int64_t ExportWriter::write(sql::Connection& db, const ReportQuery& query) {
  // Both are reset so that one writer can run write more than once.
  buffer_.clear();
  stopped_ = false;
  if (format_ == ExportFormat::Csv) {
    // The header comes from the same arrays that Row uses for JSON keys, so the two formats name
    // their columns alike.
    const std::vector<const char*> names =
        kind_ == ExportKind::Tasks
            ? std::vector<const char*>(std::begin(kTaskColumns), std::end(kTaskColumns))
            : std::vector<const char*>(std::begin(kEventColumns), std::end(kEventColumns));
    for (std::size_t i = 0; i < names.size(); ++i) {
      buffer_ += i > 0 ? "," : "";
      buffer_ += names[i];
    }
    buffer_ += "\r\n";
  }
  // Pages of one snapshot: no row is missed or repeated while others write.
  sql::Transaction snapshot(db, sql::Connection::Begin::ReadSnapshot);
  const std::int64_t rows =
      kind_ == ExportKind::Tasks ? writeTasks(db, query) : writeEvents(db, query);
  flush(true);
  return rows;
}

std::int64_t ExportWriter::writeTasks(sql::Connection& db, const ReportQuery& query) {
  // The query's range is copied onto the task filter, so the filter's own condition limits the
  // tasks by it.
  store::TaskFilter filter = query.taskFilter();
  filter.fromMs = query.fromMs;
  filter.toMs = query.toMs;
  const store::TaskFilter::Sql where = filter.toSql("t");
  // Keyset pages in (started_ms, id) order, the order of tasks_by_start.
  sql::Statement page(
      db, "SELECT t.id, t.source_tool, t.agent_id, t.status, t.title, t.started_ms, t.ended_ms, "
          "t.repo_name, t.git_branch, t.project_root, t.retry_count, t.input_tokens, "
          "t.output_tokens, " +
              costOfTask("SUM(e.cost_usd)") + ", " +
              costOfTask("SUM(CASE WHEN e.cost_usd IS NOT NULL AND e.cost_by_agent = 0 "
                         "THEN 1 ELSE 0 END)") +
              ", " + costOfTask("SUM(e.cost_by_agent)") + " FROM tasks t WHERE " + where.condition +
              " AND t.started_ms >= ? AND (t.started_ms > ? OR t.id > ?) "
              "ORDER BY t.started_ms, t.id LIMIT ?");
  // LLONG_MIN and an empty id come before every key, so the first page starts at the first row.
  std::int64_t afterMs = LLONG_MIN;
  std::string afterId;
  std::int64_t written = 0;
  for (;;) {
    page.reset();
    // where.bind answers the next free parameter index; the four page parameters follow, in SQL
    // order.
    int i = where.bind(page);
    page.bind(i++, afterMs);
    page.bind(i++, afterMs);
    page.bind(i++, afterId);
    page.bind(i, pageRows_);
    std::int64_t inPage = 0;
    while (page.executeStep()) {
      ++inPage;
      Row row(buffer_, format_, kTaskColumns);
      // The key is updated on every row, so after a page it holds the last row written. For
      // example, after (1000,"b") the next page starts at (1000,"c") or (1001, any id).
      afterId = page.getColumn(0).getString();
      afterMs = page.getColumn(5).getInt64();
      row.text(afterId);
      row.text(page.getColumn(1).getString());
      const auto optionalText = [&](int column) {
        page.isColumnNull(column) ? row.null() : row.text(page.getColumn(column).getString());
      };
      optionalText(2);
      row.text(page.getColumn(3).getString());
      optionalText(4);
      row.text(util::Timestamps::format(afterMs));
      page.isColumnNull(6) ? row.null()
                           : row.text(util::Timestamps::format(page.getColumn(6).getInt64()));
      optionalText(7);
      optionalText(8);
      optionalText(9);
      row.integer(page.getColumn(10).getInt64());
      row.integer(page.getColumn(11).getInt64());
      row.integer(page.getColumn(12).getInt64());
      page.isColumnNull(13) ? row.null() : row.real(page.getColumn(13).getDouble());
      // The two counts are the task's priced requests not costed by the agent and the sum of its
      // agent-costed flags; CostSource::ofTask turns them into the cost source, written as text or
      // null.
      row.textOrNull(
          store::CostSource::ofTask(page.getColumn(14).getInt64(), page.getColumn(15).getInt64()));
      row.end();
      if (!flush(false)) {
        // The count includes the rows of this page that were already buffered.
        return written + inPage;
      }
    }
    written += inPage;
    // A short page ends the export; a page that is exactly full costs one more, empty, query.
    if (inPage < pageRows_) {
      return written;
    }
  }
}

std::int64_t ExportWriter::writeEvents(sql::Connection& db, const ReportQuery& query) {
  // EventRange supplies the FROM and WHERE text and binds its own parameters first.
  const dashboard::EventRange range(db, query.fromMs, query.toMs, query.taskFilter());
  // Keyset pages in (occurred_ms, id) order, the order of events_by_time.
  sql::Statement page(db, "SELECT e.id, e.task_id, t.source_tool, e.event_type, e.occurred_ms, "
                          "e.is_retry_signal, e.model, e.input_tokens, e.output_tokens, "
                          "e.cache_write_tokens, e.cache_write_1h_tokens, e.cache_read_tokens, "
                          "e.cost_usd, e.summary, e.payload, e.cost_by_agent" +
                              range.fromWhere() +
                              " AND e.occurred_ms >= ? AND (e.occurred_ms > ? OR e.id > ?) "
                              "ORDER BY e.occurred_ms, e.id LIMIT ?");
  std::int64_t afterMs = LLONG_MIN;
  // Events are keyed by an integer id, so LLONG_MIN comes before every id.
  std::int64_t afterId = LLONG_MIN;
  std::int64_t written = 0;
  for (;;) {
    page.reset();
    int i = range.bind(page);
    page.bind(i++, afterMs);
    page.bind(i++, afterMs);
    page.bind(i++, afterId);
    page.bind(i, pageRows_);
    std::int64_t inPage = 0;
    while (page.executeStep()) {
      ++inPage;
      Row row(buffer_, format_, kEventColumns);
      afterId = page.getColumn(0).getInt64();
      afterMs = page.getColumn(4).getInt64();
      row.integer(afterId);
      row.text(page.getColumn(1).getString());
      row.text(page.getColumn(2).getString());
      row.text(page.getColumn(3).getString());
      row.text(util::Timestamps::format(afterMs));
      row.boolean(page.getColumn(5).getInt64() != 0);
      page.isColumnNull(6) ? row.null() : row.text(page.getColumn(6).getString());
      // Columns 7 to 11 are the five token counts, in the order of kEventColumns.
      for (int column = 7; column <= 11; ++column) {
        row.integer(page.getColumn(column).getInt64());
      }
      page.isColumnNull(12) ? row.null() : row.real(page.getColumn(12).getDouble());
      row.text(page.getColumn(13).getString());
      row.json(page.getColumn(14).getString());
      // Only TOKEN_USAGE events have a cost source; it depends on whether a cost is stored and on
      // the cost_by_agent flag.
      row.textOrNull(page.getColumn(3).getString() == "TOKEN_USAGE"
                         ? store::CostSource::ofRequest(!page.isColumnNull(12),
                                                        page.getColumn(15).getInt64() != 0)
                         : Json(nullptr));
      row.end();
      if (!flush(false)) {
        return written + inPage;
      }
    }
    written += inPage;
    if (inPage < pageRows_) {
      return written;
    }
  }
}

} // namespace manager::report

/*
 * Answers the two export routes by streaming CSV or JSONL in chunks straight from the store. All
 * parameters are parsed and a download file name is set before any byte is sent; the rows are
 * written later, when the server runs the content provider.
 */
#include "manager/http/export_routes.h"

#include "manager/http/bad_request.h"
#include "manager/http/query_params.h"
#include "manager/report/export_writer.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

#include <httplib.h>

namespace manager::http {

namespace {

report::ExportFormat formatOf(const httplib::Request& req) {
  const std::string format = req.get_param_value("format");
  // A missing or empty format means csv.
  if (format.empty() || format == "csv") {
    return report::ExportFormat::Csv;
  }
  if (format == "jsonl") {
    return report::ExportFormat::Jsonl;
  }
  throw BadRequest("query parameter 'format' must be csv or jsonl, got '" + format + "'");
}

} // namespace

void ExportRoutes::answer(store::Database& db, report::ExportKind kind, const httplib::Request& req,
                          httplib::Response& res) {
  // Filters and format are both parsed before any header is set, so a BadRequest leaves the
  // response untouched.
  const dashboard::DashboardQuery filters =
      QueryParams(req.params).filters(util::Timestamps::nowMs());
  const report::ExportFormat format = formatOf(req);
  report::ReportQuery query;
  query.fromMs = filters.fromMs;
  // As for the task list, there is no range without from; with from, the range ends at now.
  if (filters.fromMs) {
    query.toMs = filters.nowMs;
  }
  query.nowMs = filters.nowMs;
  query.sourceTool = filters.sourceTool;
  query.agentId = filters.agentId;
  query.model = filters.model;
  // For example, Tasks with jsonl gives "tasks.jsonl", sent as "quillmark-tasks.jsonl".
  const std::string name = std::string(kind == report::ExportKind::Tasks ? "tasks" : "events") +
                           (format == report::ExportFormat::Csv ? ".csv" : ".jsonl");
  res.set_header("Content-Disposition", "attachment; filename=\"quillmark-" + name + "\"");
  // Runs while the answer is written: each chunk goes to the client as the
  // store is read. A failure after the head was sent can only cut the
  // answer short (no closing chunk), which the client sees as an error.
  res.set_chunked_content_provider(
      report::ExportWriter::contentType(format),
      [&db, kind, format, query](std::size_t, httplib::DataSink& sink) {
        report::ExportWriter writer(kind, format, [&sink](std::string_view chunk) {
          // The writer is told to stop once the client can no longer take data.
          return sink.is_writable() && sink.write(chunk.data(), chunk.size());
        });
        try {
          // The writer's result is ignored; whether the client still reads is checked afterwards
          // on the sink.
          db.read([&](sql::Connection& connection) { (void)writer.write(connection, query); });
        } catch (const std::exception& error) {
          util::Logger::error(std::string("export failed: ") + error.what());
          return false;
        }
        if (!sink.is_writable()) {
          return false;
        }
        // Sends the closing chunk; it goes out only when the whole export was written.
        sink.done();
        return true;
      });
}

} // namespace manager::http

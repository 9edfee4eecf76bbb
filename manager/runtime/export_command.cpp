/*
 * Streams an export to stdout. ReportStore prepares the store and the query, or sets the exit
 * code. An ExportWriter then takes its kind and format from the command line and hands each chunk
 * to a callback that writes stdout, inside the database's read call.
 */
#include "manager/runtime/export_command.h"

#include "manager/command_line.h"
#include "manager/config/settings.h"
#include "manager/report/export_writer.h"
#include "manager/runtime/report_store.h"
#include "manager/store/database.h"
#include "manager/util/timestamps.h"

#include <cstdio>
#include <iostream>

namespace manager::runtime {

int ExportCommand::run(const config::Settings& settings, const CommandLine& line) {
  int code = 0;
  // `code` is filled only when preparation fails, and that value is returned unchanged.
  const std::optional<ReportStore::Prepared> prepared = ReportStore::prepare(settings, line, code);
  if (!prepared) {
    return code;
  }
  const report::ReportQuery& query = prepared->query;
  bool written = true;
  report::ExportWriter writer(
      line.subject == "tasks" ? report::ExportKind::Tasks : report::ExportKind::Events,
      line.format == "jsonl" ? report::ExportFormat::Jsonl : report::ExportFormat::Csv,
      [&](std::string_view chunk) {
        // `written` holds whether the latest chunk went out whole, and the callback hands the same
        // answer back to the writer.
        written = std::fwrite(chunk.data(), 1, chunk.size(), stdout) == chunk.size();
        return written;
      });
  try {
    // The writer's own result is discarded: a failed stdout shows through `written`, a store
    // failure through an exception that gives exit code 1.
    prepared->db->read([&](sql::Connection& connection) { (void)writer.write(connection, query); });
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: cannot read the database: " << error.what() << '\n';
    return 1;
  }
  // A reader that went away early (`| head`) needs no message.
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

} // namespace manager::runtime

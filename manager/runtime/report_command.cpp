/*
 * Runs the report command. ReportStore::prepare checks the zone, refreshes and opens the store,
 * and builds the query. ReportBuilder then reads inside one snapshot transaction, and the result
 * goes to stdout as JSON or as a table fitted to the terminal width. The exit code is whatever
 * prepare set when it fails, 2 for a read error, and 1 when stdout cannot be written.
 */
#include "manager/runtime/report_command.h"

#include "manager/command_line.h"
#include "manager/config/settings.h"
#include "manager/report/report_builder.h"
#include "manager/report/report_json.h"
#include "manager/report/report_table.h"
#include "manager/runtime/report_store.h"
#include "manager/sql/connection.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"
#include "manager/util/terminal_width.h"
#include "manager/util/timestamps.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace manager::runtime {

namespace {

// Any subject not listed here, including an empty one, gives the daily report.
report::ReportKind kindOf(const std::string& subject) {
  if (subject == "weekly") {
    return report::ReportKind::Weekly;
  }
  if (subject == "monthly") {
    return report::ReportKind::Monthly;
  }
  if (subject == "session") {
    return report::ReportKind::Session;
  }
  if (subject == "blocks") {
    return report::ReportKind::Blocks;
  }
  return report::ReportKind::Daily;
}

// Colours only on a terminal, and never when NO_COLOR is set to anything.
bool colours() {
  const char* noColor = std::getenv("NO_COLOR");
  return ::isatty(STDOUT_FILENO) == 1 && (noColor == nullptr || noColor[0] == '\0');
}

} // namespace

int ReportCommand::run(const config::Settings& settings, const CommandLine& line) {
  int code = 0;
  // prepare sets code only when it returns empty, and it has already printed the reason.
  const std::optional<ReportStore::Prepared> prepared = ReportStore::prepare(settings, line, code);
  if (!prepared) {
    return code;
  }
  report::ReportHeading heading;
  heading.timezone = prepared->zone;
  const report::ReportQuery& query = prepared->query;
  report::Report built;
  try {
    prepared->db->read([&](sql::Connection& connection) {
      // A read snapshot, so all of the builder's queries see one consistent state of the store.
      sql::Transaction snapshot(connection, sql::Connection::Begin::ReadSnapshot);
      built = report::ReportBuilder(connection).build(kindOf(line.subject), query);
    });
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: cannot read the database: " << error.what() << '\n';
    return 2;
  }
  heading.since = line.sinceDay;
  heading.until = line.untilDay;
  heading.sourceTool = line.sourceTool;
  heading.agentId = line.agentId;
  heading.model = line.model;
  heading.project = line.project;
  heading.breakdown = line.breakdown;
  if (line.json) {
    // The replace handler substitutes invalid UTF-8 in names instead of letting dump throw.
    std::cout << report::ReportJson::render(built, heading)
                     .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
  } else {
    std::cout << report::ReportTable::render(
        built, {.width = util::TerminalWidth::of(STDOUT_FILENO), .colour = colours(), .breakdown = line.breakdown});
  }
  std::cout.flush();
  // A stream left in a failed state by the flush means the output was not fully written, giving 1.
  return std::cout ? 0 : 1;
}

} // namespace manager::runtime

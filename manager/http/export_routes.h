#pragma once

#include "manager/report/export_writer.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib
namespace manager::store {
class Database;
}

namespace manager::http {

// GET /api/v1/export/tasks and /api/v1/export/events: the tasks started in
// the range, or its events, for the dashboard's filters (from, sourceTool,
// agentId, model) as `format` csv (the default) or jsonl, streamed in
// chunks as the store is read. Behind the admin token like every /api/v1
// route. Bad parameters throw BadRequest before anything is written.
class ExportRoutes final {
public:
  static constexpr const char* kTasksPath = "/api/v1/export/tasks";
  static constexpr const char* kEventsPath = "/api/v1/export/events";

  static void answer(store::Database& db, report::ExportKind kind, const httplib::Request& req,
                     httplib::Response& res);
};

} // namespace manager::http

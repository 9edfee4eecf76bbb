/*
 * Runs one tools/call by tool name. Each branch rejects unknown argument names, then reads and
 * range-checks the arguments through ToolArguments, runs the matching store or dashboard query on
 * db_, and returns the data twice: as a rendered text block and as structuredContent. Range and
 * filters come from scopeOf, which reads the clock once per call so that from and to in the answer
 * match the query; withScope then puts the range members in front of the query's own result. A
 * task id that finds nothing gives a refusal result with isError, while wrong arguments and
 * unknown tool names throw RpcError.
 */
#include "manager/mcp/mcp_tools.h"

#include "manager/dashboard/cost_report.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/dashboard/retry_hotspots.h"
#include "manager/mcp/tool_arguments.h"
#include "manager/mcp/tool_text.h"
#include "manager/store/task_reader.h"
#include "manager/util/timestamps.h"

namespace manager::mcp {

namespace {

using util::Timestamps;

constexpr std::int64_t kHourMs = 60 * 60 * 1000;
// The caps for pageSize, maxEvents and limit are the maxima that the catalog's input schemas
// declare, so ToolArguments refuses the same values the schemas forbid.
constexpr std::int64_t kDefaultPageSize = 20;
constexpr std::int64_t kMaxPageSize = 100;
constexpr std::int64_t kMaxPage = 1'000'000;
constexpr std::int64_t kDefaultMaxEvents = 500;
constexpr std::int64_t kMaxEvents = 2000;
constexpr std::int64_t kDefaultHotspots = 10;
constexpr std::int64_t kMaxHotspots = 50;

// The range and filter members every tool shares.
struct Scope {
  std::string range;
  dashboard::DashboardQuery query;

  [[nodiscard]] Json members() const {
    return Json{{"range", range},
                {"from", query.fromMs ? Json(Timestamps::format(*query.fromMs)) : Json(nullptr)},
                {"to", Timestamps::format(query.nowMs)}};
  }
};

Scope scopeOf(const ToolArguments& args) {
  Scope scope;
  scope.range = args.oneOf("range", {"24h", "7d", "30d", "all"}).value_or("7d");
  scope.query.nowMs = Timestamps::nowMs();
  // Example: range 7d gives 168 hours, so fromMs is nowMs minus 604,800,000 ms. Range all gives 0
  // hours and leaves fromMs unset, which means no lower bound. A missing range defaults to 7d.
  const std::int64_t hours = scope.range == "24h"   ? 24
                             : scope.range == "7d"  ? 7 * 24
                             : scope.range == "30d" ? 30 * 24
                                                    : 0;
  if (hours > 0) {
    scope.query.fromMs = scope.query.nowMs - hours * kHourMs;
  }
  scope.query.sourceTool = args.text("sourceTool");
  scope.query.agentId = args.text("agentId");
  scope.query.model = args.text("model");
  return scope;
}

// The text is rendered before the answer is moved in (argument order is unspecified).
Json answer(const std::string& text, Json structured) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"structuredContent", std::move(structured)}};
}

Json refusal(const std::string& text) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"isError", true}};
}

Json withScope(const Scope& scope, const Json& body) {
  Json out = scope.members();
  for (const auto& member : body.items()) {
    // A body member overwrites a scope member of the same name, so a result that carries its own
    // range or from replaces the scope's value.
    out[member.key()] = member.value();
  }
  return out;
}

} // namespace

Json McpTools::call(const std::string& name, const Json& arguments) {
  const ToolArguments args(name, arguments);
  if (name == "get_dashboard") {
    args.allowOnly({"range", "sourceTool", "agentId", "model"});
    const Scope scope = scopeOf(args);
    Json structured = scope.members();
    structured["dashboard"] = dashboard::DashboardService(db_).compute(scope.query);
    std::string text = ToolText::dashboard(structured);
    return answer(text, std::move(structured));
  }
  if (name == "list_tasks") {
    args.allowOnly(
        {"range", "sourceTool", "agentId", "model", "status", "query", "page", "pageSize"});
    const Scope scope = scopeOf(args);
    store::TaskFilter filter;
    filter.fromMs = scope.query.fromMs;
    // toMs is set only together with fromMs, so range all lists tasks up to any time, not just up
    // to now.
    if (scope.query.fromMs) {
      filter.toMs = scope.query.nowMs;
    }
    filter.sourceTool = scope.query.sourceTool;
    filter.agentId = scope.query.agentId;
    filter.model = scope.query.model;
    filter.status = args.oneOf("status", {"ACTIVE", "COMPLETED", "ABANDONED"});
    filter.titleContains = args.text("query", 200);
    const std::int64_t page = args.integer("page", 0, kMaxPage).value_or(0);
    const std::int64_t size = args.integer("pageSize", 1, kMaxPageSize).value_or(kDefaultPageSize);
    Json structured = withScope(scope, store::TaskReader(db_).list(filter, page, size));
    structured["page"] = page;
    structured["pageSize"] = size;
    std::string text = ToolText::tasks(structured);
    return answer(text, std::move(structured));
  }
  if (name == "get_task") {
    args.allowOnly({"taskId", "maxEvents"});
    const std::string id = args.requiredText("taskId", 4096);
    const std::int64_t maxEvents =
        args.integer("maxEvents", 1, kMaxEvents).value_or(kDefaultMaxEvents);
    auto task = store::TaskReader(db_).detail(id);
    if (!task) {
      return refusal("No task has the id '" + id + "'. list_tasks gives the ids.");
    }
    // Truncation keeps the earliest events. Example: a task with 750 events and maxEvents 500
    // keeps 500 events in timeline, and timelineTotal reports 750.
    Json& timeline = (*task)["timeline"];
    const auto total = static_cast<std::int64_t>(timeline.size());
    if (total > maxEvents) {
      timeline.erase(timeline.begin() + maxEvents, timeline.end());
    }
    (*task)["timelineTotal"] = total;
    std::string text = ToolText::task(*task);
    return answer(text, std::move(*task));
  }
  if (name == "retry_hotspots") {
    args.allowOnly({"range", "sourceTool", "agentId", "model", "limit"});
    const Scope scope = scopeOf(args);
    // The range check to 1 through 50 happens before the cast, so the conversion to size_t never
    // sees a negative number.
    const auto limit =
        static_cast<std::size_t>(args.integer("limit", 1, kMaxHotspots).value_or(kDefaultHotspots));
    Json structured = withScope(scope, dashboard::RetryHotspots(db_).compute(scope.query, limit));
    std::string text = ToolText::hotspots(structured);
    return answer(text, std::move(structured));
  }
  if (name == "cost_report") {
    args.allowOnly({"range", "sourceTool", "agentId", "model"});
    const Scope scope = scopeOf(args);
    Json structured = withScope(scope, dashboard::CostReport(db_).compute(scope.query));
    std::string text = ToolText::cost(structured);
    return answer(text, std::move(structured));
  }
  // An unknown tool name is a protocol error (-32602), not an isError tool result.
  throw RpcError(RpcCode::kInvalidParams, "unknown tool '" + name + "'");
}

} // namespace manager::mcp

/*
 * Builds, once per process, the JSON list that tools/list returns: for each of the five tools, its
 * name, title, description, input schema, output schema and read-only annotations. Shared schema
 * fragments are kept as raw JSON text, parsed with Json::parse and combined with merged, object,
 * spendList and hotspotList. As a result, the filter, range and spend members read the same in
 * every tool that uses them. The input schemas name the same arguments that McpTools accepts
 * through allowOnly, and the output schemas describe the structuredContent that McpTools builds.
 */
#include "manager/mcp/tool_catalog.h"

namespace manager::mcp {

namespace {

// Kept as JSON text: the schemas read as what clients receive. Every tool
// shares the range and filter members; their meaning matches the dashboard.
constexpr const char* kFilterMembers = R"json({
  "range": {"type": "string", "enum": ["24h", "7d", "30d", "all"], "default": "7d",
            "description": "How far back to look from now: the last 24 hours, 7 days, 30 days, or all time."},
  "sourceTool": {"type": "string", "description": "Only tasks of this coding agent tool, e.g. CLAUDE_CODE, CURSOR, CLINE, CONTINUE, AIDER, WINDSURF, WARP, GITHUB_COPILOT (get_dashboard's availableTools lists those present)."},
  "agentId": {"type": "string", "description": "Only tasks of this agent (machine); ids are in get_dashboard's availableAgents."},
  "model": {"type": "string", "description": "Only tasks that used this model, e.g. claude-sonnet-4-5 (get_dashboard's availableModels lists those present)."}
})json";

// These are the output members every scoped tool's result starts with; they match Scope::members
// in McpTools, where from is null for range all.
constexpr const char* kRangeOutput = R"json({
  "range": {"type": "string"},
  "from": {"type": ["string", "null"], "description": "Start of the range (ISO-8601 UTC); null for all time."},
  "to": {"type": "string", "description": "End of the range: the time of the call (ISO-8601 UTC)."}
})json";

// Schema of one task row, used for the items of list_tasks; get_task extends a copy of it with
// timeline and timelineTotal. Members that are in properties but not in required, such as
// repo_name, may be absent.
constexpr const char* kTaskSummary = R"json({
  "type": "object",
  "properties": {
    "id": {"type": "string"},
    "source_tool": {"type": "string"},
    "status": {"type": "string", "enum": ["ACTIVE", "COMPLETED", "ABANDONED"]},
    "retry_count": {"type": "integer"},
    "title": {"type": ["string", "null"]},
    "started_at": {"type": "string"},
    "ended_at": {"type": ["string", "null"]},
    "input_tokens": {"type": "integer"},
    "output_tokens": {"type": "integer"},
    "repo_name": {"type": ["string", "null"]},
    "git_branch": {"type": ["string", "null"]},
    "project_root": {"type": ["string", "null"]},
    "agent_id": {"type": ["string", "null"]}
  },
  "required": ["id", "source_tool", "status", "retry_count", "title", "started_at", "ended_at",
               "input_tokens", "output_tokens"]
})json";

// Item template for one hotspot list; hotspotList adds the key member (file, test or tool) to its
// properties and puts it at the head of required.
constexpr const char* kHotspotList = R"json({
  "type": "array",
  "items": {
    "type": "object",
    "properties": {
      "count": {"type": "integer", "description": "How many times it happened in the range."},
      "taskCount": {"type": "integer", "description": "How many tasks it happened in."},
      "tasks": {"type": "array", "description": "The tasks involved (at most 10), most affected first; get_task reads one.",
                "items": {"type": "object", "properties": {"id": {"type": "string"}, "count": {"type": "integer"}},
                          "required": ["id", "count"]}}
    },
    "required": ["count", "taskCount", "tasks"]
  }
})json";

// These spend members are shared by the rows of the byDay, byModel and byTool lists, and by the
// totals in costProperties.
constexpr const char* kSpendFigures = R"json({
  "costUsd": {"type": "number", "description": "Estimated US dollars at list prices, each request at the price of its day and size; local models and models without a price cost 0."},
  "inputTokens": {"type": "integer", "description": "Input tokens including cache writes and cache reads."},
  "outputTokens": {"type": "integer"},
  "cacheWriteTokens": {"type": "integer"},
  "cacheReadTokens": {"type": "integer"},
  "requests": {"type": "integer", "description": "Model responses counted."},
  "unpricedRequests": {"type": "integer", "description": "Responses of models without a known price, counted at 0."}
})json";

// Every object schema built here lists required explicitly, even when it is empty, as in the input
// schemas of get_dashboard and cost_report.
Json object(const Json& properties, const Json& required) {
  return Json{{"type", "object"}, {"properties", properties}, {"required", required}};
}

// Copies the members of each part in turn into one object, so a later part overwrites an earlier
// part's member of the same name.
Json merged(std::initializer_list<Json> parts) {
  Json all = Json::object();
  for (const Json& part : parts) {
    for (const auto& member : part.items()) {
      all[member.key()] = member.value();
    }
  }
  return all;
}

// Builds an array schema of rows keyed by keyName. For example, spendList("day", ...) gives items
// with day plus the seven spend figures, and requires day, costUsd, inputTokens and outputTokens.
Json spendList(const char* keyName, const char* keyDescription) {
  Json properties = merged({Json{{keyName, {{"type", "string"}, {"description", keyDescription}}}},
                            Json::parse(kSpendFigures)});
  return Json{
      {"type", "array"},
      {"items", object(properties, Json{keyName, "costUsd", "inputTokens", "outputTokens"})}};
}

Json hotspotList(const char* keyName, const char* keyDescription) {
  Json list = Json::parse(kHotspotList);
  Json& item = list["items"];
  item["properties"] = merged(
      {Json{{keyName, {{"type", "string"}, {"description", keyDescription}}}}, item["properties"]});
  // The key becomes the first required name; for files, required then reads file, count,
  // taskCount, tasks.
  item["required"].insert(item["required"].begin(), keyName);
  return list;
}

// The totals (the spend figures, the cost under its own name) and the lists.
Json costProperties(const Json& rangeOutput) {
  // Erasing costUsd before the merge keeps the totals from having both costUsd and totalCostUsd.
  Json totals = Json::parse(kSpendFigures);
  totals.erase("costUsd");
  return merged({rangeOutput, Json{{"totalCostUsd", {{"type", "number"}}}}, totals,
                 Json{{"byDay", spendList("day", "Local calendar day, YYYY-MM-DD.")},
                      {"byModel", spendList("model", "Model name.")},
                      {"byTool", spendList("sourceTool", "Coding agent tool.")}}});
}

// The annotations mark every tool as read-only, non-destructive, idempotent and closed-world, and
// the title appears both there and at the top level.
Json tool(const char* name, const char* title, const char* description, Json input, Json output) {
  return Json{{"name", name},
              {"title", title},
              {"description", description},
              {"inputSchema", std::move(input)},
              {"outputSchema", std::move(output)},
              {"annotations",
               {{"title", title},
                {"readOnlyHint", true},
                {"destructiveHint", false},
                {"idempotentHint", true},
                {"openWorldHint", false}}}};
}

Json buildTools() {
  // filters and rangeOutput are parsed once here and copied into each tool that shares them.
  const Json filters = Json::parse(kFilterMembers);
  const Json rangeOutput = Json::parse(kRangeOutput);
  const Json rangeRequired = Json{"range", "from", "to"};
  Json tools = Json::array();

  // The inner dashboard schema of get_dashboard requires only five members, and it leaves byTool,
  // byModel and topRetryTasks as arrays without an item schema.
  tools.push_back(tool(
      "get_dashboard", "Dashboard figures",
      "The figures of the activity dashboard for a range: task counts by status, retries and "
      "retry rate, tokens and estimated cost, per tool, per model and per agent, daily trends, "
      "the most retried tasks, and the same measures for the previous period of equal length. "
      "Also lists the tools, models and agents present, for the other tools' filters.",
      object(filters, Json::array()),
      object(
          merged(
              {rangeOutput,
               Json{{"dashboard",
                     {{"type", "object"},
                      {"description", "The dashboard's figures, as the application shows them."},
                      {"properties",
                       {{"taskCount", {{"type", "integer"}}},
                        {"activeCount", {{"type", "integer"}}},
                        {"completedCount", {{"type", "integer"}}},
                        {"abandonedCount", {{"type", "integer"}}},
                        {"totalRetries", {{"type", "integer"}}},
                        {"retryRate", {{"type", "number"}}},
                        {"inputTokens", {{"type", "integer"}}},
                        {"outputTokens", {{"type", "integer"}}},
                        {"estimatedCostUsd", {{"type", "number"}}},
                        {"byTool", {{"type", "array"}}},
                        {"byModel", {{"type", "array"}}},
                        {"topRetryTasks", {{"type", "array"}}},
                        {"availableTools", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                        {"availableModels", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                        {"availableAgents", {{"type", "array"}}}}},
                      {"required",
                       {"taskCount", "totalRetries", "inputTokens", "outputTokens",
                        "estimatedCostUsd"}}}}}}),
          Json{"range", "from", "to", "dashboard"})));

  // list_tasks takes the shared filters plus status, query, page and pageSize; query's maxLength
  // of 200 is the same number McpTools passes as the byte limit for query.
  Json listInput = merged({filters, Json::parse(R"json({
  "status": {"type": "string", "enum": ["ACTIVE", "COMPLETED", "ABANDONED"], "description": "Only tasks in this status."},
  "query": {"type": "string", "maxLength": 200, "description": "Text the task's title contains (letter case ignored)."},
  "page": {"type": "integer", "minimum": 0, "default": 0, "description": "Page number, from 0."},
  "pageSize": {"type": "integer", "minimum": 1, "maximum": 100, "default": 20}
})json")});
  // The output carries the page back together with totalCount, so a client can work out the page
  // count from totalCount and pageSize. Example: 45 tasks at 20 per page are pages 0 to 2.
  tools.push_back(tool(
      "list_tasks", "List tasks",
      "Tasks (agent sessions) started in a range, newest first, with status, retries, tokens, "
      "repository and branch. Filter by tool, agent, model, status and a text in the title; "
      "paged. Use get_task for one task's timeline.",
      object(listInput, Json::array()),
      object(merged({rangeOutput, Json::parse(R"json({
  "totalCount": {"type": "integer", "description": "Tasks matching, on all pages."},
  "page": {"type": "integer"},
  "pageSize": {"type": "integer"}
})json"),
                     Json{{"items", {{"type", "array"}, {"items", Json::parse(kTaskSummary)}}}}}),
             Json{"range", "from", "to", "items", "totalCount", "page", "pageSize"})));

  // get_task's output is the task summary schema, extended in place with the timeline array and
  // its total, and both are added to required.
  Json detail = Json::parse(kTaskSummary);
  detail["properties"]["timeline"] = Json::parse(R"json({
  "type": "array",
  "description": "The task's events in time order: session start, edits, test failures, rejected diffs, token usage, compactions, sub-agents, session end.",
  "items": {"type": "object",
            "properties": {"eventType": {"type": "string"}, "summary": {"type": "string"},
                           "occurredAt": {"type": "string"}, "isRetrySignal": {"type": "boolean"},
                           "payload": {"type": "object"}},
            "required": ["eventType", "summary", "occurredAt", "isRetrySignal", "payload"]}
})json");
  // timelineTotal can be larger than the timeline's length when maxEvents has cut the timeline
  // short.
  detail["properties"]["timelineTotal"] =
      Json{{"type", "integer"},
           {"description", "Events of the task; the timeline holds the first maxEvents."}};
  detail["required"].push_back("timeline");
  detail["required"].push_back("timelineTotal");
  // taskId is the only required input, and its minLength of 1 matches requiredText, which refuses
  // an empty string.
  tools.push_back(tool(
      "get_task", "Get a task",
      "One task (agent session) by id, as list_tasks gives it, with its timeline of events in "
      "time order: what was asked, files edited, tests that failed, diffs rejected, tokens per "
      "response.",
      object(Json::parse(R"json({
  "taskId": {"type": "string", "minLength": 1, "description": "The task's id, such as CLAUDE_CODE:3f2a…, from list_tasks or another tool."},
  "maxEvents": {"type": "integer", "minimum": 1, "maximum": 2000, "default": 500, "description": "At most this many timeline events (the earliest)."}
})json"),
             Json{"taskId"}),
      detail));

  // retry_hotspots adds limit to the filters, and its output holds three hotspot lists, each keyed
  // by its own member name.
  tools.push_back(tool(
      "retry_hotspots", "Retry hotspots",
      "Where agents retried most in a range: the files edited again after a failure, the test "
      "commands that failed, and the tools whose calls were rejected, each with how often, in "
      "how many tasks, and which tasks. Read it before working in a repository to avoid the "
      "same loops.",
      object(merged({filters, Json::parse(R"json({
  "limit": {"type": "integer", "minimum": 1, "maximum": 50, "default": 10, "description": "At most this many entries per list."}
})json")}),
             Json::array()),
      object(merged({rangeOutput,
                     Json{{"files", hotspotList("file", "The file edited again after a failure.")},
                          {"failingTests", hotspotList("test", "The test command that failed.")},
                          {"rejectedTools",
                           hotspotList("tool", "The tool whose call was rejected.")}}}),
             Json{"range", "from", "to", "files", "failingTests", "rejectedTools"})));

  // cost_report takes only the shared filters; its output combines the range members, the totals,
  // and the per-day, per-model and per-tool lists.
  tools.push_back(tool(
      "cost_report", "Cost report",
      "Estimated spend and tokens in a range, in total and per day, per model and per tool "
      "(the dashboard's cost figures, broken down).",
      object(filters, Json::array()),
      object(costProperties(rangeOutput), Json{"range", "from", "to", "totalCostUsd", "inputTokens",
                                               "outputTokens", "byDay", "byModel", "byTool"})));
  return tools;
}

} // namespace

const Json& ToolCatalog::tools() {
  // The catalog is built on the first call and returned by reference after that. C++ initializes a
  // function-local static exactly once, even when callers arrive concurrently.
  static const Json catalog = buildTools();
  return catalog;
}

} // namespace manager::mcp

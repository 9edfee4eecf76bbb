/*
 * Hands each whole Cline file to a reader picked by its file name, and names the task after the
 * folder that holds the file. `ui_messages.json` goes to the UI message reader, and
 * `task_metadata.json` becomes the task's time-ordered "models" list. A `*.messages.json` file
 * goes to the session reader, as the lead agent only when its name matches the folder. Any other
 * name is read as an SDK session manifest. A document that fails to parse, or lacks the shape its
 * reader needs, is counted as malformed.
 */
#include "manager/collectors/cline_parser.h"

#include "manager/collectors/cline_session_reader.h"
#include "manager/collectors/cline_ui_messages_reader.h"
#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/session_start.h"
#include "manager/collectors/simdjson_fields.h"
#include "manager/collectors/text_bits.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace manager::collectors {

namespace {

namespace fs = std::filesystem;
using F = SimdjsonFields;
using OJson = nlohmann::ordered_json;

// Keeps the list bounded. When there are more entries than this, the earliest are dropped, so the
// latest ones stay.
constexpr std::size_t kMaxModels = 256;

// task_metadata.json: `model_usage[] {ts, model_id, …}`, kept in the task's
// notes as [ts, model] pairs in time order for the requests to look up.
void readMetadata(const F::Elem& doc, const std::string& taskId, IngestionBatch& batch) {
  simdjson::dom::array usage;
  // A document with no `model_usage` array adds nothing and is not counted as malformed.
  if (!doc.is_object() || doc["model_usage"].get(usage) != simdjson::SUCCESS) {
    return;
  }
  std::vector<std::pair<std::int64_t, std::string>> models;
  for (const F::Elem entry : usage) {
    const auto ms = F::instant(F::get(entry, "ts"));
    const std::string model = TextBits::clip(F::str(entry, "model_id"), 128);
    // Entries with no readable time or model id are skipped, so one bad entry does not void the
    // list.
    if (ms && !model.empty()) {
      models.emplace_back(*ms, model);
    }
  }
  if (models.empty()) {
    return;
  }
  // The sort is stable, so entries with the same time keep their file order and the later one
  // still wins a lookup by time.
  std::stable_sort(models.begin(), models.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Example: 300 valid entries lose their first 44, leaving the 256 latest.
  if (models.size() > kMaxModels) {
    models.erase(models.begin(), models.end() - kMaxModels);
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [ms, model] : models) {
    list.push_back(nlohmann::json::array({ms, model}));
  }
  // The earliest kept switch dates the task.
  batch.touch(taskId, models.front().first);
  // Replaces the whole list, since the extension rewrites the file whole.
  batch.task(taskId).state["models"] = std::move(list);
}

// The SDK session's manifest: explicit start, end and exit status.
void readManifest(const F::Elem& doc, const std::string& taskId, IngestionBatch& batch) {
  if (!doc.is_object()) {
    batch.countMalformed();
    return;
  }
  const auto started = F::instant(F::get(doc, "started_at"));
  if (!started) {
    return; // not a manifest
  }
  batch.touch(taskId, *started);
  const std::string prompt = F::str(doc, "prompt");
  SessionStart::record(batch, taskId, *started, prompt);
  TaskFacts& facts = batch.facts(taskId);
  if (!prompt.empty()) {
    facts.title = TextBits::firstLine(prompt, 200);
  }
  std::string cwd = F::str(doc, "cwd");
  if (cwd.empty()) {
    // `workspace_root` is only consulted when `cwd` is missing or empty.
    cwd = F::str(doc, "workspace_root");
  }
  if (!cwd.empty()) {
    facts.projectRoot = TextBits::clip(cwd, 4096);
    facts.repoName = TextBits::baseName(cwd);
  }
  TaskProgress& progress = batch.task(taskId);
  const std::string model = TextBits::clip(F::str(doc, "model"), 128);
  if (!model.empty()) {
    progress.state["model"] = model;
  }
  const auto ended = F::instant(F::get(doc, "ended_at"));
  // Set from this document on every read, so it follows what the manifest says now.
  progress.explicitEnd = ended.has_value();
  if (ended) {
    OJson payload{{"reason", TextBits::clip(F::str(doc, "status"), 64)}};
    std::int64_t exitCode = 0;
    // An exit code is added only when the field reads as an integer.
    if (doc["exit_code"].get(exitCode) == simdjson::SUCCESS) {
      payload["exitCode"] = exitCode;
    }
    // Uses the fixed key "end" with Replace, so a rewritten manifest updates the one end event
    // instead of adding another.
    batch.putEvent(
        taskId, "end", EventMerge::Replace,
        JsonFields::event("SESSION_END", "Session ended", *ended, false, std::move(payload)));
  }
}

} // namespace

bool ClineParser::isTaskFile(const std::string& path) {
  const fs::path p(path);
  const std::string name = p.filename().string();
  const std::string folder = p.parent_path().filename().string();
  // ".messages.json" is 14 bytes long, so the size check needs a non-empty name before it. The
  // folder check keeps a file without a folder from matching a bare ".json".
  return name == "ui_messages.json" || name == "task_metadata.json" ||
         (name.ends_with(".messages.json") && name.size() > 14) ||
         (!folder.empty() && name == folder + ".json");
}

void ClineParser::parse(const SourceFile& file, std::string_view record, const std::string&,
                        IngestionBatch& batch) {
  const fs::path p(file.path);
  const std::string name = p.filename().string();
  const std::string folder = p.parent_path().filename().string();
  // The task id comes from the folder name only, so every file in one folder feeds the same task.
  const std::string taskId = "CLINE:" + TextBits::clip(folder, 128);
  // A parser of its own per document: a long task's file can be large, and
  // its buffers are not kept once it is read. It reads the record in place
  // (the padding after it allows that) rather than from a copy.
  simdjson::dom::parser parser;
  F::Elem doc;
  static_assert(LogParser::kDocumentPadding >= simdjson::SIMDJSON_PADDING);
  // Passing false makes simdjson parse the record's own buffer in place. That relies on the
  // padding the static_assert guarantees.
  if (parser.parse(record.data(), record.size(), false).get(doc) != simdjson::SUCCESS) {
    batch.countMalformed(); // cut off or broken; read again once it changes
    return;
  }
  if (name == "ui_messages.json") {
    simdjson::dom::array messages;
    if (doc.get(messages) != simdjson::SUCCESS) {
      batch.countMalformed();
      return;
    }
    ClineUiMessagesReader(taskId, batch).read(messages);
  } else if (name == "task_metadata.json") {
    readMetadata(doc, taskId, batch);
  } else if (name.ends_with(".messages.json")) {
    // Only the file named after its folder is the lead agent. Other message files are treated as
    // sub-agents.
    const bool lead = name == folder + ".messages.json";
    ClineSessionReader(taskId, batch, lead).read(doc, file.modifiedMs);
  } else {
    readManifest(doc, taskId, batch);
  }
}

} // namespace manager::collectors

#include "manager/collectors/claude_code_parser.h"

#include "manager/collectors/claude_code_line_reader.h"
#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/simdjson_fields.h"
#include "manager/collectors/text_bits.h"
#include "manager/collectors/tool_outcome.h"
#include "manager/util/timestamps.h"

#include <filesystem>

namespace manager::collectors {

const ClaudeCodeParser::PathFacts& ClaudeCodeParser::factsOf(const std::string& path) {
  if (facts_.path != path) {
    const std::filesystem::path p(path);
    std::filesystem::path folder = p.parent_path();
    facts_.path = path;
    facts_.subagentSession.clear();
    if (folder.filename() == "subagents") {
      folder = folder.parent_path();
      facts_.subagentSession = folder.filename().string();
      folder = folder.parent_path();
    }
    facts_.stemSession = p.stem().string();
    const std::string name = folder.filename().string();
    facts_.project =
        name.empty() ? std::string() : "CLAUDE_CODE project:" + TextBits::clip(name, 512);
  }
  return facts_;
}

bool ClaudeCodeParser::isTestCommand(std::string_view command) {
  return ToolOutcome::isTestCommand(command);
}

bool ClaudeCodeParser::isRejection(std::string_view errorText) {
  return ToolOutcome::isRejection(errorText);
}

void ClaudeCodeParser::parse(const SourceFile& file, std::string_view line,
                             const std::string& lineKey, IngestionBatch& batch) {
  // One parser per thread, reused: it keeps its buffers. simdjson bounds the
  // nesting depth itself and never recurses on the stack.
  thread_local simdjson::dom::parser parser;
  SimdjsonFields::Elem parsed;
  auto error = parser.parse(line.data(), line.size()).get(parsed);
  if (error == simdjson::UTF8_ERROR) {
    // A stray byte in a text (a cut multi-byte character, a Latin-1 file
    // name) must not cost the line's tokens: read it with the byte replaced.
    const std::string repaired = TextBits::repairUtf8(line);
    error = parser.parse(repaired.data(), repaired.size()).get(parsed);
  }
  if (error != simdjson::SUCCESS || !parsed.is_object()) {
    batch.countMalformed();
    return;
  }
  const PathFacts& facts = factsOf(file.path);
  const std::string sessionId = SimdjsonFields::str(parsed, "sessionId");
  const std::string taskId =
      "CLAUDE_CODE:" + (!facts.subagentSession.empty() ? facts.subagentSession
                        : sessionId.empty()            ? facts.stemSession
                                                       : TextBits::clip(sessionId, 128));
  const std::string uuid = SimdjsonFields::str(parsed, "uuid");
  if (uuid.empty()) {
    if (!batch.firstSighting(taskId, "k:" + lineKey)) {
      return;
    }
  } else {
    // Compaction can append old history again with the same uuids, and a
    // forked session's file starts with a copy of the lines it was forked
    // from: a line is applied once in its project, to the session that was
    // read with it first. Stores from before kept the uuids per task.
    const std::string key = "u:" + uuid;
    const std::string& project = facts.project;
    if (!batch.firstSighting(project.empty() ? taskId : project, key) ||
        (!project.empty() && batch.sighted(taskId, key))) {
      return;
    }
  }
  const auto ms = util::Timestamps::parse(SimdjsonFields::str(parsed, "timestamp"));
  if (!ms) {
    // Title lines carry no time; everything else without one is bookkeeping.
    if (SimdjsonFields::str(parsed, "type") == "summary") {
      ClaudeCodeLineReader(taskId, parsed, file.modifiedMs, batch).read();
    }
    return;
  }
  batch.touch(taskId, *ms);
  ClaudeCodeLineReader(taskId, parsed, *ms, batch).read();
}

} // namespace manager::collectors

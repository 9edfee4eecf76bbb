#pragma once

#include "manager/collectors/simdjson_fields.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace manager::collectors {

class IngestionBatch;
struct TaskProgress;

// One Claude Code transcript line, already parsed and not seen before, turned
// into its task's events: the session's start, usage per API response, tool
// calls and their failures, prompts, interruptions and compactions. The
// task's progress (pending tool calls, the current turn, the edited files)
// carries what a later line needs.
class ClaudeCodeLineReader final {
public:
  using Elem = SimdjsonFields::Elem;
  using MaybeElem = SimdjsonFields::MaybeElem;

  ClaudeCodeLineReader(const std::string& taskId, const Elem& line, std::int64_t ms,
                       IngestionBatch& batch);

  void read();

private:
  // The session's title line names the session until a prompt does.
  void summary();
  void learnContext();
  void emitStart();
  void assistant();
  void usage(const Elem& message, const std::string& model);
  void toolUse(const Elem& block);
  void edit(const std::string& id, const std::string& tool, const std::string& file);
  // Counts a tool call into the person's current turn; a sub-agent's calls
  // make their own count, whatever order its transcript is read in.
  void bumpTurn(const char* key);
  void user();
  void prompt(const std::string& text);
  void toolResult(const Elem& block);
  void system();
  void compactionSummary(const std::string& summary);

  const std::string& taskId_;
  const Elem line_;
  std::int64_t ms_;
  IngestionBatch& batch_;
  TaskProgress& progress_;
  nlohmann::json& state_;
};

} // namespace manager::collectors

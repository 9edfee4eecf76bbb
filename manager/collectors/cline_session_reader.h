#pragma once

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/simdjson_fields.h"
#include "manager/collectors/turn_tool_count.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace manager::collectors {

// A messages file of Cline's SDK-based storage
// (`<sessions>/<sessionId>/<agentId>.messages.json`): `messages[]` in the
// model's own terms (text, tool_use and tool_result blocks), each assistant
// message with the `metrics` of its request. The lead agent's file carries
// the session's prompts and status signals; a sub-agent's or teammate's file
// beside it adds its usage, edits and failures to the same task. Events are
// keyed by the message's `id` (else its place and time) and the tool call ids.
class ClineSessionReader final {
public:
  using Elem = SimdjsonFields::Elem;

  ClineSessionReader(std::string taskId, IngestionBatch& batch, bool lead);

  void read(const Elem& document, std::int64_t fileMs);

private:
  struct Call {
    std::string name;
    std::string command;
  };

  void message(const Elem& msg, const std::string& msgKey, std::int64_t ms);
  void toolUse(const Elem& block, std::int64_t ms);
  void toolResult(const Elem& block, std::int64_t ms);
  void failed(const char* type, const std::string& key, std::int64_t ms, std::string summary,
              nlohmann::ordered_json payload);
  void startTurn(std::int64_t ms);

  std::string taskId_;
  IngestionBatch& batch_;
  bool lead_;
  TaskProgress scratch_; // the signals, from the first message on
  std::map<std::string, Call> calls_;
  bool prompted_ = false;
  TurnToolCount turn_;
};

} // namespace manager::collectors

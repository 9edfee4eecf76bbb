#pragma once

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/simdjson_fields.h"
#include "manager/collectors/turn_tool_count.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace manager::collectors {

// Cline's ui_messages.json, the classic extension's record of a task: the
// array of messages the extension shows ("say" and "ask" entries with a time
// stamp `ts` in milliseconds). The extension rewrites the file whole and
// updates a message in place under the same `ts`, so the whole array is read
// every time and each event's key is made of the `ts` of the message it stems
// from. The task's status signals are worked out again over the whole array
// on every read; the events keep what they were given when first seen.
class ClineUiMessagesReader final {
public:
  using Elem = SimdjsonFields::Elem;

  ClineUiMessagesReader(std::string taskId, IngestionBatch& batch);

  void read(const simdjson::dom::array& messages);

private:
  void message(const Elem& msg, std::int64_t ms);
  void apiRequest(const Elem& msg, std::int64_t ms, const std::string& text);
  void subagentUsage(const Elem& msg, std::int64_t ms, const std::string& text);
  void usage(const Elem& msg, std::int64_t ms, const Elem& info, bool subagent);
  void tool(std::int64_t ms, const std::string& text, bool asked);
  void commandOutput(std::int64_t ms, const std::string& text);
  void compaction(std::int64_t ms, const std::string& text);
  void truncation(const Elem& msg, std::int64_t ms);
  void failed(const char* type, const std::string& key, std::int64_t ms, std::string summary,
              nlohmann::ordered_json payload);
  void retried(std::int64_t ms, bool resent);
  void putRetry();
  void requestFailed(std::int64_t ms, const std::string& text);
  void startTurn(std::int64_t ms);
  [[nodiscard]] std::string modelAt(const Elem& msg, std::int64_t ms) const;

  // A call that waits for the person's approval; the next request tells
  // whether it was denied.
  struct Ask {
    bool pending = false;
    std::string tool;
    std::string file;
  };
  // The last request and its retries: however many messages tell of them
  // (an announced retry, the retry itself, a final failure, a retry the
  // person asked for), a request retried is one retry.
  struct Request {
    std::int64_t ms = 0; // of its api_req_started; 0 before the first
    std::int64_t retriedMs = 0;
    std::int64_t attempts = 0;
    bool failed = false;
    std::string error;
  };
  // The last shell command, whose output follows in separate messages.
  struct Command {
    std::int64_t ms = 0;
    std::string text;
    bool reported = false;
  };

  std::string taskId_;
  IngestionBatch& batch_;
  TaskProgress scratch_;        // the signals, from the start of the array
  simdjson::dom::parser inner_; // the JSON inside a message's text
  Ask ask_;
  Command command_;
  Request request_;
  TurnToolCount turn_;
  std::string deletedRange_;
  bool cwdFound_ = false;
  bool first_ = true; // no dated message read yet
};

} // namespace manager::collectors

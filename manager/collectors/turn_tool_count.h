#pragma once

#include <cstdint>
#include <string>

namespace manager::collectors {

class IngestionBatch;

// The TOOL_USAGE of each turn of a task read from documents rewritten whole.
// The calls are counted again on every read; the task's notes keep the
// highest count each turn had, so a document that lost its later part (a
// restored checkpoint) never lowers what was collected.
class TurnToolCount final {
public:
  TurnToolCount(IngestionBatch& batch, std::string taskId)
      : batch_(batch), taskId_(std::move(taskId)) {}

  // Ends the current turn (see flush) and starts one keyed `key`.
  void start(std::string key, std::int64_t ms);
  void command() { ++runCommands_; }
  void read() { ++readFiles_; }
  // Writes the current turn's counts, when it has a key and a call.
  void flush();

private:
  IngestionBatch& batch_;
  std::string taskId_;
  std::string key_;
  std::int64_t ms_ = 0;
  std::int64_t runCommands_ = 0;
  std::int64_t readFiles_ = 0;
};

} // namespace manager::collectors

#pragma once

#include "manager/collectors/log_parser.h"

#include <string>

namespace manager::collectors {

// Cline's task files, which the extension rewrites whole: one task per Cline
// task or session id ("CLINE:<id>", the name of the folder holding the file).
//
// - Classic extension storage, `tasks/<taskId>/`: `ui_messages.json` (the
//   activity: prompts, requests with their token counts, tool calls,
//   commands and their output, errors, denials, compactions) and
//   `task_metadata.json` (which model was in use from when).
// - SDK storage, `sessions/<sessionId>/`: `<sessionId>.json` (the session's
//   manifest: start, end, status, working folder, prompt, model) and the
//   `*.messages.json` files of the lead agent and its sub-agents.
//
// Nothing else in those folders is read (the API conversation history, the
// context history, settings, checkpoints, the SQLite index).
class ClineParser final : public LogParser {
public:
  [[nodiscard]] bool readsWholeFiles() const override { return true; }
  void parse(const SourceFile& file, std::string_view record, const std::string& key,
             IngestionBatch& batch) override;

  // Whether `path` names one of the files above.
  [[nodiscard]] static bool isTaskFile(const std::string& path);
};

} // namespace manager::collectors

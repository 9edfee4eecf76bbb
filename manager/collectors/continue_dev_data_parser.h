#pragma once

#include "manager/collectors/generic_jsonl_parser.h"
#include "manager/collectors/log_parser.h"

namespace manager::collectors {

// Continue's development data, `dev_data/<schema version>/<eventName>.jsonl`:
// one kind of event per file and no session id in most, so each file is one
// task ("CONTINUE:toolUsage", "CONTINUE:editOutcome", …).
//
// - toolUsage: a refused call (accepted false) is DIFF_REJECTED, a failed one
//   (succeeded false) TEST_FAIL when it ran tests, else TOOL_ERROR; an edit
//   tool's call is an EDIT of its file.
// - editOutcome, nextEditOutcome: accepted false is DIFF_REJECTED, true an
//   EDIT of the file.
// - chatInteraction: dates the activity of its session's task
//   ("CONTINUE:<sessionId>"), whose content comes from the session file.
// - autocomplete, quickEdit, editInteraction, chatFeedback,
//   nextEditWithHistory: not read (an autocompletion not taken is no
//   rejection of an agent's work).
// - tokensGenerated (tokens_generated in the older layout): the requests
//   that only these records hold, in a task per day and kind; see
//   ContinueRequests.
// - Any other event goes to the generic JSONL reader.
class ContinueDevDataParser final : public LogParser {
public:
  void parse(const SourceFile& file, std::string_view line, const std::string& lineKey,
             IngestionBatch& batch) override;

private:
  GenericJsonlParser generic_;
};

} // namespace manager::collectors

#pragma once

#include "manager/collectors/simdjson_fields.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace manager::collectors {

class IngestionBatch;
struct SourceFile;

// Continue's model requests as `dev_data/<version>/tokensGenerated.jsonl`
// (and the older `dev_data/tokens_generated.jsonl`) records them: one line per
// request of any kind (chat, edit, apply, autocomplete), with its model, its
// provider and the prompt and generated tokens, but no session. A session file
// holds the chat requests again, with their usage where Continue kept it.
//
// A request only these records hold is counted in a task per UTC day and
// kind: "CONTINUE:autocomplete:2025-06-01" ("Continue autocomplete,
// 2025-06-01") for a completion model's requests, "CONTINUE:chat:2025-06-01"
// ("Continue chat and edits, …") for the others. A record without a time
// (schema 0.1.0 and older) is dated by its file's modification time.
//
// One request, two records: a chat request is claimed (see
// IngestionBatch::countsResponse) under its request key, the normalised
// model with the prompt and generated tokens and the occurrence of that
// triple (the nth such request of a session, the nth such record of the
// install). Whichever is read first, the session's usage or the record,
// counts the request; the other is skipped. Autocompletion never reaches a
// session, so its records are counted without a claim.
class ContinueRequests final {
public:
  // The model's name for matching: the part after its last '/', lower case,
  // letters and digits only ("deepseek/deepseek-r1:free" and the title
  // "DeepSeek-R1-Free" give "deepseekr1free").
  [[nodiscard]] static std::string modelKey(std::string_view model);
  [[nodiscard]] static std::string requestKey(std::string_view model, std::int64_t promptTokens,
                                              std::int64_t generatedTokens, int occurrence);
  // Whether a model is a code-completion (fill-in-the-middle) model, which
  // Continue uses for tab autocompletion only.
  [[nodiscard]] static bool isCompletionModel(std::string_view model);
  // "YYYY-MM-DD" of an instant, in UTC.
  [[nodiscard]] static std::string utcDay(std::int64_t ms);

  // Counts one tokensGenerated record (`lineKey` as the file ingestor gives it).
  static void record(const SourceFile& file, const SimdjsonFields::Elem& line,
                     const std::string& lineKey, IngestionBatch& batch);
};

} // namespace manager::collectors

#pragma once

#include <cstdint>
#include <string>

namespace manager::collectors {

class IngestionBatch;

// The SESSION_START of a task read from documents that are rewritten whole:
// the task's notes keep the earliest start and the first prompt seen in any
// of its files, so reading them in any order, or again, gives one event with
// the same content.
class SessionStart final {
public:
  static void record(IngestionBatch& batch, const std::string& taskId, std::int64_t ms,
                     const std::string& initialQuery);
};

} // namespace manager::collectors

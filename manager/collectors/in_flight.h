#pragma once

#include "manager/collectors/ingestion_batch.h"

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace manager::collectors {

// What the batches of the transaction in flight parsed, and the store's
// readers cannot see yet: batches are parsed ahead of being written, and
// written only by the writing thread. A batch looks here before it asks the
// store. Emptied whenever the transaction ends.
struct InFlight {
  struct Task {
    TaskProgress progress; // as the last batch that touched it left it
  };
  std::map<std::string, Task, std::less<>> tasks;
  // "<scope>\n<line key>" of the lines applied.
  std::unordered_set<std::string> lineKeys;
  // "<source tool>\n<response key>" -> the task that counts the response.
  std::unordered_map<std::string, std::string> responseOwners;

  void clear() {
    tasks.clear();
    lineKeys.clear();
    responseOwners.clear();
  }
};

} // namespace manager::collectors

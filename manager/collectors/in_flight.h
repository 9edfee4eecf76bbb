#pragma once

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/key_fingerprints.h"

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace manager::collectors {

// What the batches of the transaction in flight parsed, and the store's
// readers cannot see yet: batches are parsed ahead of being written, and
// written only by the writing thread. A batch looks here before it asks the
// store. Emptied whenever the transaction ends (clear()), except for what
// the pass as a whole keeps (`pass`).
struct InFlight {
  struct Task {
    TaskProgress progress; // as the last batch that touched it left it
  };
  std::map<std::string, Task, std::less<>> tasks;
  // "<scope>\n<line key>" of the lines applied.
  std::unordered_set<std::string> lineKeys;
  // "<source tool>\n<response key>" -> the task that counts the response.
  std::unordered_map<std::string, std::string> responseOwners;

  // Kept for the whole pass. A scope of line keys (or a source tool's
  // responses) that held nothing in the store when the pass first asked is
  // "fresh": every key it holds since was added by this pass and has its
  // fingerprint here, so a key whose fingerprint is missing is new without
  // asking the store. A first ingestion asks once per project instead of once
  // per line.
  struct Pass {
    std::map<std::string, bool, std::less<>> freshScopes; // line-key scope -> fresh
    std::map<std::string, bool, std::less<>> freshTools;  // source tool -> fresh (responses)
    KeyFingerprints lines;
    KeyFingerprints responses;
    bool full = false;                          // the fingerprints overflowed: always ask
    std::unordered_set<std::string> uuidScopes; // scopes given a "u:" key by this pass
  } pass;

  void clear() {
    tasks.clear();
    lineKeys.clear();
    responseOwners.clear();
  }
};

} // namespace manager::collectors

#pragma once

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/key_fingerprints.h"
#include "manager/store/key_hashes.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace manager::collectors {

// What the batches of the transactions not committed yet parsed, and the
// store's readers cannot see yet: batches are parsed ahead of being written,
// and the next transaction is parsed while the last one still commits. A
// batch looks here before it asks the store. Each transaction has its own
// generation, dropped once it committed (release()) or rolled back (clear());
// what the pass as a whole keeps (`pass`) stays.
class InFlight final {
public:
  struct Task {
    TaskProgress progress; // as the last batch that touched it left it
  };

  InFlight() { generations_.emplace_back(); }

  // Starts the generation of transaction `transaction`; what is kept from now
  // on belongs to it.
  void begin(std::uint64_t transaction) {
    generations_.push_back(Generation{transaction, {}, {}, {}});
  }
  // Drops the generations of transactions up to `transaction`: the store
  // holds what they kept.
  void release(std::uint64_t transaction) {
    while (generations_.size() > 1 && generations_.front().transaction <= transaction) {
      generations_.pop_front();
    }
    if (generations_.size() == 1 && generations_.front().transaction <= transaction) {
      generations_.front() = Generation{generations_.front().transaction, {}, {}, {}};
    }
  }
  // Drops every generation: nothing parsed since the last commit is written.
  void clear() {
    const std::uint64_t current = generations_.back().transaction;
    generations_.clear();
    generations_.push_back(Generation{current, {}, {}, {}});
  }

  // The task as the newest batch that touched it left it, or null.
  [[nodiscard]] const Task* task(const std::string& taskId) const {
    for (auto it = generations_.rbegin(); it != generations_.rend(); ++it) {
      if (const auto found = it->tasks.find(taskId); found != it->tasks.end()) {
        return &found->second;
      }
    }
    return nullptr;
  }
  void keepTask(const std::string& taskId, const TaskProgress& progress) {
    generations_.back().tasks[taskId] = Task{progress};
  }

  // Whether a line was applied.
  [[nodiscard]] bool hasLine(const store::LineKey& line) const {
    for (const Generation& g : generations_) {
      if (g.lines.count(line) > 0) {
        return true;
      }
    }
    return false;
  }
  void addLine(const store::LineKey& line) { generations_.back().lines.insert(line); }

  // The hash of the task that counts the response "<source tool>\n<response
  // key>" (ResponseKey::ownerHash), if one does.
  [[nodiscard]] std::optional<std::int64_t> responseOwner(const std::string& key) const {
    for (const Generation& g : generations_) {
      if (const auto found = g.responseOwners.find(key); found != g.responseOwners.end()) {
        return found->second;
      }
    }
    return std::nullopt;
  }
  void addResponseOwner(std::string key, std::int64_t ownerHash) {
    generations_.back().responseOwners.emplace(std::move(key), ownerHash);
  }

  // Kept for the whole pass. A scope of line keys (or a source tool's
  // responses) that held nothing in the store when the pass first asked is
  // "fresh": every key it holds since was added by this pass and has its
  // fingerprint here, so a key whose fingerprint is missing is new without
  // asking the store. A first ingestion asks once per project instead of once
  // per line. A transaction rolled back leaves its fingerprints behind, which
  // only costs a question to the store.
  struct Pass {
    std::unordered_map<std::int64_t, bool> freshScopes;  // line-key scope (its hash) -> fresh
    std::map<std::string, bool, std::less<>> freshTools; // source tool -> fresh (responses)
    KeyFingerprints lines;
    KeyFingerprints responses;
    bool full = false;                           // the fingerprints overflowed: always ask
    std::unordered_set<std::int64_t> uuidScopes; // scopes (hashes) given a "u:" key by this pass
  } pass;

private:
  struct Generation {
    std::uint64_t transaction = 0;
    std::map<std::string, Task, std::less<>> tasks;
    std::unordered_set<store::LineKey, store::LineKey::Hasher> lines;
    std::unordered_map<std::string, std::int64_t> responseOwners; // key -> owner hash
  };
  std::deque<Generation> generations_; // oldest first; never empty
};

} // namespace manager::collectors

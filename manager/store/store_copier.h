#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace manager::store {

class Database;

// Copies one store's history into another (a local SQLite store into a
// team's PostgreSQL one): agents, tasks with their events and collector
// notes, then what the collectors know of the files they read, so a manager
// pointed at the target goes on where the source's left off.
//
// Idempotent and resumable: a task the target already holds (copied before,
// or collected by the target's own managers) is left as it is, and each
// chunk of tasks is copied in one transaction with the aggregates it moves,
// so an interrupted copy is taken up again by running it again. The file
// positions are copied last, only once every task is in.
class StoreCopier final {
public:
  struct Progress {
    std::int64_t tasksTotal = 0;
    std::int64_t tasksDone = 0;   // looked at, copied or already there
    std::int64_t tasksCopied = 0; // new in the target
    std::int64_t eventsCopied = 0;
    std::int64_t fileRowsCopied = 0;
    // Why the file positions were not copied (empty when they were).
    std::string filesSkipped;
  };
  using Listener = std::function<void(const Progress&)>;

  StoreCopier(Database& source, Database& target) : source_(source), target_(target) {}

  // Copies everything; `stop` is checked between chunks (what was copied is
  // kept). Throws on a failure of either store.
  Progress run(const Listener& listener, const std::function<bool()>& stop);

private:
  void copyAgents();
  void copyTasks(Progress& progress, const Listener& listener, const std::function<bool()>& stop);
  void copyFileState(Progress& progress);

  Database& source_;
  Database& target_;
};

} // namespace manager::store

#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace manager::store {
class Database;
}

namespace manager::collectors {

// The project folders the agents of this machine worked in, as the store's
// tasks name them (Claude Code's cwd, Cline's workspace, ...): where a tool
// that writes its history into each project (Aider) keeps it. Read again
// cheaply at every poll: only the tasks written since the last reading (the
// store stamps each with a growing revision) are looked at.
//
// The folders come from log files, so they are outside input: only absolute
// paths without "." or ".." parts are kept, at most kMaxRoots of them, and in
// each only one named file directly inside the folder is looked for, never
// through a symbolic link; nothing is ever created or written there.
class ProjectRoots final {
public:
  static constexpr std::size_t kMaxRoots = 20000;
  static constexpr std::size_t kMaxPathBytes = 4096;

  // Adds the roots of the tasks of `agentId` written since the last call,
  // but those of `ownTool` (whose files are where they were found already);
  // returns those that were new.
  std::vector<std::string> refresh(store::Database& db, const std::string& agentId,
                                   const std::string& ownTool);

  [[nodiscard]] const std::set<std::string>& all() const { return roots_; }

  // Whether a folder named by a log may be looked into.
  [[nodiscard]] static bool acceptable(const std::string& root);

private:
  std::set<std::string> roots_;
  // The last task read, in (revision, id) order; a task written again takes
  // a later revision and is read again.
  std::int64_t revision_ = -1;
  std::string lastId_;
};

} // namespace manager::collectors

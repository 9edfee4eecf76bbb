/*
 * Keeps a growing set of project folders named by stored tasks. Each refresh reads only rows past
 * a saved (revision, id) cursor, trims trailing slashes from each root, vets it with acceptable
 * and the kMaxRoots cap, and returns just the roots the set did not hold yet.
 */
#include "manager/collectors/project_roots.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"

namespace manager::collectors {

namespace {

// Tasks read per statement; a first reading of a large store takes several.
constexpr int kRowsPerRead = 5000;

} // namespace

// Empty, relative, oversized or NUL-containing paths fail before any component is looked at.
bool ProjectRoots::acceptable(const std::string& root) {
  if (root.empty() || root.front() != '/' || root.size() > kMaxPathBytes ||
      root.find('\0') != std::string::npos) {
    return false;
  }
  std::size_t start = 1;
  // Using <= lets the part after the last slash be checked too: "/a/.." yields "a", then "..", and
  // fails, while an empty part from "//" or from "/" itself passes.
  while (start <= root.size()) {
    const std::size_t end = std::min(root.find('/', start), root.size());
    const std::string_view part(root.data() + start, end - start);
    if (part == "." || part == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::vector<std::string> ProjectRoots::refresh(store::Database& db, const std::string& agentId,
                                               const std::string& ownTool) {
  std::vector<std::string> added;
  db.read([&](sql::Connection& connection) {
    // In (revision, id) order, a page after the other: one transaction may
    // stamp thousands of tasks with the same revision.
    sql::Statement rows(connection, R"sql(
      SELECT project_root, revision, id FROM tasks
      WHERE revision >= ? AND (revision > ? OR id > ?) AND agent_id = ? AND source_tool <> ?
        AND project_root IS NOT NULL AND project_root <> ''
      ORDER BY revision, id LIMIT ?)sql");
    // Each page rebinds the cursor that the previous page advanced, so the next page starts
    // strictly after the last row read.
    for (;;) {
      rows.bind(1, revision_);
      rows.bind(2, revision_);
      rows.bind(3, lastId_);
      rows.bind(4, agentId);
      rows.bind(5, ownTool);
      rows.bind(6, kRowsPerRead);
      int count = 0;
      while (rows.executeStep()) {
        ++count;
        std::string root = rows.getColumn(0).getString();
        revision_ = rows.getColumn(1).getInt64();
        lastId_ = rows.getColumn(2).getString();
        // "/a/b/" becomes "/a/b", so it matches the same entry in roots_; "/" is kept as "/".
        while (root.size() > 1 && root.back() == '/') {
          root.pop_back();
        }
        // The cursor has already moved past this row, so a rejected or duplicate root is never
        // read again unless its task gets a new revision.
        if (roots_.size() < kMaxRoots && acceptable(root) && roots_.insert(root).second) {
          added.push_back(std::move(root));
        }
      }
      rows.reset();
      // A short page ends the reading; a page of exactly kRowsPerRead costs one more query that
      // returns no rows.
      if (count < kRowsPerRead) {
        break;
      }
    }
  });
  return added;
}

} // namespace manager::collectors

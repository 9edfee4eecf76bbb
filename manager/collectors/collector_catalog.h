#pragma once

#include "manager/config/settings.h"

#include <string>
#include <vector>

namespace manager::collectors {

// What the collectors read when nobody said otherwise: where each tool keeps
// its logs (per platform) when no QUILLMARK_<TOOL>_PATHS variable names the
// folders, and which files there it reads, and how, when no setting was saved
// for it.
class CollectorCatalog final {
public:
  // Which files a collector reads: a file name pattern ("*.jsonl") and a
  // format ("jsonl" or "plaintext").
  struct Files {
    std::string pattern;
    std::string format;
    bool operator==(const Files&) const = default;
  };

  // The collector's own files: Aider's chat history as plain text, JSONL
  // for the others.
  [[nodiscard]] static Files defaultFiles(const std::string& collectorId);
  // What a collector reads given its saved setting: the saved pattern and
  // format; the defaults when none was saved or its pattern is empty (an
  // empty pattern says nothing of the files, so its format is not trusted
  // either).
  [[nodiscard]] static Files effectiveFiles(const std::string& collectorId,
                                            const std::string& savedPattern,
                                            const std::string& savedFormat);
  // The file a tool writes at the root of each project it works in (Aider's
  // ".aider.chat.history.md"); empty for tools that keep their logs elsewhere.
  [[nodiscard]] static std::string projectFile(const std::string& collectorId);

  // The default folders of one collector id; empty for a tool whose logs
  // live in each project (Aider) or nowhere readable by default.
  [[nodiscard]] static std::vector<std::string>
  defaultFolders(const std::string& collectorId, const config::Settings::Lookup& lookup);

  // Each collector's folders: its variable's folders when set, else the
  // defaults.
  [[nodiscard]] static std::vector<config::WatchPaths>
  resolve(const std::vector<config::WatchPaths>& fromEnvironment,
          const config::Settings::Lookup& lookup);
};

} // namespace manager::collectors

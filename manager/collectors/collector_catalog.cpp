/*
 * Holds the built-in defaults the collectors fall back to: a fixed table of file pattern, format
 * and per-project file for each collector id, and per-platform log folders built from the home
 * folder and other variables. effectiveFiles and resolve prefer saved or configured values and
 * fill the gaps from defaultFiles and defaultFolders. Variables are read only through the supplied
 * lookup, and an id missing from the table gets "*.jsonl" files read as "jsonl" and no folders.
 */
#include "manager/collectors/collector_catalog.h"

#include <array>

namespace manager::collectors {

namespace {

// Each collector's files when no setting was saved for it: the one table of
// them (the API reports these for a collector without a saved setting).
struct DefaultFiles {
  const char* collectorId;
  const char* pattern;
  const char* format;
  const char* projectFile; // written at each project's root; "" for none
};

// Searched by exact id; the "AIDER" entry is the only one that differs from the fallback that
// defaultFiles gives for an unknown id.
constexpr std::array<DefaultFiles, 8> kDefaultFiles{{
    {"CURSOR", "*.jsonl", "jsonl", ""},
    {"CLAUDE_CODE", "*.jsonl", "jsonl", ""},
    {"WARP", "*.jsonl", "jsonl", ""},
    {"WINDSURF", "*.jsonl", "jsonl", ""},
    {"CLINE", "*.jsonl", "jsonl", ""},
    {"AIDER", ".aider.chat.history.md", "plaintext", ".aider.chat.history.md"},
    {"CONTINUE", "*.jsonl", "jsonl", ""},
    {"GITHUB_COPILOT", "*.jsonl", "jsonl", ""},
}};

// Returns null for an id missing from the table, which each caller turns into its own fallback.
const DefaultFiles* defaultsOf(const std::string& collectorId) {
  for (const DefaultFiles& entry : kDefaultFiles) {
    if (collectorId == entry.collectorId) {
      return &entry;
    }
  }
  return nullptr;
}

// An unset variable reads as empty, so callers treat it the same as a variable set to "".
std::string var(const config::Settings::Lookup& lookup, const char* name) {
  const auto value = lookup(name);
  return value ? *value : std::string();
}

// The per-user folder of VS Code-style editors' settings.
std::vector<std::string> editorUserDirs(const std::string& home,
                                        const config::Settings::Lookup& lookup) {
  std::vector<std::string> dirs;
#if defined(_WIN32)
  const std::string base = var(lookup, "APPDATA");
#elif defined(__APPLE__)
  (void)lookup;
  const std::string base = home + "/Library/Application Support";
#else
  // A relative XDG_CONFIG_HOME is ignored like an unset one, as the XDG base directory rules
  // require.
  std::string base = var(lookup, "XDG_CONFIG_HOME");
  if (base.empty() || base.front() != '/') {
    base = home + "/.config";
  }
#endif
  // Empty only on Windows with APPDATA unset; elsewhere base always builds on the home folder,
  // which the caller has checked is not empty.
  if (base.empty()) {
    return dirs;
  }
  // Five editor folders per base, each ending in "/User", e.g. "<home>/.config/Code/User" on Linux
  // without XDG_CONFIG_HOME.
  for (const char* product : {"Code", "Code - Insiders", "VSCodium", "Cursor", "Windsurf"}) {
    dirs.push_back(base + "/" + product + "/User");
  }
  return dirs;
}

} // namespace

CollectorCatalog::Files CollectorCatalog::defaultFiles(const std::string& collectorId) {
  const DefaultFiles* entry = defaultsOf(collectorId);
  return entry != nullptr ? Files{entry->pattern, entry->format} : Files{"*.jsonl", "jsonl"};
}

CollectorCatalog::Files CollectorCatalog::effectiveFiles(const std::string& collectorId,
                                                         const std::string& savedPattern,
                                                         const std::string& savedFormat) {
  // Only an empty pattern brings back the defaults; a saved pattern with an empty format is
  // returned as it is.
  if (savedPattern.empty()) {
    return defaultFiles(collectorId);
  }
  return {savedPattern, savedFormat};
}

std::string CollectorCatalog::projectFile(const std::string& collectorId) {
  const DefaultFiles* entry = defaultsOf(collectorId);
  return entry != nullptr ? entry->projectFile : "";
}

std::vector<std::string> CollectorCatalog::defaultFolders(const std::string& id,
                                                          const config::Settings::Lookup& lookup) {
#if defined(_WIN32)
  const std::string home = var(lookup, "USERPROFILE");
#else
  const std::string home = var(lookup, "HOME");
#endif
  // Without a home folder no defaults are given at all, even when a tool's own variable, such as
  // CLAUDE_CONFIG_DIR, is set.
  if (home.empty()) {
    return {};
  }
  std::vector<std::string> folders;
  if (id == "CLAUDE_CODE") {
    const std::string configDir = var(lookup, "CLAUDE_CONFIG_DIR");
    // The variable replaces only the base, "/projects" is still appended, and the second folder is
    // added either way.
    folders.push_back((configDir.empty() ? home + "/.claude" : configDir) + "/projects");
    folders.push_back(home + "/.config/claude/projects");
  } else if (id == "CURSOR") {
    folders.push_back(home + "/.cursor/projects");
  } else if (id == "WINDSURF") {
    folders.push_back(home + "/.codeium/windsurf");
  } else if (id == "CONTINUE") {
    const std::string global = var(lookup, "CONTINUE_GLOBAL_DIR");
    const std::string base = global.empty() ? home + "/.continue" : global;
    folders.push_back(base + "/dev_data");
    folders.push_back(base + "/sessions");
  } else if (id == "CLINE") {
    const std::string clineDir = var(lookup, "CLINE_DIR");
    // One sessions folder, then one task folder inside each editor's global storage.
    folders.push_back((clineDir.empty() ? home + "/.cline" : clineDir) + "/data/sessions");
    for (const std::string& user : editorUserDirs(home, lookup)) {
      folders.push_back(user + "/globalStorage/saoudrizwan.claude-dev/tasks");
    }
  } else if (id == "GITHUB_COPILOT") {
    for (const std::string& user : editorUserDirs(home, lookup)) {
      folders.push_back(user + "/workspaceStorage");
    }
    folders.push_back(home + "/.copilot/otel");
  } else if (id == "WARP") {
#if defined(__APPLE__)
    folders.push_back(home + "/Library/Application Support/dev.warp.Warp-Stable");
#elif defined(_WIN32)
    folders.push_back(var(lookup, "LOCALAPPDATA") + "/warp/Warp/data");
#else
    // As with the config folder, a relative XDG_STATE_HOME is ignored in favour of
    // "<home>/.local/state".
    std::string state = var(lookup, "XDG_STATE_HOME");
    if (state.empty() || state.front() != '/') {
      state = home + "/.local/state";
    }
    folders.push_back(state + "/warp-terminal");
#endif
  }
  // AIDER: its files live in each project: its variable's folders, and the
  // project roots the store knows (see ProjectRoots).
  return folders;
}

std::vector<config::WatchPaths>
CollectorCatalog::resolve(const std::vector<config::WatchPaths>& fromEnvironment,
                          const config::Settings::Lookup& lookup) {
  std::vector<config::WatchPaths> resolved = fromEnvironment;
  for (config::WatchPaths& paths : resolved) {
    // Only entries with no folders get defaults; entries with folders are kept as they are, and no
    // entry is added or removed.
    if (paths.folders.empty()) {
      paths.folders = defaultFolders(paths.collectorId, lookup);
    }
  }
  return resolved;
}

} // namespace manager::collectors

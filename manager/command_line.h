#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace manager {

enum class Command {
  Serve,
  Seed,
  Ingest,
  Mcp,
  Prices,
  Migrate,
  Report,
  Export,
  Token,
  Help,
  Version
};

struct CommandLine {
  Command command = Command::Serve;
  bool headless = false;
  // seed only
  std::int64_t tasks = 400;
  std::int64_t days = 30;
  std::uint64_t seed = 42;
  std::optional<std::string> until; // ISO-8601; now when absent
  // mcp only: where the store is when it is not where the environment says
  std::optional<std::string> dataDir;
  std::optional<std::string> dbPath;
  std::optional<std::string> databaseUrl;
  // prices only: the model names, and the instant whose prices to show (now
  // when absent)
  std::vector<std::string> models;
  std::optional<std::int64_t> atMs;
  // migrate only: the store copied from (an SQLite file) and into (a
  // postgresql:// URL); each defaults to what the environment names.
  std::optional<std::string> from;
  std::optional<std::string> to;
  // report and export: what (daily, weekly, monthly, session, blocks; tasks,
  // events), the local days (YYYY-MM-DD), the filters and the output
  std::string subject;
  std::optional<std::string> sinceDay;
  std::optional<std::string> untilDay;
  std::optional<std::string> sourceTool;
  std::optional<std::string> agentId;
  std::optional<std::string> model;
  std::optional<std::string> project;
  std::optional<std::string> timezone;
  bool breakdown = false;
  bool json = false;
  bool noIngest = false;
  std::string format = "csv"; // export: csv or jsonl
  // token: create, list or revoke; the agent name (create, revoke --agent),
  // the token id (revoke ID) or the agent id a new token is bound to
  // (create --id); list --json sets `json`
  std::string tokenAction;
  std::optional<std::string> tokenAgent;
  std::optional<std::string> tokenId;
  std::optional<std::string> tokenAgentId;
};

// Thrown for arguments the manager does not understand; the text is one line
// fit for stderr.
class UsageError final : public std::exception {
public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

// Reads the arguments after the program name.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& args);

[[nodiscard]] std::string helpText();
[[nodiscard]] std::string versionText();

} // namespace manager

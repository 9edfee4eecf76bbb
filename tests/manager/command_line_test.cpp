#include "manager/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace {

using manager::Command;
using manager::parseCommandLine;

TEST(CommandLineTest, ReadsTheKnownForms) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    bool headless;
  };
  const std::vector<Case> cases{
      {{}, Command::Serve, false},
      {{"--headless"}, Command::Serve, true},
      {{"--version"}, Command::Version, false},
      {{"-V"}, Command::Version, false},
      {{"--help"}, Command::Help, false},
      {{"--headless", "-h"}, Command::Help, true},
      {{"--version", "--help"}, Command::Help, false},
      {{"ingest"}, Command::Ingest, false},
      {{"ingest", "--help"}, Command::Help, false},
  };
  for (const Case& c : cases) {
    const manager::CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.command, c.command) << testing::PrintToString(c.args);
    EXPECT_EQ(line.headless, c.headless) << testing::PrintToString(c.args);
  }
}

TEST(CommandLineTest, ReadsTheSeedOptions) {
  const manager::CommandLine defaults = parseCommandLine({"seed"});
  EXPECT_EQ(defaults.command, Command::Seed);
  EXPECT_EQ(defaults.tasks, 400);
  EXPECT_EQ(defaults.days, 30);
  EXPECT_EQ(defaults.seed, 42u);
  EXPECT_FALSE(defaults.until.has_value());

  const manager::CommandLine line =
      parseCommandLine({"seed", "--tasks", "10000", "--days", "7", "--seed", "9", "--until",
                        "2026-03-10T12:00:00Z"});
  EXPECT_EQ(line.tasks, 10000);
  EXPECT_EQ(line.days, 7);
  EXPECT_EQ(line.seed, 9u);
  EXPECT_EQ(line.until, "2026-03-10T12:00:00Z");
}

TEST(CommandLineTest, ReadsTheMcpOptions) {
  const manager::CommandLine plain = parseCommandLine({"mcp"});
  EXPECT_EQ(plain.command, manager::Command::Mcp);
  EXPECT_FALSE(plain.dataDir);
  EXPECT_FALSE(plain.dbPath);
  const manager::CommandLine line =
      parseCommandLine({"mcp", "--db-path", "/s/x.db", "--data-dir", "/d"});
  EXPECT_EQ(line.dataDir, "/d");
  EXPECT_EQ(line.dbPath, "/s/x.db");
  EXPECT_EQ(parseCommandLine({"mcp", "--database-url", "postgresql://db/ql"}).databaseUrl,
            "postgresql://db/ql");
}

TEST(CommandLineTest, ReadsTheMigrateOptions) {
  const manager::CommandLine plain = parseCommandLine({"migrate"});
  EXPECT_EQ(plain.command, manager::Command::Migrate);
  EXPECT_FALSE(plain.from);
  EXPECT_FALSE(plain.to);
  const manager::CommandLine line = parseCommandLine(
      {"migrate", "--from", "sqlite:/s/x.db", "--to", "postgresql://team@db.example/ql"});
  EXPECT_EQ(line.from, "/s/x.db");
  EXPECT_EQ(line.to, "postgresql://team@db.example/ql");
  EXPECT_EQ(parseCommandLine({"migrate", "--from", "/s/y.db"}).from, "/s/y.db");
}

TEST(CommandLineTest, ReadsTheReportAndExportOptions) {
  const manager::CommandLine plain = parseCommandLine({"report", "daily"});
  EXPECT_EQ(plain.command, Command::Report);
  EXPECT_EQ(plain.subject, "daily");
  EXPECT_FALSE(plain.sinceDay || plain.untilDay || plain.sourceTool || plain.timezone);
  EXPECT_FALSE(plain.json || plain.breakdown || plain.noIngest);

  const manager::CommandLine report = parseCommandLine(
      {"report", "blocks", "--since", "20260301", "--until", "2026-03-10", "--tool", "claude-code",
       "--model", "gpt-4o", "--agent", "a1", "--project", "shop", "--timezone", "Asia/Kolkata",
       "--breakdown", "--json", "--no-ingest"});
  EXPECT_EQ(report.subject, "blocks");
  EXPECT_EQ(report.sinceDay, "2026-03-01");
  EXPECT_EQ(report.untilDay, "2026-03-10");
  EXPECT_EQ(report.sourceTool, "CLAUDE_CODE");
  EXPECT_EQ(report.model, "gpt-4o");
  EXPECT_EQ(report.agentId, "a1");
  EXPECT_EQ(report.project, "shop");
  EXPECT_EQ(report.timezone, "Asia/Kolkata");
  // A leap day is a day.
  EXPECT_EQ(parseCommandLine({"report", "daily", "--until", "2024-02-29"}).untilDay, "2024-02-29");
  EXPECT_TRUE(report.breakdown && report.json && report.noIngest);

  const manager::CommandLine exported =
      parseCommandLine({"export", "events", "--format", "jsonl", "--tool", "CURSOR"});
  EXPECT_EQ(exported.command, Command::Export);
  EXPECT_EQ(exported.subject, "events");
  EXPECT_EQ(exported.format, "jsonl");
  EXPECT_EQ(exported.sourceTool, "CURSOR");
  EXPECT_EQ(parseCommandLine({"export", "tasks"}).format, "csv");
}

TEST(CommandLineTest, ReadsTheTokenForms) {
  struct Case {
    std::vector<std::string> args;
    std::string action;
    std::optional<std::string> agent;
    std::optional<std::string> id;
    bool json;
    std::optional<std::string> agentId = std::nullopt;
  };
  const std::vector<Case> cases{
      {{"token", "create", "--agent", "ada laptop"}, "create", "ada laptop", std::nullopt, false},
      {{"token", "create", "--agent", "ada", "--id", "agent-1"},
       "create",
       "ada",
       std::nullopt,
       false,
       "agent-1"},
      {{"token", "create", "--id", "agent-1", "--agent", "ada"},
       "create",
       "ada",
       std::nullopt,
       false,
       "agent-1"},
      {{"token", "list"}, "list", std::nullopt, std::nullopt, false},
      {{"token", "list", "--json"}, "list", std::nullopt, std::nullopt, true},
      {{"token", "revoke", "tok_0123456789ab"}, "revoke", std::nullopt, "tok_0123456789ab", false},
      {{"token", "revoke", "--agent", "ada"}, "revoke", "ada", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const manager::CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.command, Command::Token) << testing::PrintToString(c.args);
    EXPECT_EQ(line.tokenAction, c.action) << testing::PrintToString(c.args);
    EXPECT_EQ(line.tokenAgent, c.agent) << testing::PrintToString(c.args);
    EXPECT_EQ(line.tokenId, c.id) << testing::PrintToString(c.args);
    EXPECT_EQ(line.tokenAgentId, c.agentId) << testing::PrintToString(c.args);
    EXPECT_EQ(line.json, c.json) << testing::PrintToString(c.args);
  }
}

TEST(CommandLineTest, RejectsUnknownArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port"},
        {"--headless", "serve"},
        {"-x"},
        {"--headless", "seed"},
        {"seed", "--tasks"},
        {"seed", "--tasks", "-3"},
        {"seed", "--days", "0"},
        {"seed", "--seed", "abc"},
        {"seed", "--until", "yesterday"},
        {"seed", "--headless"},
        {"mcp", "--headless"},
        {"mcp", "--data-dir"},
        {"mcp", "--data-dir", "relative/dir"},
        {"mcp", "--db-path", ""},
        {"--headless", "mcp"},
        {"ingest", "--headless"},
        {"ingest", "now"},
        {"--headless", "ingest"},
        {"migrate", "--from", "sqlite:"},
        {"migrate", "--to", "mysql://db/ql"},
        {"migrate", "--to"},
        {"migrate", "--headless"},
        {"mcp", "--database-url", "/tmp/x.db"},
        {"report"},
        {"report", "yearly"},
        {"report", "--json"},
        {"report", "daily", "--since", "2026-13-01"},
        {"report", "daily", "--since", "2026-02-30"},
        {"report", "daily", "--until", "20250229"},
        {"report", "daily", "--since", "2026-04-31"},
        {"report", "daily", "--until", "yesterday"},
        {"report", "daily", "--since", "2026-3-1"},
        {"report", "daily", "--timezone", "../../etc/passwd"},
        {"report", "daily", "--timezone", "/etc/localtime"},
        {"report", "daily", "--format", "csv"},
        {"report", "daily", "--tool"},
        {"export"},
        {"export", "agents"},
        {"export", "events", "--format", "xlsx"},
        {"export", "events", "--json"},
        {"export", "tasks", "--breakdown"},
        {"token"},
        {"token", "show"},
        {"token", "create"},
        {"token", "create", "--agent"},
        {"token", "create", "ada"},
        {"token", "create", "--agent", "ada", "--json"},
        {"token", "create", "--agent", "ada", "--id"},
        {"token", "create", "--id", "agent-1"},
        {"token", "list", "--id", "agent-1"},
        {"token", "revoke", "--id", "agent-1"},
        {"token", "list", "--agent", "ada"},
        {"token", "list", "extra"},
        {"token", "revoke"},
        {"token", "revoke", "tok_0123456789ab", "--agent", "ada"},
        {"token", "revoke", "tok_0123456789ab", "tok_ba9876543210"},
        {"token", "revoke", "--json"},
        {"--headless", "token", "list"}}) {
    EXPECT_THROW((void)parseCommandLine(args), manager::UsageError) << testing::PrintToString(args);
  }
}

struct ManagerRun {
  int exitCode = -1;
  std::string output;
};

ManagerRun runManager(const std::string& args) {
  const std::string command = std::string(QUILLMARK_MANAGER_BINARY) + " " + args + " 2>&1";
  ManagerRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
    run.output += buffer.data();
  }
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ManagerBinaryTest, AnswersVersionAndHelpAndRefusesNonsense) {
  const ManagerRun version = runManager("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, manager::versionText());
  EXPECT_EQ(version.output.rfind("quillmark-lite ", 0), 0u);

  const ManagerRun help = runManager("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--headless"), std::string::npos);

  const ManagerRun bad = runManager("--bogus");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.output, "quillmark-lite: unknown argument '--bogus' (try --help)\n");
}

} // namespace

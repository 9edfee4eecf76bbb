/*
 * Parses the command line, answers help and version at once, then builds the settings and hands
 * them to the runtime command the line names. The settings come from the process environment,
 * except that the store options given on the command line stand in for the variables of the same
 * meaning. A usage or configuration error is printed to standard error with the program's name in
 * front, and the exit status is 2.
 */
#include "manager/command_line.h"
#include "manager/config/settings.h"
#include "manager/pricing/price_file.h"
#include "manager/runtime/export_command.h"
#include "manager/runtime/ingest_command.h"
#include "manager/runtime/mcp_command.h"
#include "manager/runtime/migrate_command.h"
#include "manager/runtime/prices_command.h"
#include "manager/runtime/report_command.h"
#include "manager/runtime/seed_command.h"
#include "manager/runtime/serve_command.h"
#include "manager/runtime/token_command.h"
#include "manager/util/timestamps.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // Skips argv[0], the program's own path, so only the user's words are parsed.
  const std::vector<std::string> args(argv + 1, argv + argc);
  manager::CommandLine line;
  try {
    line = manager::parseCommandLine(args);
  } catch (const manager::UsageError& error) {
    std::cerr << "quillmark-lite: " << error.what() << '\n';
    return 2;
  }

  // Help and Version return before any setting is read, so a broken environment or store cannot
  // stop them; every other command falls through.
  switch (line.command) {
  case manager::Command::Help:
    std::cout << manager::helpText();
    return 0;
  case manager::Command::Version:
    std::cout << manager::versionText();
    return 0;
  case manager::Command::Serve:
  case manager::Command::Seed:
  case manager::Command::Ingest:
  case manager::Command::Mcp:
  case manager::Command::Prices:
  case manager::Command::Migrate:
  case manager::Command::Report:
  case manager::Command::Export:
  case manager::Command::Token:
    break;
  }

  manager::config::Settings settings;
  // The mcp command's own options name the store where an MCP client's
  // configuration cannot set the environment.
  const auto environment = manager::config::Settings::processEnvironment();
  // For example, with --db-path given, QUILLMARK_DB_PATH resolves to that path even when the
  // environment sets it too; any other name is read from the environment unchanged.
  const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "QUILLMARK_DATA_DIR" && line.dataDir) {
      return line.dataDir;
    }
    if (name == "QUILLMARK_DB_PATH" && line.dbPath) {
      return line.dbPath;
    }
    if (name == "QUILLMARK_DATABASE_URL" && line.databaseUrl) {
      return line.databaseUrl;
    }
    return environment(name);
  };
  try {
    settings = manager::config::Settings::fromEnvironment(lookup);
  } catch (const manager::config::ConfigError& error) {
    std::cerr << "quillmark-lite: " << error.what() << '\n';
    return 2;
  }

  if (line.command == manager::Command::Seed) {
    manager::seed::SeedOptions options;
    options.tasks = line.tasks;
    options.days = line.days;
    options.seed = line.seed;
    // Without --until the generated data ends at the current time.
    options.untilMs = line.until ? *manager::util::Timestamps::parse(*line.until)
                                 : manager::util::Timestamps::nowMs();
    return manager::runtime::SeedCommand::run(settings, options);
  }
  if (line.command == manager::Command::Ingest) {
    return manager::runtime::IngestCommand::run(settings);
  }
  if (line.command == manager::Command::Report) {
    return manager::runtime::ReportCommand::run(settings, line);
  }
  if (line.command == manager::Command::Export) {
    return manager::runtime::ExportCommand::run(settings, line);
  }
  if (line.command == manager::Command::Token) {
    return manager::runtime::TokenCommand::run(settings, line, std::cout, std::cerr);
  }
  if (line.command == manager::Command::Prices) {
    // Prices needs only the price file in the data directory, not the store, and reports prices at
    // --at, or at the current time.
    const auto pricer = manager::pricing::PriceFile::load(settings.dataDir);
    return manager::runtime::PricesCommand::report(
        *pricer, line.models, line.atMs.value_or(manager::util::Timestamps::nowMs()), std::cout);
  }
  if (line.command == manager::Command::Migrate) {
    // Without --from or --to, data moves from the settings' SQLite path to their server URL.
    return manager::runtime::MigrateCommand::run(settings, line.from.value_or(settings.dbPath),
                                                 line.to.value_or(settings.databaseUrl));
  }
  if (line.command == manager::Command::Mcp) {
    return manager::runtime::McpCommand::run(settings);
  }
  // Serve is the only command the checks above leave.
  return manager::runtime::ServeCommand::run(settings);
}

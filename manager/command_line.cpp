/*
 * Turns the words after the program name into a CommandLine. A help flag anywhere wins; otherwise
 * the first word picks the command, and each later word is read by that command's own rules.
 * Values are checked as they are consumed, and the first bad word throws a UsageError. Report and
 * export share their filters through readReportOption, and the token command's words are read
 * whole by readTokenArguments. helpText and versionText give the texts printed for --help and
 * --version.
 */
#include "manager/command_line.h"

#include "manager/sql/engine.h"
#include "manager/util/timestamps.h"
#include "manager/version.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>

namespace manager {

namespace {

// Accepts only plain digits, at most 19 of them, so stoull cannot overflow (nineteen nines fit in
// 64 bits) and never sees the signs or leading spaces it would otherwise take. The range check is
// inclusive: with min 1, "--days 0" throws.
std::uint64_t readNumber(const std::string& option, const std::string& value, std::uint64_t min,
                         std::uint64_t max) {
  if (value.empty() || value.size() > 19 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError(option + " needs a whole number, got '" + value + "'");
  }
  const std::uint64_t number = std::stoull(value);
  if (number < min || number > max) {
    throw UsageError(option + " must be from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", got " + value);
  }
  return number;
}

// "YYYY-MM-DD" of a date given as that or as YYYYMMDD; throws otherwise.
std::string readDate(const std::string& option, const std::string& value) {
  // Drops every dash, so both accepted forms reduce to the same eight digits; the shape test below
  // still needs the ten-character form's dashes at indexes 4 and 7.
  std::string digits;
  for (const char c : value) {
    if (c != '-') {
      digits.push_back(c);
    }
  }
  // "12-34-5678" has ten characters and eight digits but dashes in the wrong places, so it is not
  // shaped; "2024031" has too few digits.
  const bool shaped =
      (value.size() == 8 || (value.size() == 10 && value[4] == '-' && value[7] == '-')) &&
      digits.size() == 8 && digits.find_first_not_of("0123456789") == std::string::npos;
  // stoi runs only on a shaped value; otherwise zeros build a date that is never used, because the
  // check below throws first.
  const int year = shaped ? std::stoi(digits.substr(0, 4)) : 0;
  const int month = shaped ? std::stoi(digits.substr(4, 2)) : 0;
  const int day = shaped ? std::stoi(digits.substr(6, 2)) : 0;
  // A day of that month in that year: no 30 February, 29 February only in leap years.
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // date.ok() also refuses month 00 and day 00, which pass the digit test.
  if (!shaped || !date.ok()) {
    throw UsageError(option + " needs a date as YYYY-MM-DD or YYYYMMDD, got '" + value + "'");
  }
  // Rebuilt from the digits, so both input forms give the same YYYY-MM-DD text.
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
}

// A zone name as the system's zone database spells them ("Europe/Paris",
// "UTC", "Etc/GMT+5"): it names a file below that database, so nothing that
// could leave it.
std::string readZone(const std::string& value) {
  // Only letters, digits and / _ + - are allowed, up to 64 characters, with no leading '/' and no
  // "..". So "Etc/GMT+5" passes, while "../x" and "/x" are refused. Whether such a zone exists is
  // not checked here.
  const bool plain = !value.empty() && value.size() <= 64 && value[0] != '/' &&
                     value.find("..") == std::string::npos &&
                     value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789/_+-") == std::string::npos;
  if (!plain) {
    throw UsageError("--timezone needs a zone name such as Europe/Paris or UTC, got '" + value +
                     "'");
  }
  return value;
}

// The options report and export share; false when `arg` is none of them.
bool readReportOption(CommandLine& line, const std::string& arg,
                      const std::function<const std::string&()>& value) {
  // `value` is the caller's lambda, which consumes the next word. It is called only after a branch
  // matches, so an unknown arg returns false without moving past anything.
  if (arg == "--since") {
    line.sinceDay = readDate(arg, value());
  } else if (arg == "--until") {
    line.untilDay = readDate(arg, value());
  } else if (arg == "--tool") {
    // As the dashboard names tools (CLAUDE_CODE); claude-code is taken too.
    std::string tool = value();
    // Dashes become underscores and letters become upper case: "claude-code" gives "CLAUDE_CODE".
    for (char& c : tool) {
      c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    line.sourceTool = tool;
  } else if (arg == "--agent") {
    line.agentId = value();
  } else if (arg == "--model") {
    line.model = value();
  } else if (arg == "--project") {
    line.project = value();
  } else if (arg == "--timezone") {
    line.timezone = readZone(value());
  } else if (arg == "--no-ingest") {
    // The one shared flag that takes no value.
    line.noIngest = true;
  } else {
    return false;
  }
  return true;
}

// The words after `token`: create --agent NAME [--id AGENT_ID], list [--json],
// revoke ID or revoke --agent NAME.
void readTokenArguments(CommandLine& line, const std::vector<std::string>& args) {
  // args[0] is "token" and args[1] names the action; every word from index 2 on is read by that
  // action's rules.
  if (args.size() < 2 || (args[1] != "create" && args[1] != "list" && args[1] != "revoke")) {
    throw UsageError("token needs one of create, list, revoke");
  }
  line.tokenAction = args[1];
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --agent is taken by create and revoke but not by list; given twice, the later value wins.
    if (arg == "--agent" && line.tokenAction != "list") {
      if (i + 1 >= args.size()) {
        throw UsageError("--agent needs a value (try --help)");
      }
      line.tokenAgent = args[++i];
    } else if (arg == "--id" && line.tokenAction == "create") {
      if (i + 1 >= args.size()) {
        throw UsageError("--id needs an agent id (try --help)");
      }
      line.tokenAgentId = args[++i];
    } else if (arg == "--json" && line.tokenAction == "list") {
      line.json = true;
    } else if (line.tokenAction == "revoke" && !line.tokenId && !arg.empty() && arg[0] != '-') {
      line.tokenId = arg;
    } else {
      throw UsageError("unknown token " + line.tokenAction + " argument '" + arg +
                       "' (try --help)");
    }
  }
  if (line.tokenAction == "create" && !line.tokenAgent) {
    throw UsageError("token create needs --agent NAME");
  }
  // Revoke needs exactly one of a token id or --agent; having both or neither throws.
  if (line.tokenAction == "revoke" && line.tokenId.has_value() == line.tokenAgent.has_value()) {
    throw UsageError("token revoke needs a token id or --agent NAME (one of them)");
  }
}

} // namespace

// When no subcommand matches, the command stays Serve and i stays 0, so the loop reads the first
// word itself as a serving flag. An unknown first word therefore fails as an unknown argument.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // Every word is scanned for help before anything is validated, so "seed --tasks x --help" prints
  // help instead of failing on x.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      // Asking for help wins over everything else on the line.
      CommandLine help;
      help.command = Command::Help;
      // --headless is the only other setting carried into the help result.
      help.headless = std::find(args.begin(), args.end(), "--headless") != args.end();
      return help;
    }
  }
  std::size_t i = 0;
  if (!args.empty() && args[0] == "seed") {
    line.command = Command::Seed;
    i = 1;
  } else if (!args.empty() && args[0] == "ingest") {
    line.command = Command::Ingest;
    i = 1;
  } else if (!args.empty() && args[0] == "mcp") {
    line.command = Command::Mcp;
    i = 1;
  } else if (!args.empty() && args[0] == "prices") {
    line.command = Command::Prices;
    i = 1;
  } else if (!args.empty() && args[0] == "migrate") {
    line.command = Command::Migrate;
    i = 1;
  } else if (!args.empty() && args[0] == "token") {
    line.command = Command::Token;
    // Returns at once, because readTokenArguments has already read every word after "token".
    readTokenArguments(line, args);
    return line;
  } else if (!args.empty() && (args[0] == "report" || args[0] == "export")) {
    const bool report = args[0] == "report";
    line.command = report ? Command::Report : Command::Export;
    const std::vector<std::string> subjects =
        report ? std::vector<std::string>{"daily", "weekly", "monthly", "session", "blocks"}
               : std::vector<std::string>{"tasks", "events"};
    // The subject must be the second word; options come only after it.
    if (args.size() < 2 || std::find(subjects.begin(), subjects.end(), args[1]) == subjects.end()) {
      throw UsageError(report ? "report needs one of daily, weekly, monthly, session, blocks"
                              : "export needs one of tasks, events");
    }
    line.subject = args[1];
    i = 2;
  }
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Calling value advances i past the option's value, so the loop's ++i then moves to the next
    // option. At the end of the list it throws, naming the option.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) {
        throw UsageError(arg + " needs a value (try --help)");
      }
      return args[++i];
    };
    // Report and export try the shared filters first, then their own flags: --breakdown and --json
    // for report, --format for export.
    if (line.command == Command::Report || line.command == Command::Export) {
      const bool report = line.command == Command::Report;
      if (readReportOption(line, arg, value)) {
        continue;
      }
      if (report && arg == "--breakdown") {
        line.breakdown = true;
      } else if (report && arg == "--json") {
        line.json = true;
      } else if (!report && arg == "--format") {
        const std::string& format = value();
        if (format != "csv" && format != "jsonl") {
          throw UsageError("--format needs csv or jsonl, got '" + format + "'");
        }
        line.format = format;
      } else {
        throw UsageError("unknown " + std::string(report ? "report" : "export") + " argument '" +
                         arg + "' (try --help)");
      }
      continue;
    }
    // ingest takes no arguments, so any word after it is an error.
    if (line.command == Command::Ingest) {
      throw UsageError("unknown ingest argument '" + arg + "' (try --help)");
    }
    if (line.command == Command::Migrate) {
      if (arg == "--from") {
        std::string from = value();
        // A "sqlite:" prefix is dropped: "sqlite:/tmp/a.db" gives "/tmp/a.db". A bare path is kept
        // as given, and "sqlite:" alone leaves an empty value that throws.
        if (from.rfind("sqlite:", 0) == 0) {
          from.erase(0, 7);
        }
        if (from.empty()) {
          throw UsageError("--from needs an SQLite store, as sqlite:PATH");
        }
        line.from = from;
      } else if (arg == "--to") {
        const std::string& to = value();
        if (!sql::isPostgresUrl(to)) {
          throw UsageError("--to needs a postgresql:// URL");
        }
        line.to = to;
      } else {
        throw UsageError("unknown migrate argument '" + arg + "' (try --help)");
      }
      continue;
    }
    if (line.command == Command::Prices) {
      if (arg == "--at") {
        const std::string& at = value();
        // A bare date means its first instant, in UTC as the price file's dates are.
        const auto parsed = util::Timestamps::parse(at.size() == 10 ? at + "T00:00:00Z" : at);
        if (!parsed) {
          throw UsageError("--at needs a date (YYYY-MM-DD) or an ISO-8601 date-time with a zone, "
                           "got '" +
                           at + "'");
        }
        line.atMs = *parsed;
      } else if (!arg.empty() && arg[0] == '-') {
        throw UsageError("unknown prices argument '" + arg + "' (try --help)");
      } else {
        line.models.push_back(arg);
      }
    } else if (line.command == Command::Mcp) {
      if (arg == "--data-dir" || arg == "--db-path") {
        const std::string& path = value();
        // Both paths must be absolute, that is, start with '/'.
        if (path.empty() || path[0] != '/') {
          throw UsageError(arg + " needs an absolute path, got '" + path + "'");
        }
        (arg == "--data-dir" ? line.dataDir : line.dbPath) = path;
      } else if (arg == "--database-url") {
        const std::string& url = value();
        if (!sql::isPostgresUrl(url)) {
          throw UsageError("--database-url needs a postgresql:// URL");
        }
        line.databaseUrl = url;
      } else {
        throw UsageError("unknown mcp argument '" + arg + "' (try --help)");
      }
    } else if (line.command == Command::Seed) {
      if (arg == "--tasks") {
        // Task count from 0 to one million, days from 1 to 3650; --seed is bounded only by
        // readNumber's 19-digit limit.
        line.tasks = static_cast<std::int64_t>(readNumber(arg, value(), 0, 1'000'000));
      } else if (arg == "--days") {
        line.days = static_cast<std::int64_t>(readNumber(arg, value(), 1, 3650));
      } else if (arg == "--seed") {
        line.seed = readNumber(arg, value(), 0, UINT64_MAX);
      } else if (arg == "--until") {
        const std::string& until = value();
        // The value is only validated here; line.until keeps the original text, not the parsed
        // milliseconds.
        if (!util::Timestamps::parse(until)) {
          throw UsageError("--until needs an ISO-8601 date-time with a zone, got '" + until + "'");
        }
        line.until = until;
      } else {
        throw UsageError("unknown seed argument '" + arg + "' (try --help)");
      }
    } else if (arg == "--version" || arg == "-V") {
      line.command = Command::Version;
    } else if (arg == "--headless") {
      line.headless = true;
    } else {
      throw UsageError("unknown argument '" + arg + "' (try --help)");
    }
  }
  // Checked after the loop, because model names may appear anywhere among the prices words.
  if (line.command == Command::Prices && line.models.empty()) {
    throw UsageError("prices needs at least one model name (try --help)");
  }
  return line;
}

// One usage line per command, then each command's options, the shared filters and the environment
// variables.
std::string helpText() {
  return "Usage: quillmark-lite [--headless]\n"
         "       quillmark-lite seed [--tasks N] [--days D] [--seed S] [--until TIME]\n"
         "       quillmark-lite ingest\n"
         "       quillmark-lite mcp [--data-dir DIR] [--db-path FILE] [--database-url URL]\n"
         "       quillmark-lite prices [--at DATE] MODEL...\n"
         "       quillmark-lite migrate [--from sqlite:PATH] [--to postgresql://...]\n"
         "       quillmark-lite report daily|weekly|monthly|session|blocks [FILTERS] "
         "[--breakdown]\n"
         "                      [--json]\n"
         "       quillmark-lite export tasks|events [FILTERS] [--format csv|jsonl]\n"
         "       quillmark-lite token create --agent NAME [--id AGENT_ID] | list [--json]\n"
         "                      | revoke ID|--agent NAME\n"
         "       quillmark-lite --help | --version\n"
         "\n"
         "The Quillmark Lite manager collects the activity logs of AI coding agents\n"
         "into a local SQLite database and serves them over HTTP under /api/v1.\n"
         "\n"
         "Options:\n"
         "  --headless   serve without a user interface (the way the desktop\n"
         "               application starts it; serving is the only mode)\n"
         "  --help       print this text and exit\n"
         "  --version    print the version and exit\n"
         "\n"
         "seed: fill the database with demo activity (the same seed gives the same data)\n"
         "  --tasks N    number of tasks (default 400)\n"
         "  --days D     spread them over the last D days (default 30)\n"
         "  --seed S     random seed (default 42)\n"
         "  --until TIME end of the seeded period, ISO-8601 with a zone (default now)\n"
         "\n"
         "ingest: read every collector's log folders once into the database (as the\n"
         "     server's collectors do), then exit; a progress bar on a terminal, then a\n"
         "     summary, and the files with unreadable lines (all of them in\n"
         "     <data dir>/ingest.log). Refused while a manager serves the data directory.\n"
         "     Exit code 1 when a log file could not be read (the rest is kept).\n"
         "\n"
         "mcp: answer MCP clients on stdin/stdout (JSON-RPC, one message per line) from\n"
         "     the database, read-only; works whether the server runs or not\n"
         "  --data-dir DIR  data directory (instead of QUILLMARK_DATA_DIR)\n"
         "  --db-path FILE  database file (instead of QUILLMARK_DB_PATH)\n"
         "  --database-url URL  PostgreSQL store (instead of QUILLMARK_DATABASE_URL)\n"
         "\n"
         "prices: show which price entry each model name resolves to and its rates, from\n"
         "     <data dir>/prices.json when present, else the built-in price database\n"
         "  --at DATE    the prices in force then (YYYY-MM-DD or ISO-8601; default now)\n"
         "\n"
         "migrate: copy a local store's history into a PostgreSQL store; run it again to\n"
         "     go on after an interruption (what is there already is kept as it is)\n"
         "  --from sqlite:PATH  the store to copy (default: the local store)\n"
         "  --to URL     the PostgreSQL database (default QUILLMARK_DATABASE_URL; better\n"
         "               there, or with the password in ~/.pgpass, than on a command line)\n"
         "\n"
         "report: token usage and cost per local day, week (from Monday) or month, per\n"
         "     session (task), or per 5-hour billing block (the active one with its burn\n"
         "     rate and projection), as a table (or JSON) on stdout. Reads the logs once\n"
         "     first, as ingest does, unless a running manager collects them already.\n"
         "  --breakdown  a row per model under each row\n"
         "  --json       one JSON object instead of the table\n"
         "\n"
         "export: the tasks (started in the range) or the events (in the range), one row\n"
         "     each, streamed to stdout\n"
         "  --format F   csv (RFC 4180, with a header row; the default) or jsonl\n"
         "\n"
         "token: the tokens a hub gives the agents that push to it; an agent token may\n"
         "     only register, heartbeat and push, as that agent, and is bound for life\n"
         "     to the agent id it first registers. Works beside a serving manager; the\n"
         "     store keeps a digest of each token, never the token.\n"
         "  create --agent NAME  print a new token for NAME on stdout (shown this once)\n"
         "    --id AGENT_ID  bound to that agent id now: the only way to give a token an\n"
         "               id another token had or an agent the store holds already\n"
         "  list [--json]        every token: id, agent, bound agent id, times (UTC)\n"
         "  revoke ID | --agent NAME  revoke one token, or every token of NAME, at\n"
         "               once; exit code 1 when there was nothing to revoke\n"
         "\n"
         "FILTERS (report and export):\n"
         "  --since DATE, --until DATE   first and last local day (YYYY-MM-DD or YYYYMMDD)\n"
         "  --tool TOOL  one source tool (CLAUDE_CODE or claude-code, CURSOR, ...)\n"
         "  --model M    tasks that used model M;  --agent ID  one agent's tasks\n"
         "  --project P  tasks of repository P, project folder P, or a folder named P\n"
         "  --timezone Z local days in zone Z (e.g. Europe/Paris, UTC; default the system's)\n"
         "  --no-ingest  answer from the store as it is, without reading the logs first\n"
         "\n"
         "Environment:\n"
         "  QUILLMARK_HOST       address to listen on (default 127.0.0.1)\n"
         "  QUILLMARK_PORT       port, 1-65535 (default 18081)\n"
         "  QUILLMARK_DATA_DIR   data directory (default $XDG_DATA_HOME/QuillmarkLite/data,\n"
         "                       else ~/.local/share/QuillmarkLite/data)\n"
         "  QUILLMARK_DB_PATH    database file (default <data dir>/quillmark-lite.db)\n"
         "  QUILLMARK_DATABASE_URL  a postgresql:// URL: keep the store on that server\n"
         "                       instead of in the database file\n"
         "  QUILLMARK_CURSOR_PATHS, QUILLMARK_CLAUDE_PATHS, QUILLMARK_WARP_PATHS,\n"
         "  QUILLMARK_WINDSURF_PATHS, QUILLMARK_CLINE_PATHS, QUILLMARK_AIDER_PATHS,\n"
         "  QUILLMARK_CONTINUE_PATHS, QUILLMARK_COPILOT_PATHS\n"
         "                       folders each collector watches, separated by ';'\n"
         "\n"
         "The admin token for /api/v1 is in <data dir>/admin-token.\n";
}

// The program name, kVersion and a newline.
std::string versionText() {
  return std::string("quillmark-lite ") + kVersion + "\n";
}

} // namespace manager

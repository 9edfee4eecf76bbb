// The token command in this process, on a store of either kind: what it
// prints where, its exit codes, and what it leaves in the store.
#include "manager/command_line.h"
#include "manager/config/settings.h"
#include "manager/runtime/token_command.h"
#include "manager/security/agent_tokens.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using manager::security::AgentTokens;

// What one run of the token command gave: its exit code and what it wrote to stdout and stderr; -1
// is the value before a run sets it.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class TokenCommandTest : public testing::Test {
protected:
  // Settings come from a lookup instead of the process environment: the data directory sits inside
  // this test's temporary directory, and a database URL is given only on Postgres runs.
  TokenCommandTest() {
    manager::util::Logger::setQuiet(true);
    const std::string dataDir = dir_.path() + "/data";
    const std::string url =
        manager_test::onPostgres() ? manager_test::storeLocation("") : std::string();
    settings_ = manager::config::Settings::fromEnvironment(
        [&](const std::string& name) -> std::optional<std::string> {
          if (name == "QUILLMARK_DATA_DIR") {
            return dataDir;
          }
          if (name == "QUILLMARK_DATABASE_URL" && !url.empty()) {
            return url;
          }
          return std::nullopt;
        });
  }

  // Runs the command in this process, capturing both streams; every call shares the same settings,
  // so each sees what earlier calls left in the store.
  Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        manager::runtime::TokenCommand::run(settings_, manager::parseCommandLine(args), out, err);
    return {code, out.str(), err.str()};
  }

  manager_test::TempDir dir_;
  manager::config::Settings settings_;
};

TEST_F(TokenCommandTest, CreatePrintsTheTokenAloneAndListShowsItsRowButNotTheToken) {
  const Outcome created = run({"token", "create", "--agent", "build box"});
  ASSERT_EQ(created.code, 0) << created.err;
  // Stdout holds the token alone: the 4-character prefix qlt_, 64 characters and a newline, 69
  // bytes in all.
  ASSERT_EQ(created.out.size(), 4u + 64u + 1u) << created.out;
  EXPECT_EQ(created.out.substr(0, 4), "qlt_");
  EXPECT_EQ(created.out.back(), '\n');
  const std::string token = created.out.substr(0, created.out.size() - 1);
  EXPECT_NE(created.err.find("shown this once"), std::string::npos) << created.err;
  // The single-line notice on stderr must not contain the token's secret part.
  EXPECT_EQ(created.err.find(token.substr(4)), std::string::npos);
  EXPECT_EQ(std::count(created.err.begin(), created.err.end(), '\n'), 1);

  const Outcome listed = run({"token", "list"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out.find(token.substr(4)), std::string::npos);
  std::istringstream lines(listed.out);
  std::string header;
  std::string row;
  std::getline(lines, header);
  std::getline(lines, row);
  EXPECT_EQ(header.rfind("ID", 0), 0u) << header;
  for (const char* column : {"AGENT", "BOUND AGENT ID", "CREATED", "LAST USED", "REVOKED"}) {
    EXPECT_NE(header.find(column), std::string::npos) << column;
  }
  EXPECT_EQ(row.rfind("tok_", 0), 0u) << row;
  EXPECT_NE(row.find("build box"), std::string::npos) << row;
  // Only the current year, the first four characters of a formatted now, is looked for in the row,
  // which shows the time columns were filled without depending on the exact clock.
  EXPECT_NE(
      row.find(manager::util::Timestamps::format(manager::util::Timestamps::nowMs()).substr(0, 4)),
      std::string::npos)
      << row;

  // The printed token is the one the store checks.
  manager::store::Database db(settings_.storeLocation());
  // Authenticating the printed token against the store proves it is the stored one and yields the
  // id that the list's first column must match.
  const auto caller = AgentTokens(db).authenticate(token, manager::util::Timestamps::nowMs());
  ASSERT_TRUE(caller.has_value());
  EXPECT_EQ(caller->agentName, "build box");
  EXPECT_EQ(row.substr(0, caller->tokenId.size()), caller->tokenId);

  const Outcome json = run({"token", "list", "--json"});
  ASSERT_EQ(json.code, 0);
  const auto rows = nlohmann::json::parse(json.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], caller->tokenId);
  EXPECT_EQ(rows[0]["agent"], "build box");
  // No --id was given, so agentId is null; lastUsedAt is expected as a string after the
  // authenticate call above.
  EXPECT_TRUE(rows[0]["agentId"].is_null());
  EXPECT_TRUE(rows[0]["lastUsedAt"].is_string());
  EXPECT_TRUE(rows[0]["revokedAt"].is_null());
}

TEST_F(TokenCommandTest, RevokeSaysWhetherThereWasAnythingToRevoke) {
  const Outcome first = run({"token", "create", "--agent", "ada"});
  ASSERT_EQ(first.code, 0);
  ASSERT_EQ(run({"token", "create", "--agent", "ada"}).code, 0);
  ASSERT_EQ(run({"token", "create", "--agent", "bob"}).code, 0);
  const auto rows = nlohmann::json::parse(run({"token", "list", "--json"}).out);
  ASSERT_EQ(rows.size(), 3u);
  // Relies on the list giving rows in creation order, so bob's token, made last, is rows[2].
  const std::string bobId = rows[2]["id"];

  struct Step {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  // Steps run in order and build on each other: code 0 means something was revoked and the count
  // is printed, 1 means nothing live matched (already revoked, unknown agent or id), 2 means the
  // arguments were refused (bad id shape, empty agent, agent with a newline).
  const std::vector<Step> steps{
      {{"token", "revoke", bobId}, 0, "revoked 1 token\n"},
      {{"token", "revoke", bobId}, 1, ""},
      {{"token", "revoke", "--agent", "ada"}, 0, "revoked 2 tokens\n"},
      {{"token", "revoke", "--agent", "ada"}, 1, ""},
      {{"token", "revoke", "--agent", "nobody"}, 1, ""},
      {{"token", "revoke", "tok_000000000000"}, 1, ""},
      {{"token", "revoke", "not-an-id"}, 2, ""},
      {{"token", "create", "--agent", ""}, 2, ""},
      {{"token", "create", "--agent", "two\nlines"}, 2, ""},
  };
  for (const Step& step : steps) {
    const Outcome outcome = run(step.args);
    EXPECT_EQ(outcome.code, step.code) << testing::PrintToString(step.args) << outcome.err;
    EXPECT_EQ(outcome.out, step.out) << testing::PrintToString(step.args);
    // Every failing run must put a message on stderr that starts with the program's prefix.
    if (step.code != 0) {
      EXPECT_EQ(outcome.err.rfind("quillmark-lite: ", 0), 0u) << outcome.err;
    }
  }
  manager::store::Database db(settings_.storeLocation());
  const std::string token = first.out.substr(0, first.out.size() - 1);
  // After all steps every token, ada's first included, is revoked, and the first no longer
  // authenticates.
  EXPECT_FALSE(AgentTokens(db).authenticate(token, manager::util::Timestamps::nowMs()));
  for (const auto& row : AgentTokens(db).list()) {
    EXPECT_TRUE(row.revokedMs.has_value()) << row.id;
  }
}

TEST_F(TokenCommandTest, CreateWithAnIdBindsTheTokenToItWhileNoLiveTokenHoldsIt) {
  // Each row's bound agent id from the JSON list, in list order, with - standing for null.
  const auto boundIds = [&] {
    std::vector<std::string> ids;
    for (const auto& row : nlohmann::json::parse(run({"token", "list", "--json"}).out)) {
      ids.push_back(row["agentId"].is_null() ? "-" : row["agentId"].get<std::string>());
    }
    return ids;
  };
  const Outcome created = run({"token", "create", "--agent", "ada", "--id", "agent-7f3a"});
  ASSERT_EQ(created.code, 0) << created.err;
  // Stderr names the bound id, and authentication below returns it as the caller's agentId.
  EXPECT_NE(created.err.find("(agent id agent-7f3a)"), std::string::npos) << created.err;
  const std::string token = created.out.substr(0, created.out.size() - 1);
  EXPECT_EQ(boundIds(), std::vector<std::string>{"agent-7f3a"});
  const Outcome table = run({"token", "list"});
  EXPECT_NE(table.out.find("agent-7f3a"), std::string::npos) << table.out;
  {
    manager::store::Database db(settings_.storeLocation());
    const auto caller = AgentTokens(db).authenticate(token, manager::util::Timestamps::nowMs());
    ASSERT_TRUE(caller.has_value());
    EXPECT_EQ(caller->agentId, "agent-7f3a");
  }

  struct Step {
    std::vector<std::string> args;
    int code;
    std::string said; // on stderr
  };
  // Binding is refused with code 2 while a live token holds the id, and for an id with a space, an
  // empty one or one of 101 characters; revoking ada's token frees the id, so the last step binds
  // it again.
  const std::vector<Step> steps{
      // A live token holds it: revoke that one first.
      {{"token", "create", "--agent", "eve", "--id", "agent-7f3a"}, 2, "revoke that token first"},
      {{"token", "create", "--agent", "eve", "--id", "agent 7f3a"}, 2, "letters, digits"},
      {{"token", "create", "--agent", "eve", "--id", ""}, 2, "letters, digits"},
      {{"token", "create", "--agent", "eve", "--id", std::string(101, 'a')}, 2, "letters, digits"},
      {{"token", "revoke", "--agent", "ada"}, 0, ""},
      // Revoked, its id is the admin's to give again.
      {{"token", "create", "--agent", "ada", "--id", "agent-7f3a"}, 0, "shown this once"},
  };
  for (const Step& step : steps) {
    const Outcome outcome = run(step.args);
    EXPECT_EQ(outcome.code, step.code) << testing::PrintToString(step.args) << outcome.err;
    EXPECT_NE(outcome.err.find(step.said), std::string::npos)
        << testing::PrintToString(step.args) << outcome.err;
  }
  // The revoked token keeps its binding in the list, so two rows carry the same id, only one of
  // them live.
  EXPECT_EQ(boundIds(), (std::vector<std::string>{"agent-7f3a", "agent-7f3a"}));
}

} // namespace

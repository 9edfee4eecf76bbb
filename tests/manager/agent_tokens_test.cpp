// The agent tokens a hub issues: kept as digests only, checked against the
// store at every use, each bound to one agent id for life.
#include "manager/security/agent_tokens.h"
#include "manager/security/secret_bytes.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/store/records.h"
#include "manager/store/store_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

namespace manager::security {
// Outcomes by name in failure messages.
void PrintTo(AgentBinding::Outcome outcome, std::ostream* os) {
  // Indexed by the enum's integer value, so these names must follow the order in which the Outcome
  // enumerators are declared, one name per enumerator.
  static constexpr const char* kNames[] = {"Bound", "BoundElsewhere", "Taken", "NotLive"};
  *os << kNames[static_cast<int>(outcome)];
}
} // namespace manager::security

namespace {

using manager::security::AgentNameError;
using manager::security::AgentTokens;
using manager::security::Caller;

// A fixed base time in milliseconds; every time in these tests is an offset from it, so the
// expected values are exact.
constexpr std::int64_t kT0 = 1'773'100'000'000;

// Each test gets a fresh store under its own temporary directory, with tokens_ working on that
// store.
class AgentTokensTest : public testing::Test {
protected:
  // Members are initialised in declaration order, dir_ then path_ then db_ then tokens_, so
  // tokens_ is built on a Database that already exists. db_ is a unique_ptr so a test can close
  // the store early.
  AgentTokensTest()
      : path_(dir_.path() + "/store.db"),
        db_(std::make_unique<manager::store::Database>(manager_test::storeLocation(path_))),
        tokens_(*db_) {}

  // Every text column of every row, as stored.
  std::vector<std::string> storedTexts() {
    // Flattens the four text columns of every row, so two rows give eight strings.
    std::vector<std::string> texts;
    db_->read([&](manager::sql::Connection& db) {
      manager::sql::Statement rows(db,
                                   "SELECT id, agent_name, token_hash, agent_id FROM agent_tokens");
      while (rows.executeStep()) {
        for (int i = 0; i < 4; ++i) {
          // A NULL column becomes "", which keeps four entries per row even when agent_id is
          // unset.
          texts.push_back(rows.isColumnNull(i) ? "" : rows.getColumn(i).getString());
        }
      }
    });
    return texts;
  }

  manager_test::TempDir dir_;
  std::string path_;
  std::unique_ptr<manager::store::Database> db_;
  AgentTokens tokens_;
};

TEST_F(AgentTokensTest, ACreatedTokenAuthenticatesAndOnlyItsDigestIsStored) {
  const auto issued = tokens_.create("Ada's laptop", kT0);
  // The token is the "qlt_" prefix and 64 lowercase hex characters: 4 + 64 = 68.
  ASSERT_EQ(issued.token.size(), 4u + 64u);
  EXPECT_EQ(issued.token.substr(0, 4), "qlt_");
  EXPECT_EQ(issued.token.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_TRUE(AgentTokens::isTokenId(issued.id)) << issued.id;
  // The same name and time still give a different token, so the secret does not come from either.
  // This also leaves a second row, which is why eight texts and two rows are expected below.
  EXPECT_NE(tokens_.create("Ada's laptop", kT0).token, issued.token);

  // This use at kT0 + 5 is the lastUsedMs that list() reports further down.
  const std::optional<Caller> caller = tokens_.authenticate(issued.token, kT0 + 5);
  ASSERT_TRUE(caller.has_value());
  EXPECT_EQ(caller->role, Caller::Role::Agent);
  EXPECT_EQ(caller->tokenId, issued.id);
  EXPECT_EQ(caller->agentName, "Ada's laptop");
  // A token created without an id has none until bindAgent binds one.
  EXPECT_FALSE(caller->agentId.has_value());

  // The part after the prefix must not appear in any stored column, whole or inside a longer text.
  const std::string secretPart = issued.token.substr(4);
  const std::vector<std::string> texts = storedTexts();
  // Two rows times four columns.
  ASSERT_EQ(texts.size(), 8u);
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find(secretPart), std::string::npos) << text;
  }
  // Stored rows come in no particular order on a server: the digest is among them.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      manager::security::SecretBytes::sha256Hex(issued.token)),
            texts.end());

  const auto rows = tokens_.list();
  ASSERT_EQ(rows.size(), 2u);
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == issued.id; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ(row->agentName, "Ada's laptop");
  EXPECT_EQ(row->createdMs, kT0);
  // Only the first token was ever authenticated, so its row alone carries a last use.
  EXPECT_EQ(row->lastUsedMs, kT0 + 5);
  EXPECT_FALSE(row->revokedMs.has_value());
  EXPECT_FALSE(row->agentId.has_value());

  // On Postgres there is no local file to read, so the byte check runs only for the file store.
  if (!manager_test::onPostgres()) {
    // The file itself, after the log was folded into it on closing.
    db_.reset();
    std::string bytes;
    for (const char* suffix : {"", "-wal"}) {
      bytes += manager_test::readFile(path_ + suffix);
    }
    // More than one 4096-byte page shows data really reached the file, so the absence check below
    // is not vacuous.
    EXPECT_GT(bytes.size(), 4096u);
    EXPECT_NE(bytes.find(issued.id), std::string::npos);
    EXPECT_EQ(bytes.find(secretPart), std::string::npos);
  }
}

TEST_F(AgentTokensTest, ItsLastUseIsWrittenAtMostOncePerInterval) {
  const auto issued = tokens_.create("ada", kT0);
  // The first listed row is the only token in this test.
  const auto lastUsed = [&] { return tokens_.list().at(0).lastUsedMs; };
  EXPECT_FALSE(lastUsed().has_value());
  // Each entry is a use time and the lastUsedMs expected after it. The value is rewritten only
  // once kLastUsedIntervalMs have passed since the recorded use: +1000 is written, +30000 and
  // +1000+interval-1 keep +1000, and at exactly +1000+interval it moves. The last row's +60'000
  // assumes the interval is 60'000 ms.
  const struct {
    std::int64_t at;
    std::int64_t recorded;
  } uses[] = {
      {kT0 + 1'000, kT0 + 1'000},
      {kT0 + 30'000, kT0 + 1'000},
      {kT0 + 1'000 + AgentTokens::kLastUsedIntervalMs - 1, kT0 + 1'000},
      {kT0 + 1'000 + AgentTokens::kLastUsedIntervalMs, kT0 + 1'000 + 60'000},
  };
  // Order matters: each use is judged against the value the earlier uses left.
  for (const auto& use : uses) {
    ASSERT_TRUE(tokens_.authenticate(issued.token, use.at).has_value());
    EXPECT_EQ(lastUsed(), use.recorded) << "used at +" << use.at - kT0;
  }
}

TEST_F(AgentTokensTest, ARevocationByIdOrByNameHoldsFromTheNextCheck) {
  const auto ada1 = tokens_.create("ada", kT0);
  const auto ada2 = tokens_.create("ada", kT0 + 1);
  const auto bob = tokens_.create("bob", kT0 + 2);
  for (const auto* issued : {&ada1, &ada2, &bob}) {
    ASSERT_TRUE(tokens_.authenticate(issued->token, kT0 + 3).has_value());
  }

  EXPECT_EQ(tokens_.revoke(ada1.id, kT0 + 10), 1);
  EXPECT_FALSE(tokens_.authenticate(ada1.token, kT0 + 11).has_value());
  EXPECT_TRUE(tokens_.authenticate(ada2.token, kT0 + 11).has_value());
  // Revoking a token that is already revoked counts 0 and keeps its first revocation time, kT0 +
  // 10, checked at the end.
  EXPECT_EQ(tokens_.revoke(ada1.id, kT0 + 12), 0);

  const auto ada3 = tokens_.create("ada", kT0 + 13);
  // Revoking by name reaches ada2 and ada3 only, since ada1 is already revoked: 2.
  EXPECT_EQ(tokens_.revoke("ada", kT0 + 20), 2);
  for (const auto* issued : {&ada1, &ada2, &ada3}) {
    EXPECT_FALSE(tokens_.authenticate(issued->token, kT0 + 21).has_value()) << issued->id;
  }
  EXPECT_EQ(tokens_.revoke("ada", kT0 + 22), 0);
  // An unknown id or name revokes nothing and throws nothing.
  EXPECT_EQ(tokens_.revoke("tok_000000000000", kT0 + 22), 0);
  EXPECT_EQ(tokens_.revoke("nobody", kT0 + 22), 0);
  EXPECT_TRUE(tokens_.authenticate(bob.token, kT0 + 23).has_value());

  // Expected: ada1 keeps kT0 + 10, bob is never revoked, ada2 and ada3 carry kT0 + 20.
  for (const auto& row : tokens_.list()) {
    const std::optional<std::int64_t> expected =
        row.id == ada1.id  ? std::optional<std::int64_t>(kT0 + 10)
        : row.id == bob.id ? std::nullopt
                           : std::optional<std::int64_t>(kT0 + 20);
    EXPECT_EQ(row.revokedMs, expected) << row.id;
  }
}

TEST_F(AgentTokensTest, RefusesWhatIsNotALiveTokenOfThisStore) {
  const auto issued = tokens_.create("ada", kT0);
  std::string changed = issued.token;
  // Swapping the last character between '0' and '1' always changes it and keeps it hex.
  changed.back() = changed.back() == '0' ? '1' : '0';
  std::string upper = issued.token;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // A token from a second store has the right form but no row here, so it must be refused: tokens
  // are checked against this store's rows.
  const manager_test::TempDir otherDir;
  manager::store::Database other(manager_test::storeLocation(otherDir.path() + "/other.db"));
  const std::string foreign = AgentTokens(other).create("ada", kT0).token;

  // Refused are: empty, the bare prefix, a changed or uppercased token, one character more or
  // less, a leading space, no prefix, the header form, the token id, the stored digest itself and
  // the foreign token.
  const std::vector<std::string> refused{
      "",
      "qlt_",
      changed,
      upper,
      issued.token + "0",
      issued.token.substr(0, issued.token.size() - 1),
      " " + issued.token,
      issued.token.substr(4),
      "Bearer " + issued.token,
      issued.id,
      manager::security::SecretBytes::sha256Hex(issued.token),
      foreign,
  };
  for (const std::string& token : refused) {
    EXPECT_FALSE(tokens_.authenticate(token, kT0 + 1).has_value()) << '"' << token << '"';
  }
  // After all those refusals the real token still authenticates.
  EXPECT_TRUE(tokens_.authenticate(issued.token, kT0 + 1).has_value());
}

TEST_F(AgentTokensTest, AgentNamesArePrintableAndShort) {
  // Refused are: empty or blank names, control characters (newline, tab, NUL, DEL, escape), one
  // character past kMaxNameLength, and a name in the form of a token id.
  const std::vector<std::string> refused{
      "",
      "   ",
      "ada\nlaptop",
      "tab\there",
      std::string("nul\0x", 5),
      "del\x7f",
      "esc\x1b[31m",
      std::string(AgentTokens::kMaxNameLength + 1, 'a'),
      "tok_0123456789ab",
  };
  for (const std::string& name : refused) {
    // The (void) cast discards the result that create marks nodiscard.
    EXPECT_THROW((void)tokens_.create(name, kT0), AgentNameError) << '"' << name << '"';
  }
  // A refused name leaves no row behind.
  EXPECT_TRUE(tokens_.list().empty());
  // Accepted are punctuation, non-ASCII UTF-8, exactly kMaxNameLength characters, and a "tok_"
  // name that is not in the form of a token id.
  const std::vector<std::string> accepted{"ada", "Ada's laptop (build #2)", "café-machine ☕",
                                          std::string(AgentTokens::kMaxNameLength, 'z'),
                                          "tok_not-an-id"};
  for (const std::string& name : accepted) {
    const auto issued = tokens_.create(name, kT0);
    const auto caller = tokens_.authenticate(issued.token, kT0);
    ASSERT_TRUE(caller.has_value()) << name;
    EXPECT_EQ(caller->agentName, name);
  }
}

TEST_F(AgentTokensTest, ATokenIsBoundToTheFirstAgentIdItRegistersForLife) {
  using Outcome = manager::security::AgentBinding::Outcome;
  const auto a = tokens_.create("a", kT0);
  const auto b = tokens_.create("b", kT0);
  const std::map<std::string, std::string> tokenIds{{"a", a.id}, {"b", b.id}};
  // "(refused)" marks a failed authentication, kept apart from nullopt, which means authenticated
  // but unbound.
  const auto boundTo = [&](const std::string& token) {
    const auto caller = tokens_.authenticate(token, kT0);
    return caller ? caller->agentId : std::optional<std::string>("(refused)");
  };

  // The steps run in order, each on the bindings the earlier ones left. bound is "" where the
  // answer is Taken and names no id.
  const struct {
    const char* token;
    const char* agentId;
    Outcome outcome;
    const char* bound; // the id the answer names
  } steps[] = {
      {"a", "agent-1", Outcome::Bound, "agent-1"},
      {"b", "agent-1", Outcome::Taken, ""},
      {"a", "agent-1", Outcome::Bound, "agent-1"}, // the same id again
      // A token never moves to another id, which would free its own.
      {"a", "agent-2", Outcome::BoundElsewhere, "agent-1"},
      {"b", "agent-1", Outcome::Taken, ""},
      {"b", "agent-2", Outcome::Bound, "agent-2"}, // a's attempt took nothing
      {"b", "agent-3", Outcome::BoundElsewhere, "agent-2"},
  };
  for (const auto& step : steps) {
    // bindAgent takes the token's id, not its secret.
    const auto binding = tokens_.bindAgent(tokenIds.at(step.token), step.agentId);
    EXPECT_EQ(binding.outcome, step.outcome) << step.token << " -> " << step.agentId;
    EXPECT_EQ(binding.agentId, step.bound) << step.token << " -> " << step.agentId;
  }
  EXPECT_EQ(boundTo(a.token), "agent-1");
  EXPECT_EQ(boundTo(b.token), "agent-2");

  ASSERT_EQ(tokens_.revoke(a.id, kT0 + 1), 1);
  // A revoked or unknown token is NotLive, whatever id it asks for.
  EXPECT_EQ(tokens_.bindAgent(a.id, "agent-1").outcome, Outcome::NotLive);
  EXPECT_EQ(tokens_.bindAgent(a.id, "agent-9").outcome, Outcome::NotLive);
  EXPECT_EQ(tokens_.bindAgent("tok_000000000000", "agent-9").outcome, Outcome::NotLive);
  // A revoked token's id stays its own.
  const auto c = tokens_.create("c", kT0 + 2);
  // agent-1 stays taken after its token is revoked; an empty id is also answered Taken, and c
  // stays unbound.
  EXPECT_EQ(tokens_.bindAgent(c.id, "agent-1").outcome, Outcome::Taken);
  EXPECT_EQ(tokens_.bindAgent(c.id, "").outcome, Outcome::Taken);
  EXPECT_EQ(boundTo(c.token), std::nullopt);
  const auto rows = tokens_.list();
  const auto rowA =
      std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == a.id; });
  ASSERT_NE(rowA, rows.end());
  // The revoked row still lists agent-1, so the binding outlives revocation.
  EXPECT_EQ(rowA->agentId, "agent-1");
}

TEST_F(AgentTokensTest, TheStoresAgentsAndReservedIdsAreNoUnboundTokensToTake) {
  using Outcome = manager::security::AgentBinding::Outcome;
  manager::store::AgentRecord seeded;
  seeded.id = "seeded-1";
  seeded.name = "seeded";
  seeded.createdMs = kT0;
  // An agent written straight to the store, with no token bound to it.
  manager::store::StoreWriter(*db_).upsertAgent(seeded);
  const auto t = tokens_.create("t", kT0);
  // Ids the caller reserves; an unbound token may not take them, nor an agent already in the
  // store.
  const std::vector<std::string> reserved{"hub-own"};

  EXPECT_EQ(tokens_.bindAgent(t.id, "seeded-1", reserved).outcome, Outcome::Taken);
  EXPECT_EQ(tokens_.bindAgent(t.id, "hub-own", reserved).outcome, Outcome::Taken);
  // "Seeded-1" differs from "seeded-1" only in case, so it is free.
  EXPECT_EQ(tokens_.bindAgent(t.id, "Seeded-1", reserved).outcome, Outcome::Bound)
      << "ids are compared exactly";

  // A token issued for an id holds it from the start, whoever had it.
  for (const std::string id : {"seeded-1", "hub-own"}) {
    // Issued for an id, the token is bound from creation: its first authentication already carries
    // the id, binding it again is Bound, and another id is BoundElsewhere.
    const auto issued = tokens_.create("for " + id, kT0, id);
    const auto caller = tokens_.authenticate(issued.token, kT0);
    ASSERT_TRUE(caller.has_value()) << id;
    EXPECT_EQ(caller->agentId, id);
    const auto again = tokens_.bindAgent(issued.id, id, reserved);
    EXPECT_EQ(again.outcome, Outcome::Bound) << id;
    EXPECT_EQ(tokens_.bindAgent(issued.id, "elsewhere", reserved).outcome, Outcome::BoundElsewhere)
        << id;
  }
}

TEST_F(AgentTokensTest, ATokenIsIssuedForAnAgentIdNoLiveTokenHolds) {
  const auto first = tokens_.create("ada", kT0);
  ASSERT_EQ(tokens_.bindAgent(first.id, "agent-1").outcome,
            manager::security::AgentBinding::Outcome::Bound);
  const std::vector<std::string> malformed{
      "", "agent 1", "agent/1", "agent-1\n", std::string(101, 'a'), "\xc3\xa9"};
  for (const std::string& id : malformed) {
    EXPECT_THROW((void)tokens_.create("ada", kT0, id), manager::security::AgentIdError)
        << '"' << id << '"';
  }
  // A second token for an id that a live token holds is refused, and the error names the holder's
  // token id.
  try {
    (void)tokens_.create("ada", kT0, std::string("agent-1"));
    ADD_FAILURE() << "a second live token for agent-1";
  } catch (const manager::security::AgentIdError& error) {
    EXPECT_NE(std::string(error.what()).find(first.id), std::string::npos) << error.what();
  }
  // Only the first token's row exists: none of the refused creates wrote anything.
  EXPECT_EQ(tokens_.list().size(), 1u) << "nothing was written for the refused ones";

  ASSERT_EQ(tokens_.revoke(first.id, kT0 + 1), 1);
  // Once the holder is revoked, a token issued for agent-1 gets it, where bindAgent would answer
  // Taken.
  const auto replacement = tokens_.create("ada", kT0 + 2, std::string("agent-1"));
  const auto caller = tokens_.authenticate(replacement.token, kT0 + 3);
  ASSERT_TRUE(caller.has_value());
  EXPECT_EQ(caller->agentId, "agent-1");
  const auto longest = tokens_.create("z", kT0, std::string(100, 'z'));
  EXPECT_EQ(tokens_.authenticate(longest.token, kT0)->agentId, std::string(100, 'z'));
}

} // namespace

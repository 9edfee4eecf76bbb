#include "manager/pricing/match_clause.h"
#include "manager/pricing/price_database.h"
#include "manager/pricing/price_file.h"
#include "manager/pricing/pricer.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using manager::pricing::MatchClause;
using manager::pricing::PriceDatabase;
using manager::pricing::Pricer;
using manager::pricing::RequestUsage;
using Json = nlohmann::json;

std::int64_t at(const char* iso) {
  return *manager::util::Timestamps::parse(iso);
}

TEST(MatchClauseTest, EachClauseKindAndTheirCombinations) {
  struct Case {
    const char* clause;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {R"({"equals": "gpt-4o"})", "gpt-4o", true},
      {R"({"equals": "gpt-4o"})", "gpt-4o-mini", false},
      {R"({"starts_with": "claude-opus-4-5"})", "claude-opus-4-5-20251101", true},
      {R"({"starts_with": "claude-opus-4-5"})", "claude-opus-4", false},
      {R"({"ends_with": "-latest"})", "codestral-latest", true},
      {R"({"ends_with": "-latest"})", "latest-codestral", false},
      {R"({"contains": "claude"})", "us.anthropic.claude-3", true},
      {R"({"contains": "claude"})", "gpt-5", false},
      {R"({"regex": "^o[134]"})", "o3-mini", true},
      {R"({"regex": "^o[134]"})", "gpt-o3", false},
      {R"({"regex": "(?:mi|code)stral"})", "codestral-2501", true},
      {R"({"or": [{"equals": "a"}, {"starts_with": "b"}]})", "bcd", true},
      {R"({"or": [{"equals": "a"}, {"starts_with": "b"}]})", "cd", false},
      {R"({"and": [{"contains": "huggingface"}, {"contains": "groq"}]})", "huggingface-groq", true},
      {R"({"and": [{"contains": "huggingface"}, {"contains": "groq"}]})", "huggingface", false},
      // Case matters: the database spells both cases where both occur.
      {R"({"starts_with": "GLM-"})", "glm-4", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchClause::parse(Json::parse(c.clause)).matches(c.name), c.matches)
        << c.clause << " on " << c.name;
  }
}

TEST(MatchClauseTest, AnExactNameOutranksAPrefixAndALongerPrefixAShorterOne) {
  const auto score = [](const char* clause, const char* name) {
    return MatchClause::parse(Json::parse(clause)).score(name);
  };
  EXPECT_GT(score(R"({"equals": "claude-opus-4"})", "claude-opus-4"),
            score(R"({"starts_with": "claude-opus-4"})", "claude-opus-4"));
  EXPECT_GT(score(R"({"starts_with": "claude-opus-4-5"})", "claude-opus-4-5-x"),
            score(R"({"starts_with": "claude-opus"})", "claude-opus-4-5-x"));
  EXPECT_GT(score(R"({"starts_with": "c"})", "claude"), score(R"({"contains": "claude"})", "claude"));
  EXPECT_GT(score(R"({"contains": "c"})", "claude"), score(R"({"regex": "claude"})", "claude"));
}

TEST(MatchClauseTest, RefusesMalformedClauses) {
  for (const char* clause : {R"({"equals": 3})", R"({"starts_with": ""})", R"({"regex": "("})",
                             R"({"or": []})", R"({"nearly": "x"})",
                             R"({"equals": "a", "contains": "b"})", R"([])"}) {
    EXPECT_THROW((void)MatchClause::parse(Json::parse(clause)), std::runtime_error) << clause;
  }
  Json deep = Json{{"equals", "x"}};
  for (int i = 0; i < 40; ++i) {
    deep = Json{{"or", Json::array({deep})}};
  }
  EXPECT_THROW((void)MatchClause::parse(deep), std::runtime_error);
}

// Two providers, to show where a name is looked up.
constexpr const char* kFixture = R"([
  {"id": "acme", "name": "Acme", "provider_match": {"contains": "acme"},
   "model_match": {"starts_with": "rocket"},
   "models": [
     {"id": "rocket", "match": {"starts_with": "rocket"}, "prices": {"input_mtok": 1, "output_mtok": 2}},
     {"id": "rocket-2", "match": {"starts_with": "rocket-2"}, "prices": {"input_mtok": 3, "output_mtok": 4}},
     {"id": "rocket-2-mini", "match": {"equals": "rocket-2-mini"}, "prices": {"input_mtok": 5, "output_mtok": 6}}
   ]},
  {"id": "resell", "name": "Resell",
   "models": [
     {"id": "acme/rocket-2", "match": {"equals": "acme/rocket-2"}, "prices": {"input_mtok": 30, "output_mtok": 40}},
     {"id": "widget", "match": {"contains": "widget"}, "prices": {"input_mtok": 7, "output_mtok": 8}}
   ]}
])";

TEST(PriceDatabaseTest, FindsTheMostSpecificModelWhereverTheNameLeadsFirst) {
  const PriceDatabase db = PriceDatabase::fromJson(kFixture);
  struct Case {
    const char* name;
    const char* id; // nullptr: no price
  };
  const Case cases[] = {
      {"rocket-1", "rocket"},
      {"rocket-2-20260101", "rocket-2"},   // the longer prefix wins
      {"rocket-2-mini", "rocket-2-mini"},  // the exact name wins
      {"acme/rocket-2", "rocket-2"},       // a provider prefix looks in that provider
      {"resell/acme/rocket-2", "acme/rocket-2"},
      {"openrouter/rocket-2", "rocket-2"}, // an unknown prefix: the part after it
      {"big-widget-9", "widget"},          // no model rule accepts it: every provider
      {"ROCKET-2-MINI", "rocket-2-mini"},  // tried again in lower case
      {"sprocket", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto* found = db.find(c.name);
    if (c.id == nullptr) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->id, c.id) << c.name;
    }
  }
  EXPECT_EQ(db.find(std::string(300, 'r')), nullptr);
}

TEST(PriceDatabaseTest, RefusesMalformedFilesNamingTheCulprit) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id": "x"})", "list of providers"},
      {R"([{"id": "p"}])", "\"models\""},
      {R"([{"id": "p", "models": [{"id": "m", "match": {"equals": "m"}}]}])", "model m"},
      {R"([{"id": "p", "models": [{"id": "m", "match": {"equals": "m"},
           "prices": {"input_mtok": -1}}]}])", "input_mtok"},
      {R"([{"id": "p", "models": [{"id": "m", "match": {"equals": "m"},
           "prices": {"input_mtok": {"base": 1, "tiers": [{"start": 1.5, "price": 2}]}}}]}])",
       "tier"},
      {R"([{"id": "p", "models": [{"id": "m", "match": {"equals": "m"},
           "prices": [{"constraint": {"start_date": "2026-02-30"}, "prices": {}}]}]}])",
       "start_date"},
      {"not json", "list of providers"},
  };
  for (const auto& [text, culprit] : cases) {
    try {
      (void)PriceDatabase::fromJson(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(culprit), std::string::npos) << error.what();
    }
  }
}

// The maintained database, as built in.
class BuiltInPricesTest : public testing::Test {
protected:
  static double cost(const char* model, const char* when, const RequestUsage& usage) {
    const auto usd = Pricer::builtIn()->costUsd(model, at(when), usage);
    EXPECT_TRUE(usd.has_value()) << model;
    return usd.value_or(-1);
  }
};

TEST_F(BuiltInPricesTest, NewerOpusModelsAreNotPricedAsTheOldOne) {
  const RequestUsage million{1'000'000, 1'000'000, 0, 0, 0};
  for (const char* model : {"claude-opus-4-5", "claude-opus-4-5-20251101", "claude-opus-4-6",
                            "claude-opus-4-7", "claude-opus-4-8", "anthropic/claude-opus-4-8"}) {
    EXPECT_DOUBLE_EQ(cost(model, "2026-12-01T00:00:00Z", million), 5.0 + 25.0) << model;
  }
  EXPECT_DOUBLE_EQ(cost("claude-opus-4-20250514", "2026-12-01T00:00:00Z", million), 15.0 + 75.0);
}

TEST_F(BuiltInPricesTest, OneHourCacheWritesCostTwiceTheInputPrice) {
  // claude-opus-4-5: input $5, 5-minute writes $6.25, 1-hour writes $10 per million.
  EXPECT_DOUBLE_EQ(cost("claude-opus-4-5", "2026-12-01T00:00:00Z", {0, 0, 0, 1'000'000, 0}), 6.25);
  EXPECT_DOUBLE_EQ(cost("claude-opus-4-5", "2026-12-01T00:00:00Z", {0, 0, 0, 0, 1'000'000}), 10.0);
}

TEST_F(BuiltInPricesTest, ALongContextTierAppliesToEveryTokenOnceTheInputPassesIt) {
  // claude-sonnet-4-5: $3 / $15 up to 200,000 input tokens, then $6 / $22.50 for all of them.
  struct Case {
    std::int64_t fresh, cacheRead;
    double expected;
  };
  const Case cases[] = {
      {199'999, 0, (199'999 * 3.0 + 1000 * 15.0) / 1e6},
      {200'000, 0, (200'000 * 3.0 + 1000 * 15.0) / 1e6},
      {200'001, 0, (200'001 * 6.0 + 1000 * 22.5) / 1e6},
      // Cache reads are input too: 1 fresh + 200,000 read passes the tier.
      {1, 200'000, (1 * 6.0 + 200'000 * 0.6 + 1000 * 22.5) / 1e6},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(cost("claude-sonnet-4-5", "2026-12-01T00:00:00Z", {c.fresh, 1000, c.cacheRead, 0, 0}),
                c.expected, 1e-12)
        << c.fresh << " + " << c.cacheRead;
  }
}

TEST_F(BuiltInPricesTest, EachRequestPaysThePriceInForceWhenItHappened) {
  const RequestUsage million{1'000'000, 0, 0, 0, 0};
  // Introductory price through August, standard from September.
  EXPECT_DOUBLE_EQ(cost("claude-sonnet-5", "2026-08-31T23:59:59Z", million), 2.0);
  EXPECT_DOUBLE_EQ(cost("claude-sonnet-5", "2026-09-01T00:00:00Z", million), 3.0);
  // Off-peak hours are the default entry; the daily window holds the standard price.
  EXPECT_DOUBLE_EQ(cost("deepseek-chat", "2026-12-01T12:00:00Z", million), 0.27);
  EXPECT_DOUBLE_EQ(cost("deepseek-chat", "2026-12-01T20:00:00Z", million), 0.135);
  EXPECT_DOUBLE_EQ(cost("deepseek-chat", "2026-12-01T00:29:59Z", million), 0.135);
}

TEST_F(BuiltInPricesTest, LocalModelsAreFreeAndUnknownOnesUnpriced) {
  const Pricer& pricer = *Pricer::builtIn();
  const RequestUsage some{100, 100, 0, 0, 0};
  EXPECT_EQ(pricer.costUsd("ollama/qwen2.5-coder", 0, some), 0.0);
  EXPECT_EQ(pricer.costUsd("http://localhost:8080/v1", 0, some), 0.0);
  EXPECT_EQ(pricer.costUsd("no-such-model-anywhere", 0, some), std::nullopt);
  EXPECT_EQ(pricer.costUsd("unknown", 0, some), std::nullopt);
  // Nothing to pay for, whatever the model.
  EXPECT_EQ(pricer.costUsd("no-such-model-anywhere", 0, {}), 0.0);
}

TEST(PriceFileTest, ANewerFileInTheDataDirectoryWinsAndABrokenOneIsIgnored) {
  const manager_test::TempDir dir;
  EXPECT_EQ(manager::pricing::PriceFile::load(dir.path()), Pricer::builtIn());

  std::ofstream(dir.path() + "/prices.json") << kFixture;
  const auto fromFile = manager::pricing::PriceFile::load(dir.path());
  EXPECT_NE(fromFile, Pricer::builtIn());
  EXPECT_EQ(fromFile->source(), dir.path() + "/prices.json");
  EXPECT_EQ(fromFile->costUsd("rocket-2", 0, {1'000'000, 0, 0, 0, 0}), 3.0);
  EXPECT_NE(fromFile->database().digest(), Pricer::builtIn()->database().digest());

  std::ofstream(dir.path() + "/prices.json") << R"([{"id": "broken"}])";
  EXPECT_EQ(manager::pricing::PriceFile::load(dir.path()), Pricer::builtIn());
}

} // namespace

/*
 * Checks the dashboard filter value: its range names and lengths, its default, and how it formats
 * UTC timestamps. It covers how forQuery turns a range into a from bound measured back from a
 * given or the real now. It also checks how copyWith sets, keeps and clears fields, the fixed
 * order of the query parameters, and that equality compares identity rather than fields. The at
 * helper builds exact microsecond times, so each expected text can be worked out by hand.
 */
#include "models/dashboard_filters.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>
#include <vector>

namespace {

using models::DashboardFilters;
using models::DashboardRange;
using models::QueryParams;
using namespace std::chrono;

// Builds a UTC time point from calendar fields through chrono's sys_days, with microseconds as the
// finest unit.
sys_time<microseconds> at(int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
         microseconds{us};
}

// Lengths are 24 × 3600 = 86,400 s, 7 × 86,400 = 604,800 s and 30 × 86,400 = 2,592,000 s; all has
// none.
TEST(DashboardFilters, RangeNamesAndLengths) {
  const std::vector<QString> names = {"DashboardRange.all", "DashboardRange.h24",
                                      "DashboardRange.d7", "DashboardRange.d30"};
  for (std::size_t i = 0; i < models::kDashboardRanges.size(); ++i) {
    EXPECT_EQ(models::toString(models::kDashboardRanges[i]), names[i]);
  }
  EXPECT_FALSE(models::rangeLength(DashboardRange::all).has_value());
  EXPECT_EQ(models::rangeLength(DashboardRange::h24), seconds(86'400));
  EXPECT_EQ(models::rangeLength(DashboardRange::d7), seconds(604'800));
  EXPECT_EQ(models::rangeLength(DashboardRange::d30), seconds(2'592'000));
}

TEST(DashboardFilters, InitialValueIsTheLastDayWithNothingElse) {
  const DashboardFilters initial;
  EXPECT_EQ(initial.range(), DashboardRange::h24);
  EXPECT_FALSE(initial.from() || initial.sourceTool() || initial.agentId() || initial.model());
  // No from has been computed yet, so the default yields no parameters until forQuery runs.
  EXPECT_TRUE(initial.toQueryParams().empty());
}

TEST(DashboardFilters, TimestampsHaveMillisecondsAndMicrosecondsOnlyWhenNonZero) {
  struct Case {
    sys_time<microseconds> time;
    const char* text;
  };
  // Three fraction digits are always written; six appear only when the microseconds are not a
  // whole number of milliseconds, so 123000 gives .123 and 7 gives .000007.
  const std::vector<Case> cases = {
      {at(2026, 12, 13, 11, 9, 10, 123456), "2026-12-13T11:09:10.123456Z"},
      {at(2026, 12, 13, 11, 9, 10, 123000), "2026-12-13T11:09:10.123Z"},
      {at(2026, 1, 2, 3, 4, 5, 0), "2026-01-02T03:04:05.000Z"},
      {at(2026, 1, 2, 3, 4, 5, 7), "2026-01-02T03:04:05.000007Z"},
      {at(1999, 12, 31, 23, 59, 59, 999999), "1999-12-31T23:59:59.999999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(models::formatUtcTimestamp(c.time), QString::fromLatin1(c.text)) << c.text;
  }
}

TEST(DashboardFilters, ForQuerySubtractsTheRangeFromNowInUtc) {
  const auto now = at(2026, 3, 1, 0, 30, 0, 250);
  struct Case {
    DashboardRange range;
    const char* from;
  };
  // From 2026-03-01 00:30, one day back is February 28 and seven days back is February 22. Thirty
  // days back crosses the 28-day February to January 30. The 250 µs carry through, so six digits
  // show.
  const std::vector<Case> cases = {
      {DashboardRange::h24, "2026-02-28T00:30:00.000250Z"},
      {DashboardRange::d7, "2026-02-22T00:30:00.000250Z"},
      {DashboardRange::d30, "2026-01-30T00:30:00.000250Z"},
  };
  for (const Case& c : cases) {
    const DashboardFilters query = DashboardFilters(c.range, QString("cursor")).forQuery(now);
    EXPECT_EQ(query.toQueryParams(), (QueryParams{{"from", c.from}, {"sourceTool", "cursor"}}))
        << c.from;
    EXPECT_EQ(query.range(), c.range);
  }
  // all has no length, so no from is set, and with no source tool either there are no parameters
  // at all.
  EXPECT_TRUE(DashboardFilters(DashboardRange::all).forQuery(now).toQueryParams().empty());
}

TEST(DashboardFilters, ForQueryOfTheInitialValueUsesTheRealClock) {
  // before and after bracket the call, each moved back one day, so the computed from must lie
  // between them.
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-86'400);
  const QueryParams params = DashboardFilters().forQuery().toQueryParams();
  const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(-86'400);
  ASSERT_EQ(params.size(), 1U);
  EXPECT_EQ(params[0].first, "from");
  EXPECT_TRUE(params[0].second.endsWith('Z'));
  const QDateTime from = QDateTime::fromString(params[0].second, Qt::ISODateWithMs);
  ASSERT_TRUE(from.isValid()) << params[0].second.toStdString();
  // The text may carry microseconds that the parser rounds; allow 1 ms either way.
  EXPECT_GE(from.toMSecsSinceEpoch(), before.toMSecsSinceEpoch() - 1);
  EXPECT_LE(from.toMSecsSinceEpoch(), after.toMSecsSinceEpoch() + 1);
}

TEST(DashboardFilters, CopyWithSetsKeepsAndClears) {
  const DashboardFilters base(DashboardRange::d7, QString("cursor"), QString("agent-1"),
                              QString("Y"));
  struct Case {
    DashboardFilters::Changes changes;
    std::optional<QString> sourceTool, agentId, model;
    DashboardRange range;
  };
  // Each clear flag wins over a value given beside it, and changing the range keeps the other
  // fields.
  const std::vector<Case> cases = {
      {{}, "cursor", "agent-1", "Y", DashboardRange::d7},
      {{.model = "X"}, "cursor", "agent-1", "X", DashboardRange::d7},
      {{.clearModel = true}, "cursor", "agent-1", std::nullopt, DashboardRange::d7},
      {{.model = "X", .clearModel = true}, "cursor", "agent-1", std::nullopt, DashboardRange::d7},
      {{.sourceTool = "aider", .clearSourceTool = true},
       std::nullopt,
       "agent-1",
       "Y",
       DashboardRange::d7},
      {{.sourceTool = "aider"}, "aider", "agent-1", "Y", DashboardRange::d7},
      {{.agentId = "agent-2"}, "cursor", "agent-2", "Y", DashboardRange::d7},
      {{.agentId = "agent-2", .clearAgentId = true},
       "cursor",
       std::nullopt,
       "Y",
       DashboardRange::d7},
      {{.range = DashboardRange::all}, "cursor", "agent-1", "Y", DashboardRange::all},
  };
  for (const Case& c : cases) {
    const DashboardFilters copy = base.copyWith(c.changes);
    EXPECT_EQ(copy.sourceTool(), c.sourceTool);
    EXPECT_EQ(copy.agentId(), c.agentId);
    EXPECT_EQ(copy.model(), c.model);
    EXPECT_EQ(copy.range(), c.range);
  }
}

TEST(DashboardFilters, CopyWithKeepsFromAndForQueryReplacesIt) {
  const auto first = at(2026, 5, 10, 12, 0, 0, 0);
  const DashboardFilters query = DashboardFilters().forQuery(first);
  const DashboardFilters copy = query.copyWith({.model = "m"});
  // copyWith keeps the from that forQuery computed: 2026-05-10 12:00 less one day.
  EXPECT_EQ(copy.from(), QString("2026-05-09T12:00:00.000Z"));
  const DashboardFilters again = copy.forQuery(first + hours(1));
  // A later now replaces from, here one hour later.
  EXPECT_EQ(again.from(), QString("2026-05-09T13:00:00.000Z"));
  // Switching to all and querying again drops from altogether.
  EXPECT_EQ(again.copyWith({.range = DashboardRange::all}).forQuery(first).from(), std::nullopt);
}

TEST(DashboardFilters, QueryParametersKeepTheirFixedOrder) {
  const DashboardFilters filters = DashboardFilters(DashboardRange::h24)
                                       .copyWith({.model = "m a+b"})
                                       .copyWith({.agentId = "a1"})
                                       .copyWith({.sourceTool = "cursor"})
                                       .forQuery(at(2026, 1, 2, 0, 0, 0, 0));
  // Parameters come out as from, sourceTool, agentId, model whatever order they were set in, and
  // values are left unencoded.
  EXPECT_EQ(filters.toQueryParams(), (QueryParams{{"from", "2026-01-01T00:00:00.000Z"},
                                                  {"sourceTool", "cursor"},
                                                  {"agentId", "a1"},
                                                  {"model", "m a+b"}}));
}

TEST(DashboardFilters, EqualityIsIdentity) {
  const DashboardFilters a;
  const DashboardFilters b;
  const DashboardFilters shared = a; // the same instance, as a shared reference would be
  // Two default values with equal fields still differ. A copy shares the instance and compares
  // equal, while copyWith and each forQuery call make a new one, even with the same now.
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == shared);
  EXPECT_FALSE(a == a.copyWith());
  const auto now = system_clock::now();
  EXPECT_FALSE(a.forQuery(now) == a.forQuery(now));
  // The hash follows identity too, so a, b and shared make two distinct keys.
  const std::unordered_set<DashboardFilters> keys = {a, b, shared};
  EXPECT_EQ(keys.size(), 2U);
}

} // namespace

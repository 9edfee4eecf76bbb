/*
 * Exercises the state container with hand-built graphs: Settable sources feed Cells, Queries
 * return QCoro tasks that are read back as AsyncValue, a Holder wraps a QObject, and families pick
 * a query by key. Each test changes inputs through Container::set or invalidate. It then lets
 * marked cells compute, either with flush or by waiting for an event-loop turn, and observes the
 * results through read, which never subscribes, and listen, whose Subscription keeps a cell
 * watched while it lives. Logs and counters captured by reference record every compute, clean-up
 * and callback. Deferred outcomes hold query runs in flight and end them in any order.
 */
#include "app/state/deferred.h"
#include "models/dashboard_filters.h"
#include "state/cell.h"
#include "state/container.h"
#include "state/holder.h"
#include "state/query.h"
#include "state/query_family.h"
#include "state/settable.h"
#include "support/wait.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using state::Container;
using state::Ref;
using state::Reload;
using test_support::Deferred;
using test_support::waitUntil;
using Log = std::vector<std::string>;

// An object that publishes every value it is given, equal or not.
class Box final : public QObject {
  Q_OBJECT

public:
  // &Box::value and &Box::valueChanged are handed to the Holder below as the getter it reads and
  // the signal it listens to.
  [[nodiscard]] const int& value() const { return value_; }
  void put(int value) {
    value_ = value;
    // Emitted without comparing with the old value, so putting an equal number is still announced;
    // the holder test counts on that.
    emit valueChanged();
  }

signals:
  void valueChanged();

private:
  int value_ = 0;
};

TEST(StateContainerTest, PlainCellsWatchReadAndCleanUpBeforeComputingAgain) {
  Log log;
  int peeks = 0;
  int heard = 0;
  // The initializer lambda supplies the value, 1, until the container is told otherwise.
  const state::Settable<int> source([] { return 1; });
  const state::Cell<int> doubled([&](Ref& ref) {
    const int value = ref.watch(source);
    log.push_back("compute " + std::to_string(value));
    // The clean-up captures value by copy, so each one logs the number its own compute saw; it
    // runs before the next compute of this cell.
    ref.onDispose([&log, value] { log.push_back("clean-up " + std::to_string(value)); });
    return value * 2;
  });
  const state::Cell<int> peek([&](Ref& ref) {
    ++peeks;
    return ref.read(source);
  });
  {
    Container scope;
    // Listening computes doubled at once ("compute 1"), but that first value is not passed to the
    // callback.
    const state::Subscription subscription = scope.listen(doubled, [&] { ++heard; });
    EXPECT_EQ(scope.read(doubled), 2);
    EXPECT_EQ(scope.read(peek), 1);

    scope.set(source, 5);
    EXPECT_EQ(log, (Log{"compute 1"})) << "marked now, computed on the next turn";
    // Spins the event loop until the marked cell recomputes; three entries are compute 1, clean-up
    // 1, compute 5.
    EXPECT_TRUE(waitUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (Log{"compute 1", "clean-up 1", "compute 5"}));
    EXPECT_EQ(heard, 1) << "the new value; the first one was read, not reported";
    // peek read source without watching it, so setting 5 did not recompute it: it still holds 1
    // and ran once.
    EXPECT_EQ(scope.read(peek), 1) << "a read does not subscribe";
    EXPECT_EQ(peeks, 1);

    // A read never sees a stale value, even before the turn.
    scope.set(source, 9);
    // The read computes 9 × 2 = 18 on demand even though the turn that would recompute it has not
    // come yet.
    EXPECT_EQ(scope.read(doubled), 18);

    // An equal value changes nothing.
    scope.flush();
    // The flush above settles the set to 9 first, so this count covers only the effect of setting
    // the same value again.
    const std::size_t before = log.size();
    scope.set(source, 9);
    scope.flush();
    EXPECT_EQ(log.size(), before);
  }
  // Destroying the container runs the clean-up registered by the last compute, the one that saw 9.
  EXPECT_EQ(log.back(), "clean-up 9") << "the scope's end runs the last clean-up";
}

TEST(StateContainerTest, InvalidatedCellsRunAgainAtOnceOnlyWhenWatched) {
  int computed = 0;
  int heard = 0;
  const state::Cell<int> counter([&](Ref& /*ref*/) { return ++computed; });
  Container scope;
  EXPECT_EQ(scope.read(counter), 1);

  scope.invalidate(counter);
  // Gives the event loop 20 ms so that a recompute, had one been scheduled for this unwatched
  // cell, would have happened.
  test_support::spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(computed, 1) << "nobody watches it: computed when next read";
  EXPECT_EQ(scope.read(counter), 2);

  const state::Subscription subscription = scope.listen(counter, [&] { ++heard; });
  scope.invalidate(counter);
  // Third compute: the initial read, the read after the first invalidate, and this one, triggered
  // by the listener alone.
  EXPECT_TRUE(waitUntil([&] { return computed == 3; })) << "watched: computed without a read";
  EXPECT_EQ(heard, 1);
}

TEST(StateContainerTest, AChangeReachingACellAlongTwoPathsComputesItOnce) {
  int bottoms = 0;
  const state::Settable<int> top([] { return 1; });
  const state::Cell<int> left([&](Ref& ref) { return ref.watch(top) + 1; });
  const state::Cell<int> right([&](Ref& ref) { return ref.watch(top) * 10; });
  const state::Cell<int> bottom([&](Ref& ref) {
    ++bottoms;
    return ref.watch(left) + ref.watch(right);
  });
  Container scope;
  const state::Subscription subscription = scope.listen(bottom, [] {});
  // Initial value: (1 + 1) + (1 × 10) = 12.
  EXPECT_EQ(scope.read(bottom), 12);
  scope.set(top, 2);
  scope.flush();
  // After top becomes 2: (2 + 1) + (2 × 10) = 23.
  EXPECT_EQ(scope.read(bottom), 23);
  // One compute for the first read and one for the change, although the change reached bottom
  // through both left and right.
  EXPECT_EQ(bottoms, 2);
}

TEST(StateContainerTest, AFailingCellFailsEveryCellThatWatchesIt) {
  const state::Settable<bool> broken([] { return false; });
  const state::Cell<int> base([&](Ref& ref) {
    if (ref.watch(broken)) {
      throw std::runtime_error("no base");
    }
    return 1;
  });
  const state::Cell<int> derived([&](Ref& ref) { return ref.watch(base) + 1; });
  const state::Query<int> asked([&](Ref& ref) {
    const int value = ref.watch(base);
    // A capture-less coroutine takes value as a parameter, so the task's frame holds its own copy
    // instead of referring to the lambda that created it.
    return [](int v) -> QCoro::Task<int> { co_return v; }(value);
  });
  Container scope;
  const state::Subscription a = scope.listen(derived, [] {});
  const state::Subscription b = scope.listen(asked, [] {});
  EXPECT_EQ(scope.read(derived), 2);
  scope.set(broken, true);
  scope.flush();
  // A plain cell rethrows its dependency's error on read.
  EXPECT_THROW((void)scope.read(derived), std::runtime_error);
  // A query does not throw on read; it carries the error inside the AsyncValue.
  const auto value = scope.read(asked);
  ASSERT_TRUE(value.hasError());
  EXPECT_THROW(std::rethrow_exception(value.error()), std::runtime_error);
}

TEST(StateContainerTest, AHolderPublishesEveryValueItsObjectAnnounces) {
  int computed = 0;
  const state::Holder<Box, int> box([](Ref& /*ref*/) { return std::make_unique<Box>(); },
                                    &Box::value, &Box::valueChanged);
  const state::Cell<int> watcher([&](Ref& ref) {
    ++computed;
    return ref.watch(box);
  });
  Container scope;
  const state::Subscription subscription = scope.listen(watcher, [] {});
  // object hands back the Box the factory made; listening already computed the watcher once.
  Box* object = scope.object(box);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(computed, 1);

  object->put(4);
  scope.flush();
  EXPECT_EQ(scope.read(watcher), 4);
  object->put(4); // equal, and still a new value
  scope.flush();
  // Three computes: the initial one, after the first put(4), and after the second, equal put(4).
  EXPECT_EQ(computed, 3);
  EXPECT_EQ(scope.object(box), object) << "the same object for the whole run";
}

TEST(StateContainerTest, FamilyMembersAreChosenByTheKeysEquality) {
  std::vector<QString> asked;
  const state::QueryFamily<models::DashboardFilters, int> byFilters(
      [&](Ref& /*ref*/, const models::DashboardFilters& /*filters*/) {
        asked.push_back(QStringLiteral("filters"));
        return []() -> QCoro::Task<int> { co_return 1; }();
      });
  const state::QueryFamily<QString, QString> byId([&](Ref& /*ref*/, const QString& id) {
    asked.push_back(id);
    return [](QString v) -> QCoro::Task<QString> { co_return v; }(id);
  });
  Container scope;
  const models::DashboardFilters first;
  const models::DashboardFilters copy = first;
  (void)scope.read(byFilters(first));
  (void)scope.read(byFilters(copy));
  // For DashboardFilters a copy selects the member already created, so the compute runs only once.
  EXPECT_EQ(asked.size(), 1u) << "a copy is the same instance";
  (void)scope.read(byFilters(models::DashboardFilters()));
  // A separately built default DashboardFilters selects another member even though its content
  // matches.
  EXPECT_EQ(asked.size(), 2u) << "equal content, another instance: a fresh query";

  (void)scope.read(byId(QStringLiteral("cursor:1")));
  // A QString assembled by concatenation matches "cursor:1" by text, so it reuses the existing
  // query; the three runs are filters, filters again for the new instance, and "cursor:1".
  EXPECT_EQ(scope.read(byId(QString("cursor:") + "1")).value(), "cursor:1");
  EXPECT_EQ(asked.size(), 3u) << "equal texts share one query";
}

TEST(StateContainerTest, AQueryKeepsItsLastDataAndSaysWhyItRunsAgain) {
  std::vector<Deferred<int>> runs;
  int heard = 0;
  const state::Settable<int> input([] { return 0; });
  const state::Query<int> query([&](Ref& ref) {
    (void)ref.watch(input);
    runs.emplace_back();
    return runs.back().task();
  });
  Container scope;
  const state::Subscription subscription = scope.listen(query, [&] { ++heard; });

  // One row of the scenario: the action to take, then the loading flag, data and reload reason
  // expected after a flush.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool loading;
    std::optional<int> data;
    Reload why;
  };
  const std::vector<Step> steps{
      {"first run", [] {}, true, std::nullopt, Reload::none},
      {"first answer", [&] { runs[0].resolve(10); }, false, 10, Reload::none},
      {"invalidated", [&] { scope.invalidate(query); }, true, 10, Reload::invalidated},
      {"second answer", [&] { runs[1].resolve(20); }, false, 20, Reload::none},
      {"dependency published", [&] { scope.set(input, 1); }, true, 20, Reload::dependency},
      {"failure", [&] { runs[2].fail("down"); }, false, std::nullopt, Reload::none},
      {"after a failure", [&] { scope.invalidate(query); }, true, std::nullopt,
       Reload::invalidated},
  };
  // Steps share the scope and the runs vector, so each one starts from the state the previous one
  // left; runs[n] is the nth time the compute ran.
  for (const Step& step : steps) {
    step.act();
    scope.flush();
    const state::AsyncValue<int> value = scope.read(query);
    EXPECT_EQ(value.isLoading(), step.loading) << step.what;
    const int* data = value.dataOrNull();
    EXPECT_EQ(data != nullptr ? std::optional<int>(*data) : std::nullopt, step.data) << step.what;
    EXPECT_EQ(value.reloadReason(), step.why) << step.what;
  }
  // The last state, a rerun after an invalidate, reports itself as refreshing.
  EXPECT_TRUE(scope.read(query).isRefreshing());
  // Four runs: the first, after each of the two invalidates, and after the input was set.
  EXPECT_EQ(runs.size(), 4u);
  // Seven steps minus the first, whose value came from listen and was not reported.
  EXPECT_EQ(heard, 6) << "one publication per step after the first";
}

TEST(StateContainerTest, ANewRunNeverCancelsTheOldOneAndOnlyTheLatestOutcomeIsKept) {
  std::vector<Deferred<int>> runs;
  int heard = 0;
  const state::Query<int> query([&](Ref& /*ref*/) {
    runs.emplace_back();
    return runs.back().task();
  });
  Container scope;
  const state::Subscription subscription = scope.listen(query, [&] { ++heard; });
  // Invalidating straight after listen starts a second run while the first is still waiting.
  scope.invalidate(query);
  scope.flush();
  ASSERT_EQ(runs.size(), 2u);
  // waiting counts coroutines suspended on this Deferred; the first run's one is still there.
  EXPECT_EQ(runs[0].waiting(), 1u) << "the first run still goes on";

  runs[1].resolve(2);
  EXPECT_EQ(scope.read(query).value(), 2);
  const int heardBefore = heard;
  // The superseded run ends after the newer one has already published 2.
  runs[0].resolve(1); // ends late
  EXPECT_EQ(scope.read(query).value(), 2);
  EXPECT_EQ(heard, heardBefore) << "a superseded run publishes nothing";
}

TEST(StateContainerTest, AViewThatIsGoneIsNeverCalledBack) {
  Deferred<int> answer;
  const state::Query<int> query([&](Ref& /*ref*/) { return answer.task(); });
  // Shared ownership lets the callback hold the counter by value, so the test can still read it
  // after the view and its callback are gone.
  auto heard = std::make_shared<int>(0);
  Container scope;
  {
    struct View {
      state::Subscription subscription;
    };
    auto view = std::make_unique<View>();
    view->subscription = scope.listen(query, [heard] { ++*heard; });
    EXPECT_EQ(*heard, 0);
    // Dropping the view destroys its Subscription before answer resolves.
    view.reset(); // destroyed while the run is in flight
  }
  answer.resolve(3);
  EXPECT_EQ(*heard, 0);
  EXPECT_EQ(scope.read(query).value(), 3) << "the cell itself lives on";
}

TEST(StateContainerTest, RunsInFlightOutliveTheirScope) {
  Deferred<int> answer;
  const state::Settable<int> input([] { return 1; });
  const state::Query<int> query([&](Ref& ref) {
    // inner and offset are parameters, so the task keeps them in its own frame after the lambda
    // that created it returns.
    return [](QCoro::Task<int> inner, int offset) -> QCoro::Task<int> {
      co_return co_await inner + offset;
    }(answer.task(), ref.watch(input));
  });
  {
    Container scope;
    const state::Subscription subscription = scope.listen(query, [] {});
    EXPECT_TRUE(scope.read(query).isLoading());
  }
  // No container is left to take this result.
  answer.resolve(1); // the run ends after its scope: dropped quietly

  Container scope;
  const state::Subscription subscription = scope.listen(query, [] {});
  // answer is already resolved, so its awaiter is ready at once and the new run completes with 1 +
  // 1 = 2.
  EXPECT_EQ(scope.read(query).value(), 2);
}

} // namespace

#include "container_test.moc"

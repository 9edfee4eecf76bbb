/*
 * Builds the filter values that key the dashboard and task-list queries, each construction drawing
 * a new identity, so equality and hashing follow the instance rather than the fields. copyWith
 * merges changes into a new instance and keeps `from`; forQuery makes a new instance whose `from`
 * is recomputed from the range and a clock reading; toQueryParams then sends whichever fields are
 * set.
 */
#include "models/dashboard_filters.h"

#include <atomic>
#include <cstdio>

namespace models {
namespace {

// Atomic so concurrent constructions never share a number; the pre-increment makes the first
// identity 1.
std::uint64_t nextIdentity() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

} // namespace

DashboardFilters::DashboardFilters() : DashboardFilters(DashboardRange::h24) {}

DashboardFilters::DashboardFilters(DashboardRange range, std::optional<QString> sourceTool,
                                   std::optional<QString> agentId, std::optional<QString> model)
    : _sourceTool(std::move(sourceTool)), _agentId(std::move(agentId)), _model(std::move(model)),
      _range(range), _identity(nextIdentity()) {}

// Clear flag first, then a given value, then the current one: current model "a" with {.model =
// "b", .clearModel = true} gives no model.
DashboardFilters DashboardFilters::copyWith(const Changes& changes) const {
  const auto pick = [](bool clear, const std::optional<QString>& given,
                       const std::optional<QString>& current) -> std::optional<QString> {
    if (clear) {
      return std::nullopt;
    }
    return given ? given : current;
  };
  // Going through the constructor gives the copy a fresh identity even when nothing changes, so
  // copyWith() still yields a new key.
  DashboardFilters copy(changes.range.value_or(_range),
                        pick(changes.clearSourceTool, changes.sourceTool, _sourceTool),
                        pick(changes.clearAgentId, changes.agentId, _agentId),
                        pick(changes.clearModel, changes.model, _model));
  // The constructor takes no `from`, so it is carried over by hand.
  copy._from = _from;
  return copy;
}

QueryParams DashboardFilters::toQueryParams() const {
  QueryParams params;
  // Only unset fields are skipped; a set but empty string is still sent.
  const auto add = [&params](const char* key, const std::optional<QString>& value) {
    if (value) {
      params.emplace_back(QString::fromLatin1(key), *value);
    }
  };
  add("from", _from);
  add("sourceTool", _sourceTool);
  add("agentId", _agentId);
  add("model", _model);
  return params;
}

DashboardFilters DashboardFilters::forQuery() const {
  return forQuery(std::chrono::system_clock::now());
}

DashboardFilters DashboardFilters::forQuery(std::chrono::system_clock::time_point now) const {
  // The new copy starts without `from`, so a stale bound is dropped and `all` sends none.
  DashboardFilters copy(_range, _sourceTool, _agentId, _model);
  if (const auto length = rangeLength(_range)) {
    copy._from = formatUtcTimestamp(now - *length);
  }
  return copy;
}

QString formatUtcTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(time);
  // The day floor splits the instant, so micros - day is the time of day in [0, 24h).
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss clock{micros - day};
  const auto fraction = clock.subseconds().count(); // microseconds, 0..999999
  char buffer[40];
  // Fraction 123456 prints ".123" here and "456" below; 123000 prints ".123" only.
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02lld.%03lld",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()),
                static_cast<long long>(fraction / 1000));
  QString text = QString::fromLatin1(buffer);
  if (fraction % 1000 != 0) {
    // Zero-padded to three digits, so a remainder of 5 appends "005".
    text += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
  }
  return text + QLatin1Char('Z');
}

} // namespace models

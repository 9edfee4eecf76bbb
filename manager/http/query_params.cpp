/*
 * Turns a request's decoded query parameters into dashboard filters and paging values. text()
 * treats an absent or empty value as not given, and integer() builds on it, accepting only plain
 * decimal digits. filters(), page() and size() add their own ranges on top, and each bad value
 * throws BadRequest naming the parameter.
 */
#include "manager/http/query_params.h"

#include "manager/http/bad_request.h"
#include "manager/util/timestamps.h"

#include <algorithm>

namespace manager::http {

namespace {
// Far beyond any real page index, small enough that page × size cannot overflow.
constexpr std::int64_t kMaxPage = 1'000'000'000;
} // namespace

std::optional<std::string> QueryParams::text(const std::string& name) const {
  const auto it = params_.find(name);
  // An empty value counts the same as an absent one, so "?page=" gives the default page rather
  // than an error.
  if (it == params_.end() || it->second.empty()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<std::int64_t> QueryParams::integer(const std::string& name) const {
  const auto value = text(name);
  if (!value) {
    return std::nullopt;
  }
  // At most twelve digits keeps stoll far from overflow. A sign, space or decimal point is
  // refused, so "-1" and "1.5" both throw here rather than later.
  if (value->size() > 12 || value->find_first_not_of("0123456789") != std::string::npos) {
    throw BadRequest("query parameter '" + name + "' must be a whole number from 0, got '" +
                     *value + "'");
  }
  return std::stoll(*value);
}

namespace {
constexpr std::int64_t kEarliestMs = 0;                 // 1970-01-01T00:00:00Z
constexpr std::int64_t kLatestMs = 253'402'300'799'999; // 9999-12-31T23:59:59.999Z
} // namespace

dashboard::DashboardQuery QueryParams::filters(std::int64_t nowMs) const {
  dashboard::DashboardQuery query;
  query.nowMs = nowMs;
  if (const auto from = text("from")) {
    query.fromMs = util::Timestamps::parse(*from);
    if (!query.fromMs) {
      throw BadRequest("query parameter 'from' must be an ISO-8601 date-time with a zone, such "
                       "as 2026-12-13T11:09:10.123Z, got '" +
                       *from + "'");
    }
    // Earlier starts only make the previous period reach back without end.
    if (*query.fromMs < kEarliestMs || *query.fromMs > kLatestMs) {
      throw BadRequest("query parameter 'from' must lie in the years 1970 to 9999, got '" + *from +
                       "'");
    }
  }
  query.sourceTool = text("sourceTool");
  query.agentId = text("agentId");
  query.model = text("model");
  return query;
}

std::int64_t QueryParams::page() const {
  // An absent page means the first page, 0. For example, page=1000000001 passes integer() but is
  // refused here.
  const std::int64_t page = integer("page").value_or(0);
  if (page > kMaxPage) {
    throw BadRequest("query parameter 'page' is too large");
  }
  return page;
}

std::int64_t QueryParams::size() const {
  // size=0 is refused, while size=9000 is accepted and quietly cut to kMaxPageSize, 500.
  const std::int64_t size = integer("size").value_or(kDefaultPageSize);
  if (size < 1) {
    throw BadRequest("query parameter 'size' must be at least 1");
  }
  return std::min(size, kMaxPageSize);
}

} // namespace manager::http

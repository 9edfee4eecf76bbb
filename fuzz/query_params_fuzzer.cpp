// The filter and paging parameters of an API request. The input is a query
// string ("from=...&size=..."), split the way the HTTP server splits it; the
// values reach the reader already decoded, so they may hold any byte. A value
// is either refused with BadRequest or lies in its documented range.
#include "manager/http/bad_request.h"
#include "manager/http/query_params.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

using manager::http::BadRequest;
using manager::http::QueryParams;

std::multimap<std::string, std::string> split(std::string_view query) {
  std::multimap<std::string, std::string> params;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    const std::size_t eq = pair.find('=');
    params.emplace(std::string(pair.substr(0, eq)),
                   eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
  }
  return params;
}

void check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QueryParams params(split({reinterpret_cast<const char*>(data), size}));
  constexpr std::int64_t kNowMs = 1'790'000'000'000;
  try {
    const auto query = params.filters(kNowMs);
    check(query.nowMs == kNowMs);
    check(!query.fromMs || (*query.fromMs >= 0 && *query.fromMs <= 253'402'300'799'999));
  } catch (const BadRequest&) {
  }
  try {
    const std::int64_t page = params.page();
    check(page >= 0 && page <= 1'000'000'000);
  } catch (const BadRequest&) {
  }
  try {
    const std::int64_t pageSize = params.size();
    check(pageSize >= 1 && pageSize <= QueryParams::kMaxPageSize);
  } catch (const BadRequest&) {
  }
  return 0;
}

/*
 * Checks one tool call's arguments object member by member and turns any mismatch into an RpcError
 * with -32602, whose message names both the argument and the tool. Every reader treats a missing
 * member and an explicit null alike as absent. text also treats an empty string as absent, and
 * requiredText and oneOf inherit that rule.
 */
#include "manager/mcp/tool_arguments.h"

#include <algorithm>
#include <cmath>

namespace manager::mcp {

// A null arguments value becomes an empty object; any other non-object, such as an array, is
// refused when the object is constructed.
ToolArguments::ToolArguments(std::string tool, const Json& arguments)
    : tool_(std::move(tool)), arguments_(arguments.is_null() ? Json::object() : arguments) {
  if (!arguments_.is_object()) {
    throw RpcError(RpcCode::kInvalidParams, "arguments of " + tool_ + " must be an object");
  }
}

void ToolArguments::fail(const std::string& name, const std::string& what) const {
  throw RpcError(RpcCode::kInvalidParams, "argument '" + name + "' of " + tool_ + " " + what);
}

void ToolArguments::allowOnly(std::initializer_list<std::string_view> known) const {
  for (const auto& member : arguments_.items()) {
    if (std::find(known.begin(), known.end(), member.key()) == known.end()) {
      fail(member.key(), "is not a known argument");
    }
  }
}

std::optional<std::string> ToolArguments::text(const std::string& name,
                                               std::size_t maxBytes) const {
  const auto it = arguments_.find(name);
  if (it == arguments_.end() || it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_string()) {
    fail(name, "must be a string");
  }
  std::string value = it->get<std::string>();
  if (value.size() > maxBytes) {
    fail(name, "must be at most " + std::to_string(maxBytes) + " bytes");
  }
  // An empty filter means no filter, as in the HTTP API's query parameters.
  if (value.empty()) {
    return std::nullopt;
  }
  return value;
}

std::string ToolArguments::requiredText(const std::string& name, std::size_t maxBytes) const {
  auto value = text(name, maxBytes);
  if (!value) {
    fail(name, "is required (a non-empty string)");
  }
  return *value;
}

std::optional<std::string>
ToolArguments::oneOf(const std::string& name,
                     std::initializer_list<std::string_view> allowed) const {
  auto value = text(name);
  // The error lists the choices in the given order, for example: must be one of 24h, 7d, 30d, all,
  // got '1y'.
  if (value && std::find(allowed.begin(), allowed.end(), *value) == allowed.end()) {
    std::string list;
    for (std::string_view choice : allowed) {
      list.append(list.empty() ? "" : ", ").append(choice);
    }
    fail(name, "must be one of " + list + ", got '" + *value + "'");
  }
  return value;
}

std::optional<std::int64_t> ToolArguments::integer(const std::string& name, std::int64_t min,
                                                   std::int64_t max) const {
  const auto it = arguments_.find(name);
  if (it == arguments_.end() || it->is_null()) {
    return std::nullopt;
  }
  // 5.0 is the whole number 5 in JSON; 5.5 and "5" are not whole numbers.
  std::optional<std::int64_t> number;
  if (it->is_number_integer()) {
    // An unsigned value above max is refused before it is converted to int64, so a value such as
    // 18446744073709551615 is reported as out of range.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
      fail(name, "must be from " + std::to_string(min) + " to " + std::to_string(max));
    }
    number = it->get<std::int64_t>();
  } else if (it->is_number_float()) {
    const double value = it->get<double>();
    // A float counts only when it is whole and within ±9e15, a range where doubles still hold
    // every integer exactly; 2.5 and 1e300 both fail as not whole numbers.
    if (value >= -9e15 && value <= 9e15 && value == std::trunc(value)) {
      number = static_cast<std::int64_t>(value);
    }
  }
  if (!number) {
    fail(name, "must be a whole number");
  }
  if (*number < min || *number > max) {
    fail(name, "must be from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return number;
}

} // namespace manager::mcp

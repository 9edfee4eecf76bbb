#pragma once

#include "manager/mcp/json_rpc.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace manager::mcp {

// Reads a tool call's arguments against what its input schema says. A member
// of the wrong type, out of range, or not in the schema at all is the
// caller's mistake: it throws RpcError with -32602 naming the member.
class ToolArguments final {
public:
  // `arguments` must be an object (a missing one counts as empty).
  ToolArguments(std::string tool, const Json& arguments);

  // Fails on members other than `known`.
  void allowOnly(std::initializer_list<std::string_view> known) const;

  [[nodiscard]] std::optional<std::string> text(const std::string& name,
                                                std::size_t maxBytes = 1024) const;
  [[nodiscard]] std::string requiredText(const std::string& name,
                                         std::size_t maxBytes = 1024) const;
  [[nodiscard]] std::optional<std::string>
  oneOf(const std::string& name, std::initializer_list<std::string_view> allowed) const;
  [[nodiscard]] std::optional<std::int64_t> integer(const std::string& name, std::int64_t min,
                                                    std::int64_t max) const;

private:
  [[noreturn]] void fail(const std::string& name, const std::string& what) const;
  std::string tool_;
  Json arguments_;
};

} // namespace manager::mcp

#pragma once

#include <string_view>

namespace manager::collectors {

// What the text around a tool call says about its outcome, shared by the
// parsers of every tool: a command that runs tests, a refusal by the person,
// a test run that reported failures.
class ToolOutcome final {
public:
  // Whether a shell command runs tests.
  [[nodiscard]] static bool isTestCommand(std::string_view command);
  // Whether a failed tool result's text says the user refused the call.
  [[nodiscard]] static bool isRejection(std::string_view errorText);
  // Whether a test run's output reports failing tests ("FAILED", "--- FAIL:",
  // "2 failed", "1 failing"); "0 tests failed" is a passing run.
  [[nodiscard]] static bool reportsTestFailure(std::string_view output);
};

} // namespace manager::collectors

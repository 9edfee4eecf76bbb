#include "manager/collectors/tool_outcome.h"

#include "manager/collectors/text_bits.h"

#include <array>
#include <cctype>
#include <string>

namespace manager::collectors {

bool ToolOutcome::isTestCommand(std::string_view command) {
  static constexpr std::array<std::string_view, 22> kRunners{
      "ctest",    "pytest",      "npm test", "npm run test", "yarn test",    "pnpm test",
      "bun test", "cargo test",  "go test",  "make test",    "make check",   "jest",
      "vitest",   "mocha",       "mvn test", "gradle test",  "gradlew test", "rspec",
      "phpunit",  "dotnet test", "unittest", "_tests"};
  const std::string lower = TextBits::lower(command);
  for (const std::string_view runner : kRunners) {
    if (TextBits::contains(lower, runner)) {
      return true;
    }
  }
  return false;
}

bool ToolOutcome::isRejection(std::string_view errorText) {
  // Only the harness's wording of a person's refusal: a failed command's own
  // output ("! [rejected] main -> main") is a failure, not a rejection.
  static constexpr std::array<std::string_view, 5> kRefusals{
      "doesn't want to proceed", "user denied", "user declined", "rejected by the user",
      "the user rejected"};
  const std::string lower = TextBits::lower(errorText.substr(0, 2000));
  for (const std::string_view refusal : kRefusals) {
    if (TextBits::contains(lower, refusal)) {
      return true;
    }
  }
  return false;
}

bool ToolOutcome::reportsTestFailure(std::string_view output) {
  // The runners' own summary words, in their letter case: "FAILED" (ctest,
  // pytest, cargo), "FAIL" opening a line (jest, go), "--- FAIL:" (go).
  if (TextBits::contains(output, "FAILED") || TextBits::contains(output, "--- FAIL:")) {
    return true;
  }
  for (std::size_t pos = output.find("FAIL"); pos != std::string_view::npos;
       pos = output.find("FAIL", pos + 1)) {
    if (pos == 0 || output[pos - 1] == '\n') {
      return true;
    }
  }
  // "<n> failed" / "<n> tests failed" / "<n> failing" with n > 0.
  const std::string lower = TextBits::lower(output);
  for (const std::string_view word : {std::string_view(" failed"), std::string_view(" failing")}) {
    for (std::size_t pos = lower.find(word); pos != std::string::npos;
         pos = lower.find(word, pos + 1)) {
      std::size_t end = pos;
      if (end >= 6 && lower.compare(end - 6, 6, " tests") == 0) {
        end -= 6;
      } else if (end >= 5 && lower.compare(end - 5, 5, " test") == 0) {
        end -= 5;
      }
      std::size_t begin = end;
      while (begin > 0 && std::isdigit(static_cast<unsigned char>(lower[begin - 1])) != 0) {
        --begin;
      }
      if (begin < end && lower.find_first_not_of('0', begin) < end) {
        return true;
      }
    }
  }
  return false;
}

} // namespace manager::collectors

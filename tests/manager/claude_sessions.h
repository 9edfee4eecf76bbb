#pragma once

#include <string>

namespace manager_test {

// Claude Code sessions of one machine, numbered `machine`: `sessions` logs
// of `responses` requests each, with ids of their own, a few models, and
// some retried tool calls that failed.
void writeClaudeSessions(const std::string& folder, int machine, int sessions = 5,
                         int responses = 60);

} // namespace manager_test

#pragma once

#include <cstdint>
#include <string>

namespace manager::store {
class Database;
}

namespace manager_test {

// Claude Code sessions of one machine, numbered `machine`: `sessions` logs
// of `responses` requests each, with ids of their own, a few models, and
// some retried tool calls that failed.
void writeClaudeSessions(const std::string& folder, int machine, int sessions = 5,
                         int responses = 60);

// One ingestion pass of the Claude Code logs under `folder` into `db`, in
// transactions of about `transactionBytes` of logs (0: the pass's own size);
// fails the running test on any error.
void ingestClaudeSessions(manager::store::Database& db, const std::string& folder,
                          std::int64_t transactionBytes = 0);

} // namespace manager_test

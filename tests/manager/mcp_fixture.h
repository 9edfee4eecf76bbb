#pragma once

#include <cstdint>

namespace manager::store {
class Database;
}

namespace manager_test {

// A small history written relative to `nowMs`, counted by hand:
//  - CLAUDE_CODE:one   (2 h ago, COMPLETED, "Fix the 50% progress bar"): src/a.ts edited, then
//    two rounds of `npm test` failing followed by an edit of src/a.ts again (retries);
//    claude-sonnet-4-5: 1000 in, 200 out, 100 cache write, 500 cache read.
//  - CURSOR:two        (5 h ago, ABANDONED, "Add login form to 500 pages, a-b test"): two rejected
//    `Edit` calls, `pytest -x` failing once, src/b.py edited again; gpt-4o: 2000 in, 300 out.
//  - CLAUDE_CODE:three (30 h ago, ACTIVE, "Refactor the a_b helper"): `npm test` failing once;
//    claude-sonnet-4-5: 500 in, 50 out.
//  - AIDER:old         (40 days ago, COMPLETED, untitled): ollama/qwen2.5-coder: 99 in.
// Tasks one and two belong to agent-1 ("Ada's laptop").
void seedMcpFixture(manager::store::Database& db, std::int64_t nowMs);

} // namespace manager_test

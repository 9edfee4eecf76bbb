#pragma once

#include <cstdint>
#include <string>

// Writes a corpus of Claude Code transcripts in the documented layout:
// <dir>/-bench-p<N>/<session>.jsonl, with a quarter of the sessions having a
// sub-agent transcript under <session>/subagents/. It holds what the
// collector must cope with: every API response logged on two lines with
// repeated usage, history appended a second time with the same uuids,
// compactions, failing tests, rejected edits and malformed lines. Sessions
// use several models; some write part of their cache for an hour, and now and
// then a request reads a long context (either side of a 200k-token tier).
struct CorpusTotals {
  std::int64_t sessions = 0;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  std::int64_t inputTokens = 0; // fresh input + cache writes + cache reads, once per response
  std::int64_t outputTokens = 0;
};

CorpusTotals writeClaudeCorpus(const std::string& dir, int sessions, unsigned seed,
                               int turnsPerSession = 40);

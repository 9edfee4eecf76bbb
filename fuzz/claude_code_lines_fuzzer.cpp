// Claude Code transcripts: each input is a file of JSONL lines read by one
// parser, so that later lines meet the state earlier ones left (pending tool
// calls, turns, edited files).
#include "fuzz/fuzz_store.h"
#include "manager/collectors/claude_code_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  manager::collectors::ClaudeCodeParser parser;
  // A session's transcript and a sub-agent's, which count into their session.
  for (const char* path :
       {"/logs/-w-app/11111111-aaaa-4bbb-8ccc-000000000001.jsonl",
        "/logs/-w-app/11111111-aaaa-4bbb-8ccc-000000000001/subagents/agent-a.jsonl"}) {
    quillmark_fuzz::FuzzStore::instance().readLines(parser,
                                                    {"CLAUDE_CODE", path, 1'790'000'000'000},
                                                    {reinterpret_cast<const char*>(data), size});
  }
  return 0;
}

// Cline's task documents: each input is read as every kind of file the
// parser knows (the classic task's messages and metadata, the SDK session's
// manifest and message files).
#include "fuzz/fuzz_store.h"
#include "manager/collectors/cline_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  manager::collectors::ClineParser parser;
  for (const char* path :
       {"/logs/tasks/1788256800000/ui_messages.json",
        "/logs/tasks/1788256800000/task_metadata.json", "/logs/sessions/sess-7f3a/sess-7f3a.json",
        "/logs/sessions/sess-7f3a/sess-7f3a.messages.json",
        "/logs/sessions/sess-7f3a/agent-r1.messages.json"}) {
    quillmark_fuzz::FuzzStore::instance().readDocument(parser, {"CLINE", path, 1'790'000'000'000},
                                                       {reinterpret_cast<const char*>(data), size});
  }
  return 0;
}

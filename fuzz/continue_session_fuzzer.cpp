// Continue's saved sessions: each input is one session document.
#include "fuzz/fuzz_store.h"
#include "manager/collectors/continue_session_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  manager::collectors::ContinueSessionParser parser;
  // The input is read once as a single whole session document under a fixed CONTINUE path, in a
  // transaction that is rolled back afterwards.
  quillmark_fuzz::FuzzStore::instance().readDocument(
      parser,
      {"CONTINUE", "/logs/sessions/0f6e2d5a-1111-4222-8333-444455556666.json", 1'790'000'000'000},
      {reinterpret_cast<const char*>(data), size});
  return 0;
}

// Plain-text logs (Aider's chat history and other tools' logs): each input is
// a file of lines.
#include "fuzz/fuzz_store.h"
#include "manager/collectors/plaintext_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  manager::collectors::PlaintextParser parser;
  quillmark_fuzz::FuzzStore::instance().readLines(
      parser, {"AIDER", "/logs/repo/.aider.chat.history.md", 1'790'000'000'000},
      {reinterpret_cast<const char*>(data), size});
  return 0;
}

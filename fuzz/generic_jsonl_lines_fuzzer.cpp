// The generic JSONL reader, and Continue's dev data reader that hands it the
// events it has no reader of its own for: each input is a file of lines.
#include "fuzz/fuzz_store.h"
#include "manager/collectors/continue_dev_data_parser.h"
#include "manager/collectors/generic_jsonl_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto& store = quillmark_fuzz::FuzzStore::instance();
  manager::collectors::GenericJsonlParser generic;
  store.readLines(generic, {"CODEX", "/logs/codex/session.jsonl", 1'790'000'000'000}, text);
  manager::collectors::ContinueDevDataParser devData;
  for (const char* path :
       {"/logs/dev_data/0.2.0/toolUsage.jsonl", "/logs/dev_data/0.2.0/editOutcome.jsonl",
        "/logs/dev_data/0.2.0/chatInteraction.jsonl", "/logs/dev_data/0.2.0/somethingElse.jsonl"}) {
    store.readLines(devData, {"CONTINUE", path, 1'790'000'000'000}, text);
  }
  return 0;
}

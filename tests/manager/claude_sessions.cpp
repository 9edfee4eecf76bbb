/*
 * Writes made-up Claude Code JSONL session logs for tests and runs one ingestion pass over them.
 * writeClaudeSessions makes one project folder per manager and one .jsonl file per session. Each
 * response becomes an assistant tool_use line followed by a user tool_result line that answers it.
 * ingestClaudeSessions reads that folder with a single CLAUDE_CODE collector and fails the test on
 * any file error.
 */
#include "claude_sessions.h"

#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/ingestion_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace manager_test {

namespace fs = std::filesystem;

void writeClaudeSessions(const std::string& folder, int manager, int sessions, int responses) {
  const std::string project = folder + "/-w-app" + std::to_string(manager);
  fs::create_directories(project);
  for (int s = 0; s < sessions; ++s) {
    // The id is this prefix plus the manager number, the session index and "00". For example,
    // manager 1 and session 2 end in "...0000000012" + "00".
    std::string session = "44444444-aaaa-4bbb-8ccc-00000000";
    session += std::to_string(manager);
    session += std::to_string(s);
    session += "00";
    std::ofstream out(project + "/" + session + ".jsonl");
    for (int r = 0; r < responses; ++r) {
      std::string id = session;
      id += "-";
      id += std::to_string(r);
      // Responses 0, 3, 6 and so on name opus and the rest name sonnet, so the logs mix two
      // models.
      const char* model = r % 3 == 0 ? "claude-opus-4-1" : "claude-sonnet-4-5";
      out << R"({"type":"assistant","uuid":"a)" << id << R"(","timestamp":"2026-08-0)" << 1 + s % 5
          << "T1" << r % 10 << ":0" << r % 6 << R"(:00Z","sessionId":")" << session
          << R"(","cwd":"/w/app)" << manager << R"(","message":{"id":"msg_)" << id
          << R"(","model":")" << model
          << R"(","role":"assistant","content":[{"type":"tool_use","id":"toolu_)" << id
          << R"(","name":"Bash","input":{"command":"make test"}}],"usage":{"input_tokens":)"
          << 10 + r << R"(,"output_tokens":)" << 100 + s
          << ",\"cache_read_input_tokens\":" << 1000 * (r % 4) << "}}}\n";
      // The tool_use_id points back to the assistant line's tool. Responses 0, 7, 14 and so on
      // fail with is_error true. The timestamp is 30 seconds after the assistant line's.
      out << R"({"type":"user","uuid":"u)" << id << R"(","timestamp":"2026-08-0)" << 1 + s % 5
          << "T1" << r % 10 << ":0" << r % 6 << R"(:30Z","sessionId":")" << session
          << R"(","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_)"
          << id << R"(","is_error":)" << (r % 7 == 0 ? "true" : "false")
          << R"(,"content":"done"}]}})"
          << "\n";
    }
  }
}

void ingestClaudeSessions(manager::store::Database& db, const std::string& folder,
                          std::int64_t transactionBytes) {
  manager::collectors::IngestionPass pass(db, std::nullopt, nullptr);
  // A value of 0 or less keeps the pass's own transaction size.
  if (transactionBytes > 0) {
    pass.setTransactionBytes(transactionBytes);
  }
  pass.addCollector(
      "CLAUDE_CODE",
      std::make_shared<manager::collectors::CollectorParsers>("CLAUDE_CODE", "*.jsonl", "jsonl"),
      {folder});
  pass.run(
      nullptr,
      [&](const std::string&, const std::string& path, const manager::collectors::IngestResult&,
          const std::optional<std::string>& error) {
        // Runs once per file, and prints the file's path with its error message.
        EXPECT_FALSE(error.has_value()) << path << ": " << error.value_or("");
      },
      nullptr);
}

} // namespace manager_test

// Compares JSON parsers on the collectors' hot path: every line of a generated
// Claude Code corpus parsed by nlohmann::json (what the collectors use) and
// by simdjson's DOM parser, single-threaded, from memory.
//
//   build/bin/collector_json_bench [sessions]

#include "collector_corpus.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <simdjson.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Only the session count can be set. The corpus uses writeClaudeCorpus's default turn count.
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 300;
  std::string dir = (fs::temp_directory_path() / "qlm-json-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    return 1;
  }
  // The corpus is written to disk and then loaded into memory, and the folder is removed before
  // timing, so neither parser's figure includes file I/O.
  writeClaudeCorpus(dir, sessions, 7);
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        // The +1 counts the newline that getline strips, so the MB figure matches the files' size
        // when each line ends in a newline.
        bytes += line.size() + 1;
        lines.push_back(std::move(line));
      }
    }
  }
  fs::remove_all(dir);
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%zu lines, %.1f MB\n", lines.size(), mb);

  // Three rounds show how much the first, colder round differs.
  for (int run = 0; run < 3; ++run) {
    std::size_t ok = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
      // With allow_exceptions false, a bad line yields a discarded value instead of throwing.
      // is_object then counts only the lines that parsed to an object.
      const auto j = nlohmann::json::parse(line, nullptr, false);
      ok += j.is_object() ? 1 : 0;
    }
    const double nl = secondsSince(start);

    // One parser serves every line of a round, so its internal buffers are reused rather than
    // allocated per line.
    simdjson::dom::parser parser;
    std::size_t ok2 = 0;
    start = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
      simdjson::dom::element doc;
      // get() returns an error code that is false on success, so a line counts only when it parsed
      // and is an object.
      if (!parser.parse(line).get(doc) && doc.is_object()) {
        ++ok2;
      }
    }
    const double sj = secondsSince(start);
    std::printf("nlohmann::json %.2f s (%.0f MB/s, %zu objects)   simdjson dom %.2f s (%.0f MB/s, "
                "%zu objects)\n",
                nl, mb / nl, ok, sj, mb / sj, ok2);
  }
  return 0;
}

/*
 * Generates Claude Code transcript files that depend only on the seed and the counts, and tallies
 * what was written. writeClaudeCorpus lays out one main transcript per session, plus a sub-agent
 * transcript for every fourth session, and hands each file to a SessionWriter. Every writer shares
 * the one random generator and the totals. SessionWriter builds each JSON line by concatenating
 * strings around envelope and writes it through line. It derives every id from opaque or uuidOf,
 * so identical names give identical ids.
 */
#include "collector_corpus.h"

#include "manager/util/timestamps.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

std::string isoAt(std::int64_t ms) {
  return manager::util::Timestamps::format(ms);
}

// Real transcripts' ids are random (uuid v4, "msg_01…", "toolu_01…"), so the
// rows keyed by them land all over their indexes; ids counted up per session
// would land side by side and flatter every index keyed by them. Each id is a
// hash of what names it, so the same response or line gets the same id.
std::string opaque(const std::string& name, std::size_t digits) {
  // Each round folds the whole name into h byte by byte (xor, then multiply), then steps h by a
  // constant and mixes a copy into 16 hex digits. Because h carries over between rounds, each
  // later round gives new digits.
  std::uint64_t h = 14695981039346656037ULL;
  std::string out;
  while (out.size() < digits) {
    for (const char c : name) {
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    std::uint64_t z = h += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(z));
    out += hex;
  }
  // Digits beyond the count asked for are cut, so 22 digits take two rounds and keep 16 + 6.
  out.resize(digits);
  return out;
}

// A uuid v4 for the line, prompt or compaction `name`.
std::string uuidOf(const std::string& name) {
  // The 32 hex digits go into 8-4-4-4-12 groups, with digit 12 replaced by "4" and digit 16 by
  // "a", as a version 4 uuid requires.
  const std::string h = opaque(name, 32);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-a" + h.substr(17, 3) +
         "-" + h.substr(20, 12);
}

// Models with flat, tiered and dated prices.
constexpr const char* kModels[] = {"claude-sonnet-4-5", "claude-sonnet-4-5", "claude-opus-4-5",
                                   "claude-haiku-4-5", "claude-sonnet-4-6"};

class SessionWriter {
public:
  // rng_ is declared before model_ and hourLongCache_, so it is bound before they draw from it.
  // "claude-sonnet-4-5" is listed twice, so on average 2 sessions in 5 use it, and about 15 in 100
  // cache for an hour.
  SessionWriter(std::ofstream& out, std::string session, std::string cwd, std::mt19937& rng,
                CorpusTotals& totals, bool sidechain)
      : out_(out), session_(std::move(session)), cwd_(std::move(cwd)), rng_(rng), totals_(totals),
        sidechain_(sidechain), model_(kModels[rng_() % std::size(kModels)]),
        hourLongCache_(rng_() % 100 < 15) {}

  // Opens a JSON object without closing it; callers append their own fields and the closing
  // braces. parentUuid is always null, and sidechain lines also carry agentId "a1".
  std::string envelope(const char* type, const std::string& uuid, std::int64_t ms) {
    return std::string("{\"type\":\"") + type + "\",\"uuid\":\"" + uuidOf(uuid) +
           "\",\"parentUuid\":null,\"sessionId\":\"" + session_ + "\",\"timestamp\":\"" +
           isoAt(ms) + "\",\"cwd\":\"" + cwd_ + "\",\"gitBranch\":\"main\",\"version\":\"2.1.0\"," +
           "\"isSidechain\":" + (sidechain_ ? "true,\"agentId\":\"a1\"" : "false");
  }

  void line(const std::string& text) {
    out_ << text << '\n';
    // The + 1 counts the newline, so bytes matches the file's size.
    totals_.bytes += static_cast<std::int64_t>(text.size()) + 1;
  }

  // One API response on two lines (text, then a tool call), usage repeated.
  void response(int n, std::int64_t ms, const std::string& toolId, const std::string& tool,
                const std::string& input) {
    const std::int64_t in = rng_() % 50 + 1;
    const std::int64_t out = rng_() % 800 + 10;
    const std::int64_t cw = rng_() % 3000;
    // Now and then a long-context request, on either side of the 200k tier.
    const std::int64_t cr = rng_() % 40 == 0 ? 150'000 + rng_() % 100'000 : rng_() % 60000;
    // A session that caches for an hour writes part of its cache for an hour.
    const std::int64_t cw1h = hourLongCache_ ? cw - cw / 4 : 0;
    const std::string lifetimes =
        cw1h > 0
            ? ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":" + std::to_string(cw - cw1h) +
                  ",\"ephemeral_1h_input_tokens\":" + std::to_string(cw1h) + "}"
            : std::string();
    // Counted once, although both lines repeat the usage.
    totals_.inputTokens += in + cw + cr;
    totals_.outputTokens += out;
    // Both lines share the message and request ids derived from this name. Their uuids differ by
    // the part suffix, and the second line is stamped 1 ms later.
    const std::string name = session_.substr(0, 8) + (sidechain_ ? "s_" : "_") + std::to_string(n);
    const std::string id = "msg_01" + opaque(name, 22);
    for (int part = 0; part < 2; ++part) {
      const std::string uuid = name + "_" + std::to_string(part);
      std::string content = part == 0
                                ? "{\"type\":\"text\",\"text\":\"" + std::string(300, 'x') + "\"}"
                                : "{\"type\":\"tool_use\",\"id\":\"" + toolId + "\",\"name\":\"" +
                                      tool + "\",\"input\":" + input + "}";
      std::string text = envelope("assistant", uuid, ms + part) + ",\"requestId\":\"req_011" +
                         opaque("req" + name, 21) + "\",\"message\":{\"id\":\"" + id +
                         "\",\"model\":\"" + model_ + "\",\"role\":\"assistant\"," +
                         "\"content\":[" + content + "],\"stop_reason\":\"tool_use\"," +
                         "\"usage\":{\"input_tokens\":" + std::to_string(in) +
                         ",\"output_tokens\":" + std::to_string(out) +
                         ",\"cache_creation_input_tokens\":" + std::to_string(cw) +
                         ",\"cache_read_input_tokens\":" + std::to_string(cr) + lifetimes + "}}}";
      line(text);
      if (part == 1) {
        // The tool-call line is kept so it can be written again on turns where t % 10 == 5.
        last_ = text;
      }
    }
  }

  void result(const std::string& uuid, std::int64_t ms, const std::string& toolId, bool error,
              const std::string& text) {
    line(envelope("user", uuid, ms) +
         ",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":"
         "\"" +
         toolId + "\",\"is_error\":" + (error ? "true" : "false") + ",\"content\":\"" + text +
         "\"}]}}");
  }

  // Each turn writes a prompt, then Read, Edit and Bash calls with their results. The clock moves
  // 2 s, 0.5 s, 3 s, 0.4 s, 3 s, 20 s and a closing 60 s, so a turn spans 88.9 s, or 100 ms more
  // with a compaction.
  void session(int turns, std::int64_t startMs) {
    std::int64_t ms = startMs;
    int n = 0;
    const std::string big(rng_() % 4000 + 500, 'r'); // a tool result the size of a file
    for (int t = 0; t < turns; ++t) {
      const std::string p =
          session_.substr(0, 8) + "_t" + std::to_string(t) + (sidechain_ ? "s" : "");
      // A sub-agent transcript gets a user prompt only on its first turn.
      if (!sidechain_ || t == 0) {
        line(envelope("user", "u_" + p, ms) + ",\"promptId\":\"" + uuidOf("p_" + p) +
             "\",\"message\":{\"role\":\"user\",\"content\":\"Turn " + std::to_string(t) +
             ": please fix the parser\"}}");
      }
      ms += 2000;
      const std::string read = "toolu_01" + opaque("r" + p, 22);
      response(n++, ms, read, "Read", "{\"file_path\":\"" + cwd_ + "/src/a.cpp\"}");
      result("ur_" + p, ms += 500, read, false, big);
      const std::string edit = "toolu_01" + opaque("e" + p, 22);
      response(n++, ms += 3000, edit, "Edit",
               "{\"file_path\":\"" + cwd_ +
                   "/src/a.cpp\",\"old_string\":\"a\",\"new_string\":\"b\"}");
      // About one edit in 10 is rejected, and about one test run in 3 fails.
      result("ue_" + p, ms += 400, edit, rng_() % 10 == 0,
             "The user doesn't want to proceed with this tool use.");
      const std::string test = "toolu_01" + opaque("b" + p, 22);
      response(n++, ms += 3000, test, "Bash", "{\"command\":\"ctest --output-on-failure\"}");
      result("ub_" + p, ms += 20000, test, rng_() % 3 == 0, "1 test failed");
      // Main transcripts compact after turns 14, 29 and so on, which is twice in 40 turns.
      if (t % 15 == 14 && !sidechain_) {
        line(envelope("system", "c_" + p, ms += 100) +
             ",\"subtype\":\"compact_boundary\",\"compactMetadata\":{\"trigger\":\"auto\","
             "\"preTokens\":150000}}");
      }
      // Writes the latest tool-call line again, then a line cut off mid-string, so readers meet a
      // duplicate uuid and invalid JSON.
      if (t % 10 == 5) {
        line(last_); // history written again with the same uuid
        line("{\"type\":\"assistant\",\"uuid\":\"broken"); // cut off
      }
      ms += 60000;
    }
  }

private:
  std::ofstream& out_;
  std::string session_;
  std::string cwd_;
  std::mt19937& rng_;
  CorpusTotals& totals_;
  bool sidechain_;
  std::string model_;
  bool hourLongCache_;
  std::string last_;
};

} // namespace

CorpusTotals writeClaudeCorpus(const std::string& dir, int sessions, unsigned seed,
                               int turnsPerSession) {
  namespace fs = std::filesystem;
  CorpusTotals totals;
  std::mt19937 rng(seed);
  const std::int64_t base = 1'780'000'000'000; // mid 2026
  // Session s lives in project folder s % 50 and starts s hours after base. When s % 4 == 0 it
  // also gets a sub-agent transcript, begun 10 s later and drawing from the same generator, so
  // every later session depends on those draws as well.
  for (int s = 0; s < sessions; ++s) {
    char id[40];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(rng()), s);
    const std::string project = dir + "/-bench-p" + std::to_string(s % 50);
    fs::create_directories(project);
    const std::string cwd = "/bench/p" + std::to_string(s % 50);
    const std::int64_t start = base + static_cast<std::int64_t>(s) * 3'600'000;
    {
      std::ofstream out(project + "/" + id + ".jsonl", std::ios::binary);
      SessionWriter(out, id, cwd, rng, totals, false).session(turnsPerSession, start);
    }
    ++totals.files;
    if (s % 4 == 0) {
      fs::create_directories(project + "/" + id + "/subagents");
      std::ofstream out(project + "/" + id + "/subagents/agent-a1.jsonl", std::ios::binary);
      SessionWriter(out, id, cwd, rng, totals, true).session(3, start + 10'000);
      ++totals.files;
    }
    ++totals.sessions;
  }
  return totals;
}

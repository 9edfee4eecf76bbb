#include "manager/store/key_hashes.h"

#include "manager/sql/sqlite_connection.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace manager::store {

namespace {

// 64-bit FNV-1a, then a finaliser that spreads every input bit over every
// output bit (FNV alone leaves its high bits weak for short texts).
std::uint64_t hash64(std::string_view text) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  h ^= h >> 31;
  return h;
}

std::string_view textArgument(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text == nullptr
             ? std::string_view{}
             : std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

void scopeFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int64(context, LineKey::scopeHash(textArgument(argv[0])));
}

void keyFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int64(context, LineKey::keyHash(textArgument(argv[0])));
}

void responseFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int64(context, ResponseKey::hash(textArgument(argv[0])));
}

void ownerFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int64(context, ResponseKey::ownerHash(textArgument(argv[0])));
}

void toolFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int64(context, ResponseKey::toolHash(textArgument(argv[0])));
}

} // namespace

std::int64_t LineKey::scopeHash(std::string_view scope) {
  return static_cast<std::int64_t>(hash64(scope));
}

std::int64_t LineKey::keyHash(std::string_view key) {
  const auto h = static_cast<std::int64_t>(hash64(key) >> 1);
  return key.starts_with("u:") ? -1 - h : h;
}

std::int64_t ResponseKey::hash(std::string_view key) {
  return static_cast<std::int64_t>(hash64(key));
}

std::int64_t ResponseKey::ownerHash(std::string_view taskId) {
  return static_cast<std::int64_t>(hash64(taskId));
}

std::int64_t ResponseKey::toolHash(std::string_view sourceTool) {
  return static_cast<std::int64_t>(hash64(sourceTool));
}

void installKeyHashFunctions(sql::SqliteConnection& db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  struct Function {
    const char* name;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
  };
  for (const Function& f : {Function{"quillmark_line_scope", &scopeFunction},
                            Function{"quillmark_line_key", &keyFunction},
                            Function{"quillmark_response_key", &responseFunction},
                            Function{"quillmark_response_owner", &ownerFunction},
                            Function{"quillmark_response_tool", &toolFunction}}) {
    if (sqlite3_create_function_v2(db.database().getHandle(), f.name, 1, kFlags, nullptr, f.call,
                                   nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("cannot install ") + f.name + ": " +
                               sqlite3_errmsg(db.database().getHandle()));
    }
  }
}

} // namespace manager::store

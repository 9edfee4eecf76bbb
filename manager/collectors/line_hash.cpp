/*
 * Picks a store's line hash from its store_meta row and hashes text with whichever function that
 * kind names.
 */
#include "manager/collectors/line_hash.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/util/fnv1a.h"
#include "manager/util/word_hash.h"

namespace manager::collectors {

LineHash LineHash::of(sql::Connection& db) {
  sql::Statement query(db, "SELECT value FROM store_meta WHERE key = ?");
  query.bind(1, kMetaKey);
  // Only a row whose value is exactly kWordsName gives Words; no row, or any other value, gives
  // FNV-1a.
  const bool words = query.executeStep() && query.getColumn(0).getString() == kWordsName;
  return LineHash(words ? Kind::Words : Kind::Fnv1a);
}

std::uint64_t LineHash::operator()(std::string_view text, std::uint64_t seed) const {
  return kind_ == Kind::Words ? util::wordHash64(text, seed) : util::fnv1a64(text, seed);
}

} // namespace manager::collectors

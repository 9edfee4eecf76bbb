/*
 * Keeps how far pushes to one hub have got, as a JSON value under store_meta's forward_cursor key.
 * load() returns a fresh cursor when that value is missing, unreadable or saved for another hub.
 * save() writes it back and, in the same transaction, prunes removed_events below the cursor's
 * removal revision. position() and fromPosition() convert the three positions to and from JSON
 * arrays; earlier() takes the lesser of two cursors for each kind.
 */
#include "manager/hub/forward_cursor.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"

#include <tuple>

namespace manager::hub {

namespace {

constexpr const char* kKey = "forward_cursor";

} // namespace

ForwardCursor ForwardCursor::load(store::Database& db, const std::string& hub) {
  std::string text;
  db.read([&](sql::Connection& c) {
    sql::Statement st(c, "SELECT value FROM store_meta WHERE key = ?");
    st.bind(1, kKey);
    if (st.executeStep()) {
      text = st.getColumn(0).getString();
    }
  });
  // A missing row leaves text empty, which fails to parse and so yields a fresh cursor.
  const nlohmann::ordered_json saved = nlohmann::ordered_json::parse(text, nullptr, false);
  // A cursor saved for another hub is ignored, so a new hub gets everything from the start.
  if (!saved.is_object() || saved.value("hub", "") != hub) {
    return fromPosition(hub, nullptr);
  }
  ForwardCursor cursor = fromPosition(hub, saved);
  if (const auto it = saved.find("acknowledged"); it != saved.end() && it->is_object()) {
    // Copied only when it is an object; otherwise acknowledged keeps its default.
    cursor.acknowledged = *it;
  }
  return cursor;
}

nlohmann::ordered_json ForwardCursor::position() const {
  // Arrays in tuple order, e.g. "tasks": [12, "t-4"] for revision 12 and task t-4; fromPosition
  // reads them back by index.
  return nlohmann::ordered_json{{"removed", {removedRevision, removedTask, removedKey}},
                                {"tasks", {taskRevision, taskId}},
                                {"events", {eventRevision, eventId}}};
}

ForwardCursor ForwardCursor::fromPosition(const std::string& hub,
                                          const nlohmann::ordered_json& position) {
  ForwardCursor cursor;
  cursor.hub = hub;
  if (!position.is_object()) {
    return cursor;
  }
  // Kept before parsing, so a partly read position never leaks out with some fields set.
  const ForwardCursor fresh = cursor;
  try {
    cursor.removedRevision = position.at("removed").at(0).get<std::int64_t>();
    cursor.removedTask = position.at("removed").at(1).get<std::string>();
    cursor.removedKey = position.at("removed").at(2).get<std::string>();
    cursor.taskRevision = position.at("tasks").at(0).get<std::int64_t>();
    cursor.taskId = position.at("tasks").at(1).get<std::string>();
    cursor.eventRevision = position.at("events").at(0).get<std::int64_t>();
    cursor.eventId = position.at("events").at(1).get<std::int64_t>();
  } catch (const nlohmann::json::exception&) {
    return fresh; // unreadable: send everything again, which is harmless
  }
  return cursor;
}

// Each kind is compared on its own as a tuple, so the result may mix a and b; e.g. events (5, 10)
// against (5, 3) gives (5, 3). hub and acknowledged come from a.
ForwardCursor ForwardCursor::earlier(const ForwardCursor& a, const ForwardCursor& b) {
  ForwardCursor result = a;
  if (std::tie(b.removedRevision, b.removedTask, b.removedKey) <
      std::tie(a.removedRevision, a.removedTask, a.removedKey)) {
    result.removedRevision = b.removedRevision;
    result.removedTask = b.removedTask;
    result.removedKey = b.removedKey;
  }
  if (std::tie(b.taskRevision, b.taskId) < std::tie(a.taskRevision, a.taskId)) {
    result.taskRevision = b.taskRevision;
    result.taskId = b.taskId;
  }
  if (std::tie(b.eventRevision, b.eventId) < std::tie(a.eventRevision, a.eventId)) {
    result.eventRevision = b.eventRevision;
    result.eventId = b.eventId;
  }
  return result;
}

void ForwardCursor::save(store::Database& db) const {
  nlohmann::ordered_json value{{"hub", hub}};
  value.update(position());
  value["acknowledged"] = acknowledged;
  db.write([&](sql::Connection& c) {
    sql::Transaction transaction(c);
    sql::Statement st(c, "INSERT INTO store_meta (key, value) VALUES (?, ?) "
                         "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    st.bind(1, kKey);
    st.bind(2, value.dump());
    st.exec();
    // Pruned in the same transaction as the cursor, so rows go only once a cursor past them is
    // stored; rows of the cursor's own revision stay for its same-revision query.
    sql::Statement prune(c, "DELETE FROM removed_events WHERE revision < ?");
    prune.bind(1, removedRevision);
    prune.exec();
    transaction.commit();
  });
}

} // namespace manager::hub

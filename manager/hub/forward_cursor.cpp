#include "manager/hub/forward_cursor.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"

#include <nlohmann/json.hpp>

namespace manager::hub {

namespace {

constexpr const char* kKey = "forward_cursor";

} // namespace

ForwardCursor ForwardCursor::load(store::Database& db, const std::string& hub) {
  ForwardCursor cursor;
  cursor.hub = hub;
  std::string text;
  db.read([&](sql::Connection& c) {
    sql::Statement st(c, "SELECT value FROM store_meta WHERE key = ?");
    st.bind(1, kKey);
    if (st.executeStep()) {
      text = st.getColumn(0).getString();
    }
  });
  const nlohmann::json saved = nlohmann::json::parse(text, nullptr, false);
  if (!saved.is_object() || saved.value("hub", "") != hub) {
    return cursor;
  }
  const ForwardCursor fresh = cursor;
  try {
    cursor.removedRevision = saved.at("removed").at(0).get<std::int64_t>();
    cursor.removedTask = saved.at("removed").at(1).get<std::string>();
    cursor.removedKey = saved.at("removed").at(2).get<std::string>();
    cursor.taskRevision = saved.at("tasks").at(0).get<std::int64_t>();
    cursor.taskId = saved.at("tasks").at(1).get<std::string>();
    cursor.eventRevision = saved.at("events").at(0).get<std::int64_t>();
    cursor.eventId = saved.at("events").at(1).get<std::int64_t>();
  } catch (const nlohmann::json::exception&) {
    return fresh; // unreadable: send everything again, which is harmless
  }
  return cursor;
}

void ForwardCursor::save(store::Database& db) const {
  const nlohmann::json value{{"hub", hub},
                             {"removed", {removedRevision, removedTask, removedKey}},
                             {"tasks", {taskRevision, taskId}},
                             {"events", {eventRevision, eventId}}};
  db.write([&](sql::Connection& c) {
    sql::Transaction transaction(c);
    sql::Statement st(c, "INSERT INTO store_meta (key, value) VALUES (?, ?) "
                         "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    st.bind(1, kKey);
    st.bind(2, value.dump());
    st.exec();
    sql::Statement prune(c, "DELETE FROM removed_events WHERE revision < ?");
    prune.bind(1, removedRevision);
    prune.exec();
    transaction.commit();
  });
}

} // namespace manager::hub

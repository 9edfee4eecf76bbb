/*
 * Reads every agent row in one read call and turns each into a JSON object. ordered_json keeps the
 * keys in the order they are assigned, and the query orders the rows by name, then id.
 */
#include "manager/store/agent_reader.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/util/timestamps.h"

namespace manager::store {

nlohmann::ordered_json AgentReader::list() {
  using Json = nlohmann::ordered_json;
  Json agents = Json::array();
  db_.read([&](sql::Connection& db) {
    sql::Statement rows(db, R"sql(
      SELECT id, name, developer_email, hostname, os_username, display_name,
             installed_collectors, last_heartbeat_ms, created_ms
      FROM agents ORDER BY name, id)sql");
    // Optional text columns become JSON null when NULL, rather than an empty string.
    const auto text = [&rows](int i) {
      const sql::Column column = rows.getColumn(i);
      return column.isNull() ? Json(nullptr) : Json(column.getString());
    };
    while (rows.executeStep()) {
      Json agent = Json::object();
      // id and name are read without a NULL check.
      agent["id"] = rows.getColumn(0).getString();
      agent["name"] = rows.getColumn(1).getString();
      agent["developer_email"] = text(2);
      agent["hostname"] = text(3);
      agent["os_username"] = text(4);
      agent["display_name"] = text(5);
      agent["installed_collectors"] = text(6);
      const sql::Column heartbeat = rows.getColumn(7);
      // Stored milliseconds become formatted timestamps; a missing heartbeat stays null, while
      // created_ms is always formatted.
      agent["last_heartbeat_at"] =
          heartbeat.isNull() ? Json(nullptr) : Json(util::Timestamps::format(heartbeat.getInt64()));
      agent["created_at"] = util::Timestamps::format(rows.getColumn(8).getInt64());
      agents.push_back(std::move(agent));
    }
  });
  return agents;
}

} // namespace manager::store

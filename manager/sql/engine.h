#pragma once

namespace manager::sql {

// The database engines a store can live on: SQLite, a file on this machine
// (the default), and PostgreSQL, a server a team shares.
enum class Engine { Sqlite, Postgres };

} // namespace manager::sql

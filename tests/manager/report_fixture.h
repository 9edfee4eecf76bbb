#pragma once

#include "manager/store/database.h"
#include "test_env.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace manager_test {

// A small store whose figures are worked out by hand (see report_fixture.cpp)
// and the clock its reports are read at: 2026-03-10T15:10:00Z.
class ReportFixture {
public:
  ReportFixture();
  [[nodiscard]] manager::store::Database& db() { return db_; }
  [[nodiscard]] static std::int64_t at(const char* iso);
  [[nodiscard]] static std::int64_t now() { return at("2026-03-10T15:10:00Z"); }

private:
  TempDir dir_;
  manager::store::Database db_{storeLocation(dir_.path() + "/report.db")};
};

// Sets the process's time zone for one test and restores it afterwards.
class ZoneGuard {
public:
  explicit ZoneGuard(const char* zone);
  ~ZoneGuard();
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
  std::optional<std::string> old_;
};

} // namespace manager_test

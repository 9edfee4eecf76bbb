#pragma once

#include "manager/collectors/collector_service.h"
#include "manager/store/database.h"
#include "test_env.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace manager_test {

// A real store and a collector service whose one collector watches a copy of
// a fixture folder (tests/manager/fixtures/<name>), so tests may append to,
// truncate, replace or delete the logs.
class CollectorHarness {
public:
  CollectorHarness(const std::string& collectorId, const std::string& fixture);

  [[nodiscard]] const std::string& logs() const { return logs_; }
  [[nodiscard]] manager::store::Database& db() { return *db_; }
  [[nodiscard]] manager::collectors::CollectorService& service() { return *service_; }
  // A new service over the same store, as after a restart of the manager;
  // `adjust` (when given) changes its options first.
  void restart(
      const std::function<void(manager::collectors::CollectorService::Options&)>& adjust = nullptr);

  // The task as the API shows it (fails the test when it is missing).
  [[nodiscard]] nlohmann::ordered_json task(const std::string& id);
  [[nodiscard]] std::map<std::string, int> eventCounts(const std::string& id);
  // The task's events of one type, in timeline order.
  [[nodiscard]] std::vector<nlohmann::ordered_json> events(const std::string& id,
                                                           const std::string& type);
  // The first of them (fails the test, and gives an empty object, when there is none).
  [[nodiscard]] nlohmann::ordered_json firstEvent(const std::string& id, const std::string& type);
  [[nodiscard]] long long scalar(const std::string& sql);

  [[nodiscard]] static std::string fixturePath(const std::string& relative);
  [[nodiscard]] static std::string readAll(const std::string& path);
  // Writes `text` in place (the same inode), as the agents rewrite their
  // documents, and moves the modification time on by `laterMs` so that a
  // rewrite within the file system's time resolution is still seen.
  static void rewrite(const std::string& path, const std::string& text, int laterMs = 1000);

private:
  TempDir dir_;
  std::string collectorId_;
  std::string logs_;
  std::unique_ptr<manager::store::Database> db_;
  std::unique_ptr<manager::collectors::CollectorService> service_;
};

} // namespace manager_test

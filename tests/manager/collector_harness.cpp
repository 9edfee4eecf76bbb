#include "collector_harness.h"

#include "manager/sql/connection.h"
#include "manager/store/task_reader.h"
#include "manager/util/logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace manager_test {

namespace fs = std::filesystem;

std::string CollectorHarness::fixturePath(const std::string& relative) {
  return std::string(QUILLMARK_FIXTURES_DIR) + "/" + relative;
}

std::string CollectorHarness::readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void CollectorHarness::rewrite(const std::string& path, const std::string& text, int laterMs) {
  const auto before = fs::last_write_time(path);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::last_write_time(path, before + std::chrono::milliseconds(laterMs));
}

CollectorHarness::CollectorHarness(const std::string& collectorId, const std::string& fixture)
    : collectorId_(collectorId), logs_(dir_.path() + "/logs") {
  manager::util::Logger::setQuiet(true);
  fs::create_directories(logs_);
  if (!fixture.empty()) {
    fs::copy(fixturePath(fixture), logs_, fs::copy_options::recursive);
  }
  db_ = std::make_unique<manager::store::Database>(storeLocation(dir_.path() + "/store.db"));
  restart();
}

void CollectorHarness::restart(
    const std::function<void(manager::collectors::CollectorService::Options&)>& adjust) {
  service_.reset();
  manager::collectors::CollectorService::Options options;
  options.watchPaths.push_back({collectorId_, "QUILLMARK_TEST_PATHS", {logs_}});
  if (adjust) {
    adjust(options);
  }
  service_ = std::make_unique<manager::collectors::CollectorService>(*db_, options);
}

nlohmann::ordered_json CollectorHarness::task(const std::string& id) {
  auto detail = manager::store::TaskReader(*db_).detail(id);
  EXPECT_TRUE(detail.has_value()) << "no task " << id;
  return detail.value_or(nlohmann::ordered_json::object());
}

std::vector<nlohmann::ordered_json> CollectorHarness::events(const std::string& id,
                                                             const std::string& type) {
  std::vector<nlohmann::ordered_json> found;
  for (const auto& event : task(id).value("timeline", nlohmann::ordered_json::array())) {
    if (event.value("eventType", std::string()) == type) {
      found.push_back(event);
    }
  }
  return found;
}

nlohmann::ordered_json CollectorHarness::firstEvent(const std::string& id,
                                                    const std::string& type) {
  const std::vector<nlohmann::ordered_json> found = events(id, type);
  EXPECT_FALSE(found.empty()) << "no " << type << " in " << id;
  return found.empty() ? nlohmann::ordered_json::object() : found.front();
}

std::map<std::string, int> CollectorHarness::eventCounts(const std::string& id) {
  std::map<std::string, int> counts;
  for (const auto& event : task(id).value("timeline", nlohmann::ordered_json::array())) {
    ++counts[event.value("eventType", std::string())];
  }
  return counts;
}

long long CollectorHarness::scalar(const std::string& sql) {
  long long value = 0;
  db_->read([&](manager::sql::Connection& db) { value = db.execAndGet(sql).getInt64(); });
  return value;
}

} // namespace manager_test

#pragma once

#include "manager/store/records.h"

#include <vector>

namespace manager::store {

class Database;

// The one place that writes activity into the store. Each call is one
// transaction; every value goes in as a bound parameter.
class StoreWriter final {
public:
  explicit StoreWriter(Database& db) : db_(db) {}

  void upsertAgent(const AgentRecord& agent);
  // Inserts or replaces the task and replaces its events with `events`.
  void putTask(const TaskRecord& task, const std::vector<EventRecord>& events);
  // Several tasks in one transaction (the seeder writes thousands).
  void putTasks(const std::vector<std::pair<TaskRecord, std::vector<EventRecord>>>& tasks);
  // Replaces the stored configuration of the given collectors, all or none.
  void putCollectorConfigs(const std::vector<CollectorConfigRecord>& configs);

private:
  Database& db_;
};

} // namespace manager::store

#include "manager/hub/push_batch.h"

#include <cmath>
#include <set>

namespace manager::hub {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<const char*, 5> kTokenKeys{"inputTokens", "outputTokens", "cacheWriteTokens",
                                                "cacheWrite1hTokens", "cacheReadTokens"};
const std::set<std::string> kStatuses{"ACTIVE", "COMPLETED", "ABANDONED"};
constexpr std::size_t kMaxIdLength = 1024;

Json optionalText(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json optionalNumber(const std::optional<std::int64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Reads one member of a pushed object; `where` names it in the error.
class Fields final {
public:
  Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object.is_object()) {
      throw PushError(where_ + " must be an object");
    }
  }

  [[nodiscard]] std::string text(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      throw PushError(where_ + "." + key + " must be a non-empty string");
    }
    if (it->get_ref<const std::string&>().size() > kMaxIdLength &&
        std::string(key).find("Id") != std::string::npos) {
      throw PushError(where_ + "." + key + " is too long");
    }
    return it->get<std::string>();
  }

  [[nodiscard]] std::optional<std::string> optionalText(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return std::nullopt;
    }
    if (!it->is_string()) {
      throw PushError(where_ + "." + key + " must be a string or null");
    }
    return it->get<std::string>();
  }

  [[nodiscard]] std::string textOr(const char* key, const std::string& fallback) const {
    return optionalText(key).value_or(fallback);
  }

  [[nodiscard]] std::optional<std::int64_t> optionalInteger(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return std::nullopt;
    }
    if (!it->is_number_integer()) {
      throw PushError(where_ + "." + key + " must be an integer or null");
    }
    return it->get<std::int64_t>();
  }

  // A finite number of at least 0, or nothing.
  [[nodiscard]] std::optional<double> optionalAmount(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return std::nullopt;
    }
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0) {
      throw PushError(where_ + "." + key + " must be a number of at least 0, or null");
    }
    return it->get<double>();
  }

  [[nodiscard]] std::int64_t integer(const char* key) const {
    const auto value = optionalInteger(key);
    if (!value) {
      throw PushError(where_ + "." + key + " must be an integer");
    }
    return *value;
  }

  [[nodiscard]] std::int64_t count(const char* key) const {
    const std::int64_t value = optionalInteger(key).value_or(0);
    if (value < 0) {
      throw PushError(where_ + "." + key + " must not be negative");
    }
    return value;
  }

  [[nodiscard]] bool flag(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return false;
    }
    if (!it->is_boolean()) {
      throw PushError(where_ + "." + key + " must be a boolean");
    }
    return it->get<bool>();
  }

  [[nodiscard]] const Json& list(const char* key, std::size_t cap) const {
    static const Json kEmpty = Json::array();
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return kEmpty;
    }
    if (!it->is_array()) {
      throw PushError(where_ + "." + key + " must be an array");
    }
    if (it->size() > cap) {
      throw PushError(where_ + "." + key + " holds more than " + std::to_string(cap) + " entries");
    }
    return *it;
  }

  [[nodiscard]] Json object(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return Json::object();
    }
    if (!it->is_object()) {
      throw PushError(where_ + "." + key + " must be an object");
    }
    return *it;
  }

private:
  const Json& object_;
  std::string where_;
};

store::TaskRecord readTask(const Json& json, std::size_t index) {
  const Fields f(json, "tasks[" + std::to_string(index) + "]");
  store::TaskRecord task;
  task.id = f.text("id");
  task.sourceTool = f.text("sourceTool");
  task.status = f.text("status");
  if (kStatuses.count(task.status) == 0) {
    throw PushError("tasks[" + std::to_string(index) +
                    "].status must be ACTIVE, COMPLETED or "
                    "ABANDONED");
  }
  task.title = f.optionalText("title");
  task.startedMs = f.integer("startedMs");
  task.endedMs = f.optionalInteger("endedMs");
  task.repoName = f.optionalText("repoName");
  task.gitBranch = f.optionalText("gitBranch");
  task.projectRoot = f.optionalText("projectRoot");
  return task;
}

PushedEvent readEvent(const Json& json, std::size_t index) {
  const Fields f(json, "events[" + std::to_string(index) + "]");
  PushedEvent pushed;
  pushed.taskId = f.text("taskId");
  pushed.sourceKey = f.text("sourceKey");
  pushed.event.eventType = f.text("eventType");
  pushed.event.summary = f.textOr("summary", "");
  pushed.event.occurredMs = f.integer("occurredMs");
  pushed.event.isRetrySignal = f.flag("isRetrySignal");
  pushed.event.payload = f.object("payload");
  pushed.event.agentCostUsd = f.optionalAmount("agentCostUsd");
  pushed.model = f.optionalText("model");
  for (std::size_t i = 0; i < kTokenKeys.size(); ++i) {
    pushed.tokens[i] = f.count(kTokenKeys[i]);
  }
  return pushed;
}

} // namespace

nlohmann::ordered_json PushBatch::toJson() const {
  Json body = Json::object();
  Json taskList = Json::array();
  for (const store::TaskRecord& task : tasks) {
    taskList.push_back(Json{{"id", task.id},
                            {"sourceTool", task.sourceTool},
                            {"status", task.status},
                            {"title", optionalText(task.title)},
                            {"startedMs", task.startedMs},
                            {"endedMs", optionalNumber(task.endedMs)},
                            {"repoName", optionalText(task.repoName)},
                            {"gitBranch", optionalText(task.gitBranch)},
                            {"projectRoot", optionalText(task.projectRoot)}});
  }
  Json eventList = Json::array();
  for (const PushedEvent& pushed : events) {
    Json event{{"taskId", pushed.taskId},
               {"sourceKey", pushed.sourceKey},
               {"eventType", pushed.event.eventType},
               {"summary", pushed.event.summary},
               {"occurredMs", pushed.event.occurredMs},
               {"isRetrySignal", pushed.event.isRetrySignal},
               {"model", optionalText(pushed.model)}};
    for (std::size_t i = 0; i < kTokenKeys.size(); ++i) {
      event[kTokenKeys[i]] = pushed.tokens[i];
    }
    if (pushed.event.agentCostUsd) {
      event["agentCostUsd"] = *pushed.event.agentCostUsd;
    }
    event["payload"] = pushed.event.payload;
    eventList.push_back(std::move(event));
  }
  Json removedList = Json::array();
  for (const RemovedEvent& gone : removed) {
    removedList.push_back(Json{{"taskId", gone.taskId}, {"sourceKey", gone.sourceKey}});
  }
  body["tasks"] = std::move(taskList);
  body["events"] = std::move(eventList);
  body["removed"] = std::move(removedList);
  return body;
}

PushBatch PushBatch::fromJson(const nlohmann::ordered_json& body) {
  const Fields f(body, "body");
  PushBatch batch;
  const Json& tasks = f.list("tasks", kMaxTasks);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    batch.tasks.push_back(readTask(tasks[i], i));
  }
  const Json& events = f.list("events", kMaxEvents);
  for (std::size_t i = 0; i < events.size(); ++i) {
    batch.events.push_back(readEvent(events[i], i));
  }
  const Json& removed = f.list("removed", kMaxRemoved);
  for (std::size_t i = 0; i < removed.size(); ++i) {
    const Fields r(removed[i], "removed[" + std::to_string(i) + "]");
    batch.removed.push_back({r.text("taskId"), r.text("sourceKey")});
  }
  return batch;
}

} // namespace manager::hub

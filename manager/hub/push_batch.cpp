/*
 * Converts push batches between store records and JSON. toJson() builds the body an agent sends,
 * and fromJson() reads such a body, checking each member against ValueLimits. Fields throws
 * PushError at the first bad member. fromJson catches it per entry, so a bad task, event or
 * removal becomes a Refusal with its index and echoed ids, and the rest of the batch is kept. Only
 * faults of the body itself throw out of fromJson: not an object, a list over its cap, or a bad
 * position.
 */
#include "manager/hub/push_batch.h"

#include "manager/store/value_limits.h"

#include <cmath>
#include <limits>
#include <set>

namespace manager::hub {

namespace {

using Json = nlohmann::ordered_json;
using store::ValueLimits;

// The order is fixed: index i here matches pushed.tokens[i] in both toJson() and readEvent().
constexpr std::array<const char*, 5> kTokenKeys{"inputTokens", "outputTokens", "cacheWriteTokens",
                                                "cacheWrite1hTokens", "cacheReadTokens"};
const std::set<std::string> kStatuses{"ACTIVE", "COMPLETED", "ABANDONED"};
// How much of an id an answer repeats, and how large a position may be.
constexpr std::size_t kEchoedBytes = 200;
// The position cap is measured on the compact JSON text of the position.
constexpr std::size_t kMaxPositionBytes = 8 * 1024;

// Empty optionals are written as JSON null, so toJson() always writes these keys.
Json optionalText(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json optionalNumber(const std::optional<std::int64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Example: a 250-byte id is echoed as its first 200 bytes followed by "...".
std::string echoed(const std::string& text) {
  return text.size() <= kEchoedBytes ? text : text.substr(0, kEchoedBytes) + "...";
}

// Reads one member of a pushed object; `where` names it in the error.
class Fields final {
public:
  // nowMs only bounds instants. Readers that check none, for the body and for removals, leave it
  // at 0.
  Fields(const Json& object, std::string where, std::int64_t nowMs = 0)
      : object_(object), where_(std::move(where)), nowMs_(nowMs) {
    if (!object.is_object()) {
      throw PushError(where_ + " must be an object");
    }
  }

  // A non-empty text of at most `maxBytes` bytes.
  [[nodiscard]] std::string text(const char* key,
                                 std::size_t maxBytes = ValueLimits::kMaxIdBytes) const {
    // A missing, non-string or empty member is refused with one message. The length check comes
    // after, so its message can give the size.
    const auto it = object_.find(key);
    if (it == object_.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      throw PushError(where_ + "." + key + " must be a non-empty string");
    }
    checkLength(key, it->get_ref<const std::string&>(), maxBytes);
    return it->get<std::string>();
  }

  [[nodiscard]] std::optional<std::string>
  optionalText(const char* key, std::size_t maxBytes = ValueLimits::kMaxTextBytes) const {
    const auto it = object_.find(key);
    // Absent and null both read as nothing, while an empty string is kept.
    if (it == object_.end() || it->is_null()) {
      return std::nullopt;
    }
    if (!it->is_string()) {
      throw PushError(where_ + "." + key + " must be a string or null");
    }
    checkLength(key, it->get_ref<const std::string&>(), maxBytes);
    return it->get<std::string>();
  }

  [[nodiscard]] std::string textOr(const char* key, const std::string& fallback) const {
    // Only an absent or null member takes the fallback; a non-string one still throws.
    return optionalText(key).value_or(fallback);
  }

  [[nodiscard]] std::optional<std::int64_t> optionalInteger(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return std::nullopt;
    }
    // Floats are refused even when whole. Unsigned values above the int64_t maximum are refused
    // because they do not fit the returned type.
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() &&
         it->get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})) {
      throw PushError(where_ + "." + key + " must be a 64-bit integer or null");
    }
    return it->get<std::int64_t>();
  }

  // An instant within the store's window, or nothing.
  [[nodiscard]] std::optional<std::int64_t> optionalInstant(const char* key) const {
    const std::optional<std::int64_t> value = optionalInteger(key);
    // The window depends on nowMs, so the same value can pass or fail depending on the clock at
    // reading.
    if (value && !ValueLimits::isInstant(*value, nowMs_)) {
      throw PushError(where_ + "." + key + " is " + std::to_string(*value) +
                      " ms, outside the instants a hub takes (from 2000-01-01 to a day "
                      "after its clock)");
    }
    return value;
  }

  // A required instant: an absent or null member reaches this check as nothing and is refused. A
  // value out of the window has already thrown in optionalInstant().
  [[nodiscard]] std::int64_t instant(const char* key) const {
    const auto value = optionalInstant(key);
    if (!value) {
      throw PushError(where_ + "." + key + " must be an integer");
    }
    return *value;
  }

  // A finite number from 0 to `max`, or nothing.
  [[nodiscard]] std::optional<double> optionalAmount(const char* key, double max) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return std::nullopt;
    }
    // Integers pass too and are read as double. Example with max 1000: 12.5 passes, while -0.01
    // and 1000.5 are refused.
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
        it->get<double>() > max) {
      throw PushError(where_ + "." + key + " must be a number from 0 to " +
                      std::to_string(static_cast<std::int64_t>(max)) + ", or null");
    }
    return it->get<double>();
  }

  // A token count within the store's limit; 0 when absent.
  [[nodiscard]] std::int64_t tokens(const char* key) const {
    // An absent or null count gives 0, which still goes through isTokenCount().
    const std::int64_t value = optionalInteger(key).value_or(0);
    if (!ValueLimits::isTokenCount(value)) {
      throw PushError(where_ + "." + key + " is " + std::to_string(value) +
                      ", outside the token counts a hub takes (0 to " +
                      std::to_string(ValueLimits::kMaxTokens) + ")");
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

  // For an absent or null member, the returned reference is a shared static empty array, so it
  // stays valid. A list over its cap throws for the whole body, not for single entries.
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

  // An object of at most kMaxPayloadBytes as JSON text; empty when absent.
  [[nodiscard]] Json payload(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      return Json::object();
    }
    if (!it->is_object()) {
      throw PushError(where_ + "." + key + " must be an object");
    }
    // The size is measured in the same compact form HubClient sends. Invalid UTF-8 is replaced, so
    // measuring cannot throw.
    const std::size_t bytes = it->dump(-1, ' ', false, Json::error_handler_t::replace).size();
    if (bytes > ValueLimits::kMaxPayloadBytes) {
      throw PushError(where_ + "." + key + " is " + std::to_string(bytes) +
                      " bytes, more than the " + std::to_string(ValueLimits::kMaxPayloadBytes) +
                      " a hub takes");
    }
    return *it;
  }

private:
  void checkLength(const char* key, const std::string& value, std::size_t maxBytes) const {
    // Lengths are counted in bytes, not characters.
    if (value.size() > maxBytes) {
      throw PushError(where_ + "." + key + " is " + std::to_string(value.size()) +
                      " bytes, more than the " + std::to_string(maxBytes) + " a hub takes");
    }
  }

  const Json& object_;
  std::string where_;
  std::int64_t nowMs_;
};

// What an entry names, as far as it can be read, for its refusal.
std::string member(const Json& entry, const char* key) {
  // Gives an empty string when the entry is not an object or the member is not a string, so a
  // refusal can always be built.
  if (!entry.is_object()) {
    return {};
  }
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? echoed(it->get<std::string>()) : std::string();
}

store::TaskRecord readTask(const Json& json, std::size_t index, std::int64_t nowMs) {
  // Members are read in a fixed order and the first failure throws, so a refusal names only the
  // earliest bad member.
  const Fields f(json, "tasks[" + std::to_string(index) + "]", nowMs);
  store::TaskRecord task;
  task.id = f.text("id");
  task.sourceTool = f.text("sourceTool");
  task.status = f.text("status");
  // status must be one of kStatuses, so any other non-empty text is refused.
  if (kStatuses.count(task.status) == 0) {
    throw PushError("tasks[" + std::to_string(index) +
                    "].status must be ACTIVE, COMPLETED or "
                    "ABANDONED");
  }
  task.title = f.optionalText("title");
  task.startedMs = f.instant("startedMs");
  task.endedMs = f.optionalInstant("endedMs");
  task.repoName = f.optionalText("repoName");
  task.gitBranch = f.optionalText("gitBranch");
  task.projectRoot = f.optionalText("projectRoot");
  return task;
}

PushedEvent readEvent(const Json& json, std::size_t index, std::int64_t nowMs) {
  const Fields f(json, "events[" + std::to_string(index) + "]", nowMs);
  PushedEvent pushed;
  pushed.taskId = f.text("taskId");
  pushed.sourceKey = f.text("sourceKey");
  pushed.event.eventType = f.text("eventType");
  // summary defaults to empty text. model is held to the id limit instead of the longer text
  // default.
  pushed.event.summary = f.textOr("summary", "");
  pushed.event.occurredMs = f.instant("occurredMs");
  pushed.event.isRetrySignal = f.flag("isRetrySignal");
  pushed.event.payload = f.payload("payload");
  pushed.event.agentCostUsd = f.optionalAmount("agentCostUsd", ValueLimits::kMaxCostUsd);
  pushed.model = f.optionalText("model", ValueLimits::kMaxIdBytes);
  for (std::size_t i = 0; i < kTokenKeys.size(); ++i) {
    pushed.tokens[i] = f.tokens(kTokenKeys[i]);
  }
  return pushed;
}

// A position as sent: null, or an object of a bounded size.
Json readPosition(const Json& body, const char* key) {
  // Any object within the size cap is accepted; its members are not checked here.
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    return nullptr;
  }
  if (!it->is_object() || it->dump().size() > kMaxPositionBytes) {
    throw PushError(std::string("body.") + key + " must be null or an object of at most " +
                    std::to_string(kMaxPositionBytes) + " bytes");
  }
  return *it;
}

} // namespace

// agentCostUsd is left out when absent, not written as null. from and to are written only when to
// is not null, so a batch without a position sends neither.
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
  // from is written even when it is null, when to is set.
  if (!to.is_null()) {
    body["from"] = from;
    body["to"] = to;
  }
  return body;
}

nlohmann::ordered_json Refusal::toJson() const {
  // A task refusal has no sourceKey member. Every other kind has one, empty when it could not be
  // read.
  Json entry{{"kind", kind}, {"index", index}, {"taskId", taskId}};
  if (kind != "task") {
    entry["sourceKey"] = sourceKey;
  }
  entry["reason"] = reason;
  return entry;
}

PushBatch PushBatch::fromJson(const nlohmann::ordered_json& body, std::int64_t nowMs) {
  const Fields f(body, "body");
  PushBatch batch;
  batch.from = readPosition(body, "from");
  batch.to = readPosition(body, "to");
  const Json& tasks = f.list("tasks", kMaxTasks);
  const Json& events = f.list("events", kMaxEvents);
  const Json& removed = f.list("removed", kMaxRemoved);
  // Holds task ids as echoed, so the lookup below must echo the event's taskId the same way. A
  // task whose id could not be read adds the empty string, which no event matches, since an
  // event's taskId must be non-empty.
  std::set<std::string> refusedTasks;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    try {
      batch.tasks.push_back(readTask(tasks[i], i, nowMs));
    } catch (const PushError& error) {
      batch.refused.push_back({"task", i, member(tasks[i], "id"), "", error.what()});
      refusedTasks.insert(member(tasks[i], "id"));
    }
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    try {
      PushedEvent event = readEvent(events[i], i, nowMs);
      // Keeps the event's place in the sent list, because refusals shift the later entries of
      // batch.events.
      event.index = i;
      if (refusedTasks.count(echoed(event.taskId)) != 0) {
        throw PushError("events[" + std::to_string(i) + "]'s task was refused");
      }
      batch.events.push_back(std::move(event));
    } catch (const PushError& error) {
      batch.refused.push_back(
          {"event", i, member(events[i], "taskId"), member(events[i], "sourceKey"), error.what()});
    }
  }
  // A removal needs only two non-empty ids within the id limit. Removals are not checked against
  // refused tasks.
  for (std::size_t i = 0; i < removed.size(); ++i) {
    try {
      const Fields r(removed[i], "removed[" + std::to_string(i) + "]");
      batch.removed.push_back({r.text("taskId"), r.text("sourceKey")});
    } catch (const PushError& error) {
      batch.refused.push_back({"removed", i, member(removed[i], "taskId"),
                               member(removed[i], "sourceKey"), error.what()});
    }
  }
  return batch;
}

} // namespace manager::hub

/*
 * Builds a store event record from its type, summary, time, retry flag and payload in one call,
 * moving the summary and payload into it.
 */
#include "manager/collectors/json_fields.h"

namespace manager::collectors {

store::EventRecord JsonFields::event(const char* type, std::string summary, std::int64_t ms,
                                     bool retry, nlohmann::ordered_json payload) {
  store::EventRecord e;
  e.eventType = type;
  e.summary = std::move(summary);
  e.occurredMs = ms;
  e.isRetrySignal = retry;
  e.payload = std::move(payload);
  return e;
}

} // namespace manager::collectors

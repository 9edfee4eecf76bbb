/*
 * Reads the manager's collector status. enabled and the text fields are kept as optionals, running
 * as a plain bool, and collectors as a text list.
 */
#include "models/collector_status.h"

namespace models {

CollectorStatus CollectorStatus::fromJson(const json::Json& object) {
  // A non-object is rejected before any field is read.
  json::requireObject(object, "collector status");
  CollectorStatus status;
  status.enabled = json::readOptionalBool(object, "enabled");
  status.running = json::readBool(object, "running");
  status.agentId = json::readOptionalText(object, "agentId");
  status.collectors = json::readTextList(object, "collectors");
  status.lastPollAt = json::readOptionalText(object, "lastPollAt");
  status.lastFlushAt = json::readOptionalText(object, "lastFlushAt");
  status.lastError = json::readOptionalText(object, "lastError");
  return status;
}

} // namespace models

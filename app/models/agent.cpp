/*
 * Decodes one agent record from a JSON object: id and name must hold text, and every other field
 * is optional. pickKey is always given the snake_case spelling before the camelCase one.
 */
#include "models/agent.h"

namespace models {
namespace {

QString requiredText(const json::Json& object, const char* key) {
  // A null id or name is rejected here with a message that names the key, before readText sees the
  // value.
  if (json::valueAt(object, key).is_null()) {
    throw DecodeError(std::string("Type error: \"") + key +
                      "\" is required and must be a string, not null");
  }
  return json::readText(object, key);
}

} // namespace

Agent Agent::fromJson(const json::Json& object) {
  using json::pickKey;
  using json::readOptionalText;
  // Anything but an object is rejected before a single field is read.
  json::requireObject(object, "agent");
  Agent agent;
  agent.id = requiredText(object, "id");
  agent.name = requiredText(object, "name");
  agent.developerEmail =
      readOptionalText(object, pickKey(object, "developer_email", "developerEmail"));
  agent.hostname = readOptionalText(object, "hostname");
  agent.osUsername = readOptionalText(object, pickKey(object, "os_username", "osUsername"));
  agent.displayName = readOptionalText(object, pickKey(object, "display_name", "displayName"));
  agent.installedCollectors =
      readOptionalText(object, pickKey(object, "installed_collectors", "installedCollectors"));
  agent.lastHeartbeatAt =
      readOptionalText(object, pickKey(object, "last_heartbeat_at", "lastHeartbeatAt"));
  agent.createdAt = readOptionalText(object, pickKey(object, "created_at", "createdAt"));
  return agent;
}

} // namespace models

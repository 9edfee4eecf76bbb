/*
 * Reads timeline events from the manager's JSON and turns each one into a one-line description.
 * fromJson fills the fields and keeps the payload only when it is a JSON object.
 * modificationDetail then picks payload keys by event type, trying them in a fixed order. It uses
 * shorten to keep free text such as errors, searches and queries to a single short line.
 */
#include "models/task_timeline_event.h"

#include <optional>

namespace models {
namespace {

using json::Json;
using json::payloadText;
using json::payloadValue;

// Turns an empty string into absent, so a blank "note" lets the next rule in modificationDetail
// apply instead of showing an empty line.
std::optional<QString> nonEmpty(std::optional<QString> value) {
  if (value && value->isEmpty()) {
    return std::nullopt;
  }
  return value;
}

} // namespace

TaskTimelineEvent TaskTimelineEvent::fromJson(const json::Json& object) {
  // Checked first, so that every key lookup below reads from an object.
  json::requireObject(object, "timeline event");
  TaskTimelineEvent event;
  event.eventType = json::readText(object, json::pickKey(object, "eventType", "event_type"));
  event.summary = json::readText(object, "summary");
  event.occurredAt = json::readText(object, json::pickKey(object, "occurredAt", "occurred_at"));
  event.isRetrySignal =
      json::readBool(object, json::pickKey(object, "isRetrySignal", "is_retry_signal"));
  // A null payload keeps the default empty object, so payload lookups in modificationDetail find
  // nothing rather than failing.
  const Json& payload = json::valueAt(object, "payload");
  if (!payload.is_null()) {
    if (!payload.is_object()) {
      json::failType("payload", "an object", payload);
    }
    event.payload = payload;
  }
  return event;
}

QString TaskTimelineEvent::shorten(const QString& text, qsizetype limit) {
  if (text.size() <= limit) {
    return text;
  }
  qsizetype cut = limit;
  // Example: with limit 60 and a high surrogate at index 59, the cut moves to 59. The result is 59
  // units plus the ellipsis, with no lone half of a pair.
  if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
    --cut;
  }
  return text.left(cut) + QChar(0x2026);
}

QString TaskTimelineEvent::modificationDetail() const {
  const Json& p = payload;
  // Within each type the rules are tried in order, and the first key present as text wins.
  if (eventType == QLatin1String("EDIT")) {
    if (const auto note = nonEmpty(payloadText(p, "note"))) {
      return *note;
    }
    if (const auto file = payloadText(p, "file")) {
      return QStringLiteral("Modified ") + *file;
    }
    if (const auto search = payloadText(p, "search")) {
      return QStringLiteral("Edit: ") + shorten(*search);
    }
    return QStringLiteral("Code edit");
  }
  if (eventType == QLatin1String("TEST_FAIL")) {
    if (const auto test = payloadText(p, "test")) {
      return QStringLiteral("Test failed: ") + *test;
    }
    if (const auto error = payloadText(p, "error")) {
      return QStringLiteral("Test error: ") + shorten(*error);
    }
    return QStringLiteral("Test failure");
  }
  if (eventType == QLatin1String("DIFF_REJECTED")) {
    if (const auto note = nonEmpty(payloadText(p, "note"))) {
      return *note;
    }
    if (const auto error = payloadText(p, "error")) {
      return QStringLiteral("Rejected: ") + shorten(*error);
    }
    return QStringLiteral("Diff rejected");
  }
  if (eventType == QLatin1String("COMPACTION")) {
    if (const auto compacted = payloadText(p, "summary")) {
      return QStringLiteral("Context compacted: ") + shorten(*compacted);
    }
    return QStringLiteral("Context compaction");
  }
  if (eventType == QLatin1String("TOKEN_USAGE")) {
    const auto model = payloadText(p, "model");
    if (!model) {
      return QStringLiteral("Token usage");
    }
    // Example: model "m", inputTokens 120 and outputTokens missing give "m: 120 in / ? out".
    // Without a model the counts are not shown at all.
    return *model + QStringLiteral(": ") + payloadValue(p, "inputTokens").value_or("?") +
           QStringLiteral(" in / ") + payloadValue(p, "outputTokens").value_or("?") +
           QStringLiteral(" out");
  }
  if (eventType == QLatin1String("SUBAGENT")) {
    if (const auto name = payloadText(p, "name")) {
      return QStringLiteral("Subagent: ") + *name;
    }
    return QStringLiteral("Subagent task");
  }
  if (eventType == QLatin1String("TOOL_USAGE")) {
    const auto commands = payloadValue(p, "runCommands");
    const auto files = payloadValue(p, "readFiles");
    if (!commands && !files) {
      return QStringLiteral("Tool usage");
    }
    // Example: runCommands 3 with readFiles absent gives "Ran 3 commands, read ? files".
    return QStringLiteral("Ran ") + commands.value_or("?") + QStringLiteral(" commands, read ") +
           files.value_or("?") + QStringLiteral(" files");
  }
  if (eventType == QLatin1String("SESSION_START")) {
    if (const auto query = payloadText(p, "initialQuery")) {
      return QStringLiteral("Query: ") + shorten(*query);
    }
    return QStringLiteral("Session started");
  }
  // Any event type not matched above shows the summary exactly as received.
  return summary;
}

} // namespace models

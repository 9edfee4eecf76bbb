#pragma once

#include "models/json_read.h"

#include <QString>

namespace models {

// One event of a task's timeline, in the order the manager sent it. Here the
// camelCase keys come first and the snake_case ones are the fall-back.
struct TaskTimelineEvent {
  QString eventType;
  QString summary;
  QString occurredAt;
  bool isRetrySignal = false;
  json::Json payload = json::Json::object(); // always an object; member order as received

  static TaskTimelineEvent fromJson(const json::Json& object);

  // A one-line description of what the event changed or reported, from its
  // type and payload; the summary for types without a rule of their own.
  // Never fails, whatever the payload holds:
  // - a key read as text that holds another JSON type counts as absent, so
  //   the next rule (or the fixed text) applies — the payload's other values
  //   are shown elsewhere by their plain text form;
  // - a tool-usage count that is missing while the other is present shows as
  //   "?", as the token-usage counts do.
  [[nodiscard]] QString modificationDetail() const;

  // Cuts a text longer than `limit` UTF-16 code units to its first `limit`
  // units and "…". A surrogate pair is never split: when the cut would fall
  // inside one, the pair is dropped whole.
  static QString shorten(const QString& text, qsizetype limit = 60);
};

} // namespace models

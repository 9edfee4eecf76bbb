#pragma once

#include "models/json_read.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace models {

// One task as the task list shows it. The manager writes these keys in
// snake_case; the camelCase form is read only when the snake_case one is
// absent or null.
struct TaskSummary {
  QString id; // "source:native id"
  QString sourceTool;
  QString status = QStringLiteral("ACTIVE");
  std::int64_t retryCount = 0;
  std::optional<QString> title;
  std::optional<QString> startedAt;
  std::optional<QString> endedAt;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::optional<QString> repoName;
  std::optional<QString> gitBranch;
  std::optional<QString> projectRoot;

  // "id" is required and must be a string.
  static TaskSummary fromJson(const json::Json& object);

  // The id without its "source:" prefix, trimmed; the id unchanged when there
  // is no colon, the colon is last, or only white space follows it.
  static QString formatTaskId(const QString& id);

  // The trimmed title when it has any text, else the short id.
  [[nodiscard]] QString displayLabel() const;
};

} // namespace models

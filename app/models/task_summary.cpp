/*
 * Decodes a task record, which must be an object with a non-null id; each field reads the
 * snake_case key when it holds a value, otherwise the camelCase one. It also derives the label
 * lists show, from the title or else the id.
 */
#include "models/task_summary.h"

namespace models {

using json::pickKey;
using json::readInt;
using json::readOptionalText;
using json::readText;

TaskSummary TaskSummary::fromJson(const json::Json& object) {
  json::requireObject(object, "task");
  // Without this check a missing id would read as an empty default; a non-string id still fails in
  // readText.
  if (json::valueAt(object, "id").is_null()) {
    throw DecodeError("Type error: \"id\" is required and must be a string, not null");
  }
  TaskSummary task;
  task.id = readText(object, "id");
  task.sourceTool = readText(object, pickKey(object, "source_tool", "sourceTool"));
  // A missing or null status reads as "ACTIVE".
  task.status = readText(object, "status", QStringLiteral("ACTIVE"));
  task.retryCount = readInt(object, pickKey(object, "retry_count", "retryCount"));
  task.title = readOptionalText(object, "title");
  task.startedAt = readOptionalText(object, pickKey(object, "started_at", "startedAt"));
  task.endedAt = readOptionalText(object, pickKey(object, "ended_at", "endedAt"));
  task.inputTokens = readInt(object, pickKey(object, "input_tokens", "inputTokens"));
  task.outputTokens = readInt(object, pickKey(object, "output_tokens", "outputTokens"));
  task.repoName = readOptionalText(object, pickKey(object, "repo_name", "repoName"));
  task.gitBranch = readOptionalText(object, pickKey(object, "git_branch", "gitBranch"));
  task.projectRoot = readOptionalText(object, pickKey(object, "project_root", "projectRoot"));
  return task;
}

QString TaskSummary::formatTaskId(const QString& id) {
  const qsizetype colon = id.indexOf(QLatin1Char(':'));
  // "tool: 42" gives "42"; "abc:" and "abc:  " keep the whole id.
  if (colon >= 0 && colon < id.size() - 1) {
    const QString rest = id.mid(colon + 1).trimmed();
    if (!rest.isEmpty()) {
      return rest;
    }
  }
  return id;
}

QString TaskSummary::displayLabel() const {
  // A blank or whitespace-only title falls back to the formatted id.
  if (title) {
    const QString trimmed = title->trimmed();
    if (!trimmed.isEmpty()) {
      return trimmed;
    }
  }
  return formatTaskId(id);
}

} // namespace models

/*
 * Translates between the stored configuration and the settings form's values, and decides what a
 * save writes. A table of member pointers ties each tool key to its watch-path getter and its
 * change field, so reading (pathValue) and writing (savedConfig) go through the same eight rows.
 * formFromConfig and collectorFields fill the form from the configuration and from the manager's
 * collector settings. savedConfig and collectorConfigsToSave turn what is typed back into a new
 * configuration and the changed collector settings. withSentCollectors records what a save sent,
 * so the next comparison starts from it.
 */
#include "screens/settings/settings_rules.h"

#include "models/collector_status.h"
#include "models/collector_tool.h"

#include <QRegularExpression>

#include <optional>

namespace screens::settings {

using models::AppConfig;
using models::AppConfigChanges;

namespace {

// Where each tool's watch paths live in the configuration, both ways.
struct WatchPathField {
  const char* key;
  // Pointer to a const getter that returns the tool's path text by reference; called as
  // (config.*read)().
  const QString& (AppConfig::*read)() const;
  // Pointer to a data member of the changes; assigning through it engages that one optional and
  // leaves the others unset.
  std::optional<QString> AppConfigChanges::*write;
};

// A tool key not listed here reads as "" in pathValue and gets no change field in savedConfig.
// Each row writes a distinct member, so the row order does not matter.
constexpr WatchPathField kWatchPathFields[] = {
    {"cursor", &AppConfig::cursorWatchPaths, &AppConfigChanges::cursorWatchPaths},
    {"claude", &AppConfig::claudeWatchPaths, &AppConfigChanges::claudeWatchPaths},
    {"warp", &AppConfig::warpWatchPaths, &AppConfigChanges::warpWatchPaths},
    {"windsurf", &AppConfig::windsurfWatchPaths, &AppConfigChanges::windsurfWatchPaths},
    {"cline", &AppConfig::clineWatchPaths, &AppConfigChanges::clineWatchPaths},
    {"aider", &AppConfig::aiderWatchPaths, &AppConfigChanges::aiderWatchPaths},
    {"continue", &AppConfig::continueWatchPaths, &AppConfigChanges::continueWatchPaths},
    {"copilot", &AppConfig::copilotWatchPaths, &AppConfigChanges::copilotWatchPaths},
};

// Looks up a key without inserting it, as operator[] would; the form's maps are const here. An
// absent key gives `missing`, which is empty unless given.
QString entry(const std::map<QString, QString>& entries, const QString& key,
              const QString& missing = {}) {
  const auto found = entries.find(key);
  return found != entries.end() ? found->second : missing;
}

// An optional sign and decimal digits, as a whole.
std::optional<std::int64_t> parseInteger(const QString& text) {
  // Rejects empty text, inner or surrounding spaces, decimals and hex. For example, "+42" matches,
  // while " 42" does not, so callers trim first.
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  if (!integer.match(text).hasMatch()) {
    return std::nullopt;
  }
  bool ok = false;
  // A digit string beyond qlonglong's range, such as twenty nines, passes the pattern but sets ok
  // to false. It then gives nullopt, so savedConfig keeps the current port.
  const qlonglong value = text.toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

} // namespace

QString pathValue(const AppConfig& config, const QString& key) {
  for (const WatchPathField& field : kWatchPathFields) {
    // Comparing with QLatin1String avoids building a QString for every row.
    if (key == QLatin1String(field.key)) {
      return (config.*field.read)();
    }
  }
  return {};
}

FormValues formFromConfig(const AppConfig& config) {
  FormValues form{
      .host = config.host(),
      .port = QString::number(config.port()),
      .adminToken = config.adminToken(),
      .useTls = config.useTls(),
      .managerPath = config.managerPath(),
      .dataDir = config.dataDir(),
      .autoStart = config.autoStartBackend(),
  };
  // Every listed tool gets an entry in all three maps before the manager answers, so later lookups
  // by key find a pattern "" and the default format.
  for (const models::CollectorTool& tool : models::collectorTools()) {
    form.watchPaths[tool.key] = pathValue(config, tool.key);
    form.filePatterns[tool.key] = QString();
    form.formats[tool.key] = models::CollectorConfig::defaults().format;
  }
  return form;
}

FormValues collectorFields(const models::CollectorConfigMap& configs) {
  FormValues fields;
  for (const models::CollectorTool& tool : models::collectorTools()) {
    // A null result means the manager holds nothing for this collector id, and the tool then shows
    // the defaults.
    const models::CollectorConfig* held = models::findCollectorConfig(configs, tool.collectorId);
    const models::CollectorConfig& config =
        held != nullptr ? *held : models::CollectorConfig::defaults();
    fields.filePatterns[tool.key] = config.filePattern;
    fields.formats[tool.key] = config.format;
  }
  return fields;
}

AppConfig savedConfig(const AppConfig& current, const FormValues& form) {
  // Trimming before the emptiness test means a host of spaces, such as "   ", keeps
  // current.host(). A port of " 8080 " stores 8080, while "80a" keeps the current port.
  const QString token = form.adminToken.trimmed();
  const QString host = form.host.trimmed();
  AppConfigChanges changes{
      .host = host.isEmpty() ? current.host() : host,
      .port = parseInteger(form.port.trimmed()).value_or(current.port()),
      .adminToken = token.isEmpty() ? current.adminToken() : token,
      .useTls = form.useTls,
      .managerPath = form.managerPath.trimmed(),
      .autoStartBackend = form.autoStart,
      .dataDir = form.dataDir.trimmed(),
  };
  for (const WatchPathField& field : kWatchPathFields) {
    // Every watch path is written, trimmed. A tool key absent from form.watchPaths sets that
    // change to empty text.
    changes.*field.write = entry(form.watchPaths, QLatin1String(field.key)).trimmed();
  }
  return current.copyWith(changes);
}

models::CollectorConfigMap collectorConfigsToSave(const FormValues& form,
                                                  const FormValues& loaded) {
  const QString& defaultFormat = models::CollectorConfig::defaults().format;
  models::CollectorConfigMap configs;
  for (const models::CollectorTool& tool : models::collectorTools()) {
    const auto shown = loaded.filePatterns.find(tool.key);
    // The form's cards start blank; without the manager's values to compare against, a blank card
    // would overwrite the manager's pattern.
    if (shown == loaded.filePatterns.end()) {
      continue; // never loaded: whatever the form holds is not the manager's
    }
    const models::CollectorConfig typed{
        .filePattern = entry(form.filePatterns, tool.key).trimmed(),
        .format = entry(form.formats, tool.key, defaultFormat),
    };
    const models::CollectorConfig held{
        .filePattern = shown->second.trimmed(),
        .format = entry(loaded.formats, tool.key, defaultFormat),
    };
    if (typed != held) {
      // Entries follow collectorTools() order, keyed by collector id rather than tool key.
      configs.emplace_back(tool.collectorId, typed);
    }
  }
  return configs;
}

// `loaded` is taken by value and returned changed; tools absent from `sent` keep their loaded
// values. A second save of the same text then finds no difference and sends nothing.
FormValues withSentCollectors(FormValues loaded, const models::CollectorConfigMap& sent) {
  for (const models::CollectorTool& tool : models::collectorTools()) {
    if (const models::CollectorConfig* config =
            models::findCollectorConfig(sent, tool.collectorId)) {
      loaded.filePatterns[tool.key] = config->filePattern;
      loaded.formats[tool.key] = config->format;
    }
  }
  return loaded;
}

QString collectorsLine(const models::CollectorStatus& status) {
  QString line = QStringLiteral("Collectors: ") +
                 (status.running ? QStringLiteral("running") : QStringLiteral("stopped"));
  // An empty collector list gives just "Collectors: running" or "Collectors: stopped", with no
  // parentheses.
  if (!status.collectors.isEmpty()) {
    line += QStringLiteral(" (") + status.collectors.join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  return line;
}

QString agentsLine(std::size_t count) {
  return QStringLiteral("Registered agents: ") + QString::number(count);
}

} // namespace screens::settings

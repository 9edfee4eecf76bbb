#pragma once

#include "models/app_config.h"
#include "models/collector_config.h"

#include <QString>

#include <cstddef>
#include <map>

namespace models {
struct CollectorStatus;
}

namespace screens::settings {

// What the settings form holds, as typed: texts untrimmed, per-tool entries
// by tool key ("cursor", "claude", …).
struct FormValues {
  QString host;
  QString port;
  QString adminToken;
  bool useTls = false;
  QString managerPath;
  QString dataDir;
  bool autoStart = true;
  std::map<QString, QString> watchPaths{};
  std::map<QString, QString> filePatterns{};
  std::map<QString, QString> formats{};
};

// The format value the selector offers for plain log lines, and its label.
inline constexpr const char* kPlaintextFormat = "plaintext";

// The configuration's watch-path text for a tool key; "" for any other key.
[[nodiscard]] QString pathValue(const models::AppConfig& config, const QString& key);

// The form filled from a configuration: every field, the eight watch paths;
// file patterns empty and formats "jsonl" until the manager's are fetched.
[[nodiscard]] FormValues formFromConfig(const models::AppConfig& config);

// The patterns and formats the manager holds for the eight tools, by tool
// key; the default ("*.jsonl", "jsonl") for a tool it holds none for. Only
// those two maps are filled.
[[nodiscard]] FormValues collectorFields(const models::CollectorConfigMap& configs);

// The configuration a save stores: `current` with every field of the form.
// A port that does not parse as an integer, a host of spaces and an emptied
// token field keep the current value (only "Clear token" clears the token);
// the manager path and the data directory are stored trimmed, even empty.
[[nodiscard]] models::AppConfig savedConfig(const models::AppConfig& current,
                                            const FormValues& form);

// The collector configurations a save sends, in the tools' order under their
// collector ids: only the tools whose settings `loaded` holds (by tool key, as
// the manager gave them to the form) and whose pattern or format the form now
// holds otherwise. Each pattern is sent trimmed (an empty one empty), each
// format as chosen ("jsonl" when none is). A tool the manager's settings were
// not loaded for is never sent: the manager keeps what it has.
[[nodiscard]] models::CollectorConfigMap collectorConfigsToSave(const FormValues& form,
                                                                const FormValues& loaded);

// `loaded` once the manager has taken `sent`: the sent tools hold what was sent.
[[nodiscard]] FormValues withSentCollectors(FormValues loaded,
                                            const models::CollectorConfigMap& sent);

// "Collectors: running (CURSOR, WARP)", "Collectors: stopped".
[[nodiscard]] QString collectorsLine(const models::CollectorStatus& status);
// "Registered agents: 3".
[[nodiscard]] QString agentsLine(std::size_t count);

} // namespace screens::settings

// What a save of the settings form stores and sends, and the state lines.

#include "models/collector_status.h"
#include "models/collector_tool.h"
#include "screens/settings/settings_rules.h"
#include "support/model_printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using models::AppConfig;
using models::CollectorConfig;
using screens::settings::FormValues;

// A baseline where every field a save rule treats specially is non-empty, so "keeps the stored
// value" and "stored empty" give different results.
AppConfig stored() {
  return AppConfig().copyWith({.host = "10.0.0.5",
                               .port = 18081,
                               .adminToken = "tok-1",
                               .managerPath = "/opt/mgr",
                               .dataDir = "/srv/ql",
                               .claudeWatchPaths = "/old/claude"});
}

// Each case starts from the form built from the stored config, edits it, and checks
// savedConfig(stored, form). The port is parsed whole after trimming: if it does not parse, the
// stored port is kept, and there is no range check (70000 is accepted). Host and token are
// trimmed, and a blank one keeps the stored value.
TEST(SettingsRulesTest, ASaveKeepsWhatCannotBeStoredAndTrimsTheRest) {
  struct Case {
    const char* what;
    std::function<void(FormValues&)> edit;
    std::function<void(const AppConfig&)> check;
  };
  const std::vector<Case> cases{
      {"nothing changed", [](FormValues&) {},
       [](const AppConfig& saved) { EXPECT_EQ(saved, stored()); }},
      {"a port that does not parse keeps the stored one", [](FormValues& f) { f.port = "abc"; },
       [](const AppConfig& saved) { EXPECT_EQ(saved.port(), 18081); }},
      {"a port with a letter among the digits", [](FormValues& f) { f.port = "90a0"; },
       [](const AppConfig& saved) { EXPECT_EQ(saved.port(), 18081); }},
      {"a port with spaces around it", [](FormValues& f) { f.port = " 9000 "; },
       [](const AppConfig& saved) { EXPECT_EQ(saved.port(), 9000); }},
      {"no range check", [](FormValues& f) { f.port = "70000"; },
       [](const AppConfig& saved) { EXPECT_EQ(saved.port(), 70000); }},
      {"a host of spaces keeps the stored host", [](FormValues& f) { f.host = "   "; },
       [](const AppConfig& saved) { EXPECT_EQ(saved.host(), "10.0.0.5"); }},
      {"a host is trimmed", [](FormValues& f) { f.host = " ::1 "; },
       [](const AppConfig& saved) { EXPECT_EQ(saved.host(), "::1"); }},
      {"an emptied token field keeps the token", [](FormValues& f) { f.adminToken = " "; },
       [](const AppConfig& saved) { EXPECT_EQ(saved.adminToken(), "tok-1"); }},
      {"a new token is trimmed", [](FormValues& f) { f.adminToken = " tok-2\n"; },
       [](const AppConfig& saved) { EXPECT_EQ(saved.adminToken(), "tok-2"); }},
      {"an emptied data directory and manager path are stored empty",
       [](FormValues& f) {
         // "  " trims to empty. Unlike host and token, the data directory and manager path store
         // the empty value instead of keeping the old one.
         f.dataDir = "  ";
         f.managerPath = "";
       },
       [](const AppConfig& saved) {
         EXPECT_EQ(saved.dataDir(), "");
         EXPECT_EQ(saved.managerPath(), "");
       }},
      {"switches",
       [](FormValues& f) {
         f.useTls = true;
         f.autoStart = false;
       },
       [](const AppConfig& saved) {
         EXPECT_TRUE(saved.useTls());
         EXPECT_FALSE(saved.autoStartBackend());
       }},
      {"watch paths by tool, trimmed, an emptied one stored empty",
       [](FormValues& f) {
         // Only the outer spaces go and the inner separator stays: " ~/src/a;~/src/b " is stored
         // as "~/src/a;~/src/b".
         f.watchPaths["aider"] = " ~/src/a;~/src/b ";
         f.watchPaths["claude"] = "";
       },
       [](const AppConfig& saved) {
         EXPECT_EQ(saved.aiderWatchPaths(), "~/src/a;~/src/b");
         EXPECT_EQ(saved.claudeWatchPaths(), "");
         // Cursor's path was never set in stored(), so it stays empty after the save.
         EXPECT_EQ(saved.cursorWatchPaths(), "");
       }},
  };
  // Each case works on its own form copy, and savedConfig gets a fresh stored() baseline.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormValues form = screens::settings::formFromConfig(stored());
    c.edit(form);
    c.check(screens::settings::savedConfig(stored(), form));
  }
}

// Each tool gets a distinct value, so a path filed under the wrong key would fail in its own row.
TEST(SettingsRulesTest, TheFormShowsEveryToolsWatchPathsByItsKey) {
  const AppConfig config = AppConfig().copyWith({.cursorWatchPaths = "c",
                                                 .claudeWatchPaths = "cl",
                                                 .warpWatchPaths = "w",
                                                 .windsurfWatchPaths = "ws",
                                                 .clineWatchPaths = "cn",
                                                 .aiderWatchPaths = "a",
                                                 .continueWatchPaths = "co",
                                                 .copilotWatchPaths = "gh"});
  // Listed in the order collectorTools() yields the tools, because `row` indexes this list; the
  // test therefore also pins that order.
  const QStringList expected{"c", "cl", "w", "ws", "cn", "a", "co", "gh"};
  const FormValues form = screens::settings::formFromConfig(config);
  int row = 0;
  for (const models::CollectorTool& tool : models::collectorTools()) {
    EXPECT_EQ(screens::settings::pathValue(config, tool.key), expected[row])
        << tool.key.toStdString();
    EXPECT_EQ(form.watchPaths.at(tool.key), expected[row]);
    // formFromConfig leaves patterns blank and formats at "jsonl", because those come from the
    // manager, not from the stored config.
    EXPECT_EQ(form.filePatterns.at(tool.key), "") << "empty until fetched";
    EXPECT_EQ(form.formats.at(tool.key), "jsonl");
    ++row;
  }
  // An unknown tool key yields an empty string instead of failing.
  EXPECT_EQ(screens::settings::pathValue(config, "zed"), "");
  // And back: a form that is saved unchanged stores the same paths.
  EXPECT_EQ(screens::settings::savedConfig(config, form), config);
}

// collectorFields maps the manager's upper-case names onto the lower-case tool keys and gives
// absent tools "*.jsonl" and "jsonl". collectorConfigsToSave compares the form, trimmed, against
// that loaded snapshot. It returns only the tools that changed, keyed upper-case and in the tools'
// order, so Cursor comes before Aider even though Aider is edited first.
TEST(SettingsRulesTest, OnlyLoadedCollectorSettingsThatChangedAreSentInTheToolsOrder) {
  // As the manager gave them: its own for Aider and Windsurf, defaults for the rest.
  const FormValues loaded = screens::settings::collectorFields(
      {{"AIDER", {".aider.chat.history.md", "plaintext"}}, {"WINDSURF", {"*.jsonl", "csv"}}});
  struct Case {
    const char* what;
    std::function<void(FormValues&)> edit;
    models::CollectorConfigMap sent;
  };
  const std::vector<Case> cases{
      {"nothing changed", [](FormValues&) {}, {}},
      {"a pattern typed with spaces around the loaded one",
       [](FormValues& f) { f.filePatterns["aider"] = " .aider.chat.history.md "; },
       {}},
      {"a format and a pattern, sent in the tools' order",
       [](FormValues& f) {
         // Trimmed to "*.md" before it is compared and sent. Aider's format stays the loaded
         // "plaintext" and goes along with it.
         f.filePatterns["aider"] = " *.md ";
         // Cursor's pattern is unchanged ("*.jsonl") but is sent next to its new format, so a
         // changed tool is sent whole.
         f.formats["cursor"] = "plaintext";
       },
       {{"CURSOR", {"*.jsonl", "plaintext"}}, {"AIDER", {"*.md", "plaintext"}}}},
      {"an emptied pattern is sent empty",
       [](FormValues& f) { f.filePatterns["warp"] = ""; },
       {{"WARP", {"", "jsonl"}}}},
      {"no format recorded counts as jsonl",
       [](FormValues& f) {
         // An erased format is read as "jsonl". Warp was loaded as jsonl, so it counts as
         // unchanged; Windsurf was loaded as "csv", so it is sent with "jsonl".
         f.formats.erase("warp");
         f.formats.erase("windsurf");
       },
       {{"WINDSURF", {"*.jsonl", "jsonl"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The watch paths come from a default config; only the patterns and formats are replaced with
    // the loaded ones.
    FormValues form = screens::settings::formFromConfig(AppConfig());
    form.filePatterns = loaded.filePatterns;
    form.formats = loaded.formats;
    c.edit(form);
    EXPECT_EQ(screens::settings::collectorConfigsToSave(form, loaded), c.sent);
  }
}

// A tool missing from the loaded snapshot is skipped whatever the form holds. This way blanks
// shown before, or without, a fetch cannot overwrite the manager's settings.
TEST(SettingsRulesTest, ToolsWhoseSettingsWereNotLoadedAreNeverSent) {
  // The form before (or without) the manager's settings: blanks, "jsonl".
  FormValues form = screens::settings::formFromConfig(AppConfig());
  FormValues none;
  EXPECT_TRUE(screens::settings::collectorConfigsToSave(form, none).empty());
  form.filePatterns["aider"] = "*.md";
  EXPECT_TRUE(screens::settings::collectorConfigsToSave(form, none).empty());

  // Only Cline's came: only Cline's can go.
  none.filePatterns["cline"] = "*.jsonl";
  none.formats["cline"] = "jsonl";
  // The form's Cline pattern is still the blank from formFromConfig. That differs from the loaded
  // "*.jsonl", so it is sent as "" together with the new format.
  form.formats["cline"] = "plaintext";
  EXPECT_EQ(screens::settings::collectorConfigsToSave(form, none),
            (models::CollectorConfigMap{{"CLINE", {"", "plaintext"}}}));
}

// withSentCollectors merges what was sent into the snapshot, so the next comparison against it
// finds nothing left to send.
TEST(SettingsRulesTest, WhatWasSentBecomesWhatTheManagerHolds) {
  const FormValues loaded = screens::settings::collectorFields({});
  const FormValues after =
      screens::settings::withSentCollectors(loaded, {{"AIDER", {"*.md", "plaintext"}}});
  EXPECT_EQ(after.filePatterns.at("aider"), "*.md");
  EXPECT_EQ(after.formats.at("aider"), "plaintext");
  // Tools missing from the sent map keep the snapshot's values, here the default pattern.
  EXPECT_EQ(after.filePatterns.at("cursor"), "*.jsonl");
  FormValues form = after;
  EXPECT_TRUE(screens::settings::collectorConfigsToSave(form, after).empty());
}

// Names the tools do not know are ignored, and every known tool gets an entry. The manager's empty
// pattern and "csv" format are kept as they are, not replaced by defaults.
TEST(SettingsRulesTest, TheManagersCollectorSettingsFillTheCardsWithDefaultsForTheRest) {
  const models::CollectorConfigMap held{{"AIDER", {"*.log", "plaintext"}},
                                        {"CURSOR", {"", "csv"}},
                                        {"SOMETHING_ELSE", {"*.x", "jsonl"}}};
  const FormValues fields = screens::settings::collectorFields(held);
  EXPECT_EQ(fields.filePatterns.at("aider"), "*.log");
  EXPECT_EQ(fields.formats.at("aider"), "plaintext");
  EXPECT_EQ(fields.filePatterns.at("cursor"), "");
  EXPECT_EQ(fields.formats.at("cursor"), "csv") << "kept as the manager holds it";
  EXPECT_EQ(fields.filePatterns.at("copilot"), "*.jsonl");
  EXPECT_EQ(fields.formats.at("copilot"), "jsonl");
  // Eight entries, one per known tool; SOMETHING_ELSE does not add one.
  EXPECT_EQ(fields.filePatterns.size(), 8u);
}

// The running line lists collector names in the order given, joined by ", ". A default-constructed
// status reads as stopped, and the agent count is printed as given, including 0.
TEST(SettingsRulesTest, StateLines) {
  models::CollectorStatus status;
  status.running = true;
  status.collectors = QStringList{"CURSOR", "WARP"};
  EXPECT_EQ(screens::settings::collectorsLine(status), "Collectors: running (CURSOR, WARP)");
  EXPECT_EQ(screens::settings::collectorsLine(models::CollectorStatus{}), "Collectors: stopped");
  EXPECT_EQ(screens::settings::agentsLine(0), "Registered agents: 0");
  EXPECT_EQ(screens::settings::agentsLine(12), "Registered agents: 12");
}

} // namespace

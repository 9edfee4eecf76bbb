// The desktop application's command line: what it asks for, and how the
// toolkit's own options are passed over before the toolkit has taken them.

#include "app_info.h"
#include "utils/desktop_command_line.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using utils::DesktopCommandLine;
using Action = DesktopCommandLine::Action;
using Unknown = DesktopCommandLine::Unknown;

QStringList line(const QStringList& arguments) {
  return QStringList{QStringLiteral("/opt/somewhere/bin/quillmark-lite-desktop")} + arguments;
}

TEST(DesktopCommandLineTest, ReadsWhatTheLineAsksFor) {
  struct Case {
    QStringList arguments;
    Unknown unknown;
    Action action;
  };
  const Case cases[] = {
      {{}, Unknown::Reject, Action::Run},
      {{"--help"}, Unknown::Reject, Action::Help},
      {{"-h"}, Unknown::Reject, Action::Help},
      {{"--version"}, Unknown::Reject, Action::Version},
      {{"-V"}, Unknown::Reject, Action::Version},
      // Help wins over everything else, even over what it does not know.
      {{"--version", "--help"}, Unknown::Reject, Action::Help},
      {{"--no-such-option", "--help"}, Unknown::Reject, Action::Help},
      // The toolkit's options are still on the line at the early look.
      {{"-platform", "xcb", "--version"}, Unknown::Ignore, Action::Version},
      {{"-reverse", "-stylesheet", "x.qss"}, Unknown::Ignore, Action::Run},
      {{"--no-such-option"}, Unknown::Ignore, Action::Run},
      // Once the toolkit has taken its own, anything else is an error.
      {{"--no-such-option"}, Unknown::Reject, Action::Error},
      {{"--version", "--no-such-option"}, Unknown::Reject, Action::Error},
      {{"stray"}, Unknown::Reject, Action::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    EXPECT_EQ(DesktopCommandLine::parse(line(c.arguments), c.unknown).action(), c.action);
  }
}

TEST(DesktopCommandLineTest, VersionIsTheManagersVersionUnderTheInstalledName) {
  const auto parsed = DesktopCommandLine::parse(line({"--version"}), Unknown::Reject);
  EXPECT_EQ(
      parsed.text(),
      QStringLiteral("quillmark-lite-desktop %1\n").arg(QString::fromLatin1(app_info::kVersion)));

  // Both programs report the one project version.
  QProcess manager;
  manager.start(QStringLiteral(QUILLMARK_MANAGER_BINARY), {QStringLiteral("--version")});
  ASSERT_TRUE(manager.waitForFinished(30000));
  ASSERT_EQ(manager.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(manager.readAllStandardOutput()),
            QStringLiteral("quillmark-lite %1\n").arg(QString::fromLatin1(app_info::kVersion)));
}

TEST(DesktopCommandLineTest, HelpNamesTheInstalledProgramAndItsOptions) {
  const QString text = DesktopCommandLine::parse(line({"--help"}), Unknown::Reject).text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Usage: quillmark-lite-desktop [options]\n")))
      << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("/opt/somewhere"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("--version"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("manager"))) << text.toStdString();
}

TEST(DesktopCommandLineTest, AnErrorIsOneLineThatNamesTheOffendingArgument) {
  struct Case {
    QString argument;
    QString named;
  };
  const Case cases[] = {{"--bogus", "'bogus'"}, {"stray", "'stray'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.toStdString());
    const auto parsed = DesktopCommandLine::parse(line({c.argument}), Unknown::Reject);
    ASSERT_EQ(parsed.action(), Action::Error);
    EXPECT_TRUE(parsed.text().contains(c.named)) << parsed.text().toStdString();
    EXPECT_FALSE(parsed.text().contains(u'\n')) << parsed.text().toStdString();
  }
}

} // namespace

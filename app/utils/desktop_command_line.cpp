#include "utils/desktop_command_line.h"

#include "app_info.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace utils {
namespace {

constexpr auto kProgram = "quillmark-lite-desktop";
constexpr auto kDescription =
    "Quillmark Lite shows how AI coding agents work: where they retry, stall or fail,\n"
    "and what they cost. It finds and starts its manager (quillmark-lite) unless one\n"
    "already answers at the configured address, and stops only a manager it started.";

} // namespace

DesktopCommandLine DesktopCommandLine::parse(const QStringList& arguments, Unknown unknown) {
  QCommandLineParser parser;
  // "-platform xcb" is one option, as the toolkit reads it, not eight letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QString::fromLatin1(kDescription));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Print this text and exit."));
  const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                   QStringLiteral("Print the version and exit."));
  parser.addOption(help);
  parser.addOption(version);

  const bool understood = parser.parse(arguments);
  // Asking for help wins over everything else on the line, as with the manager.
  if (parser.isSet(help)) {
    // The parser names the program by its path as started; the help names it
    // by its installed name.
    QString text = parser.helpText();
    text = QStringLiteral("Usage: %1 [options]\n\n").arg(QString::fromLatin1(kProgram)) +
           text.section(u'\n', 1);
    return {Action::Help, text};
  }
  if (unknown == Unknown::Reject) {
    if (!understood) {
      return {Action::Error, parser.errorText() + QStringLiteral(" (try --help)")};
    }
    if (!parser.positionalArguments().isEmpty()) {
      return {Action::Error, QStringLiteral("unexpected argument '%1' (try --help)")
                                 .arg(parser.positionalArguments().constFirst())};
    }
  }
  if (parser.isSet(version)) {
    return {Action::Version, versionText() + u'\n'};
  }
  return {Action::Run, QString()};
}

QString DesktopCommandLine::versionText() {
  return QString::fromLatin1(kProgram) + u' ' + QString::fromLatin1(app_info::kVersion);
}

} // namespace utils

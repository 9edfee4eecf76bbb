#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace utils {

// What the desktop application is asked to do by its command line. Parsing
// needs no application object, so --help and --version answer before the
// toolkit looks for a display.
class DesktopCommandLine final {
public:
  enum class Action { Run, Help, Version, Error };

  // How options the application does not know are treated. Before the
  // QApplication exists, the toolkit's own options (-platform, -style, ...)
  // are still on the line, so the early look passes over everything it does
  // not know; once the toolkit has taken its options, the rest is strict.
  enum class Unknown { Ignore, Reject };

  // `arguments` begins with the program's name, as QCoreApplication::arguments().
  [[nodiscard]] static DesktopCommandLine parse(const QStringList& arguments, Unknown unknown);

  [[nodiscard]] Action action() const { return action_; }
  // For Help and Version, the text for stdout; for Error, one line for stderr.
  [[nodiscard]] const QString& text() const { return text_; }

  // "quillmark-lite-desktop <version>", the version being the project's.
  [[nodiscard]] static QString versionText();

private:
  DesktopCommandLine(Action action, QString text) : action_(action), text_(std::move(text)) {}

  Action action_;
  QString text_;
};

} // namespace utils

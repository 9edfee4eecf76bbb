#include "manager/command_line.h"

#include "manager/version.h"

namespace manager {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      // Asking for help wins over everything else on the line.
      return CommandLine{Command::Help, line.headless};
    }
    if (arg == "--version" || arg == "-V") {
      line.command = Command::Version;
    } else if (arg == "--headless") {
      line.headless = true;
    } else {
      throw UsageError("unknown argument '" + arg + "' (try --help)");
    }
  }
  return line;
}

std::string helpText() {
  return "Usage: quillmark-lite [--headless]\n"
         "       quillmark-lite --help | --version\n"
         "\n"
         "The Quillmark Lite manager collects the activity logs of AI coding agents\n"
         "into a local SQLite database and serves them over HTTP under /api/v1.\n"
         "\n"
         "Options:\n"
         "  --headless   serve without a user interface (the way the desktop\n"
         "               application starts it)\n"
         "  --help       print this text and exit\n"
         "  --version    print the version and exit\n";
}

std::string versionText() {
  return std::string("quillmark-lite ") + kVersion + "\n";
}

} // namespace manager

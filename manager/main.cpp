#include "manager/command_line.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  manager::CommandLine line;
  try {
    line = manager::parseCommandLine(args);
  } catch (const manager::UsageError& error) {
    std::cerr << "quillmark-lite: " << error.what() << '\n';
    return 2;
  }

  switch (line.command) {
  case manager::Command::Help:
    std::cout << manager::helpText();
    return 0;
  case manager::Command::Version:
    std::cout << manager::versionText();
    return 0;
  case manager::Command::Serve:
    break;
  }

  // The server, its store and the collectors are not part of this build yet;
  // say so plainly instead of pretending to serve.
  std::cerr << "quillmark-lite: serving is not available in this build\n";
  return 1;
}

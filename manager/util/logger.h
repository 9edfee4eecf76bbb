#pragma once

#include <iosfwd>
#include <string_view>

namespace manager::util {

// One line per event that matters, on stderr, prefixed with the program name
// and a UTC time. Never give it a secret.
class Logger final {
public:
  static void info(std::string_view message);
  static void error(std::string_view message);
  // Tests silence the in-process server.
  static void setQuiet(bool quiet);
  // Lines go to `to` instead of stderr until it is set back to nullptr (the
  // ingest command keeps them in a file while its bar is on the terminal).
  static void divert(std::ostream* to);
};

} // namespace manager::util

#pragma once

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
};

} // namespace manager::util

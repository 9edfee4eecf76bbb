#include "manager/util/logger.h"

#include "manager/util/timestamps.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

namespace manager::util {

namespace {

std::mutex gMutex;
std::atomic<bool> gQuiet{false};
std::ostream* gTo = nullptr; // under gMutex; nullptr: stderr

void write(std::string_view level, std::string_view message) {
  if (gQuiet.load()) {
    return;
  }
  std::string line = "quillmark-lite ";
  line += Timestamps::format(Timestamps::nowMs());
  line += ' ';
  line += level;
  line += ": ";
  // Messages quote names read from logs; a control character in one must not
  // start a forged line.
  for (const char c : message) {
    line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  }
  line += '\n';
  const std::lock_guard lock(gMutex);
  (gTo != nullptr ? *gTo : std::cerr) << line << std::flush;
}

} // namespace

void Logger::info(std::string_view message) {
  write("info", message);
}
void Logger::error(std::string_view message) {
  write("error", message);
}
void Logger::setQuiet(bool quiet) {
  gQuiet.store(quiet);
}
void Logger::divert(std::ostream* to) {
  const std::lock_guard lock(gMutex);
  gTo = to;
}

} // namespace manager::util

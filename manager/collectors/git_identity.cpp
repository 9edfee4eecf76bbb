/*
 * Finds the user's email in git configuration files with a small line scanner. email() builds up
 * to two paths, the XDG file (or ~/.config/git/config) and then ~/.gitconfig, and reads at most 1
 * MiB of each. Each file's text goes to emailIn(), and a later file's result replaces an earlier
 * one's. emailIn() tracks whether the current section is [user] and keeps the last acceptable
 * email value.
 */
#include "manager/collectors/git_identity.h"

#include "manager/util/ascii_case.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace manager::collectors {

namespace {

// A larger file is read only up to this many bytes; anything after that is ignored.
constexpr std::size_t kMaxConfigBytes = 1 << 20;
constexpr std::size_t kMaxEmailLength = 320;

// Trims spaces, tabs and CR (left by CRLF files); a blank line gives "".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text(kMaxConfigBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The buffer is pre-sized and then cut to what was actually read, so an empty file gives "".
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

} // namespace

std::optional<std::string> GitIdentity::emailIn(const std::string& configText) {
  std::istringstream lines(configText);
  std::string line;
  bool inUser = false;
  std::optional<std::string> email;
  while (std::getline(lines, line)) {
    const std::string text = trimmed(line);
    if (text.empty() || text.front() == '#' || text.front() == ';') {
      continue;
    }
    // The section name is the text between '[' and the first ']', compared case-insensitively, so
    // "[User]" matches. A header with no ']' ends the user section.
    if (text.front() == '[') {
      // "[user]"; a subsection ("[user \"x\"]") is another section.
      const auto end = text.find(']');
      inUser =
          end != std::string::npos && util::lowerAscii(trimmed(text.substr(1, end - 1))) == "user";
      continue;
    }
    // Only "email" keys (any case) inside [user] count; lines without '=' are skipped.
    const auto equals = text.find('=');
    if (!inUser || equals == std::string::npos ||
        util::lowerAscii(trimmed(text.substr(0, equals))) != "email") {
      continue;
    }
    std::string value = trimmed(text.substr(equals + 1));
    // One pair of surrounding double quotes is stripped, e.g. "\"a@b\"" gives a@b; escapes are not
    // processed.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // Rejected when empty, longer than 320 bytes, or holding a control byte. Bytes of 0x80 and
    // above pass.
    bool printable = !value.empty() && value.size() <= kMaxEmailLength;
    for (const char c : value) {
      printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    }
    if (printable) {
      email = value; // the last one counts, as in git
    }
  }
  return email;
}

std::optional<std::string> GitIdentity::email() {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::string> email;
  std::string xdgFile;
  // XDG_CONFIG_HOME is used only when it is absolute; otherwise the path falls back to HOME's
  // .config folder.
  if (xdg != nullptr && xdg[0] == '/') {
    xdgFile = std::string(xdg) + "/git/config";
  } else if (home != nullptr && home[0] != '\0') {
    xdgFile = std::string(home) + "/.config/git/config";
  }
  // The files are read in this order, so a value in ~/.gitconfig overrides the XDG one.
  for (const std::string& path :
       {xdgFile, home != nullptr && home[0] != '\0' ? std::string(home) + "/.gitconfig" : ""}) {
    if (path.empty()) {
      continue;
    }
    if (const auto text = readFile(path)) {
      if (auto found = emailIn(*text)) {
        email = std::move(found);
      }
    }
  }
  return email;
}

} // namespace manager::collectors

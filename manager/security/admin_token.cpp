#include "manager/security/admin_token.h"

#include "manager/security/secret_bytes.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace manager::security {

namespace {

constexpr std::size_t kTokenBytes = 32;

std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool isValidToken(const std::string& text) {
  return text.size() == kTokenBytes * 2 &&
         text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The file's trimmed content; empty when there is no file.
std::string readTokenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::ostringstream content;
  content << in.rdbuf();
  return trim(content.str());
}

void writeAll(int fd, const std::string& text, const std::string& path) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw TokenError(systemError("cannot write " + path));
    }
    written += static_cast<std::size_t>(n);
  }
}

// Writes a fresh token under a temporary name. `replace` renames it over an
// existing (invalid) file; otherwise it is linked into place only when no file
// exists, and the caller reads whichever token won.
void publishNewToken(const std::string& path, bool replace) {
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data()); // creates the file with mode 0600
  if (fd < 0) {
    throw TokenError(systemError("cannot create a token file beside " + path));
  }
  try {
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    writeAll(fd, SecretBytes::randomHex(kTokenBytes) + "\n", temp);
    if (::fsync(fd) != 0) {
      throw TokenError(systemError("cannot flush " + temp));
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  ::close(fd);
  int result = 0;
  if (replace) {
    result = ::rename(temp.c_str(), path.c_str());
  } else {
    result = ::link(temp.c_str(), path.c_str());
    if (result != 0 && errno == EEXIST) {
      result = 0; // another manager was quicker; its token is the one
    } else if (result != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
      // File systems without hard links: a rename is still atomic for readers.
      result = ::rename(temp.c_str(), path.c_str());
    }
    ::unlink(temp.c_str());
  }
  if (result != 0) {
    const std::string message = systemError("cannot create " + path);
    ::unlink(temp.c_str());
    throw TokenError(message);
  }
}

} // namespace

std::string AdminToken::filePath(const std::string& dataDir) {
  return dataDir.empty() || dataDir.back() == '/' ? dataDir + "admin-token"
                                                  : dataDir + "/admin-token";
}

AdminToken AdminToken::loadOrCreate(const std::string& dataDir) {
  const std::string path = filePath(dataDir);
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && info.st_uid != ::geteuid()) {
      // A token file of another user (say, a link planted to one) would hand
      // them the token or let them choose it.
      throw TokenError("refusing the token file " + path + ": it belongs to another user");
    }
    if (exists) {
      std::string token = readTokenFile(path);
      if (isValidToken(token)) {
        if ((info.st_mode & 0077) != 0) {
          // Someone loosened it; the token must stay readable by its owner only.
          ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
        }
        return AdminToken(std::move(token));
      }
    }
    publishNewToken(path, exists);
  }
  throw TokenError("cannot establish the admin token in " + path);
}

bool AdminToken::acceptsAuthorization(std::string_view headerValue) const {
  // The scheme name is case-insensitive in HTTP; the token is not.
  constexpr std::string_view kScheme = "bearer ";
  if (headerValue.size() != kScheme.size() + token_.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(headerValue[i])) != kScheme[i]) {
      return false;
    }
  }
  const std::string_view given = headerValue.substr(kScheme.size());
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token_.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token_[i]);
  }
  return difference == 0;
}

} // namespace manager::security

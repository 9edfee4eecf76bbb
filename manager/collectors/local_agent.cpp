/*
 * Gathers this machine's host name, user name and machine id from the system, each with a fallback
 * when missing, and turns them into an agent record whose id is a SHA-256 digest of the machine id
 * rather than the id itself.
 */
#include "manager/collectors/local_agent.h"

#include "manager/collectors/git_identity.h"
#include "manager/util/agent_id.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>

namespace manager::collectors {

namespace {

std::string machineId() {
  // The first file whose first line is non-empty wins, cut to 128 characters; with neither, the id
  // is empty and the caller hashes the host name instead.
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    if (in && std::getline(in, id) && !id.empty()) {
      return id.substr(0, 128);
    }
  }
  return {};
}

std::string hostName() {
  std::array<char, 256> buffer{};
  // One byte short of the buffer is passed, so the zeroed last byte still ends the string if the
  // name is truncated.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
    return "localhost";
  }
  return buffer.data();
}

std::string userName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "user";
}

} // namespace

std::string LocalAgent::idFor(const std::string& machine) {
  const std::string input = "quillmark-lite agent:" + machine;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "agent-";
  // Each of the first 8 digest bytes gives two hex digits, high nibble first, so a byte 0xa3 adds
  // "a3".
  for (unsigned int i = 0; i < 8 && i < length; ++i) {
    id += kHex[digest[i] >> 4U];
    id += kHex[digest[i] & 0xFU];
  }
  return id;
}

store::AgentRecord LocalAgent::describe(const std::vector<std::string>& collectorIds,
                                        std::int64_t nowMs) {
  const std::string host = hostName();
  const std::string user = userName();
  const std::string machine = machineId();
  store::AgentRecord agent;
  agent.id = idFor(machine.empty() ? "host:" + host : machine);
  // Machines cloned from one image share a machine id; QUILLMARK_AGENT_ID
  // names such a machine's agent instead.
  if (const char* named = std::getenv("QUILLMARK_AGENT_ID");
      named != nullptr && util::AgentId::isValid(named)) {
    agent.id = named;
  }
  agent.name = user + "@" + host;
  agent.hostname = host;
  agent.osUsername = user;
  agent.displayName = agent.name;
  agent.developerEmail = GitIdentity::email();
  std::string installed;
  // Ids are joined with commas in the given order: {"A", "B"} gives "A,B", and no ids give an
  // empty string.
  for (const std::string& id : collectorIds) {
    installed += (installed.empty() ? "" : ",") + id;
  }
  agent.installedCollectors = installed;
  agent.lastHeartbeatMs = nowMs;
  agent.createdMs = nowMs;
  return agent;
}

} // namespace manager::collectors

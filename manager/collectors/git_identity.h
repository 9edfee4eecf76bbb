#pragma once

#include <optional>
#include <string>

namespace manager::collectors {

// The developer's identity as their git configuration states it.
class GitIdentity final {
public:
  // user.email from the user's global git configuration
  // ($XDG_CONFIG_HOME/git/config or ~/.config/git/config, then ~/.gitconfig,
  // which wins, as git reads them); nothing when neither names one.
  [[nodiscard]] static std::optional<std::string> email();
  // user.email from the text of one git configuration file.
  [[nodiscard]] static std::optional<std::string> emailIn(const std::string& configText);
};

} // namespace manager::collectors

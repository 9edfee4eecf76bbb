#pragma once

#include <QString>

namespace services {

// What the supervisor knows of the manager; the names are shown to the user.
enum class BackendState { stopped, starting, running, error };

// "stopped", "starting", "running", "error".
[[nodiscard]] inline QString backendStateName(BackendState state) {
  switch (state) {
  case BackendState::stopped:
    return QStringLiteral("stopped");
  case BackendState::starting:
    return QStringLiteral("starting");
  case BackendState::running:
    return QStringLiteral("running");
  case BackendState::error:
    return QStringLiteral("error");
  }
  return {};
}

// "BackendState.running" and so on.
[[nodiscard]] inline QString backendStateText(BackendState state) {
  return QStringLiteral("BackendState.") + backendStateName(state);
}

} // namespace services

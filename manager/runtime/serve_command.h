#pragma once

namespace manager::config {
struct Settings;
}

namespace manager::runtime {

// Serves the API until SIGTERM or SIGINT. Returns the exit code: 0 after a
// clean stop, 2 for unusable settings, 1 when serving fails.
class ServeCommand final {
public:
  [[nodiscard]] static int run(const config::Settings& settings);
};

} // namespace manager::runtime

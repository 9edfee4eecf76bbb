#pragma once

namespace manager::config {
struct Settings;
}

namespace manager::runtime {

// `quillmark-lite ingest`: one pass of every collector over its folders (the
// folders and settings the server uses), then exit. It takes the data
// directory's instance lock, so it refuses to run beside a serving manager,
// which collects the same logs itself. Returns the exit code: 0 when every
// file was read, 1 when one could not be (the rest is kept) or the pass was
// interrupted, 2 when the store cannot be used.
class IngestCommand final {
public:
  [[nodiscard]] static int run(const config::Settings& settings);
};

} // namespace manager::runtime

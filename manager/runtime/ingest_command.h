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
//
// Reports and exports run the same pass first, quietly: no bar and no
// summary, and a data directory that a serving manager holds is no error
// (that manager keeps the store fresh itself).
class IngestCommand final {
public:
  enum class Output { Progress, Quiet };
  // Quiet only: the lock is held by a serving manager, nothing was read.
  static constexpr int kServed = 3;
  // Quiet only: SIGINT or SIGTERM came during the pass.
  static constexpr int kInterrupted = 130;

  [[nodiscard]] static int run(const config::Settings& settings, Output output = Output::Progress);
};

} // namespace manager::runtime

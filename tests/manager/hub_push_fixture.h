#pragma once

#include "manager/hub/forwarder.h"
#include "manager/store/database.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace manager_test {

// A hub in this process and the machines that push to it.
class HubPushFixture : public ::testing::Test {
public:
  using Json = nlohmann::ordered_json;
  static constexpr std::int64_t kStartMs = 1'786'000'000'000; // 2026-08-06

  [[nodiscard]] static std::int64_t count(manager::store::Database& db, const std::string& sql);
  // The dashboard over all time, of one agent or all.
  [[nodiscard]] static Json dashboard(manager::store::Database& db,
                                      const std::optional<std::string>& agentId = {});

protected:
  httplib::Result post(const std::string& path, const std::string& token, const Json& body);
  // A token for `name`, registered as agent `id`.
  std::string agentToken(const std::string& name, const std::string& id);
  // A machine's own store, described as agent `id`, that forwards to the hub.
  std::unique_ptr<manager::store::Database> agentStore(const std::string& file,
                                                       const std::string& id);
  [[nodiscard]] manager::hub::Forwarder::Options forwarding(const std::string& token,
                                                            const std::string& id) const;
  // A pushed task and a pushed request, as on the wire.
  [[nodiscard]] static Json task(const std::string& id);
  [[nodiscard]] static Json usage(const std::string& taskId, const std::string& key,
                                  std::int64_t input);

  TempDir dir_;
  RunningServer hub_;
};

// Log lines while it lives.
class CapturedLog final {
public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  [[nodiscard]] std::string text() const { return lines_.str(); }

private:
  std::ostringstream lines_;
};

} // namespace manager_test

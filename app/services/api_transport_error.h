#pragma once

#include <QString>

#include <stdexcept>

namespace services {

// A request that got no HTTP answer: the connection was refused, the name did
// not resolve, TLS failed, or no response came within the time-out. The text
// is the network layer's own description with the request it concerns.
class ApiTransportError final : public std::runtime_error {
public:
  enum class Kind { Network, Timeout };

  ApiTransportError(Kind kind, const QString& text);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool isTimeout() const { return kind_ == Kind::Timeout; }

private:
  Kind kind_;
};

} // namespace services

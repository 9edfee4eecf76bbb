#pragma once

#include <QString>

#include <stdexcept>

namespace services {

// The manager answered with an HTTP status of 400 or more. Its text form,
// "ApiException(<status>): <message>", is what the error views show.
class ApiException final : public std::runtime_error {
public:
  ApiException(int statusCode, QString message);

  [[nodiscard]] int statusCode() const { return statusCode_; }
  [[nodiscard]] const QString& message() const { return message_; }

private:
  int statusCode_;
  QString message_;
};

} // namespace services

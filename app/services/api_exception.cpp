#include "services/api_exception.h"

namespace services {

ApiException::ApiException(int statusCode, QString message)
    : std::runtime_error((QStringLiteral("ApiException(") + QString::number(statusCode) +
                          QStringLiteral("): ") + message)
                             .toStdString()),
      _statusCode(statusCode), _message(std::move(message)) {}

} // namespace services

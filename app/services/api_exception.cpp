/*
 * Passes the combined status and message text to std::runtime_error for what(), and also keeps the
 * status code and bare message separately.
 */
#include "services/api_exception.h"

namespace services {

ApiException::ApiException(int statusCode, QString message)
    : std::runtime_error((QStringLiteral("ApiException(") + QString::number(statusCode) +
                          QStringLiteral("): ") + message)
                             .toStdString()),
      statusCode_(statusCode), message_(std::move(message)) {}

} // namespace services

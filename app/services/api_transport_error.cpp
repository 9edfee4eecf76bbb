/*
 * Keeps the kind; the text becomes the exception's what() message.
 */
#include "services/api_transport_error.h"

namespace services {

ApiTransportError::ApiTransportError(Kind kind, const QString& text)
    : std::runtime_error(text.toStdString()), kind_(kind) {}

} // namespace services

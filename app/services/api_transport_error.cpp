#include "services/api_transport_error.h"

namespace services {

ApiTransportError::ApiTransportError(Kind kind, const QString& text)
    : std::runtime_error(text.toStdString()), _kind(kind) {}

} // namespace services

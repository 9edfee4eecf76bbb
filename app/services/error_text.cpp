/*
 * Turns a captured failure into its single display text: the what() of a std::exception, otherwise
 * a fixed fallback.
 */
#include "services/error_text.h"

namespace services {

QString errorText(const std::exception_ptr& error) {
  if (!error) {
    return QStringLiteral("Unknown error");
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

} // namespace services

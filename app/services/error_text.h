#pragma once

#include <QString>

#include <exception>

namespace services {

// The one text form of a failure, as the error views and notices show it.
// Every error type of the application carries that text as what().
[[nodiscard]] QString errorText(const std::exception_ptr& error);

} // namespace services

#pragma once

#include <stdexcept>

namespace manager::http {

// The certificate or the private key the API is to serve with cannot be used.
// The text is one line fit for stderr: which file, and why; never anything
// read from the key.
class TlsSetupError final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace manager::http

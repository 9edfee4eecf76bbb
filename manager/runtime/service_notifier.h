#pragma once

#include <string>

namespace manager::runtime {

// Tells a service manager how the server is doing, by the datagram protocol
// of $NOTIFY_SOCKET (systemd's Type=notify units): "READY=1" once it answers,
// "STOPPING=1" when it begins to stop. Run any other way (by hand, by the
// desktop application) there is no such variable and it does nothing.
class ServiceNotifier final {
public:
  // Sends `state`; false when there is no socket to send to or the send failed.
  static bool notify(const std::string& state);
};

} // namespace manager::runtime

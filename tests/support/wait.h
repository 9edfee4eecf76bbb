#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Spins the event loop until the condition holds or the time-out passes;
// returns whether the condition held.
[[nodiscard]] bool waitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Spins the event loop for the duration.
void spinFor(std::chrono::milliseconds duration);

} // namespace test_support

#pragma once

namespace components {

// One run of a shown number from where it stood to its new value; `at` takes
// the eased progress 0..1 and lands exactly on `to` at 1.
struct NumberRun {
  double from = 0;
  double to = 0;

  [[nodiscard]] constexpr double at(double progress) const {
    return progress >= 1.0 ? to : from + (to - from) * progress;
  }
};

} // namespace components

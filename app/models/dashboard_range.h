#pragma once

#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace models {

// The dashboard's time ranges, in the order the range chip cycles through them.
enum class DashboardRange { all, h24, d7, d30 };

inline constexpr std::array<DashboardRange, 4> kDashboardRanges = {
    DashboardRange::all, DashboardRange::h24, DashboardRange::d7, DashboardRange::d30};

// "DashboardRange." followed by the value's name, e.g. "DashboardRange.h24".
[[nodiscard]] QString toString(DashboardRange range);

// The exact length subtracted from now for the lower bound; none for `all`.
[[nodiscard]] std::optional<std::chrono::seconds> rangeLength(DashboardRange range);

} // namespace models

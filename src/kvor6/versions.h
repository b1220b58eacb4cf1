// Comparing the board's firmware version texts ("1.18.5"). Pure; any thread.
#pragma once

#include <string_view>

namespace activation {

// 1 when `version1` is the higher version, -1 when it is the lower, 0 when they are equal.
// Parts are split at "."; a missing part or one that is not a decimal integer counts as 0,
// one beyond the 64-bit range as the nearest limit. So 1.18 < 1.18.5 == 1.18.5.0 and
// 1.18.5-rc compares as 1.18.0.
int CompareVersions(std::string_view version1, std::string_view version2);

}  // namespace activation

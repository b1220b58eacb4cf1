// The text of a duration as the load test shows it. Pure function, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace activation {

// Hours, minutes and seconds of `seconds`, each at least two digits, joined by ":"
// ("01:01:01" for 3661); hours are not wrapped at 24 ("25:00:00"). A negative duration
// reads as 0.
std::string timeToString(int64_t seconds);

}  // namespace activation

/*
 * Formats a duration as zero-padded hours, minutes and seconds.
 */
#include "qc/time_text.h"

#include <cstdio>

namespace activation {

std::string timeToString(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  // For 3661 this gives 3661/3600=1, 61%60=1 and 1, which reads "01:01:01".
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace activation

/*
 * Compares dotted version strings numerically, part by part, treating a missing part as 0. So
 * "1.18" equals "1.18.0", and "1.9" ranks below "1.18.5" because 9 < 18. Parts that are not
 * optionally signed decimal digits count as 0, and values beyond int64 are clamped.
 */
#include "kvor6/versions.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

namespace activation {
namespace {

std::vector<std::string_view> splitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    // A length of npos takes the rest of the text. An empty string gives one empty part, and
    // "1..2" gives an empty middle part. Both count as 0.
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

int64_t partValue(std::string_view part) {
  bool negative = false;
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
  }
  uint64_t magnitude = 0;
  auto result = std::from_chars(part.data(), part.data() + part.size(), magnitude);
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // A negative value is allowed one more than the maximum, so "-9223372036854775808" converts
  // exactly instead of being clamped.
  if (result.ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  // The unsigned subtraction wraps, and the cast back yields the negative value, including the
  // int64 minimum.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

int CompareVersions(std::string_view version1, std::string_view version2) {
  auto parts1 = splitParts(version1);
  auto parts2 = splitParts(version2);
  size_t count = std::max(parts1.size(), parts2.size());
  for (size_t i = 0; i < count; ++i) {
    int64_t a = i < parts1.size() ? partValue(parts1[i]) : 0;
    int64_t b = i < parts2.size() ? partValue(parts2[i]) : 0;
    // The first differing part decides the result. Later parts are not evaluated.
    if (a != b) return a > b ? 1 : -1;
  }
  return 0;
}

}  // namespace activation

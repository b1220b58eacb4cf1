/*
 * Byte-level helpers for board lines. Two trims share one template that strips bytes matching a
 * predicate from both ends, one filter drops control bytes everywhere, and two checks vet values
 * before they go onto a line. Bytes 0x80 and above count as neither control nor blank, so
 * multibyte text passes through unchanged.
 */
#include "kvor6/line_text.h"

namespace activation {
namespace {

bool isControl(char c) {
  // The cast comes first, so bytes 0x80 and above compare as large values instead of negative
  // chars below 0x20.
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <typename Predicate>
std::string trimWhere(std::string_view text, Predicate drop) {
  size_t start = 0, end = text.size();
  while (start < end && drop(text[start])) ++start;
  while (end > start && drop(text[end - 1])) --end;
  return std::string(text.substr(start, end - start));
}

}  // namespace

std::string trimControl(std::string_view text) { return trimWhere(text, isControl); }

std::string trimBlanks(std::string_view text) { return trimWhere(text, isBlank); }

std::string removeControl(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (!isControl(c)) kept.push_back(c);
  }
  return kept;
}

bool isBoardToken(std::string_view text) {
  if (text.empty() || text.size() > kMaxBoardToken) return false;
  for (char c : text) {
    bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '_' && c != '-') return false;
  }
  return true;
}

bool isOneLine(std::string_view text) {
  for (char c : text) {
    if (isControl(c)) return false;
  }
  return true;
}

}  // namespace activation

/*
 * Decoding and lookup for the request and reply types. parseQuery splits a raw query on '&' and
 * the first '=' and unescapes each side. The request and reply search their pair lists linearly,
 * matching query keys exactly and header names without regard to case. httpDate formats a time in
 * GMT with fixed English names.
 */
#include "core/http.h"

#include <strings.h>

#include <cstdio>
#include <optional>

namespace activation {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns nullopt for a '%' without two hex digits after it, so the caller drops the pair: "a%2"
// and "a%zz" fail, while "a%20b" gives "a b".
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// The first match wins, so "a=1&a=2" gives "1". A key without '=' is present with an empty value,
// which only hasParam tells apart from absence.
std::string HttpRequest::param(const std::string& key) const {
  for (const auto& [name, value] : query) {
    if (name == key) return value;
  }
  return "";
}

bool HttpRequest::hasParam(const std::string& key) const {
  for (const auto& entry : query) {
    if (entry.first == key) return true;
  }
  return false;
}

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& entry : headers) {
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return entry.second;
  }
  return "";
}

// Matching ignores case and keeps the first spelling: setting "content-type" after "Content-Type"
// changes only the value.
void HttpReply::setHeader(const std::string& name, const std::string& value) {
  for (auto& entry : headers_) {
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) {
      entry.second = value;
      return;
    }
  }
  headers_.emplace_back(name, value);
}

std::string HttpReply::header(const std::string& name) const {
  for (const auto& entry : headers_) {
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return entry.second;
  }
  return "";
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view rawQuery) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!rawQuery.empty()) {
    size_t end = rawQuery.find('&');
    std::string_view piece = rawQuery.substr(0, end);
    // An empty piece, from "a=1&&b=2" or a trailing '&', is skipped.
    rawQuery = end == std::string_view::npos ? std::string_view() : rawQuery.substr(end + 1);
    if (piece.empty()) continue;
    size_t equals = piece.find('=');
    // Without '=' the whole piece is the key and the value is empty; only the first '=' splits, so
    // "a=b=c" maps "a" to "b=c".
    std::string_view rawKey = piece.substr(0, equals);
    std::string_view rawValue =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    auto key = unescape(rawKey);
    auto value = unescape(rawValue);
    if (!key || !value) continue;
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

std::string httpDate(time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm utc {};
  // gmtime_r avoids gmtime's shared buffer, and the name tables avoid strftime's locale-dependent
  // names.
  gmtime_r(&when, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

}  // namespace activation

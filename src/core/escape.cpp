/*
 * Escapes text for a URL path and for HTML, byte by byte.
 */
#include "core/escape.h"

#include <cstring>

namespace activation {

std::string escapeUrlPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  static const char kKept[] = "/-._~!$&'()*+,;=:@";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    unsigned char u = static_cast<unsigned char>(c);
    bool letterOrDigit = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    // The u != 0 test matters because strchr matches the terminating NUL, which would otherwise
    // keep a 0 byte unescaped.
    if (letterOrDigit || (u != 0 && std::strchr(kKept, u) != nullptr)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // The high and low halves of the byte give two uppercase hex digits, e.g. a space becomes
      // "%20".
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // Quotes become numeric references, so the text is also safe inside attribute values
        // quoted either way.
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace activation

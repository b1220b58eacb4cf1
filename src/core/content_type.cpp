/*
 * Picks a reply's content type from at most its first 512 bytes. HTML signatures are tried first,
 * after leading whitespace and case-insensitively, then an XML declaration, then fixed byte
 * prefixes that do not skip whitespace, and last a scan for binary bytes. If none of these match,
 * the result is UTF-8 plain text, the empty body included.
 */
#include "core/content_type.h"

#include <array>

namespace activation {
namespace {

bool isWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// The ranges leave out tab, newline, form feed and carriage return, which isWhitespace counts as
// text.
bool isBinary(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

// An HTML signature: case-insensitive, after leading whitespace, followed by a blank or '>'.
bool matchesHtml(std::string_view data, std::string_view signature) {
  size_t i = 0;
  while (i < data.size() && isWhitespace(static_cast<unsigned char>(data[i]))) ++i;
  data = data.substr(i);
  // One byte beyond the signature is needed for the terminator, so a bare "<P" is not HTML.
  if (data.size() < signature.size() + 1) return false;
  for (size_t k = 0; k < signature.size(); ++k) {
    char c = data[k];
    // Only data letters facing an uppercase signature letter are folded, so "<!--" and "<!DOCTYPE"
    // punctuation compares exactly.
    if (signature[k] >= 'A' && signature[k] <= 'Z' && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c != signature[k]) return false;
  }
  char next = data[signature.size()];
  // E.g. "<p>Hello" matches "<P"; "<BR>" fails "<B" because "R" follows, then matches "<BR";
  // "<option" matches nothing.
  return next == ' ' || next == '>';
}

bool startsWith(std::string_view data, std::string_view prefix) {
  return data.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string sniffContentType(std::string_view body) {
  std::string_view data = body.substr(0, 512);
  static constexpr std::array<std::string_view, 17> kHtml = {"<!DOCTYPE HTML",
                                                             "<HTML",
                                                             "<HEAD",
                                                             "<SCRIPT",
                                                             "<IFRAME",
                                                             "<H1",
                                                             "<DIV",
                                                             "<FONT",
                                                             "<TABLE",
                                                             "<A",
                                                             "<STYLE",
                                                             "<TITLE",
                                                             "<B",
                                                             "<BODY",
                                                             "<BR",
                                                             "<P",
                                                             "<!--"};
  // The first signature that matches decides; HTML wins over every later check.
  for (std::string_view signature : kHtml) {
    if (matchesHtml(data, signature)) return "text/html; charset=utf-8";
  }
  size_t first = 0;
  while (first < data.size() && isWhitespace(static_cast<unsigned char>(data[first]))) ++first;
  // Leading whitespace is skipped here too, as for HTML.
  if (startsWith(data.substr(first), "<?xml")) return "text/xml; charset=utf-8";

  struct Exact {
    std::string_view prefix;
    const char* type;
  };
  static const Exact kExact[] = {
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"\xFE\xFF", "text/plain; charset=utf-16be"},
      {"\xFF\xFE", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"BM", "image/bmp"},
      {std::string_view("PK\x03\x04", 4), "application/zip"},
      {"\x1F\x8B\x08", "application/x-gzip"},
  };
  // These prefixes must start at the body's first byte; whitespace before them is not skipped.
  for (const Exact& entry : kExact) {
    if (startsWith(data, entry.prefix)) return entry.type;
  }
  // One binary byte within the 512 bytes is enough.
  for (char c : data) {
    if (isBinary(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace activation

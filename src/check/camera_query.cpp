/*
 * Validates camera addresses typed by an operator, builds camera URLs and picks named values out
 * of a camera's semicolon-separated reply. checkCameraAddress splits an address at its first ":",
 * sends the port to isPort and the host to isHost. isHost passes an all-digit last label to
 * isIpv4Address and checks other names label by label with isHostLabel. Refusal texts quote the
 * address through quoted(). getParams sets a time limit, performs one GET with its own HttpClient
 * and hands the body to parseCameraParams, which uses replaceAll, split, trimLeft and trim; no
 * state is kept between calls.
 */
#include "check/camera_query.h"

#include <chrono>
#include <cstdio>
#include <limits>

#include "core/http_client.h"

namespace activation {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An empty text is not all digits, so an empty label or port is refused here instead of being read
// as zero.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// `text` in double quotes with quotes, backslashes and every byte outside printable ASCII
// escaped, so that a refusal never carries a line end or a control character into a log.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte > 0x7e) {
      // Room for "\x", two hex digits and the terminating zero; a carriage return (byte 0x0d)
      // comes out as \x0d.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// Always returns at least one part: an empty text gives one empty part, and "a..b" gives "a", "",
// "b". Doubled, leading or trailing separators therefore show up as empty parts, which the callers
// reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Dotted decimal: four numbers from 0 to 255 without leading zeros (which some resolvers
// read as octal).
bool isIpv4Address(std::string_view host) {
  std::vector<std::string_view> parts = split(host, '.');
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    // Checking the length before std::stoi limits the conversion to three digits, so it cannot
    // overflow; "0" passes but "010" does not.
    if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    if (std::stoi(std::string(part)) > 255) return false;
  }
  return true;
}

bool isHostLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (char c : label) {
    if (!isLetter(c) && !isDigit(c) && c != '-') return false;
  }
  return true;
}

bool isHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  // split never returns an empty vector, so labels.back() is always valid. "camera." yields an
  // empty last label, which is not all digits and then fails isHostLabel.
  std::vector<std::string_view> labels = split(host, '.');
  // A name ending in a number is an address, so it must be a whole one: "127.1" or
  // "0x7f.0.0.1" would otherwise reach a resolver that reads them as abbreviated addresses.
  if (allDigits(labels.back())) return isIpv4Address(host);
  for (std::string_view label : labels) {
    if (!isHostLabel(label)) return false;
  }
  return true;
}

bool isPort(std::string_view port) {
  // The five-digit limit keeps std::stoi within int range before the numeric test, so a long digit
  // run is refused without an exception; "65536" passes the length test and fails the bound.
  return allDigits(port) && port.size() <= 5 && std::stoi(std::string(port)) >= 1 &&
         std::stoi(std::string(port)) <= 65535;
}

// Copies the text between matches and drops each non-overlapping occurrence of `from`, scanning
// left to right; the remaining text keeps its order.
std::string replaceAll(std::string_view text, std::string_view from) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t found = text.find(from, start);
    if (found == std::string_view::npos) break;
    out.append(text.substr(start, found - start));
    start = found + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// A text made only of stripped characters gives an empty view, so no npos arithmetic is done.
std::string_view trimLeft(std::string_view text, std::string_view characters) {
  size_t start = text.find_first_not_of(characters);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view trim(std::string_view text, std::string_view characters) {
  text = trimLeft(text, characters);
  size_t end = text.find_last_not_of(characters);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

Status checkCameraAddress(std::string_view address) {
  if (address.empty()) return Status::Error("the camera address is empty");
  auto refuse = [&](const char* reason) {
    return Status::Error("the camera address " + quoted(address) +
                         " is not a bare host: " + reason);
  };
  size_t colon = address.find(':');
  std::string_view host = address.substr(0, colon);
  // The port is checked before the host, so an address that is bad in both is refused with the
  // port reason.
  if (colon != std::string_view::npos && !isPort(address.substr(colon + 1))) {
    return refuse("the port after \":\" must be a number from 1 to 65535");
  }
  if (!isHost(host)) {
    return refuse("expected an IPv4 address or a host name of letters, digits, \"-\" and \".\"");
  }
  return Status::Ok();
}

std::string cameraUrl(std::string_view address, std::string_view page) {
  std::string url = "http://";
  url.append(address);
  url.append(page);
  return url;
}

CameraParams parseCameraParams(std::string_view body, const std::vector<std::string>& wanted) {
  CameraParams params;
  // Blank, line feed and carriage return are removed here only as that three-byte sequence; a lone
  // line end stays inside a value, as "A\nB" does.
  std::string text = replaceAll(body, " \n\r");
  for (std::string_view rawPiece : split(text, ';')) {
    std::string piece;
    // Only carriage returns and line feeds at the front of the piece are dropped. Blanks are
    // dropped everywhere, inside quotes too, so " CAM 1000 " becomes CAM1000; tabs stay.
    for (char c : trimLeft(rawPiece, "\r\n")) {
      if (c != ' ') piece.push_back(c);
    }
    std::vector<std::string_view> parts = split(piece, '=');
    // A piece with no "=" or with two of them, like SYF_STR6=x=y, is skipped whole.
    if (parts.size() != 2) continue;
    std::string_view name = parts[0];
    std::string_view value = parts[1];
    // The empty test runs before the quotes are trimmed. So `""` still yields an empty value,
    // while `NAME=` yields nothing and leaves any earlier value in place.
    if (value.empty()) continue;
    for (const std::string& want : wanted) {
      // trim removes every leading and trailing quote, not just one pair: ""A"B"" gives A"B.
      // Assigning through operator[] lets a later piece overwrite an earlier one.
      if (name == want) params[want] = std::string(trim(value, "\""));
    }
  }
  return params;
}

Result<CameraParams> getParams(const std::string& url, const std::vector<std::string>& params,
                               int64_t timeoutSeconds) {
  HttpLimits limits;
  // A limit too large to express in milliseconds is no limit in practice.
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max() / 1000;
  if (timeoutSeconds > 0 && timeoutSeconds < kLargest) {
    limits.total = std::chrono::seconds(timeoutSeconds);
  }
  HttpClient client;
  Result<HttpResponse> response = client.get(url, limits);
  // Only a failed request or body read is an error. The reply's status code is never examined, so
  // an error page is parsed like any other body.
  if (!response.ok()) return response.status();
  return parseCameraParams(response->body, params);
}

}  // namespace activation

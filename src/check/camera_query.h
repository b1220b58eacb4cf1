// The camera parameter query: a camera answers GET requests for its parameter pages with
// items of the form NAME="value"; separated by ";", and getParams() picks the wanted names
// out of such a reply. checkCameraAddress() decides whether an address that an operator
// typed may be placed into a camera URL at all.
//
// Pure functions and self-contained requests (each call makes its own HTTP client); safe to
// call from any thread, in parallel.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace activation {

// The camera's pages: part number ("SYF_STR0") and MAC address ("SYF_STR6") on the first,
// firmware version ("SYS_VER") on the second.
inline constexpr std::string_view kCameraUartPage = "/asp-get/fwuartget.asp";
inline constexpr std::string_view kCameraServerPage = "/asp-get/fwsvrget.asp";

// Parameter name -> value; only wanted names that the reply carried with a value.
using CameraParams = std::map<std::string, std::string>;

// Success when `address` is a bare host: an IPv4 address in dotted decimal or a host name
// (labels of letters, digits and "-", not beginning or ending with "-", joined by "."; a name
// whose last label is all digits must be an IPv4 address), optionally followed by ":" and a
// port from 1 to 65535. Anything else (empty, a scheme, a path, "@", "?", "#", "%",
// brackets, blanks, control characters) is refused with a text that names the address.
Status checkCameraAddress(std::string_view address);

// "http://" + address + page. REQUIRES: checkCameraAddress(address) succeeded.
std::string cameraUrl(std::string_view address, std::string_view page);

// Takes a reply body apart: every blank-line feed-carriage return sequence is deleted, the
// text is split at ";", each piece loses its leading carriage returns and line feeds and all
// its blanks, and a piece that is exactly NAME=VALUE with NAME among `wanted` (exact case)
// and VALUE not empty gives VALUE without its leading and trailing double quotes. A later
// piece replaces an earlier one of the same name.
CameraParams parseCameraParams(std::string_view body, const std::vector<std::string>& wanted);

// GETs `url` and parses the body of whatever reply comes, any status code included. The
// whole exchange is limited to `timeoutSeconds` (0 or less: no limit). The error is that of
// the request or of reading the body; a reply without the wanted names is no error.
Result<CameraParams> getParams(const std::string& url, const std::vector<std::string>& params,
                               int64_t timeoutSeconds);

}  // namespace activation

// Escaping of texts for the places the server writes them: a URL path (a Location header)
// and HTML text or attribute values. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace activation {

// `path` with every byte percent-escaped that is not a letter, a digit, "/" or one of
// "-._~!$&'()*+,;=:@", so the result is always a path on this host: no "\", "?", "#", "%",
// quote, angle bracket, blank or control character survives as itself.
std::string escapeUrlPath(std::string_view path);

// `text` with &, <, >, " and ' written as character references.
std::string escapeHtml(std::string_view text);

}  // namespace activation

// Content type of a reply body, derived from its first bytes by the WHATWG MIME sniffing
// rules (the subset that matters for this service's replies: HTML documents and fragments,
// XML, PDF, common images and archives, plain text, binary data). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace activation {

// E.g. "text/html; charset=utf-8" for "<!DOCTYPE html>...", "text/plain; charset=utf-8"
// for "{\n\t...". Looks at most at the first 512 bytes.
std::string sniffContentType(std::string_view body);

}  // namespace activation

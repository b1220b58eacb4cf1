// A static file tree: answers paths below `prefix` ("/css") with files below `root`
// ("./css/") as a plain file server does: content type from the file name (or sniffed),
// Last-Modified and If-Modified-Since, index.html or a listing for a directory, redirects
// that add a directory's trailing slash, 404 for anything missing. Byte ranges: files carry
// "Accept-Ranges: bytes"; a GET or HEAD with one satisfiable byte range gets 206 with
// Content-Range, an unsatisfiable one 416 with "Content-Range: bytes */size"; several
// ranges or a malformed Range get the whole file (200). With If-Range, the Range counts only
// when If-Range equals the file's Last-Modified. Any thread.
#pragma once

#include <string>

#include "core/http.h"

namespace activation {

HttpHandler staticTree(std::string prefix, std::string root);

}  // namespace activation

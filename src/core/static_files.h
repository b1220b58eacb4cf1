// A static file tree: answers paths below `prefix` ("/css") with files below `root`
// ("./css/") as a plain file server does: content type from the file name (or sniffed),
// Last-Modified and If-Modified-Since, index.html or a listing for a directory, redirects
// that add a directory's trailing slash, 404 for anything missing. Any thread.
#pragma once

#include <string>

#include "core/http.h"

namespace activation {

HttpHandler staticTree(std::string prefix, std::string root);

}  // namespace activation

// Fetching the catalog archive from the manufacturing server and unpacking it below the
// product directory. Called by start-up and by the connect page, one caller at a time per
// request task; the files it writes are replaced whole.
#pragma once

#include <string>

#include "core/http_client.h"
#include "core/status.h"

namespace activation {

// Extracts the zip archive `src` into directory `dest` (created with its parents, 0755).
// An entry whose name would land outside `dest` stops the extraction with an error naming
// it; nothing is written for it. Entries extracted before a failure stay on disk.
Status unzip(const std::string& src, const std::string& dest);

// The path an archive entry named `name` takes below `dest` (both cleaned), or "" when it
// would land outside `dest`. A leading slash of the name does not make it absolute: names
// always count from `dest`.
std::string unzipTargetPath(const std::string& dest, const std::string& name);

// GETs `server` + "productcatalog" into "<root>/product/productcatalog.zip", unpacks it into
// "<root>/product/" and removes the archive. On an unpacking failure the archive stays. The
// archive is written atomically, and calls run one at a time (a second waits for the first).
Status loadProductCatalog(const std::string& server, const std::string& root,
                          const HttpLimits& limits);

}  // namespace activation

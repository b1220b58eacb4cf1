// Builds zip archives for tests: entries by name with their content ("dir/" names make
// directory entries).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace activation::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes the archive to `path`.
void writeZip(const std::string& path, const ZipEntries& entries);
// The archive's bytes.
std::string zipBytes(const ZipEntries& entries);

}  // namespace activation::testing

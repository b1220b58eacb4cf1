/*
 * Builds zip archives with libzip from name and content pairs, either at a given path or as bytes;
 * zipBytes gets the bytes by writing to a temporary directory and reading the file back before the
 * directory goes.
 */
#include "support/zip_builder.h"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace activation::testing {

void writeZip(const std::string& path, const ZipEntries& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // A freep of 0 leaves the buffer with the caller; content lives in entries, which outlast
    // zip_close, where libzip reads it.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry.
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      throw std::runtime_error(std::string("zip_file_add: ") + zip_strerror(archive));
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

std::string zipBytes(const ZipEntries& entries) {
  TempDir dir;
  writeZip(dir.file("archive.zip"), entries);
  return dir.read("archive.zip");
}

}  // namespace activation::testing

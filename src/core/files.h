// Files: whole reads, and records replaced atomically (a temporary file in the same
// directory, written, flushed and renamed over the old one) so that a crash or a full disk
// never leaves a truncated record. Any thread; concurrent writers of one path must be
// serialised by the record's owner.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/status.h"

namespace activation {

Result<std::string> readFile(const std::string& path);

// Replaces `path` with `content`; the file gets permission bits `mode` less the process's
// file-creation mask. On failure the old file is untouched and no temporary is left.
Status writeFileAtomic(const std::string& path, std::string_view content, mode_t mode);

// Removes the temporaries that writeFileAtomic left in `directory` when the process died
// while writing ("<name>.tmp-XXXXXX"); returns how many. Start-up only: a temporary of a
// write in progress would go too.
int removeStaleTemporaries(const std::string& directory);

// Creates or truncates `path` with `mode` (less the mask) and writes `content` in place.
// For files that are not records (device-id file, downloads).
Status writeFile(const std::string& path, std::string_view content, mode_t mode);

// The shortest equivalent of a file path: "." elements dropped, ".." resolved where it
// can be (kept at the start of a relative path), repeated slashes collapsed, no trailing
// slash. "" becomes ".".
std::string cleanFilePath(std::string_view path);

bool isDirectory(const std::string& path);

// Creates `path` and its missing parents with `mode` (less the mask). Existing directories
// are fine.
Status makeDirectories(const std::string& path, mode_t mode);

// Copies the regular file `src` to `dst` (created or truncated with 0666 less the mask),
// streaming, and returns the bytes copied. A source that cannot be looked up gives that
// error; one that is not a regular file gives "<src> is not a regular file". Both files are
// closed on every way out.
Result<int64_t> copyFile(const std::string& src, const std::string& dst);

// Copies everything `in` still has to give into `out` (both open descriptors, left open),
// through a small buffer; returns the bytes copied.
Result<int64_t> copyDescriptor(int in, int out, const std::string& inName,
                               const std::string& outName);

// Removes `path` and everything below it, without following symbolic links. A missing path
// is fine.
Status removeTree(const std::string& path);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

}  // namespace activation

/*
 * Implements the static file handler. The returned closure maps a request path below the prefix
 * onto a file below the root. It redirects index.html requests and directory paths whose trailing
 * slash is wrong, and otherwise serves index.html, a directory listing or the file. serveFile
 * reads the whole file into memory and answers an equal If-Modified-Since with 304. It applies a
 * single byte range through rangeApplies and parseRange, and takes the content type from the
 * extension or from sniffing the content.
 */
#include "core/static_files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "core/content_type.h"
#include "core/escape.h"
#include "core/files.h"

namespace activation {
namespace {

void notFound(HttpReply& reply) {
  reply.status = 404;
  reply.setHeader("Content-Type", "text/plain; charset=utf-8");
  // nosniff tells clients not to second-guess the declared plain-text type of this error page.
  reply.setHeader("X-Content-Type-Options", "nosniff");
  reply.write("404 page not found\n");
}

void localRedirect(HttpReply& reply, const std::string& target, const std::string& rawQuery) {
  reply.status = 301;
  // Targets are relative ("./", "sub/", "../name") and resolve against the request URL, so the
  // redirects work whatever prefix the tree is mounted under.
  reply.setHeader("Location", rawQuery.empty() ? target : target + "?" + rawQuery);
}

std::string typeByExtension(const std::string& path, std::string_view content) {
  struct Entry {
    const char* extension;
    const char* type;
  };
  static const Entry kTypes[] = {
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // The dot must follow the last slash, so "dir.d/file" has no extension; the extension is
  // lower-cased first, so "a/b.CSS" matches ".css".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    for (const Entry& entry : kTypes) {
      if (extension == entry.extension) return entry.type;
    }
  }
  // A missing or unlisted extension falls back to sniffing the file's content.
  return sniffContentType(content);
}

void listDirectory(const std::string& directory, HttpReply& reply) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      // stat follows symbolic links, so a link to a directory is also listed with a trailing
      // slash; an entry stat cannot read is listed as a plain name.
      if (stat((directory + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) name += "/";
      names.push_back(name);
    }
    closedir(dir);
  }
  // An unreadable directory gives an empty listing that is still a valid page; names are sorted in
  // plain string order.
  std::sort(names.begin(), names.end());
  reply.setHeader("Content-Type", "text/html; charset=utf-8");
  reply.write("<pre>\n");
  for (const std::string& name : names) {
    // Each name is HTML-escaped in both the href and the link text, and directories keep their "/"
    // so the link leads inside them.
    reply.write("<a href=\"" + escapeHtml(name) + "\">" + escapeHtml(name) + "</a>\n");
  }
  reply.write("</pre>\n");
}

// What a Range header asks of a file of `size` bytes.
struct ByteRange {
  // kWhole serves the full file with 200, kPart serves first..last with 206, and kUnsatisfiable
  // answers 416.
  enum Kind { kWhole, kPart, kUnsatisfiable } kind = kWhole;
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
};

// Decimal digits only; saturates instead of overflowing (a huge position is past any file).
std::optional<uint64_t> parsePosition(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once value passes (UINT64_MAX - 9) / 10, the next digit could overflow, so the value sticks
    // at UINT64_MAX. Such a start is unsatisfiable, such an end is clamped to the file, and such a
    // suffix takes the whole file.
    value =
        value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One byte range ("bytes=0-99", "bytes=100-", "bytes=-100") is served; several ranges, other
// units and malformed values are answered with the whole file.
ByteRange parseRange(std::string_view header, uint64_t size) {
  ByteRange whole;
  header = trimBlanks(header);
  constexpr std::string_view kUnit = "bytes=";
  // The unit matches case-insensitively; "lines=0-1", or a header shorter than "bytes=", gets the
  // whole file.
  if (header.size() < kUnit.size() || strncasecmp(header.data(), kUnit.data(), kUnit.size()) != 0) {
    return whole;
  }
  std::string_view bounds = trimBlanks(header.substr(kUnit.size()));
  size_t dash = bounds.find('-');
  // A comma means several ranges and a missing dash means a malformed value; both get the whole
  // file rather than 416.
  if (bounds.find(',') != std::string_view::npos || dash == std::string_view::npos) return whole;
  std::string_view firstText = bounds.substr(0, dash);
  std::string_view lastText = bounds.substr(dash + 1);
  ByteRange range;
  range.kind = ByteRange::kPart;
  if (firstText.empty()) {  // the last n bytes
    auto count = parsePosition(lastText);
    if (!count) return whole;
    // A zero-byte suffix, or any suffix of an empty file, selects nothing and gets 416. Otherwise
    // "bytes=-3" on 10 bytes gives first 10 - 3 = 7 and last 9, and "bytes=-20" clamps to 0-9.
    if (*count == 0 || size == 0) return ByteRange{ByteRange::kUnsatisfiable};
    range.first = size - std::min(*count, size);
    range.last = size - 1;
    return range;
  }
  auto first = parsePosition(firstText);
  if (!first) return whole;
  // An open end defaults to the last byte. For an empty file the 0 is never used, because any
  // first position is then >= size and unsatisfiable.
  std::optional<uint64_t> last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    last = parsePosition(lastText);
    // "bytes=5-2" has its end before its start and is treated as malformed: whole file, not 416.
    if (!last || *last < *first) return whole;
  }
  // A start at or past the end is unsatisfiable: "bytes=10-" on 10 bytes gives 416. The end is
  // clamped to the file, so "bytes=5-100" gives 5-9.
  if (*first >= size) return ByteRange{ByteRange::kUnsatisfiable};
  range.first = *first;
  range.last = std::min(*last, size - 1);
  return range;
}

// Ranges are defined for GET (and so HEAD) only. With If-Range, only a date equal to the
// file's Last-Modified keeps the Range; any other validator (this server sends no ETags)
// asks for the whole file.
bool rangeApplies(const HttpRequest& request, const std::string& modified) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  if (request.header("Range").empty()) return false;
  // Header names compare case-insensitively, and the first If-Range found decides. It keeps the
  // range only when it equals the Last-Modified text character for character.
  for (const auto& [name, value] : request.headers) {
    if (strcasecmp(name.c_str(), "If-Range") == 0) return value == modified;
  }
  return true;
}

void serveFile(const HttpRequest& request, const std::string& file, const struct stat& info,
               HttpReply& reply) {
  // The whole file is read; if the read fails after a successful stat, the answer is still 404.
  auto content = readFile(file);
  if (!content.ok()) return notFound(reply);
  std::string modified = httpDate(info.st_mtime);
  reply.setHeader("Last-Modified", modified);
  // This is an exact string comparison with the Last-Modified date, so any other date, earlier or
  // later, gets the full answer.
  if (request.header("If-Modified-Since") == modified) {
    reply.status = 304;
    return;
  }
  reply.setHeader("Accept-Ranges", "bytes");
  const uint64_t size = content->size();
  ByteRange range;
  // Without an applicable Range, range stays kWhole and the whole file is served with 200.
  if (rangeApplies(request, modified)) range = parseRange(request.header("Range"), size);
  if (range.kind == ByteRange::kUnsatisfiable) {
    reply.status = 416;
    // The "*" form with the full size tells the client how large the file is, so it can ask again
    // for a range that exists.
    reply.setHeader("Content-Range", "bytes */" + std::to_string(size));
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.write("416 Requested Range Not Satisfiable\n");
    return;
  }
  // The type comes from the extension, or is sniffed from the whole content even when only a part
  // is sent.
  reply.setHeader("Content-Type", typeByExtension(file, *content));
  if (range.kind == ByteRange::kPart) {
    reply.status = 206;
    reply.setHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                         std::to_string(range.last) + "/" + std::to_string(size));
    // The length last - first + 1 counts both ends: "bytes=1-1" yields one byte.
    reply.write(std::string_view(*content).substr(range.first, range.last - range.first + 1));
    return;
  }
  reply.write(*content);
}

}  // namespace

HttpHandler staticTree(std::string prefix, std::string root) {
  return [prefix = std::move(prefix), root = std::move(root)](const HttpRequest& request,
                                                              HttpReply& reply) {
    // Paths not starting with the prefix get 404, so the handler holds up even when it is reached
    // through another route.
    if (request.path.compare(0, prefix.size(), prefix) != 0) return notFound(reply);
    // A decoded NUL would cut the file name short: no file has one in its name.
    if (request.path.find('\0') != std::string::npos) return notFound(reply);
    std::string relative = request.path.substr(prefix.size());
    // relative is made to start with "/" so it joins the root as root + "/..."; an empty remainder
    // becomes "/", the root directory itself.
    if (relative.empty() || relative.front() != '/') relative.insert(0, "/");
    std::string file = root;
    // A root given with or without its trailing slash yields the same file path: "./css/" and
    // "./css" both become "./css" + relative.
    if (!file.empty() && file.back() == '/') file.pop_back();
    file += relative;

    const std::string kIndex = "/index.html";
    // A request naming index.html is sent to its directory ("./"), so each index has one URL. This
    // happens before stat, whether or not the file exists.
    if (relative.size() >= kIndex.size() &&
        relative.compare(relative.size() - kIndex.size(), kIndex.size(), kIndex) == 0) {
      return localRedirect(reply, "./", request.rawQuery);
    }
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return notFound(reply);
    if (S_ISDIR(info.st_mode)) {
      // A directory named without its trailing slash is redirected to its last element plus "/":
      // "/css/sub" gives "sub/", which resolves to "/css/sub/".
      if (relative.back() != '/') {
        std::string base = relative.substr(relative.rfind('/') + 1);
        return localRedirect(reply, base + "/", request.rawQuery);
      }
      struct stat indexInfo {};
      // file ends in "/" here because relative does, so appending gives "<dir>/index.html";
      // without a regular index file the directory is listed.
      std::string index = file + "index.html";
      if (stat(index.c_str(), &indexInfo) == 0 && S_ISREG(indexInfo.st_mode)) {
        return serveFile(request, index, indexInfo, reply);
      }
      return listDirectory(file, reply);
    }
    // A regular file asked for with a trailing slash is redirected to "../name": "/css/a.txt/"
    // gives "../a.txt", which resolves to "/css/a.txt".
    if (relative.back() == '/') {
      std::string base = relative.substr(0, relative.size() - 1);
      return localRedirect(reply, "../" + base.substr(base.rfind('/') + 1), request.rawQuery);
    }
    serveFile(request, file, info, reply);
  };
}

}  // namespace activation

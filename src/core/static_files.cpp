#include "core/static_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "core/content_type.h"
#include "core/files.h"

namespace activation {
namespace {

void notFound(HttpReply& reply) {
  reply.status = 404;
  reply.setHeader("Content-Type", "text/plain; charset=utf-8");
  reply.setHeader("X-Content-Type-Options", "nosniff");
  reply.write("404 page not found\n");
}

void localRedirect(HttpReply& reply, const std::string& target, const std::string& rawQuery) {
  reply.status = 301;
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
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    for (const Entry& entry : kTypes) {
      if (extension == entry.extension) return entry.type;
    }
  }
  return sniffContentType(content);
}

std::string httpDate(time_t when) {
  struct tm utc {};
  gmtime_r(&when, &utc);
  char text[64];
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void listDirectory(const std::string& directory, HttpReply& reply) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (stat((directory + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) name += "/";
      names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  reply.setHeader("Content-Type", "text/html; charset=utf-8");
  reply.write("<pre>\n");
  for (const std::string& name : names) {
    reply.write("<a href=\"" + htmlEscape(name) + "\">" + htmlEscape(name) + "</a>\n");
  }
  reply.write("</pre>\n");
}

void serveFile(const HttpRequest& request, const std::string& file, const struct stat& info,
               HttpReply& reply) {
  auto content = readFile(file);
  if (!content.ok()) return notFound(reply);
  std::string modified = httpDate(info.st_mtime);
  reply.setHeader("Last-Modified", modified);
  if (request.header("If-Modified-Since") == modified) {
    reply.status = 304;
    return;
  }
  reply.setHeader("Content-Type", typeByExtension(file, *content));
  reply.write(*content);
}

}  // namespace

HttpHandler staticTree(std::string prefix, std::string root) {
  return [prefix = std::move(prefix), root = std::move(root)](const HttpRequest& request,
                                                              HttpReply& reply) {
    if (request.path.compare(0, prefix.size(), prefix) != 0) return notFound(reply);
    std::string relative = request.path.substr(prefix.size());
    if (relative.empty() || relative.front() != '/') relative.insert(0, "/");
    std::string file = root;
    if (!file.empty() && file.back() == '/') file.pop_back();
    file += relative;

    const std::string kIndex = "/index.html";
    if (relative.size() >= kIndex.size() &&
        relative.compare(relative.size() - kIndex.size(), kIndex.size(), kIndex) == 0) {
      return localRedirect(reply, "./", request.rawQuery);
    }
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return notFound(reply);
    if (S_ISDIR(info.st_mode)) {
      if (relative.back() != '/') {
        std::string base = relative.substr(relative.rfind('/') + 1);
        return localRedirect(reply, base + "/", request.rawQuery);
      }
      struct stat indexInfo {};
      std::string index = file + "index.html";
      if (stat(index.c_str(), &indexInfo) == 0 && S_ISREG(indexInfo.st_mode)) {
        return serveFile(request, index, indexInfo, reply);
      }
      return listDirectory(file, reply);
    }
    if (relative.back() == '/') {
      std::string base = relative.substr(0, relative.size() - 1);
      return localRedirect(reply, "../" + base.substr(base.rfind('/') + 1), request.rawQuery);
    }
    serveFile(request, file, info, reply);
  };
}

}  // namespace activation

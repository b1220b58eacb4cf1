/*
 * Dispatch first cleans the request path. It answers 301 to the slashed form when only the subtree
 * pattern exists, or to the clean form when the path was not clean. Otherwise it hands the request
 * to the exact route or to the longest registered prefix ending in "/". find serves both dispatch
 * and match, and redirect escapes the target path again and keeps the raw query.
 */
#include "core/router.h"

#include "core/escape.h"
#include "core/files.h"

namespace activation {

std::string cleanUrlPath(std::string_view path) {
  // An empty path means the root.
  if (path.empty()) return "/";
  std::string clean =
      cleanFilePath(path.front() == '/' ? std::string(path) : "/" + std::string(path));
  // A trailing slash on the input is put back after cleaning, except on "/", which would otherwise
  // become "//": "/a//b/" gives "/a/b/".
  if (path.back() == '/' && clean != "/") clean.push_back('/');
  return clean;
}

void Router::handle(std::string pattern, HttpHandler handler) {
  routes_.push_back(Route{std::move(pattern), std::move(handler)});
}

const Router::Route* Router::exact(std::string_view path) const {
  for (const Route& route : routes_) {
    if (route.pattern == path) return &route;
  }
  return nullptr;
}

const Router::Route* Router::find(std::string_view path) const {
  if (const Route* route = exact(path)) return route;
  const Route* best = nullptr;
  for (const Route& route : routes_) {
    const std::string& pattern = route.pattern;
    // Only subtree patterns, those ending in "/", match by prefix, and the longest wins, so a
    // registered "/product/" would beat "/" for "/product/x".
    if (pattern.empty() || pattern.back() != '/') continue;
    if (path.substr(0, pattern.size()) != pattern) continue;
    if (best == nullptr || pattern.size() > best->pattern.size()) best = &route;
  }
  return best;
}

std::string Router::match(std::string_view path) const {
  const Route* route = find(path);
  return route == nullptr ? "" : route->pattern;
}

void Router::redirect(const HttpRequest& request, const std::string& path, HttpReply& reply) {
  // The path is decoded: escaped again, it stays a path on this host ("\\" or "?" that came
  // from "%5C" or "%3F" cannot make it another host or a query).
  std::string location = escapeUrlPath(path);
  if (!request.rawQuery.empty()) location += "?" + request.rawQuery;
  reply.status = 301;
  reply.setHeader("Location", location);
  if (request.method == "GET" || request.method == "HEAD") {
    reply.setHeader("Content-Type", "text/html; charset=utf-8");
    reply.write("<a href=\"" + escapeHtml(location) + "\">Moved Permanently</a>.\n\n");
  }
}

void Router::dispatch(const HttpRequest& request, HttpReply& reply) const {
  std::string path = cleanUrlPath(request.path);
  // This check comes before the clean-form redirect, so "/css" with only "/css/" registered, or an
  // unclean path that cleans to it, reaches "/css/" in a single hop.
  if (exact(path) == nullptr && exact(path + "/") != nullptr) {
    redirect(request, path + "/", reply);
    return;
  }
  // Any change made by cleaning, such as "//menu" to "/menu", sends the client to the clean form,
  // so handlers only ever see clean paths.
  if (path != request.path) {
    redirect(request, path, reply);
    return;
  }
  const Route* route = find(path);
  if (route == nullptr) {
    reply.status = 404;
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.write("404 page not found\n");
    return;
  }
  route->handler(request, reply);
}

}  // namespace activation

// The route table: exact paths, subtree patterns ending in "/" (the pattern "/" catches
// every path no other pattern matches), and the router's own replies: 301 from a path that
// is not in clean form (".", ".." elements, doubled slashes) to its clean form, and 301
// from "/tree" to "/tree/" when only the subtree is registered. The method is never looked
// at. Routes are registered at start-up; dispatching afterwards is safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "core/http.h"

namespace activation {

// The clean form of a URL path: rooted, "." and ".." elements resolved, repeated slashes
// collapsed; a trailing slash is kept.
std::string cleanUrlPath(std::string_view path);

class Router {
 public:
  // Registers `pattern`. REQUIRES: not yet registered; start-up only.
  void handle(std::string pattern, HttpHandler handler);

  // Answers `request` through the matching handler or with a redirect.
  void dispatch(const HttpRequest& request, HttpReply& reply) const;

  // The pattern that answers `path` when it is in clean form, or "" when none does.
  std::string match(std::string_view path) const;

 private:
  struct Route {
    std::string pattern;
    HttpHandler handler;
  };
  const Route* find(std::string_view path) const;
  const Route* exact(std::string_view path) const;
  static void redirect(const HttpRequest& request, const std::string& path, HttpReply& reply);

  std::vector<Route> routes_;  // in registration order
};

}  // namespace activation

// Request paths and queries through the route table: the input is a request target whose
// path part stands for the decoded path (any byte can arrive as %XX). A path not in clean
// form is redirected to a Location that must stay a path on this host; a handler only ever
// sees a clean path that its pattern covers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/router.h"
#include "fuzz_support.h"

using namespace activation;

namespace {

bool keptInLocation(char c) {
  static const std::string_view kKept = "/-._~!$&'()*+,;=:@%";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kKept.find(c) != std::string_view::npos;
}

const Router& router() {
  static const Router instance = [] {
    Router r;
    for (const char* pattern : {"/", "/product/", "/product/connect", "/kvor6/set-config", "/css/",
                                "/jquery/", "/qc/load-test", "/report"}) {
      std::string copy = pattern;
      r.handle(pattern, [copy](const HttpRequest&, HttpReply& reply) { reply.write(copy); });
    }
    return r;
  }();
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  size_t question = target.find('?');
  HttpRequest request;
  request.method = "GET";
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.rawQuery = target.substr(question + 1);
  request.query = parseQuery(request.rawQuery);

  HttpReply reply;
  router().dispatch(request, reply);
  std::string clean = cleanUrlPath(request.path);
  fuzz::require(cleanUrlPath(clean) == clean, "the clean form of a path is not clean");
  if (reply.status == 301) {
    std::string location = reply.header("Location");
    std::string_view path = std::string_view(location).substr(0, location.find('?'));
    fuzz::require(path.size() >= 1 && path[0] == '/', "a redirect to a path that is not rooted");
    fuzz::require(path.size() < 2 || path[1] != '/', "a redirect to another host");
    for (char c : path) fuzz::require(keptInLocation(c), "a redirect's path holds a raw byte");
    return 0;
  }
  fuzz::require(clean == request.path, "a path not in clean form reached a handler");
  if (reply.status == 200) {
    const std::string& pattern = reply.body();
    fuzz::require(
        pattern == request.path ||
            (pattern.back() == '/' && request.path.compare(0, pattern.size(), pattern) == 0),
        "a handler answered a path its pattern does not cover");
  }
  return 0;
}

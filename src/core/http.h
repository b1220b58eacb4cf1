// The request and reply that handlers see. A handler reads its parameters from the query
// string (the first value of a repeated key counts) and writes its reply into an HttpReply;
// the server sends it whole with its status (200 unless the router or a static tree set
// another) and derives the content type from the body (content_type.h) when none is set.
// Plain values; each request task owns its own pair.
#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace activation {

// One uploaded file of a multipart form (a part with a non-empty file name). The server
// spools its content to `path` while the body arrives and removes the file once the handler
// has returned; a handler that keeps the file renames it away first (the spool lies on the
// working directory's file system).
struct UploadedFile {
  std::string fieldName;
  // Exactly as the client sent it: it may hold directories, "..", anything. Never use it as
  // a path without reducing and checking it.
  std::string fileName;
  std::string path;  // the spool file holding the content
  uint64_t size = 0;
};

struct HttpRequest {
  std::string method;
  std::string path;                                        // decoded path, e.g. "/product/connect"
  std::string rawQuery;                                    // the text after '?', still escaped
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // empty for a multipart form, whose parts are below
  // A multipart/form-data body: its file parts, and its value parts in order. Both are empty
  // when the form is malformed, truncated or beyond the server's form limits.
  std::vector<UploadedFile> files;
  std::vector<std::pair<std::string, std::string>> formFields;

  // The value of request header `name` (any letter case), or "" when it is absent.
  std::string header(const std::string& name) const;

  // The first value of `key` in the query string, or "" when it is absent.
  std::string param(const std::string& key) const;
  bool hasParam(const std::string& key) const;
};

class HttpReply {
 public:
  // Sets a header, replacing any earlier value of the same name.
  void setHeader(const std::string& name, const std::string& value);
  void write(std::string_view bytes) { body_.append(bytes); }

  const std::string& body() const { return body_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  // The value of header `name`, or "" when it is not set.
  std::string header(const std::string& name) const;

  // Work to do once the reply has been sent (or could not be), on the request's thread,
  // before the connection reads its next request. Later calls add to it, in order.
  void afterSend(std::function<void()> work) { afterSend_.push_back(std::move(work)); }
  // Runs and forgets the work above; the server calls it.
  void runAfterSend() {
    auto work = std::move(afterSend_);
    afterSend_.clear();
    for (auto& step : work) step();
  }

  // Used by the router's own replies (redirects, static files); handlers never set them.
  int status = 200;

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  std::vector<std::function<void()>> afterSend_;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpReply&)>;

// Splits and decodes a query string ("a=1&b=x%20y"): '+' is a blank, %XX a byte; a pair
// whose escapes are malformed is left out.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view rawQuery);

// The instant `when` as an HTTP date ("Tue, 15 Dec 2026 08:41:47 GMT"), whatever the locale.
std::string httpDate(time_t when);

}  // namespace activation

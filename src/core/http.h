// The request and reply that handlers see. A handler reads its parameters from the query
// string (the first value of a repeated key counts) and writes its reply into an HttpReply;
// the server sends status 200 and derives the content type from the body (content_type.h).
// Plain values; each request task owns its own pair.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace activation {

// One uploaded file of a multipart form.
struct UploadedFile {
  std::string fieldName;
  std::string fileName;
  std::string content;
};

struct HttpRequest {
  std::string method;
  std::string path;                                        // decoded path, e.g. "/product/connect"
  std::string rawQuery;                                    // the text after '?', still escaped
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<UploadedFile> files;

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

  // Used by the router's own replies (redirects, static files); handlers never set them.
  int status = 200;

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpReply&)>;

// Splits and decodes a query string ("a=1&b=x%20y"): '+' is a blank, %XX a byte; a pair
// whose escapes are malformed is left out.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view rawQuery);

}  // namespace activation

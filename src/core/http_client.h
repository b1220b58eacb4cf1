// HTTP client requests with time limits (connect and whole request), so that a peer that
// never answers cannot hold a lock or a loop. One HttpClient keeps one connection alive
// between requests; an instance is used by one thread at a time (its owner serialises).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/status.h"

namespace activation {

struct HttpLimits {
  std::chrono::milliseconds connect{0};  // 0: the library's default
  std::chrono::milliseconds total{0};    // 0: no limit for the whole request
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Fails on a transport error or a time limit; any status code is a response.
  Result<HttpResponse> get(const std::string& url, const HttpLimits& limits);
  Result<HttpResponse> post(const std::string& url, const std::string& contentType,
                            const std::string& body, const HttpLimits& limits);

 private:
  Result<HttpResponse> perform(const std::string& url, const HttpLimits& limits);
  void* handle_;  // CURL*
};

// Initialises the HTTP client library; call once from main (or a test main) before any
// thread makes requests.
void initHttpClientLibrary();

}  // namespace activation

/*
 * Wraps one libcurl easy handle per HttpClient. get and post set the method, headers and body on
 * the handle, then perform sets the URL, limits and body sink, runs the transfer and reads the
 * status code. Options persist on the handle between calls, so each request method resets what an
 * earlier one may have left.
 */
#include "core/http_client.h"

#include <curl/curl.h>

namespace activation {
namespace {

// libcurl's write callback appends each chunk to the std::string given as write data. Returning
// the full size tells libcurl the chunk was consumed.
size_t appendBody(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

}  // namespace

void initHttpClientLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }

HttpClient::HttpClient() : handle_(curl_easy_init()) {}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

Result<HttpResponse> HttpClient::perform(const std::string& url, const HttpLimits& limits) {
  CURL* curl = static_cast<CURL*>(handle_);
  HttpResponse response;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps libcurl's timeouts from using signals, which threads cannot share. The empty
  // proxy string turns off any proxy taken from the environment.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  // The error buffer lives in this stack frame, so it is detached from the handle right after the
  // transfer.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    // libcurl's detailed message is preferred; the code's generic text is used when the buffer
    // stays empty.
    std::string text = error[0] != 0 ? error : curl_easy_strerror(code);
    return Status::Error(url + ": " + text);
  }
  // Any HTTP status, 4xx and 5xx included, counts as a successful response here.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

Result<HttpResponse> HttpClient::get(const std::string& url, const HttpLimits& limits) {
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Drops any header list an earlier request left on the handle.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  return perform(url, limits);
}

Result<HttpResponse> HttpClient::post(const std::string& url, const std::string& contentType,
                                      const std::string& body, const HttpLimits& limits) {
  CURL* curl = static_cast<CURL*>(handle_);
  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  // An empty "Expect:" header stops libcurl from sending "Expect: 100-continue" and waiting for an
  // answer before the body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // POSTFIELDS keeps only the pointer, so `body` must stay alive through perform.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  auto result = perform(url, limits);
  // The handle drops its pointers to `headers` and `body` before the list is freed and the body
  // goes out of reach.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  curl_slist_free_all(headers);
  return result;
}

}  // namespace activation

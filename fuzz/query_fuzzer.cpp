// Query strings of requests ("a=1&b=x%20y"): split and decoded, the first value of a key
// found by name, and every decoded pair escaped again (as the pipeline client escapes its
// query components) and parsed back to the same pairs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/http.h"
#include "fuzz_support.h"
#include "kvor6/pipeline_client.h"

using namespace activation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rawQuery(reinterpret_cast<const char*>(data), size);
  HttpRequest request;
  request.rawQuery = std::string(rawQuery);
  request.query = parseQuery(rawQuery);

  size_t pieces = 1;
  for (char c : rawQuery) pieces += c == '&';
  fuzz::require(request.query.size() <= pieces, "more pairs than pieces");

  std::string escaped;
  for (const auto& [key, value] : request.query) {
    fuzz::require(request.hasParam(key), "a parsed key is not found");
    if (!escaped.empty()) escaped += "&";
    escaped += queryEscape(key) + "=" + queryEscape(value);
  }
  if (!request.query.empty()) {
    const auto& [key, value] = request.query.front();
    fuzz::require(request.param(key) == value, "the first value of a key does not count");
  }
  fuzz::require(parseQuery(escaped) == request.query,
                "the escaped pairs parse back to other pairs");
  return 0;
}

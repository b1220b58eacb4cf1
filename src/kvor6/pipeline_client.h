// The local pipeline service's interface: trigger events and tags from the board, each a GET
// to "http://<pipeline host>/api/v2/trigger" or "/api/v2/tag" stamped with the local time
// the line was read. One keep-alive connection is reused; every request has a short connect
// and whole-request limit so that a pipeline that never answers cannot hold up the reading
// of the board's lines. Failures are logged; nothing is retried. Thread-safe (requests are
// serialised on the one connection).
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "core/http_client.h"
#include "core/timings.h"

namespace activation {

// "2025-06-30T21:04:05.250+02:00": local time with milliseconds and the UTC offset.
std::string pipelineTimestamp(std::chrono::system_clock::time_point when);

// Escapes a query component: a blank becomes "+", every byte but letters, digits and
// "-", "_", ".", "~" becomes "%XX".
std::string queryEscape(std::string_view text);

class PipelineClient {
 public:
  // `host` is a host or host:port ("127.0.0.1").
  PipelineClient(std::string host, const Timings& timings);

  void sendTrigger(const std::string& strNow);
  void sendTag(const std::string& tag, const std::string& strNow);

 private:
  void send(const std::string& url, const char* failure);

  const std::string host_;
  const HttpLimits limits_;
  std::mutex mutex_;
  HttpClient client_;  // GUARDED_BY(mutex_)
};

}  // namespace activation

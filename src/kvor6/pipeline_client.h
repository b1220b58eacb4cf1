// The local pipeline service's interface: trigger events and tags from the board, each a GET
// to "http://<pipeline host>/api/v2/trigger" or "/api/v2/tag" stamped with the local time
// the line was read.
//
// sendTrigger() and sendTag() only queue the request and return at once, so a pipeline that
// answers slowly or never cannot hold up the reading of the board's lines. A sender thread
// of the client's own sends the requests in the order they came, on one keep-alive
// connection, each with a short connect and whole-request limit. At most kPipelineQueue
// requests wait; beyond that a request is dropped and the drops so far are logged. Failures
// are logged; nothing is retried. The destructor drops what still waits. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/http_client.h"
#include "core/task_queue.h"
#include "core/timings.h"

namespace activation {

// "2025-06-30T21:04:05.250+02:00": local time with milliseconds and the UTC offset.
std::string pipelineTimestamp(std::chrono::system_clock::time_point when);

// Escapes a query component: a blank becomes "+", every byte but letters, digits and
// "-", "_", ".", "~" becomes "%XX".
std::string queryEscape(std::string_view text);

// Requests that may wait for the sender.
inline constexpr size_t kPipelineQueue = 256;

class PipelineClient {
 public:
  // `host` is a host or host:port ("127.0.0.1").
  PipelineClient(std::string host, const Timings& timings);
  ~PipelineClient();
  PipelineClient(const PipelineClient&) = delete;
  PipelineClient& operator=(const PipelineClient&) = delete;

  void sendTrigger(const std::string& strNow);
  void sendTag(const std::string& tag, const std::string& strNow);

  // Waits until every request queued so far has been sent or has failed.
  void drain() { queue_.drain(); }
  // Requests dropped because the queue was full.
  uint64_t dropped() const { return dropped_.load(); }

 private:
  void queue(const std::string& url, const char* failure);

  const std::string host_;
  const HttpLimits limits_;
  HttpClient client_;  // used by the sender thread alone
  std::atomic<bool> closing_{false};
  std::atomic<uint64_t> dropped_{0};
  TaskQueue queue_;  // last: its thread ends before the members it uses go
};

}  // namespace activation

// The HTTP server's limits and time limits, in one record. main uses the defaults; tests
// build it scaled down. A plain value: copy it freely.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace activation {

struct HttpServerOptions {
  using ms = std::chrono::milliseconds;

  // Keep-alive: how long a connection may wait for the first byte of its next request.
  ms idleTimeout{5000};
  // From the first byte of a request: until its head and body have arrived. Not a limit per
  // read, so a client trickling bytes cannot hold a connection longer. Answered 408.
  ms requestDeadline{30000};
  // The same for a multipart form upload, which may carry hundreds of MiB.
  ms uploadDeadline{std::chrono::minutes(10)};
  // Writing one reply to a client that does not read.
  ms writeTimeout{30000};
  // After an error reply that ends the connection (400, 408, 413, 431): how long the server
  // goes on reading and discarding what the client still sends, so that the client reads the
  // reply instead of a connection reset.
  ms closeLinger{1000};

  // The request line and header fields together; larger heads are answered 431.
  size_t maxHeaderBytes = 16 * 1024;
  // A body held in memory (every request but a multipart form); larger bodies are answered
  // 413 before they are read.
  uint64_t maxBodyBytes = 1024 * 1024;
  // A multipart form body, streamed to spool files; larger ones are answered 413.
  uint64_t maxMultipartBodyBytes = 1024ull * 1024 * 1024;
  // A multipart form's value parts (names and values together), held in memory, and its
  // number of parts. A form beyond either reaches the handler without files or values.
  size_t maxFormFieldBytes = 64 * 1024;
  size_t maxFormParts = 100;
  // Where file parts are spooled (in a private directory of their own per request). The
  // working directory by default, so a handler can rename a file into place on the same
  // file system.
  std::string spoolDirectory = ".";

  // Connections the kernel queues before the server accepts them.
  int listenBacklog = 128;
  // Connections served at once (each on a thread of its own), far above what operators and
  // local services use; beyond it the connection that has waited longest for a request
  // gives way (connection_slots.h).
  size_t maxConnections = 512;
};

}  // namespace activation

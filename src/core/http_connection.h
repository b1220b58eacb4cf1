// One HTTP/1.x connection served to its end: requests read one after the other (keep-alive,
// pipelining), each handed to the Router, each reply written whole. The calling thread is
// the connection's for as long as it lasts; a slow handler holds only this connection.
//
// Per request:
// - the head may take options.maxHeaderBytes (431 otherwise); a body without Content-Length
//   and without chunked coding is empty (it is never waited for);
// - a body is held in memory up to options.maxBodyBytes (413, before reading it, when the
//   Content-Length says more); a multipart/form-data body instead streams into spool files
//   (multipart_form.h) up to options.maxMultipartBodyBytes, and its spool files are removed
//   once the handler has returned;
// - "Expect: 100-continue" is answered before the body is read;
// - head and body must arrive within options.requestDeadline (uploadDeadline for a form)
//   from the request's first byte (408 otherwise); between requests the connection may be
//   idle for options.idleTimeout;
// - the reply carries the handler's status and headers, a sniffed Content-Type when it set
//   none and the body is not empty, Date, and Content-Length (except 1xx, 204, 304); a HEAD
//   reply carries the headers alone.
// Malformed requests get 400. Every error reply ends the connection.
#pragma once

#include "core/connection_slots.h"
#include "core/http_server_options.h"
#include "core/router.h"
#include "core/socket_stream.h"

namespace activation {

// `slot` (may be null) is told when the connection waits for a request and when it is busy.
void serveHttpConnection(SocketStream& stream, const Router& router,
                         const HttpServerOptions& options, ConnectionSlots::Slot* slot = nullptr);

}  // namespace activation

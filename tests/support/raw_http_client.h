// An HTTP/1.1 client over one TCP connection to a loopback address, for tests that need
// what ordinary clients hide: any method token, no Content-Length, exact bytes on the wire,
// several requests on one connection, IPv6. Every read waits at most 3 s, so a server that
// wrongly waits for more input fails the test instead of hanging it.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/socket_stream.h"

namespace activation::testing {

class RawHttpClient {
 public:
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  // Connects to `address` ("127.0.0.1", "::1") at `port`; connected() says whether it worked.
  RawHttpClient(const std::string& address, int port);

  bool connected() const { return stream_ != nullptr; }
  // Writes `bytes` whole; false when the connection failed.
  bool send(std::string_view bytes);
  // Reads the next reply (its headers alone when it answers HEAD); none when the connection
  // ended, failed or nothing complete came within the time limit.
  std::optional<Response> read(bool answersHead = false);
  // True when the server ends the connection (nothing more to read) within the time limit.
  bool closedByServer();

 private:
  std::unique_ptr<SocketStream> stream_;
  boost::beast::flat_buffer buffer_;
};

// Whether this machine can use the IPv6 loopback address.
bool hasIpv6Loopback();

}  // namespace activation::testing

/*
 * Connects one TCP socket to a numeric address and wraps it in a SocketStream. Asio writes and
 * Beast reads run through that stream, each with its own deadline. When parsing the address,
 * creating the socket or connecting fails, stream_ stays null, and every method then returns false
 * or none. buffer_ outlives each read() call, so bytes of a following response that arrived early
 * are kept for the next read.
 */
#include "support/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>

namespace activation::testing {
namespace {

namespace http = boost::beast::http;
constexpr std::chrono::seconds kReadLimit{3};

UniqueFd connectTo(const std::string& address, int port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
  } else if (::inet_pton(AF_INET, address.c_str(), &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
  } else {
    return UniqueFd();
  }
  // ss_family shares storage with sin6_family and sin_family, so it holds the family set in the
  // branch above.
  UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return UniqueFd();
  return fd;
}

}  // namespace

RawHttpClient::RawHttpClient(const std::string& address, int port) {
  UniqueFd fd = connectTo(address, port);
  if (fd.valid()) stream_ = std::make_unique<SocketStream>(std::move(fd), -1);
}

bool RawHttpClient::send(std::string_view bytes) {
  if (!stream_) return false;
  // Writes get 30 s, while reads keep the 3 s limit.
  stream_->setDeadline(SocketStream::Clock::now() + std::chrono::seconds(30));
  boost::system::error_code ec;
  boost::asio::write(*stream_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

std::optional<RawHttpClient::Response> RawHttpClient::read(bool answersHead) {
  if (!stream_) return std::nullopt;
  stream_->setDeadline(SocketStream::Clock::now() + kReadLimit);
  http::response_parser<http::string_body> parser;
  // Lifts the parser's default body size cap, so large responses still parse.
  parser.body_limit(boost::none);
  // skip(true) tells the parser that no body follows the headers, as for a HEAD reply, whatever
  // Content-Length says.
  parser.skip(answersHead);
  boost::system::error_code ec;
  http::read(*stream_, buffer_, parser, ec);
  if (ec) return std::nullopt;
  return parser.release();
}

bool RawHttpClient::closedByServer() {
  if (!stream_) return false;
  stream_->setDeadline(SocketStream::Clock::now() + kReadLimit);
  char byte;
  boost::system::error_code ec;
  while (!ec) stream_->read_some(boost::asio::buffer(&byte, 1), ec);
  return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
}

bool hasIpv6Loopback() {
  UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // Binding "::1" with port 0 succeeds only where IPv6 loopback is configured. UniqueFd closes the
  // probe socket.
  return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace activation::testing

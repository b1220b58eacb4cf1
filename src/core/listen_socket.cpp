/*
 * Opens a listening TCP socket from a host string and a port. An empty host tries a dual-stack
 * IPv6 wildcard and falls back to the IPv4 wildcard only when the error shows IPv6 is unavailable;
 * any other host must parse as a numeric IPv6 or IPv4 address. openOn then runs socket,
 * SO_REUSEADDR, IPV6_V6ONLY, bind, listen and getsockname in that order. It reports the errno of
 * the failing step through an out parameter, and that errno decides whether to fall back.
 */
#include "core/listen_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace activation {
namespace {

// Storage large enough for either address family, plus the length that bind needs and the family
// that socket needs.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

// Builds the wildcard address; any family other than AF_INET6 gives IPv4. The caller has already
// checked that the port fits in 16 bits.
Address anyAddress(int family, int port) {
  Address address;
  address.family = family;
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_any;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    address.length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_ANY);
    in4->sin_port = htons(static_cast<uint16_t>(port));
    address.length = sizeof(sockaddr_in);
  }
  return address;
}

// Strips brackets as in "[::1]", then tries IPv6 before IPv4, writing into the same storage. Host
// names are not resolved, so "localhost" returns false.
bool numericAddress(std::string host, int port, Address& address) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    address.family = AF_INET6;
    address.length = sizeof(sockaddr_in6);
    return true;
  }
  auto* in4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  if (::inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<uint16_t>(port));
    address.family = AF_INET;
    address.length = sizeof(sockaddr_in);
    return true;
  }
  return false;
}

// Fails with the errno of the step that failed, so the caller can tell "no IPv6 here" from
// "port in use".
Result<ListenSocket> openOn(const Address& address, bool v6Only, int backlog, int& err) {
  // UniqueFd closes the descriptor on every early return below.
  UniqueFd fd(::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    err = errno;
    return ErrnoStatus("socket", err);
  }
  int yes = 1;
  // Setting this before bind lets a restarted server bind a port whose old connections are still
  // in TIME_WAIT.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) {
    err = errno;
    return ErrnoStatus("setsockopt SO_REUSEADDR", err);
  }
  if (address.family == AF_INET6) {
    int only = v6Only ? 1 : 0;
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) {
      err = errno;
      return ErrnoStatus("setsockopt IPV6_V6ONLY", err);
    }
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    err = errno;
    return ErrnoStatus("bind", err);
  }
  if (::listen(fd.get(), backlog) != 0) {
    err = errno;
    return ErrnoStatus("listen", err);
  }
  // Reads back the bound address so that a request for port 0 reports the port the kernel chose.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    err = errno;
    return ErrnoStatus("getsockname", err);
  }
  ListenSocket socket;
  socket.port = bound.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  socket.fd = std::move(fd);
  return socket;
}

// Errors that say the machine cannot do IPv6 at all, as opposed to "this port is taken".
bool noIpv6(int err) {
  return err == EAFNOSUPPORT || err == EPROTONOSUPPORT || err == EADDRNOTAVAIL ||
         err == ENOPROTOOPT;
}

}  // namespace

Result<ListenSocket> openListenSocket(const std::string& host, int port, int backlog) {
  // Every error is prefixed with text such as "listen tcp :8080", so the message names the
  // endpoint.
  std::string where = "listen tcp " + host + ":" + std::to_string(port);
  if (port < 0 || port > 65535) return Status::Error(where + ": invalid port");
  int err = 0;
  if (host.empty()) {
    // With V6ONLY off, the :: socket also accepts IPv4 connections as mapped addresses.
    Result<ListenSocket> dual = openOn(anyAddress(AF_INET6, port), false, backlog, err);
    // Falls back only when IPv6 itself is missing. On an IPv6-capable machine where the port is
    // taken, that error is returned instead of retrying on IPv4.
    if (dual.ok() || !noIpv6(err)) {
      if (!dual.ok()) return Status::Error(where + ": " + dual.error());
      return dual;
    }
    Result<ListenSocket> v4 = openOn(anyAddress(AF_INET, port), false, backlog, err);
    if (!v4.ok()) return Status::Error(where + ": " + v4.error());
    return v4;
  }
  Address address;
  if (!numericAddress(host, port, address)) {
    return Status::Error(where + ": not a numeric IP address");
  }
  // An explicit IPv6 address is bound with V6ONLY on, so it takes no IPv4 traffic; openOn sets the
  // flag only for IPv6 sockets.
  Result<ListenSocket> socket = openOn(address, true, backlog, err);
  if (!socket.ok()) return Status::Error(where + ": " + socket.error());
  return socket;
}

}  // namespace activation

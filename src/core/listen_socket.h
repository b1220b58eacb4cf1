// The listening socket of a TCP server. Address reuse is on, for quick restarts; port sharing
// is off, so a second server on the same port fails to listen instead of silently splitting
// the connections. The socket is close-on-exec (no child program inherits it) and
// non-blocking. Any thread.
#pragma once

#include <string>

#include "core/status.h"
#include "core/unique_fd.h"

namespace activation {

struct ListenSocket {
  UniqueFd fd;
  int port = 0;  // the bound port (the one the kernel chose when 0 was asked)
};

// Binds and listens on `host`:`port`. `host` "" means every address: IPv6 and IPv4 on one
// dual-stack socket ("::" with IPV6_V6ONLY off), or IPv4 alone ("0.0.0.0") when the machine
// has no IPv6. Otherwise `host` is one numeric IPv4 or IPv6 address (brackets allowed), and
// an IPv6 address takes IPv6 connections only.
Result<ListenSocket> openListenSocket(const std::string& host, int port, int backlog);

}  // namespace activation

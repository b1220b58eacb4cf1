// The process's descriptor limit, and how many connections it leaves room for. The service
// raises its soft limit to the hard one at start-up, then keeps a reserve of descriptors
// out of the HTTP server's reach, so that trigger forwarding, record saves, serial reopens
// and child programs never starve however many clients connect.
#pragma once

#include <cstddef>

namespace activation {

// Descriptors kept out of the HTTP server's reach.
inline constexpr size_t kReservedDescriptors = 128;

// Raises the soft limit on open descriptors to the hard limit; returns the soft limit in
// force afterwards (the old one when raising fails).
size_t raiseDescriptorLimit();

// The connections to allow under a descriptor limit of `limit`: `wanted`, or what the limit
// leaves after the reserve, each connection counting two descriptors (its socket and a spool
// file or child pipe); at least 1.
size_t connectionBudget(size_t limit, size_t wanted);

}  // namespace activation

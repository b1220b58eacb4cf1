// What every fuzz target shares: the service's log lines swallowed (a target logs on every
// input and would drown libFuzzer's own output), a scratch directory for the readers that
// take a path, and a check that ends the run as a crash when a parser breaks its contract.
//
// One fuzz target per process, one input at a time: not thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace activation::fuzz {

// Swallows the service's log lines from now on. Call once, from LLVMFuzzerInitialize.
void quietLogs();

// A private directory (on /dev/shm when it can be used, else below $TMPDIR or /tmp), made on
// the first call and removed when the process exits normally.
const std::string& scratchDirectory();

// Writes `content` to `name` below the scratch directory, replacing it, and returns its path.
// A failed write aborts: the target could not test anything.
std::string writeScratchFile(const std::string& name, std::string_view content);

// Aborts with `what` (a contract the parser broke) unless `condition` holds.
void require(bool condition, const char* what);

}  // namespace activation::fuzz

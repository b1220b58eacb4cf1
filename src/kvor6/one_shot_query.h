// The one-shot query: "get <name>" on a connection of its own, the first deciding line as
// the answer, and normal operation left stopped (the query ends with a stop of the link).
// Used while normal operation is down or being brought up. Any thread; the caller owns
// the link for the query's duration.
#pragma once

#include <string>

#include "kvor6/serial_link.h"

namespace activation {

// What the query gives when no board could be connected.
inline constexpr const char* kCannotConnect = "cannot connect to KVOR6";

// The board's value for "get <command>", "" when it gave none, or kCannotConnect. With
// `waitForConnect` the connection is retried, with a short pause between attempts, for up
// to the query's connect limit.
std::string writeAndReadKvor6Result(SerialLink& link, const std::string& command,
                                    bool waitForConnect, const std::string& pattern);

std::string getKvor6Firmware(SerialLink& link, bool waitForConnect);
std::string getKvor6PartNumber(SerialLink& link);
std::string getKvor6WembPartNumber(SerialLink& link);

// The next line of `reader` with its line feed, or "" after a logged read failure.
std::string readKvor6Result(LineReader& reader);

}  // namespace activation

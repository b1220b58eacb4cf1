/*
 * Sends one command line to the board and waits for a matching reply to be posted through
 * setLastCommand. The sender holds the command lock for the whole exchange: it writes the line,
 * then waits on a condition variable under the slot lock until the slot's header starts with the
 * expected prefix or the deadline passes. The two shorter forms pass no regex, and sendCommand
 * passes no comparison texts, so its result is always false and discarded.
 */
#include "kvor6/command_exchange.h"

#include <re2/re2.h>

#include "core/log.h"
#include "kvor6/line_text.h"

namespace activation {

CommandExchange::CommandExchange(const Timings& timings) : timings_(timings) {}

bool CommandExchange::sendCommandAndCompareResponseRegEx(
    const std::shared_ptr<SerialPort>& serial, const std::string& command, const std::string& value,
    const std::string& check, const std::string& commandCompare, const std::string& valueCompare,
    bool regEx) {
  // With an empty value no separating space is added: command "A" gives "A", and with value "1" it
  // gives "A 1".
  const std::string text = value.empty() ? command : command + " " + value;
  // Whatever the caller checked, a text with a line end must never reach the board: it would
  // be a second command.
  if (!isOneLine(text)) {
    logLine("KVOR6 command refused: it is not one line");
    return false;
  }
  const std::string line = text + "\n";
  logLine("Prepare to execute command: " + line);
  std::lock_guard<std::mutex> exchange(lockCommand_);
  logLine("Actually execute command: " + line);

  // A null connection is treated like a failed write.
  Status written = serial ? serial->write(line) : Status::Error("no connection to the board");
  if (!written.ok()) {
    logPrint("Failed to execute KVOR6 command " + text + ":", written.message());
    // Empties the slot, so a reply left there cannot end the next exchange's wait.
    setLastCommand("", "");
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timings_.commandDeadline;
  // The wait matches on a prefix: with check empty and command "A", any posted header starting
  // with "A", "AB" included, ends it.
  const std::string& prefix = check.empty() ? command : check;

  bool result = false;
  std::unique_lock<std::mutex> slot(lockLastCommand_);
  // A reply already in the slot satisfies the predicate at once, so a reply posted between the
  // write and taking the slot lock is not missed.
  bool replied =
      posted_.wait_until(slot, deadline, [&] { return lastCommand_.rfind(prefix, 0) == 0; });
  if (replied) {
    logLine(text + " - response received");
    // Without both comparison texts the exchange only waits, and result stays false even when a
    // reply arrived.
    if (!commandCompare.empty() && !valueCompare.empty()) {
      if (!regEx) {
        result = lastCommand_ == commandCompare && lastValue_ == valueCompare;
      } else if (lastCommand_ == commandCompare) {
        logLine("Match " + lastValue_ + " with " + valueCompare);
        // RE2::Quiet keeps the library from logging an invalid pattern, which is reported through
        // ok() instead. PartialMatch succeeds when the pattern matches anywhere in the value,
        // unless the pattern is anchored.
        RE2 pattern(valueCompare, RE2::Quiet);
        if (!pattern.ok()) {
          logLine("'" + lastValue_ + "' check failed\n");
        } else if (RE2::PartialMatch(lastValue_, pattern)) {
          logLine("String matched: " + lastValue_ + " with " + valueCompare);
          result = true;
        }
      }
    }
  } else {
    logLine(text + " - deadline reached");
  }
  // Cleared on every path after the wait, while the slot lock is still held, so the next exchange
  // cannot match this reply.
  lastCommand_.clear();
  lastValue_.clear();
  return result;
}

bool CommandExchange::sendCommandAndCompareResponse(
    const std::shared_ptr<SerialPort>& serial, const std::string& command, const std::string& value,
    const std::string& check, const std::string& commandCompare, const std::string& valueCompare) {
  return sendCommandAndCompareResponseRegEx(serial, command, value, check, commandCompare,
                                            valueCompare, false);
}

void CommandExchange::sendCommand(const std::shared_ptr<SerialPort>& serial,
                                  const std::string& command, const std::string& value,
                                  const std::string& check) {
  sendCommandAndCompareResponseRegEx(serial, command, value, check, "", "", false);
}

std::string CommandExchange::getLastCommand() const {
  std::lock_guard<std::mutex> lock(lockLastCommand_);
  return lastCommand_;
}

std::string CommandExchange::getLastValue() const {
  std::lock_guard<std::mutex> lock(lockLastCommand_);
  return lastValue_;
}

// Overwrites any reply not yet taken; notify_all wakes the waiting exchange so it tests its prefix
// against the new header.
void CommandExchange::setLastCommand(std::string command, std::string value) {
  std::lock_guard<std::mutex> lock(lockLastCommand_);
  lastCommand_ = std::move(command);
  lastValue_ = std::move(value);
  posted_.notify_all();
}

}  // namespace activation

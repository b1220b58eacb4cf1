// The command exchange with the controller board: one command line written on the
// connection of normal operation, then a wait of at most the reply deadline until the event
// loop has posted the reply in the last-reply slot. One exchange runs at a time in the whole
// process (lockCommand, held from before the write until the slot is emptied); the slot has
// its own lock (lockLastCommand), always taken after lockCommand. Thread-safe.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/timings.h"
#include "kvor6/serial_port.h"

namespace activation {

class CommandExchange {
 public:
  explicit CommandExchange(const Timings& timings);

  // Writes `command` (and " " + `value` when not empty) plus a line feed and waits until a
  // reply whose header begins with `check` (or `command` when `check` is empty) is posted,
  // or the deadline passes. True only when both comparison texts are given and the reply
  // passes: equality of header and value, or with `regEx` the header equal and the value
  // matching `valueCompare`. The slot is emptied at the end whatever the outcome. A command
  // or value with a control character (a line end above all) is logged and never written.
  bool sendCommandAndCompareResponseRegEx(const std::shared_ptr<SerialPort>& serial,
                                          const std::string& command, const std::string& value,
                                          const std::string& check,
                                          const std::string& commandCompare,
                                          const std::string& valueCompare, bool regEx);
  bool sendCommandAndCompareResponse(const std::shared_ptr<SerialPort>& serial,
                                     const std::string& command, const std::string& value,
                                     const std::string& check, const std::string& commandCompare,
                                     const std::string& valueCompare);
  // For its effect only.
  void sendCommand(const std::shared_ptr<SerialPort>& serial, const std::string& command,
                   const std::string& value, const std::string& check);

  // The last-reply slot, read and written whole. setLastCommand wakes a waiting exchange.
  std::string getLastCommand() const;
  std::string getLastValue() const;
  void setLastCommand(std::string command, std::string value);

 private:
  const Timings timings_;
  std::mutex lockCommand_;
  mutable std::mutex lockLastCommand_;
  std::condition_variable posted_;
  std::string lastCommand_;  // GUARDED_BY(lockLastCommand_)
  std::string lastValue_;    // GUARDED_BY(lockLastCommand_)
};

}  // namespace activation

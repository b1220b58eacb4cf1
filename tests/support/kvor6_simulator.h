// Kvor6Simulator: the KVOR6 I/O controller board on a pseudo-terminal, for tests and for running
// by hand. The service opens linkPath() as its serial node; the simulator answers the board's
// line protocol ("get", "set", "send", "clear"), records every line it receives and sends the
// board's own lines (trigger events, tags, device information, state reports) on request.
// Like the board on its USB node, bytes sent while no process holds the node open are lost, and
// bytes the service has not read when it closes its last descriptor are discarded, so a reply
// to a command written just before a close never reaches the next connection.
// Thread-safety: every public method may be called from any thread. One reader thread, owned by
// the simulator, reads and answers the service; the destructor stops and joins it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace activation::testing {

class Kvor6Simulator {
 public:
  struct Options {
    std::string linkPath = {};             // where the node appears, e.g. <tmp>/dev/ttyACM0
    std::string version = "1.18.5";        // answer to "get version"
    std::string partNumber = "KVOR6";      // answer to "get pn"
    std::string wembPartNumber = "WEMB1";  // answer to "get wemb-pn"
    // The illumination module's information, sent after "send rs485 DeviceInfo=?" is taken;
    // none: no module answers.
    std::optional<std::string> deviceInfo = std::nullopt;
  };

  // Called on the reader thread with each line the service wrote, after it has been answered.
  using LineObserver = std::function<void(const std::string& line)>;

  // Opens the pseudo-terminal in raw mode, makes linkPath a symbolic link to its slave (creating
  // the link's directory and replacing whatever was at linkPath) and starts the reader thread.
  // Throws std::system_error when the pseudo-terminal or the link cannot be made.
  explicit Kvor6Simulator(Options options);
  // Stops and joins the reader thread, closes the pseudo-terminal and removes the link.
  ~Kvor6Simulator();

  Kvor6Simulator(const Kvor6Simulator&) = delete;
  Kvor6Simulator& operator=(const Kvor6Simulator&) = delete;

  const std::string& linkPath() const { return options_.linkPath; }
  // The slave device the link points to ("/dev/pts/N").
  const std::string& slavePath() const { return slavePath_; }

  // Sends `line` plus "\n" to the service, as the board sends an event ("event trigger 1"), a
  // tag ("rs485: #4711#"), device information ("rs485: DeviceInfo=...") or a state report
  // ("led1: 1"). Returns false, sending nothing, while no process holds the node open (or when
  // the service has not read its input for 2 s and the line does not fit).
  bool inject(const std::string& line);
  // Sends `raw` as it stands: partial lines, replies without a line end, carriage returns.
  // Same return value as inject().
  bool write(const std::string& raw);

  // Every line the service wrote since the start or the last clearReceived(), in order, without
  // its "\n" or "\r\n". A line is listed together with the sending of its reply (if any): once
  // listed, its reply has been sent; once its reply has been read, it is listed.
  std::vector<std::string> receivedLines() const;
  void clearReceived();
  // Wait until `line` is among receivedLines(), or until it holds at least `n` lines; false at
  // the deadline. When they return true, the replies to those lines have been sent.
  bool waitForLine(const std::string& line, std::chrono::milliseconds deadline);
  bool waitForLineCount(std::size_t n, std::chrono::milliseconds deadline);

  // Whether some process (the service, stty, a test) holds the node open.
  bool isOpen() const;
  // Waits until isOpen() equals `open`; false at the deadline.
  bool waitForOpen(bool open, std::chrono::milliseconds deadline);

  // The board's state values, as "get <name>" reports them and "set <name> <value>" changes
  // them: "led1", "led1_int", "trigger1_mode", "relay1", "jwd_enable", ... and the read-only
  // "version", "pn" and "wemb-pn". value() is empty for a name the board does not know.
  void setValue(const std::string& name, const std::string& value);
  std::string value(const std::string& name) const;

  // Silent: lines are still recorded, but nothing is answered (a dead node).
  void setSilent(bool silent);
  // Replaces the answer to the exact line `command` (without line end): the reply text, sent
  // with "\n" appended (a "\n" inside gives several lines), or none for no answer at all.
  void setReply(const std::string& command, std::optional<std::string> reply);
  // Returns `command` to the board's own answer.
  void clearReply(const std::string& command);
  // The information the illumination module returns after "send rs485 DeviceInfo=?".
  void setDeviceInfo(std::optional<std::string> info);
  // Replaces the observer (an empty function removes it). It runs on the reader thread, which
  // answers nothing until it returns.
  void setLineObserver(LineObserver observer);

 private:
  void run(std::stop_token stop);
  void readFromService(std::string& pending);
  void handleLine(const std::string& line);
  std::optional<std::string> answerLocked(const std::string& line);
  // Sends bytes unless nobody holds the node open. REQUIRES: mutex_ held.
  bool sendLocked(const std::string& bytes);
  // Reads the open and close events of the slave device; when the last descriptor other than
  // the simulator's own is closed, discards what the service left unread.
  // REQUIRES: mutex_ held.
  void drainOpenEventsLocked();

  Options options_;
  std::string slavePath_;
  int masterFd_ = -1;
  int slaveFd_ = -1;  // kept open so the service closing the node never gives the master EIO
  int inotifyFd_ = -1;
  int wakeFd_ = -1;  // eventfd that wakes the reader thread for stop

  // Guards the state below and is held across every write to the service and the handling of
  // open and close events, so no bytes fall between a close and the discarding of unread input.
  // A write holds it for at most 2 s, while the service leaves its input full.
  mutable std::mutex mutex_;
  std::condition_variable cv_;  // received_ or openCount_ changed
  // Guarded by mutex_:
  std::vector<std::string> received_;
  std::map<std::string, std::string> values_;
  std::map<std::string, std::optional<std::string>> replies_;
  std::optional<std::string> deviceInfo_;
  bool silent_ = false;
  int openCount_ = 0;  // open descriptions of the slave besides slaveFd_
  LineObserver observer_;

  std::jthread reader_;  // last member: stopped and joined before the descriptors go
};

}  // namespace activation::testing

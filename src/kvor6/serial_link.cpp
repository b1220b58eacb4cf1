/*
 * Owns the board's serial connection and the state shared around it. connectToSerial() probes
 * nodes prefix0 to prefix10, sets each line with stty and asks for the version through a
 * ReplyReader. The first node that answers is returned and decides whether the watchdog runs.
 * runConnectSerialLoop() repeats the probe under a LoopToken and resets the board after repeated
 * failures. stopKvor6() bumps a stop count, halts the watchdog, clears the enable flag and ends
 * the current reader. One mutex guards the port, the watchdog signal and the reader flag.
 */
#include "kvor6/serial_link.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <condition_variable>
#include <optional>

#include "core/log.h"
#include "core/process.h"
#include "kvor6/line_text.h"
#include "kvor6/versions.h"

namespace activation {
namespace {

constexpr int kLastNode = 10;

// A raw 8-bit line at 115200 baud: no canonical mode, echo, signals, CR/NL translation or flow
// control, so bytes arrive exactly as the board sends them.
const std::vector<std::string> kLineSettings = {
    "cs8",      "115200",  "ignbrk",  "-brkint", "-icrnl",  "-imaxbel", "-opost",
    "-onlcr",   "-isig",   "-icanon", "-iexten", "-echo",   "-echoe",   "-echok",
    "-echoctl", "-echoke", "noflsh",  "-ixon",   "-crtscts"};

}  // namespace

// startReadRoutine() makes this reader's flag the link's current one, so a stop issued from now on
// ends this reader.
ReplyReader::ReplyReader(SerialLink& link, std::shared_ptr<SerialPort> port, std::string header,
                         std::string pattern)
    : link_(link),
      reader_(std::move(port)),
      header_(std::move(header)),
      pattern_(std::move(pattern)),
      running_(link.startReadRoutine()),
      future_(promise_.get_future()),
      thread_([this](std::stop_token stop) { run(stop); }) {}

ReplyReader::~ReplyReader() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

std::string ReplyReader::result() { return future_.get(); }

// Delivers exactly one value. A header line gives the text after its colon, and a line matching
// the pattern is returned whole. Any other first line, a timeout, a cleared running flag or a stop
// during a retry gives an empty result. Read errors are retried after a pause.
void ReplyReader::run(std::stop_token stop) {
  auto deliver = [this](std::string text) { promise_.set_value(std::move(text)); };
  const auto start = SerialPort::Clock::now();
  const auto limit = start + link_.timings().replyReaderLimit;
  while (running_->load()) {
    if (SerialPort::Clock::now() >= limit) {
      logLine("Timeout reached, stopping serial read.");
      running_->store(false);
      return deliver("");
    }
    LineReader::Line read = reader_.readLine(limit);
    if (read.timedOut) continue;  // the limit is checked first
    if (!read.status.ok()) {
      logPrint("Failed to read from serial port:", read.status.message());
      std::mutex mutex;
      std::condition_variable_any pause;
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate is never true, so this is a sleep of the retry interval that only a stop
      // request cuts short.
      pause.wait_for(lock, stop, link_.timings().replyReaderRetry, [] { return false; });
      if (stop.stop_requested()) break;
      continue;
    }
    std::string line = trimControl(read.text);
    logLine("Received from serial port: " + line);
    size_t colon = line.find(':');
    // With header "pn", the line "pn: KVOR6 " delivers "KVOR6".
    if (colon != std::string::npos && line.substr(0, colon) == header_) {
      logLine("header checked successfully");
      running_->store(false);
      return deliver(trimBlanks(line.substr(colon + 1)));
    }
    logLine("Match " + line + " with " + pattern_);
    // The pattern is compiled for each line. PartialMatch lets an unanchored pattern match
    // anywhere in the line.
    RE2 pattern(pattern_, RE2::Quiet);
    if (!pattern.ok()) {
      logLine("'" + line + "' check failed\n");
      return deliver("");
    }
    if (RE2::PartialMatch(line, pattern)) {
      logLine("String matched: " + line + " with " + pattern_);
      running_->store(false);
      return deliver(line);
    }
    logLine("String NOT matched: " + line + " with " + pattern_);
    return deliver("");
  }
  deliver("");
}

SerialLink::SerialLink(std::string devicePrefix, const Timings& timings)
    : devicePrefix_(std::move(devicePrefix)), timings_(timings) {}

// A null token means an unmanaged caller such as the one-shot query. With a token, abandonment is
// checked before each node and after the probe wait, and that wait ends early when the loop is
// abandoned.
std::shared_ptr<SerialPort> SerialLink::connectToSerial(const LoopToken* token) {
  logLine("connectToSerial called");
  auto abandoned = [token] { return token != nullptr && token->abandoned(); };
  for (int n = 0; n <= kLastNode; ++n) {
    if (abandoned()) return nullptr;
    const std::string path = devicePrefix_ + std::to_string(n);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      logLine("Port " + path + " does not exist");
      continue;
    }
    if (!S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode)) {
      logLine(path + " exists but is not a device node \u2014 skipping");
      continue;
    }
    // Ignored: a port this leaves unusable fails to open just below, and that is logged.
    (void)runProcess({"sudo", {"chmod", "o+rw", path}, ""});
    std::vector<std::string> settings = {"-F", path};
    settings.insert(settings.end(), kLineSettings.begin(), kLineSettings.end());
    auto stty = runProcess({"stty", settings, ""});
    // A run that failed to start and the status exitError takes from the run's result both count
    // here. Either is only logged, because the open and the probe below decide.
    Status set = stty.ok() ? exitError(*stty) : stty.status();
    if (!set.ok()) logPrint("Failed to set the line of " + path + ":", set.message());

    auto port = SerialPort::open(path);
    if (!port.ok()) {
      logPrint("Failed to open " + path + ":", port.error());
      continue;
    }
    logLine("Open serial: " + path);
    std::string result;
    {
      // The reader is already running when the request is written, so an early reply cannot be
      // missed. Leaving this scope joins it before the port is closed or returned.
      ReplyReader reader(*this, *port, kVersionHeader, kVersionPattern);
      if (token != nullptr) {
        (void)token->sleepFor(timings_.serialProbeWait);
      } else {
        std::this_thread::sleep_for(timings_.serialProbeWait);
      }
      if (abandoned()) {
        (*port)->close();
        return nullptr;
      }
      Status written = (*port)->write("get version\n");
      if (!written.ok()) {
        logPrint("Failed to write to " + path + ":", written.message());
        (*port)->close();
        continue;
      }
      result = reader.result();
    }
    logLine("Result: " + result);
    if (result.empty()) {
      logLine("Invalid response \u2014 closing serial");
      (*port)->close();
      continue;
    }
    logLine(path + " connected");
    // Watchdog mode follows the probed firmware version: on or above kWatchdogFirmware.
    runJwd.store(CompareVersions(result, kWatchdogFirmware) >= 0);
    return *port;
  }
  return nullptr;
}

// Returns true once a port is connected and stored, and false when the loop is abandoned.
// Otherwise it retries without end.
bool SerialLink::runConnectSerialLoop(const LoopToken& token) {
  logLine("run ConnectSerialLoop");
  // The entry counts as one failure. Starting from zero, the second failed round reaches 3 and
  // resets; after a reset clears the count, every third failed round resets.
  checkKvorFailCount.fetch_add(1);
  // A reset stops the link and so clears kvorEnabled. When the link was enabled before the
  // reset and nobody else stopped it since, normal operation resumes once the board answers
  // again, instead of staying down until the next enable.
  bool resuming = false;         // our own resets are the only stops so far
  uint64_t epochAfterReset = 0;  // the stop count after our last reset
  for (;;) {
    std::shared_ptr<SerialPort> port = connectToSerial(&token);
    // Stored only while the loop is current, so a stop that follows an abandonment finds
    // (and closes) every connection the loop made.
    if (!token.runIfCurrent([&] { setKvor6Serial(port); })) {
      if (port) port->close();
      return false;
    }
    logLine("after connectToSerial");
    if (port) {
      checkKvorFailCount.store(0);
      if (resuming && epochAfterReset == stopEpoch_.load()) {
        kvorEnabled.store(true);
        logLine("KVOR6 link resumed after reset");
      }
      return true;
    }
    if (!token.sleepFor(timings_.connectRetryWait)) return false;
    int count = checkKvorFailCount.fetch_add(1) + 1;
    logLine("checkKvorFaileCount==" + std::to_string(count));
    if (count >= 3) {
      uint64_t before = stopEpoch_.load();
      // The link is ours to resume when it was enabled before the first reset, and no stop
      // but our own resets happened since.
      bool ours = resuming ? epochAfterReset == before : kvorEnabled.load();
      resetKvor6();
      // resetKvor6 stops the link once, moving the count from before to before+1. With before=4, a
      // count of 6 means someone else stopped the link too, so there is no resume.
      resuming = ours && stopEpoch_.load() == before + 1;
      epochAfterReset = before + 1;
    }
  }
}

// The stop count is bumped and the watchdog halted before the delay. Only after the delay are the
// enable flag and the current reader's flag cleared and the port closed, so a reader can still
// receive a reply during the delay.
void SerialLink::stopKvor6(const std::shared_ptr<SerialPort>& serialForClose,
                           std::chrono::milliseconds delay) {
  stopEpoch_.fetch_add(1);
  runJwd.store(false);
  stopWatchdog();
  logLine("stopKvor6 called");
  std::this_thread::sleep_for(delay);
  kvorEnabled.store(false);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (readRoutineRunning_) readRoutineRunning_->store(false);
  }
  if (serialForClose) serialForClose->close();
}

void SerialLink::stopWatchdog() {
  std::shared_ptr<StopSignal> quit;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out under the lock, so only one caller raises and waits on a given signal, and the
    // wait runs without the mutex held.
    quit.swap(kvorWdQuit_);
  }
  if (!quit) return;
  quit->raise();
  if (!quit->waitAcknowledged(timings_.watchdogStopWait)) {
    logLine("the watchdog task did not finish its last line in time");
  }
}

void SerialLink::resetKvor6() {
  logLine("ResetKvor6 called");
  // Stops the link, which clears kvorEnabled and closes the stored port. The fail count is cleared
  // at the end, so the connect loop starts its tally over.
  stopKvor6(kvor6Serial(), timings_.resetStop);
  // Ignored: the script's run just below fails too when this did, and that is logged.
  (void)runShell("sudo chmod +x kvor6_firmware/reset-kvor.sh");
  logLine("sudo kvor6_firmware/reset-kvor.sh");
  auto run = runShell("sudo kvor6_firmware/reset-kvor.sh");
  Status status = run.ok() ? exitError(*run) : run.status();
  std::string out = run.ok() ? run->out : "";
  std::string err = run.ok() ? run->err : "";
  // On failure the output is dropped and the status message is appended to err, so the log line
  // below shows why the script failed.
  if (!status.ok()) {
    logPrint("Error, when run reset kvor script:", status.message());
    out.clear();
    err += "/n" + status.message();
  }
  logPrint("out:", out, "err:", err);
  checkKvorFailCount.store(0);
}

std::shared_ptr<SerialPort> SerialLink::kvor6Serial() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kvor6Serial_;
}

void SerialLink::setKvor6Serial(std::shared_ptr<SerialPort> port) {
  std::lock_guard<std::mutex> lock(mutex_);
  kvor6Serial_ = std::move(port);
}

void SerialLink::setWatchdogQuit(std::shared_ptr<StopSignal> quit) {
  std::lock_guard<std::mutex> lock(mutex_);
  kvorWdQuit_ = std::move(quit);
}

bool SerialLink::hasWatchdogQuit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kvorWdQuit_ != nullptr;
}

bool SerialLink::kvor6ReadRoutineEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readRoutineRunning_ && readRoutineRunning_->load();
}

// Each call makes a fresh flag and makes it the link's current one. The flag is returned so its
// reader keeps polling it even after a later start replaces it.
std::shared_ptr<std::atomic<bool>> SerialLink::startReadRoutine() {
  auto running = std::make_shared<std::atomic<bool>>(true);
  std::lock_guard<std::mutex> lock(mutex_);
  readRoutineRunning_ = running;
  return running;
}

}  // namespace activation

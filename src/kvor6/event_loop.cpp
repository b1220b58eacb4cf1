/*
 * Runs the thread that reads the board and parses each line into pipeline requests, device
 * information, cached states and the reply slot. start() moves to a new generation, joins finished
 * workers and launches runKvor6 with a token for that generation. The loop builds a reader, arms
 * the watchdog, then reads and dispatches until kvorEnabled falls or its token is abandoned. A
 * read failure closes the port and initialises again under the same token. stop() abandons every
 * generation and closes the port, so a blocked read returns before the join.
 */
#include "kvor6/event_loop.h"

#include <charconv>

#include "core/log.h"
#include "kvor6/line_text.h"

namespace activation {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Two lowercase hex digits per byte, so control characters that are invisible in the text line are
// visible in this log line.
std::string hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(kHex[u >> 4]);
    out.push_back(kHex[u & 15]);
  }
  return out;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  // One leading '+' is dropped because from_chars rejects it; "+-5" keeps its '+' and fails
  // instead of parsing as -5.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "1.5" stops at '.', a value above the int64 maximum gives
  // out_of_range, and empty text is rejected.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Strips '#' from both ends only: "##A:B##" gives "A:B", and text made only of '#' gives "".
std::string trimHashes(std::string text) {
  size_t start = text.find_first_not_of('#');
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of('#');
  return text.substr(start, end - start + 1);
}

}  // namespace

std::pair<std::string, bool> prepareStringFromKvor(std::string_view strReply,
                                                   std::string_view delimiter) {
  std::string clean = removeControl(strReply);
  size_t at = clean.find(delimiter);
  if (at == std::string::npos) return {"", false};
  // The split is at the first delimiter, so "a:b:c" with ":" gives "b:c".
  return {trimBlanks(std::string_view(clean).substr(at + delimiter.size())), true};
}

std::pair<std::string, bool> getCommandFromKvor(std::string_view strReply,
                                                std::string_view delimiter) {
  std::string clean = removeControl(strReply);
  size_t at = clean.find(delimiter);
  if (at == std::string::npos) return {"", false};
  // " version : 1.18.5\r" gives "version" after control removal and trimming.
  return {trimBlanks(std::string_view(clean).substr(0, at)), true};
}

std::unique_ptr<LineReader> connectAndRead(SerialLink& link, const LoopToken& token) {
  if (!link.runConnectSerialLoop(token)) return nullptr;
  return std::make_unique<LineReader>(link.kvor6Serial());
}

EventLoop::EventLoop(SerialLink& link, CommandExchange& exchange, PipelineClient& pipeline,
                     DeviceInfoStore& deviceInfo)
    : link_(link), exchange_(exchange), pipeline_(pipeline), deviceInfo_(deviceInfo) {}

EventLoop::~EventLoop() { stop(); }

void EventLoop::stop() {
  // The abandon comes before the close, so the loop woken by the close finds its token stale and
  // exits instead of reconnecting.
  generations_.abandonAll();
  if (auto serial = link_.kvor6Serial()) serial->close();
  joinWorkers();
}

void EventLoop::joinWorkers() {
  // Workers are swapped out under the mutex and joined outside it, because a running worker takes
  // mutex_ in initialise and armWatchdog.
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void EventLoop::setInit(Init init) {
  std::lock_guard<std::mutex> lock(mutex_);
  init_ = std::move(init);
}

void EventLoop::setWatchdogStarter(std::function<void()> start) {
  std::lock_guard<std::mutex> lock(mutex_);
  watchdog_ = std::move(start);
}

void EventLoop::start() {
  uint64_t generation = generations_.next();
  if (!generations_.isCurrent(generation)) return;  // stopped for good
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(mutex_);
  // Only workers whose done flag is set are joined, so the lock is not held across a blocking
  // read.
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  LoopToken token(generations_, generation);
  // The earlier worker is not touched here; next() above already made its token stale.
  workers_.push_back(Worker{std::jthread([this, token, done] { runKvor6(token, done); }), done});
}

bool EventLoop::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Worker& worker : workers_) {
    if (!worker.done->load()) return true;
  }
  return false;
}

std::unique_ptr<LineReader> EventLoop::initialise(const LoopToken& token) {
  Init init;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The initialiser is copied under the lock and called outside it, so a slow connection does
    // not block setInit or start.
    init = init_;
  }
  std::unique_ptr<LineReader> reader = init ? init(token) : connectAndRead(link_, token);
  if (token.abandoned()) return nullptr;
  return reader;
}

void EventLoop::runKvor6(LoopToken token, std::shared_ptr<std::atomic<bool>> done) {
  // done is set on every exit path, including the early returns, so running() and the reaping in
  // start() see the thread as finished.
  struct MarkDone {
    std::atomic<bool>& done;
    ~MarkDone() { done.store(true); }
  } markDone{*done};

  logLine("runKvor6 called");
  std::unique_ptr<LineReader> reader = initialise(token);
  if (!reader) return;
  armWatchdog();
  while (link_.kvorEnabled.load()) {
    LineReader::Line line = reader->readLine();
    // The time is taken right after the read, so triggers and tags carry the arrival time.
    auto when = std::chrono::system_clock::now();
    // This check comes before the failure branch, so an abandoned loop whose port was closed never
    // reconnects.
    if (token.abandoned()) break;  // the line is not ours any more
    if (!line.status.ok() && link_.kvorEnabled.load()) {
      logLine("runKvor6 failed read: " + line.status.message());
      logLine("Failed to read from serial port: " + line.status.message());
      if (auto serial = link_.kvor6Serial()) serial->close();
      // The same token is reused: a start during the reconnection still abandons this loop.
      reader = initialise(token);
      if (!reader) return;
      // The link is back by itself (reconnected, perhaps after a reset of the board): the
      // board is watched again as after an enable.
      armWatchdog();
      continue;
    }
    dispatch(line.text, when);
  }
  logLine("Stop reading from serial");
}

void EventLoop::armWatchdog() {
  if (!link_.runJwd.load()) return;
  std::function<void()> watchdog;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watchdog = watchdog_;
  }
  if (watchdog) watchdog();
}

void EventLoop::abandonAndWait() {
  generations_.next();
  joinWorkers();
}

void EventLoop::postReply(const std::string& line, const std::string& value) {
  // The header before the first ':' becomes the command; a line without a colon posts an empty
  // command and value.
  exchange_.setLastCommand(getCommandFromKvor(line, ":").first, value);
}

void EventLoop::dispatch(const std::string& line, std::chrono::system_clock::time_point when) {
  logLine("Kvor6 data received:" + line);
  logLine(hex(line));
  // Triggers, tags and device information return before postReply, so they never end a waiting
  // exchange; a tag line is caught here before the DeviceInfo test.
  if (startsWith(line, "event trigger")) {
    pipeline_.sendTrigger(pipelineTimestamp(when));
    return;
  }
  if (startsWith(line, "rs485: #")) {
    std::string tag = trimHashes(trimBlanks(prepareStringFromKvor(line, ":").first));
    logLine("tag received: " + tag);
    pipeline_.sendTag(tag, pipelineTimestamp(when));
    return;
  }
  if (contains(line, "rs485:") && contains(line, "DeviceInfo")) {
    auto [info, hasEquals] = prepareStringFromKvor(line, "=");
    if (!hasEquals) return;
    // A repeated header is cut off: after the first '=', "LM3 DeviceInfo=LM4" becomes "LM3 ".
    info = info.substr(0, info.find("DeviceInfo="));
    logLine("DeviceInfo received: " + info);
    deviceInfo_.received(info, when);
    return;
  }

  const std::string value = prepareStringFromKvor(line, ":").first;
  struct Flag {
    const char* prefix;
    std::atomic<bool>& state;
    const char* on;
  };
  // Every prefix includes the colon, so "led1:" does not match "led1_int:" or "led1_mi:"; a flag
  // is true only for its exact on value.
  const Flag flags[] = {
      {"led2:", states.gledsOn, "1"},     {"led1:", states.gled1On, "1"},
      {"led1_mi:", states.gled1Mi, "on"}, {"led1_af:", states.gled1Af, "1"},
      {"ilm2:", states.gilm2On, "1"},     {"ilm1:", states.gilm1On, "1"},
  };
  struct Intensity {
    const char* prefix;
    std::atomic<int64_t>& state;
  };
  const Intensity intensities[] = {
      {"ilm2_int:", states.gilm2Intensity},
      {"ilm1_int:", states.gilm1Intensity},
      {"led2_int:", states.gledsIntensity},
      {"led1_int:", states.gled1Intensity},
  };
  bool handled = false;
  for (const Flag& flag : flags) {
    if (startsWith(line, flag.prefix)) {
      flag.state.store(value == flag.on);
      handled = true;
      break;
    }
  }
  // Lines matched as flags skip this search; a value that does not parse is logged and the old
  // intensity stays, e.g. "led1_int: 1.5" keeps 7.
  for (const Intensity& intensity : intensities) {
    if (handled || !startsWith(line, intensity.prefix)) continue;
    if (auto number = parseInteger(value)) {
      intensity.state.store(*number);
    } else {
      logLine("converting of " + value + " to int failed");
    }
    break;
  }
  // Every remaining line, recognised or not, is posted, so any reply can end a waiting exchange.
  postReply(line, value);
}

}  // namespace activation

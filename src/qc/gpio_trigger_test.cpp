#include "qc/gpio_trigger_test.h"

#include <charconv>

#include "core/json_reply.h"
#include "core/log.h"
#include "core/process.h"

namespace activation {
namespace {

// Runs a fixed command line through "bash -c"; only a start failure is noticed.
void runGpioCommand(const std::string& commandLine) {
  auto result = runShell(commandLine);
  if (!result.ok()) logPrint("Failed to start cmd:", result.error());
}

}  // namespace

Json toJson(const TriggerInputTestStatus& status) {
  Json json = Json::object();
  json["result"] = status.Result;
  return json;
}

std::optional<bool> parseGpioValue(const std::string& text) {
  std::string_view digits = text;
  // Only one trailing line feed is dropped: "1\n\n" keeps "1\n", and the check below rejects it.
  if (!digits.empty() && digits.back() == '\n') digits.remove_suffix(1);
  long long value = 0;
  auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars fails on empty text and does not skip blanks, so " 1" fails. On "1x" it succeeds
  // but stops at 'x', so the end-pointer test is what rejects trailing text.
  if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) {
    return std::nullopt;
  }
  // Any non-zero integer is high: "2\n" gives true.
  return value != 0;
}

GpioTriggerTest::GpioTriggerTest(const Timings& timings, std::string gpioRoot)
    : timings_(timings), gpioRoot_(std::move(gpioRoot)) {}

GpioTriggerTest::~GpioTriggerTest() { tasks_.stopAll(); }

int GpioTriggerTest::pollTasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pollTasks_;
}

bool GpioTriggerTest::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

void GpioTriggerTest::onTriggerInputLoad(const HttpRequest&, HttpReply&) {
  // The reply is sent before the export runs, so it stays empty.
  tasks_.spawn([this](std::stop_token stop) { triggerInputTestLoad(stop); });
}

void GpioTriggerTest::onTriggerInputPoll(const HttpRequest&, HttpReply& reply) {
  writeJsonReply(reply, toJson(status()));
}

void GpioTriggerTest::onTriggerInputUnload(const HttpRequest&, HttpReply&) {
  triggerInputTestUnload();
}

void GpioTriggerTest::triggerInputTestLoad(std::stop_token stop) {
  // The export and direction commands run before the started_ check, so a second load repeats them
  // and only then finds the poll already running.
  runGpioCommand("echo 216 >" + gpioRoot_ + "/export");
  // pause is false only on a stop; the direction is then never set and started_ stays false.
  if (!pause(stop, timings_.gpioDirectionWait)) return;
  runGpioCommand("echo in > " + gpioRoot_ + "/gpio216/direction");
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;
    started_ = true;
    // A poll task of an earlier load that has not noticed its unload yet ends at its next
    // check: only the newest generation may poll.
    generation = ++pollGeneration_;
    // Counted under the same lock as started_ and before the spawn, so pollTasks() is already 1
    // when this returns.
    ++pollTasks_;
  }
  tasks_.spawn([this, generation](std::stop_token pollStop) {
    triggerInputTestPollStatus(pollStop, generation);
  });
}

void GpioTriggerTest::triggerInputTestUnload() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the notify, so a woken poll task finds mayPoll false and returns instead of
    // reading again.
    started_ = false;
  }
  wake_.notify_all();
  runGpioCommand("echo 216 >" + gpioRoot_ + "/unexport");
}

void GpioTriggerTest::triggerInputTestPollStatus(std::stop_token stop, uint64_t generation) {
  // The destructor lowers pollTasks_ on every way out: the mayPoll return, a stop, or the loop
  // ending.
  struct Count {
    GpioTriggerTest& test;
    ~Count() {
      std::lock_guard<std::mutex> lock(test.mutex_);
      --test.pollTasks_;
    }
  } count{*this};
  // REQUIRES: mutex_ held.
  auto mayPoll = [&] { return started_ && pollGeneration_ == generation; };
  while (!stop.stop_requested()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!mayPoll()) return;
    }
    // Read without mutex_, so a slow "cat" does not hold up the unload or the status handlers.
    auto output = runProcess(ProcessSpec{"cat", {gpioRoot_ + "/gpio216/value"}, ""});
    // A non-zero exit counts like a start failure. The text then stays empty, so the parse below
    // fails and is logged too.
    Status ran = output.ok() ? exitError(*output) : output.status();
    std::string text;
    if (ran.ok()) {
      text = output->out;
    } else {
      logPrint("Failed to start cmd:", ran.message());
    }
    std::optional<bool> level = parseGpioValue(text);
    if (!level)
      logPrint("Failed to get trigger status:", "not a decimal integer: \"" + text + "\"");
    // Stored even after an unload, so the last reading stays visible; an empty file gives false.
    result_.store(level.value_or(false));
    std::unique_lock<std::mutex> lock(mutex_);
    // An unload's notify ends this wait at once. An unload followed at once by a new load is still
    // seen, because the generation no longer matches.
    wake_.wait_for(lock, stop, timings_.gpioPoll, [&] { return !mayPoll(); });
  }
}

bool GpioTriggerTest::pause(std::stop_token stop, std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is the stop itself, so the wait is true only when stopped. An unload's notify
  // does not shorten the export wait.
  return !wake_.wait_for(lock, stop, period, [&] { return stop.stop_requested(); });
}

}  // namespace activation

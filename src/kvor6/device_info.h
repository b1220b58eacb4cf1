// The illumination module's device information: the last text received (in memory and in
// the file "deviceInfo", written atomically with mode 0644), when it came, and whether the
// module counts as good. The file operations hold their own mutex for their whole run;
// the values are atomic or replaced whole. received() leaves the file to a writer thread of
// the store's own, so the board's reader never waits for a disk. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "core/task_queue.h"

namespace activation {

class DeviceInfoStore {
 public:
  using Clock = std::chrono::system_clock;

  // `path` is the file ("deviceInfo" in the working directory); `started` the moment the
  // process started (the time of the last information until one comes).
  DeviceInfoStore(std::string path, Clock::time_point started);

  // New information from the board: remembered and the module counts as good at once; the
  // file is written soon after, on the writer thread, with the latest information.
  void received(const std::string& info, Clock::time_point when);
  // Waits until the writes queued so far are done.
  void flush() { writer_.drain(); }

  // True unless a look-up says the file does not exist.
  bool checkDeviceInfoFile();
  // (true, content) or (false, "").
  std::pair<bool, std::string> readDeviceInfoFile();
  void writeDeviceInfoFile(const std::string& info);
  void deleteDeviceInfoFile();

  std::string lastDeviceInfo() const;
  void setLastDeviceInfo(std::string info);
  Clock::time_point lastDeviceInfoTime() const;

  std::atomic<bool> ilmStatus{true};
  std::atomic<bool> deviceInfoFirstCheck{true};
  std::atomic<bool> deviceInfoReceived{false};

 private:
  const std::string path_;
  std::mutex mutex_;  // the file
  mutable std::mutex valuesMutex_;
  std::string lastDeviceInfo_;            // GUARDED_BY(valuesMutex_)
  Clock::time_point lastDeviceInfoTime_;  // GUARDED_BY(valuesMutex_)
  TaskQueue writer_{8};                   // last: its thread ends before the rest goes
};

}  // namespace activation

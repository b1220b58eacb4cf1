/*
 * Keeps the last device information text and its arrival time under one mutex, and runs every file
 * look-up, read, atomic write and unlink under another. received() sets the flags and values
 * first, then posts a write to the store's own queue. The queued task reads the current value when
 * it runs, so a write that runs after several arrivals writes only the newest.
 */
#include "kvor6/device_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files.h"
#include "core/log.h"

namespace activation {

DeviceInfoStore::DeviceInfoStore(std::string path, Clock::time_point started)
    : path_(std::move(path)), lastDeviceInfoTime_(started) {}

void DeviceInfoStore::received(const std::string& info, Clock::time_point when) {
  // The flags change before the values and before any file write, so a reader sees the module as
  // good from the moment the text arrives.
  deviceInfoFirstCheck.store(false);
  ilmStatus.store(true);
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    lastDeviceInfo_ = info;
    lastDeviceInfoTime_ = when;
  }
  // A full queue already holds writes, and each writes the latest information.
  (void)writer_.post([this] { writeDeviceInfoFile(lastDeviceInfo()); });
}

bool DeviceInfoStore::checkDeviceInfoFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  struct stat info {};
  // Only a stat failure with ENOENT counts as absent; any other stat error still gives true.
  return !(::stat(path_.c_str(), &info) != 0 && errno == ENOENT);
}

std::pair<bool, std::string> DeviceInfoStore::readDeviceInfoFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  struct stat info {};
  // The same rule applies here: only a confirmed absence returns early, and other stat errors fall
  // through to readFile, which logs its own error.
  if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT) return {false, ""};
  auto content = readFile(path_);
  if (!content.ok()) {
    logPrint("DeviceInfo: Error reading file:", content.error());
    return {false, ""};
  }
  logLine("DeviceInfo File content:");
  logLine(*content);
  return {true, *content};
}

void DeviceInfoStore::writeDeviceInfoFile(const std::string& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  Status written = writeFileAtomic(path_, info, 0644);
  if (!written.ok()) {
    logPrint("DeviceInfo: Error writing to file:", written.message());
    return;
  }
  logLine("Device Info written successfully");
}

void DeviceInfoStore::deleteDeviceInfoFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  struct stat info {};
  // A missing file is not an error: nothing is unlinked and nothing is logged.
  if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT) return;
  if (::unlink(path_.c_str()) != 0) {
    logPrint("Error deleting file:", std::strerror(errno));
    return;
  }
  logLine("File " + path_ + " deleted successfully.\n");
}

std::string DeviceInfoStore::lastDeviceInfo() const {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  return lastDeviceInfo_;
}

void DeviceInfoStore::setLastDeviceInfo(std::string info) {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  lastDeviceInfo_ = std::move(info);
}

DeviceInfoStore::Clock::time_point DeviceInfoStore::lastDeviceInfoTime() const {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  return lastDeviceInfoTime_;
}

}  // namespace activation

// The controller's firmware update ("/kvor6/update-firmware"): the uploaded file's name and
// content checked, the file stored in "temp_kvor6" (emptied for every accepted upload), the
// board taken from normal operation, the board's upload script run through "sudo" without a
// shell, and the board handed back. One update at a time: a second request waits for the
// first to end, so it can never empty "temp_kvor6" under a running script. Paths are
// relative to the service's working directory.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "controller/controller_lifecycle.h"
#include "core/http.h"
#include "core/timings.h"

namespace activation {

// ("", true) when `fileName` is a firmware file name as a whole ("^KVOR6_V[0-9\.]*.bin$");
// else (fileName + " doesn't have a valid firmware file name", false).
std::pair<std::string, bool> CheckKvor6FileName(const std::string& fileName);

// ("", true) when the file at `name` contains "KVOR6" and the version text (`rawName`
// without every "KVOR6_V" and ".bin"); else ("Is not a valid firmware file", false).
std::pair<std::string, bool> CheckKvor6File(const std::string& name, const std::string& rawName);

class FirmwareUpdate {
 public:
  FirmwareUpdate(ControllerLifecycle& lifecycle, const Timings& timings);

  // Takes the file field "firmware" of the multipart form; without one the reply is empty.
  // Otherwise the reply is {"stderr": ..., "stdout": ...}.
  void OnKvor6UpdateFirmware(const HttpRequest& request, HttpReply& reply);

 private:
  // Stores, checks and runs; returns (stdout, stderr) of the reply.
  std::pair<std::string, std::string> update(const UploadedFile& file);

  ControllerLifecycle& lifecycle_;
  const Timings timings_;
  std::mutex updateMutex_;  // one update at a time, for the whole script run
};

}  // namespace activation

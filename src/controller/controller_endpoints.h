// The controller's HTTP endpoints: pulse the relay, send a Wiegand code, and read the
// firmware version and the illumination status. The first two act through the command
// exchange and do nothing while the link is down; the last two only read what the link
// knows. Each runs on its request's thread; relay pulses run one at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "controller/controller_lifecycle.h"
#include "core/http.h"

namespace activation {

class ControllerEndpoints {
 public:
  ControllerEndpoints(SerialLink& link, CommandExchange& exchange, DeviceInfoStore& deviceInfo,
                      ControllerLifecycle& lifecycle, const Timings& timings);

  void OnKvor6OpenRelay(const HttpRequest& request, HttpReply& reply);
  void OnKvor6SendWiegand(const HttpRequest& request, HttpReply& reply);
  void OnKvor6GetFirmware(const HttpRequest& request, HttpReply& reply);
  void OnKvor6GetIlmStatus(const HttpRequest& request, HttpReply& reply);

  // "set relay1 on", a pause, "set relay1 off", whatever the replies.
  void openRelay(const std::shared_ptr<SerialPort>& serialForMode);
  // "send wiegand 0b<code>" when the code holds only 0 and 1.
  void sendWiegand(const std::shared_ptr<SerialPort>& serialForMode, const std::string& code);

 private:
  SerialLink& link_;
  CommandExchange& exchange_;
  DeviceInfoStore& deviceInfo_;
  ControllerLifecycle& lifecycle_;
  const Timings timings_;
  std::mutex relayMutex_;  // one relay pulse at a time
};

}  // namespace activation

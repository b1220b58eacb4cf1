/*
 * Implements the controller's HTTP handlers. The relay and Wiegand handlers pass the board's
 * current connection to openRelay and sendWiegand. The firmware and status handlers build a JSON
 * object from values held by the lifecycle and the device info store, and reply with it.
 */
#include "controller/controller_endpoints.h"

#include <thread>

#include "core/json_reply.h"
#include "core/log.h"

namespace activation {

ControllerEndpoints::ControllerEndpoints(SerialLink& link, CommandExchange& exchange,
                                         DeviceInfoStore& deviceInfo,
                                         ControllerLifecycle& lifecycle, const Timings& timings)
    : link_(link),
      exchange_(exchange),
      deviceInfo_(deviceInfo),
      lifecycle_(lifecycle),
      timings_(timings) {}

void ControllerEndpoints::openRelay(const std::shared_ptr<SerialPort>& serialForMode) {
  logLine("openRelay called");
  // With the link down nothing is sent and the reply body stays empty.
  if (!link_.kvorEnabled.load()) return;
  // The lock spans both commands and the pause. Two overlapping requests therefore give on, off,
  // on, off, never on, on, off, off.
  std::lock_guard<std::mutex> pulse(relayMutex_);
  exchange_.sendCommand(serialForMode, "set relay1", "on", "");
  // The result of the "on" command is not checked, so "off" follows after relayPulse in every
  // case.
  std::this_thread::sleep_for(timings_.relayPulse);
  exchange_.sendCommand(serialForMode, "set relay1", "off", "");
}

void ControllerEndpoints::sendWiegand(const std::shared_ptr<SerialPort>& serialForMode,
                                      const std::string& code) {
  logLine("sendWiegand called for " + code);
  if (!link_.kvorEnabled.load()) return;
  // The code goes onto the board's command line: anything but 0 and 1 (a line feed above
  // all) could change what the board is told.
  if (code.find_first_not_of("01") != std::string::npos) {
    logLine("Wiegand code not sent: only the digits 0 and 1 are allowed");
    return;
  }
  // An empty code passes the check, because find_first_not_of on "" returns npos, so "send wiegand
  // 0b" is sent.
  exchange_.sendCommand(serialForMode, "send wiegand", "0b" + code, "");
}

void ControllerEndpoints::OnKvor6OpenRelay(const HttpRequest&, HttpReply&) {
  openRelay(link_.kvor6Serial());
}

void ControllerEndpoints::OnKvor6SendWiegand(const HttpRequest& request, HttpReply&) {
  sendWiegand(link_.kvor6Serial(), request.param("code"));
}

void ControllerEndpoints::OnKvor6GetFirmware(const HttpRequest&, HttpReply& reply) {
  Json firmware = Json::object();
  firmware["kvor6firmware"] = lifecycle_.kvor6Firmware();
  writeJsonReply(reply, firmware);
}

void ControllerEndpoints::OnKvor6GetIlmStatus(const HttpRequest&, HttpReply& reply) {
  Json status = Json::object();
  status["device_info"] = deviceInfo_.lastDeviceInfo();
  // Both flags go out as the strings "true" and "false", not as JSON booleans.
  status["ready"] = deviceInfo_.deviceInfoReceived.load() ? "true" : "false";
  status["status"] = deviceInfo_.ilmStatus.load() ? "true" : "false";
  writeJsonReply(reply, status);
}

}  // namespace activation

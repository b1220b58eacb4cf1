#include "activation/device_identity.h"

#include "core/files.h"
#include "core/log.h"
#include "core/process.h"

namespace activation {
namespace {

// Takes the host name now in force into the "127.0.1.1" line of /etc/hosts, replacing that
// line or appending one.
const char* const kHostsLine =
    "sudo bash -c 'h=$(hostname); if grep -q \"^127\\.0\\.1\\.1\" /etc/hosts; then sed -i "
    "\"s/^127\\.0\\.1\\.1.*/127.0.1.1\\t$h/\" /etc/hosts; else echo -e \"127.0.1.1\\t$h\" >> "
    "/etc/hosts; fi'";

// Runs one of the steps that follow the host name; a failure is logged as "Error <what>: ..."
// because the result of setHostName is the first step's.
void runFollowingStep(const std::string& commandLine, const std::string& what) {
  auto run = runShell(commandLine);
  Status status = run.ok() ? exitError(*run) : run.status();
  if (!status.ok()) logPrint("Error " + what + ": ", status.message());
}

}  // namespace

DeviceIdentity::DeviceIdentity(std::string homeRoot) : homeRoot_(std::move(homeRoot)) {}

Status DeviceIdentity::setHostName(const std::string& hostname) {
  auto set = runProcess({"sudo", {"hostnamectl", "set-hostname", hostname}, ""});
  Status result = set.ok() ? exitError(*set) : set.status();
  runFollowingStep(kHostsLine, "updating /etc/hosts");
  runFollowingStep("sudo systemctl restart hostcontrol-rv1.service",
                   "restarting hostcontrol-rv1.service");
  runFollowingStep("sudo systemctl restart hostcontrol-rv2.service",
                   "restarting hostcontrol-rv2.service");
  return result;
}

Status DeviceIdentity::updateDeviceID(const std::string& hostname) {
  auto listing = runShell("ls " + homeRoot_);
  if (!listing.ok()) return listing.status();
  Status listed = exitError(*listing);
  if (!listed.ok()) return listed;
  const std::string& names = listing->out;
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find('\n', start);
    if (end == std::string::npos) end = names.size();
    std::string entry = names.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::string file = homeRoot_ + entry + "/velsa/discovery/device-id.cfg";
    if (writeFile(file, hostname + "\n", 0666).ok()) return Status::Ok();
  }
  return Status::Error("Path not found");
}

}  // namespace activation

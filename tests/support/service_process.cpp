/*
 * Spawns the service binary in a prepared working directory, with standard input and output on
 * /dev/null and standard error written to service.log there. Tests then talk to it over HTTP on
 * the fixed loopback port using cpp-httplib. Readiness means the port answered a GET. Exit is
 * found by polling waitpid without blocking. exitStatus_ caches the first reaped status, so later
 * waits, signals and the destructor never act on a reaped pid. Log checks reread the whole file on
 * each poll.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace activation::testing {
namespace {

constexpr int kPort = 8095;

bool portAccepts() {
  httplib::Client client("127.0.0.1", kPort);
  // 200 ms keeps each probe short when nothing listens. Any reply, even an error status, makes the
  // result true.
  client.set_connection_timeout(0, 200000);
  return static_cast<bool>(client.Get("/css/"));
}

}  // namespace

ServiceProcess::ServiceProcess() {
  copyTree(sourceDir() + "/workdir", workdir_.path());
  // Writes a config.json at once, so the service always finds one even if the test sets none.
  setServer("http://127.0.0.1:1/");
  for (const char* name : {"stty", "chmod", "hostnamectl", "systemctl"}) {
    programs_.recordingProgram(name);
  }
  // sudo runs nothing with root rights here: it records its arguments and succeeds.
  programs_.recordingProgram("sudo");
}

ServiceProcess::~ServiceProcess() {
  // Kills only a process not yet reaped, then reaps it with a blocking waitpid.
  if (pid_ > 0 && !exitStatus_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void ServiceProcess::setServer(const std::string& url) {
  // The url is inserted as is, so a quote or backslash in it would break the JSON.
  setConfig("{\n\t\"server\": \"" + url + "\",\n\t\"timeout\": 5\n}");
}

void ServiceProcess::setConfig(const std::string& json) { workdir_.write("config.json", json); }

bool ServiceProcess::start(bool portTakenOnPurpose) {
  // Another process on the fixed port would answer in the service's place: say so at once.
  if (!portTakenOnPurpose && portAccepts()) {
    std::fprintf(stderr, "port %d is taken by another process; the service cannot be tested\n",
                 kPort);
    return false;
  }
  std::string binary = binaryDir() + "/activation-service";
  std::string logPath = workdir_.file("service.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The change of directory happens in the child before exec, so relative paths such as
  // config.json resolve inside the working directory.
  posix_spawn_file_actions_addchdir_np(&actions, workdir_.path().c_str());
  char* argv[] = {binary.data(), nullptr};
  // posix_spawn returns an error number rather than setting errno; pid_ is filled only on success.
  int spawned = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // Polls every 20 ms for up to 20 s. Exit is checked before the port, so a service that crashes
  // at startup returns false without waiting out the deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitForExit(std::chrono::milliseconds(0))) return false;
    if (portAccepts()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void ServiceProcess::sendSignal(int signal) {
  if (pid_ > 0 && !exitStatus_) ::kill(pid_, signal);
}

std::optional<int> ServiceProcess::waitForExit(std::chrono::milliseconds deadline) {
  if (exitStatus_ || pid_ <= 0) return exitStatus_;
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A death by signal maps to 128 plus the signal number, as shells report it: SIGKILL (9)
      // gives 137.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ServiceProcess::log() const {
  std::string text = workdir_.read("service.log");
  // The "<missing>" text from the directory helper is treated as no log yet.
  return text == "<missing>" ? "" : text;
}

bool ServiceProcess::waitForLog(const std::string& text, std::chrono::milliseconds deadline) const {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ServiceProcess::Response::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // Matches case-insensitively and returns the first match. An absent header and an empty value
    // both give "".
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

namespace {

ServiceProcess::Response toResponse(const httplib::Result& result) {
  ServiceProcess::Response response;
  // A request that got no reply (refused, timed out) yields status 0 and an empty body.
  if (!result) return response;
  response.status = result->status;
  response.body = result->body;
  response.contentType = result->get_header_value("Content-Type");
  for (const auto& [key, value] : result->headers) response.headers.emplace_back(key, value);
  return response;
}

}  // namespace

ServiceProcess::Response ServiceProcess::request(const std::string& method,
                                                 const std::string& target,
                                                 const std::string& body) {
  httplib::Client client("127.0.0.1", kPort);
  client.set_read_timeout(60, 0);
  httplib::Request request;
  request.method = method;
  request.path = target;
  request.body = body;
  auto result = client.send(request);
  return toResponse(result);
}

ServiceProcess::Response ServiceProcess::upload(const std::string& target, const std::string& field,
                                                const std::string& fileName,
                                                const std::string& content) {
  // The content must not contain this boundary line, or the part would end early.
  const std::string boundary = "----activation-test-boundary-7MA4YWxkTrZu0gW";
  std::string body;
  body.reserve(content.size() + 512);
  body += "--" + boundary + "\r\n";
  body +=
      "Content-Disposition: form-data; name=\"" + field + "\"; filename=\"" + fileName + "\"\r\n";
  body += "Content-Type: application/octet-stream\r\n\r\n";
  body += content;
  body += "\r\n--" + boundary + "--\r\n";
  httplib::Client client("127.0.0.1", kPort);
  client.set_read_timeout(120, 0);
  client.set_write_timeout(120, 0);
  auto result = client.Post(target, body, "multipart/form-data; boundary=" + boundary);
  return toResponse(result);
}

long ServiceProcess::peakResidentKiB() const {
  // Once the process has been reaped, the file is gone, no line is read and -1 is returned. For
  // "VmHWM:    1234 kB", stol skips the spaces and stops at the blank, giving 1234.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace activation::testing

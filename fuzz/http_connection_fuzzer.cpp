// What a client sends on one connection to the service's HTTP server: the input is the byte
// stream (any number of pipelined requests, bodies, multipart forms), served to its end by
// serveHttpConnection on one end of a socket pair with small limits, through a route table
// whose handler reads every part of the request. No request may leave a spool file behind.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/http.h"
#include "core/http_connection.h"
#include "core/http_server_options.h"
#include "core/router.h"
#include "core/socket_stream.h"
#include "core/unique_fd.h"
#include "fuzz_support.h"

using namespace activation;

namespace {

// The replies to one input must fit the socket pair: nothing reads them while it is served.
constexpr size_t kMaxInput = 16 * 1024;
constexpr int kBufferBytes = 4 * 1024 * 1024;

const std::string& spoolDirectory() {
  static const std::string directory = [] {
    std::string path = fuzz::scratchDirectory() + "/spool";
    fuzz::require(makeDirectories(path, 0700).ok(), "cannot make the spool directory");
    return path;
  }();
  return directory;
}

HttpServerOptions options() {
  using ms = std::chrono::milliseconds;
  HttpServerOptions o;
  o.idleTimeout = ms(100);
  o.requestDeadline = ms(200);
  o.uploadDeadline = ms(200);
  o.writeTimeout = ms(200);
  o.closeLinger = ms(10);
  o.maxHeaderBytes = 1024;
  o.maxBodyBytes = 2048;
  o.maxMultipartBodyBytes = 8192;
  o.maxFormFieldBytes = 512;
  o.maxFormParts = 4;
  o.spoolDirectory = spoolDirectory();
  return o;
}

// Reads what a handler can read and answers with a summary of it.
void echo(const HttpRequest& request, HttpReply& reply) {
  std::string summary = request.method + " " + request.path + " " + request.rawQuery + "\n";
  for (const auto& [key, value] : request.query) summary += key + "=" + value + "\n";
  summary += request.header("Content-Type") + "\n" + std::to_string(request.body.size()) + "\n";
  for (const UploadedFile& file : request.files) {
    summary += file.fieldName + " " + file.fileName + " " + std::to_string(file.size) + "\n";
    fuzz::require(!file.path.empty() && ::access(file.path.c_str(), R_OK) == 0,
                  "an uploaded file's spool file is missing");
  }
  for (const auto& [name, value] : request.formFields) summary += name + "=" + value + "\n";
  reply.write(summary);
}

const Router& router() {
  static const Router instance = [] {
    Router r;
    r.handle("/", echo);
    r.handle("/kvor6/update-firmware", echo);
    r.handle("/css/", echo);
    return r;
  }();
  return instance;
}

bool emptyDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  int entries = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") ++entries;
  }
  ::closedir(dir);
  return entries == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  (void)spoolDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  int fds[2];
  fuzz::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  UniqueFd client(fds[1]);
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
  ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
  fuzz::require(::write(client.get(), data, size) == static_cast<ssize_t>(size),
                "the request bytes do not fit the connection");
  ::shutdown(client.get(), SHUT_WR);
  {
    SocketStream stream(UniqueFd(fds[0]), -1);
    serveHttpConnection(stream, router(), options());
  }
  fuzz::require(emptyDirectory(spoolDirectory()), "a request left spool files behind");
  return 0;
}

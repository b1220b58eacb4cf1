/*
 * Drives a real HttpServer over loopback sockets with raw HTTP text, then checks what comes back
 * on the wire and what the handlers saw. Each test calls start(), which binds a kernel-chosen port
 * and runs serve() on a thread of its own. The fixture's router records every call that reaches
 * "/" into seen_ under mutex_, while "/gate" parks its handler until openGate(), so a test can
 * keep a connection busy. The fixture's destructor opens the gate, stops the server and joins the
 * serving thread, so no handler is left waiting.
 */
#include "core/http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "support/raw_http_client.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using testing::RawHttpClient;

// What one handler call saw.
struct Seen {
  std::string method;
  std::string path;
  std::string body;
  std::vector<UploadedFile> files;
  // Filled by the "/" handler itself, because the spool files are removed once the handler has
  // returned.
  std::vector<std::string> fileContents;  // read while the handler ran
  std::vector<std::pair<std::string, std::string>> formFields;
};

class HttpServerTest : public ::testing::Test {
 protected:
  // Registers the routes before any test calls start(), so the server sees them from its first
  // connection.
  HttpServerTest() {
    // Paths with no route of their own ("/next", "/here", "/ranged", "/some/path") end up here;
    // the query is not part of request.path, as the first test checks.
    router_.handle("/", [this](const HttpRequest& request, HttpReply& reply) {
      Seen seen{request.method, request.path, request.body, request.files, {}, request.formFields};
      // A file that cannot be read is recorded as "<unreadable>" rather than failing the handler,
      // so the test's content check reports the difference.
      for (const UploadedFile& file : request.files) {
        auto content = readFile(file.path);
        seen.fileContents.push_back(content.ok() ? *content : "<unreadable>");
      }
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(std::move(seen));
      // Tests compare reply bodies against "METHOD path", e.g. "GET /b".
      reply.write(request.method + " " + request.path);
    });
    // Holds its connection until the test opens the gate.
    router_.handle("/gate", [this](const HttpRequest&, HttpReply& reply) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++gateEntered_;
      changed_.notify_all();
      // Parks this connection's thread in its handler; gateEntered_ lets the test know it got
      // here.
      changed_.wait(lock, [this] { return gateOpen_; });
      reply.write("through the gate");
    });
  }

  // Opens the gate first: stop() lets a running handler finish before its thread is joined, so a
  // handler still parked at the gate would hang serve() and this join.
  ~HttpServerTest() override {
    openGate();
    if (server_) {
      server_->stop();
      serving_.join();
    }
  }

  // The spool directory is always the fixture's temporary one, so a test can check that uploads
  // leave it empty. A failed ASSERT here only leaves start(); the test goes on without a server.
  void start(const std::string& host = "127.0.0.1", HttpServerOptions options = {}) {
    options.spoolDirectory = spool_.path();
    server_ = std::make_unique<HttpServer>(router_, options);
    Status bound = server_->bind(host, 0);
    ASSERT_TRUE(bound.ok()) << bound.message();
    ASSERT_GT(server_->port(), 0);
    // served_ is written on the serving thread and read only after serving_ has been joined.
    serving_ = std::thread([this] { served_ = server_->serve(); });
  }

  int port() const { return server_->port(); }

  // Returns a copy taken under the lock, because handlers on connection threads may still be
  // appending.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // Gives up after 10 seconds and returns false, so a server that never calls the handler fails
  // the test instead of hanging it.
  bool waitUntilGateEntered(int times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [this, times] { return gateEntered_ >= times; });
  }
  void openGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gateOpen_ = true;
    changed_.notify_all();
  }

  // Declared before router_ and server_, so members are destroyed in reverse order: the server
  // goes before the router it refers to and before the spool directory it writes into.
  testing::TempDir spool_;
  Router router_;
  std::unique_ptr<HttpServer> server_;
  std::thread serving_;
  Status served_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;  // GUARDED_BY(mutex_)
  int gateEntered_ = 0;     // GUARDED_BY(mutex_)
  bool gateOpen_ = false;   // GUARDED_BY(mutex_)
};

// Builds a complete GET head with no body; extraHeaders must end each field with CRLF.
std::string get(const std::string& target, const std::string& extraHeaders = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: test\r\n" + extraHeaders + "\r\n";
}

// Each method uses a fresh connection, and its reply is read before the next is sent, so seen_
// holds the calls in list order and index 3 is PROPFIND.
TEST_F(HttpServerTest, EveryMethodReachesTheRouter) {
  start();
  for (const std::string method : {"GET", "POST", "PUT", "PROPFIND", "TRACE", "FOO"}) {
    RawHttpClient client("127.0.0.1", port());
    ASSERT_TRUE(client.send(method + " /some/path?x=1 HTTP/1.1\r\nHost: test\r\n\r\n"));
    auto reply = client.read();
    ASSERT_TRUE(reply) << method;
    EXPECT_EQ(reply->result_int(), 200) << method;
    EXPECT_EQ(reply->body(), method + " /some/path");
    // The handler set no Content-Type, so this one comes from sniffing the text body.
    EXPECT_EQ((*reply)[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ((*reply)[http::field::content_length], std::to_string(reply->body().size()));
    EXPECT_FALSE((*reply)[http::field::date].empty());
  }
  ASSERT_EQ(seen().size(), 6u);
  EXPECT_EQ(seen()[3].method, "PROPFIND");
}

TEST_F(HttpServerTest, PostWithoutLengthHasAnEmptyBodyAndIsAnsweredAtOnce) {
  start();
  RawHttpClient client("127.0.0.1", port());
  // The connection stays open: the server must not wait for a body that was never announced.
  ASSERT_TRUE(client.send("POST /submit HTTP/1.1\r\nHost: test\r\n\r\n"));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 200);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].method, "POST");
  EXPECT_EQ(seen()[0].body, "");
}

// The afterSend work runs after "now" is on the wire, and the pipelined "/next" is not handled
// until that work returns; so seen_ first gets "after", then "/next".
TEST_F(HttpServerTest, WorkLeftForAfterTheReplyRunsOnceTheClientHasIt) {
  router_.handle("/later", [this](const HttpRequest&, HttpReply& reply) {
    reply.write("now");
    reply.afterSend([this] {
      // The reply is out: the test reads it while this waits at the gate.
      std::unique_lock<std::mutex> lock(mutex_);
      ++gateEntered_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return gateOpen_; });
      seen_.push_back(Seen{"after", "/later", "", {}, {}, {}});
    });
  });
  start();
  RawHttpClient client("127.0.0.1", port());
  // Both requests go out in one write, so the second is already buffered at the server while the
  // first's after-send work waits at the gate.
  ASSERT_TRUE(client.send(get("/later") + get("/next")));
  auto first = client.read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body(), "now");
  ASSERT_TRUE(waitUntilGateEntered());
  // "/later" records nothing itself, so an empty seen_ means neither the after-send work finished
  // nor "/next" reached the router.
  EXPECT_TRUE(seen().empty());  // the next request waits for the work
  openGate();
  auto second = client.read();
  ASSERT_TRUE(second);
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].method, "after");
  EXPECT_EQ(seen()[1].path, "/next");
}

TEST_F(HttpServerTest, EveryAddressIncludesIpv6AndIpv4) {
  if (!testing::hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  start("");
  for (const char* address : {"::1", "127.0.0.1"}) {
    RawHttpClient client(address, port());
    ASSERT_TRUE(client.connected()) << address;
    ASSERT_TRUE(client.send(get("/here")));
    auto reply = client.read();
    ASSERT_TRUE(reply) << address;
    EXPECT_EQ(reply->body(), "GET /here");
  }
}

// The first server holds the port on every address, so binding it again fails on the wildcard and
// on IPv4 loopback alike.
TEST_F(HttpServerTest, SecondServerOnTheSamePortCannotBind) {
  start("");
  for (const char* host : {"", "127.0.0.1"}) {
    // Never serves; its destructor stops it and joins nothing.
    HttpServer second(router_);
    EXPECT_FALSE(second.bind(host, port()).ok()) << host;
  }
}

TEST_F(HttpServerTest, HandlerReplyIsWholeDespiteRange) {
  start();
  RawHttpClient client("127.0.0.1", port());
  ASSERT_TRUE(client.send(get("/ranged", "Range: bytes=0-3\r\n")));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 200);
  EXPECT_EQ(reply->body(), "GET /ranged");
  EXPECT_EQ((*reply)[http::field::content_range], "");
}

// A 20 KiB field is over the default 16 KiB head limit.
TEST_F(HttpServerTest, HugeHeadIs431AndNeverReachesTheRouter) {
  start();
  RawHttpClient client("127.0.0.1", port());
  ASSERT_TRUE(client.send(get("/", "X-Big: " + std::string(20 * 1024, 'x') + "\r\n")));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 431);
  EXPECT_TRUE(client.closedByServer());
  EXPECT_TRUE(seen().empty());
}

// 2 MiB is announced against the default 1 MiB in-memory limit, and only 1 KiB of it is sent.
TEST_F(HttpServerTest, LargeBodyIs413BeforeItIsRead) {
  start();
  RawHttpClient client("127.0.0.1", port());
  // Most of the announced body never comes: a server that read it would still be waiting.
  ASSERT_TRUE(client.send("POST /big HTTP/1.1\r\nHost: test\r\nContent-Length: 2097152\r\n\r\n" +
                          std::string(1024, 'b')));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 413);
  EXPECT_TRUE(client.closedByServer());
  EXPECT_TRUE(seen().empty());
}

// The head stops mid-field, so only the 200 ms request deadline can end the wait.
TEST_F(HttpServerTest, HeadThatNeverCompletesIs408) {
  HttpServerOptions options;
  options.requestDeadline = std::chrono::milliseconds(200);
  start("127.0.0.1", options);
  RawHttpClient client("127.0.0.1", port());
  ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: te"));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 408);
  EXPECT_TRUE(seen().empty());
}

TEST_F(HttpServerTest, MultipartUploadArrivesAsASpoolFileRemovedAfterTheRequest) {
  start();
  // 3 MiB plus 17 bytes, above the 1 MiB in-memory body limit, so the upload only succeeds through
  // the multipart spool path.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // A fixed seed makes the content the same on every run; taking the top byte of each state
  // spreads it over all byte values.
  uint32_t state = 12345;
  for (char& c : content) {  // every byte value, line ends and dashes included
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::string boundary = "----test-boundary-7f3a";
  // One value part ("note") and one file part whose client-supplied filename, "../" included, is
  // handed to the handler unchanged.
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--" +
                     boundary +
                     "\r\nContent-Disposition: form-data; name=\"firmware\"; "
                     "filename=\"../up/KVOR6_V1.2.bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n" +
                     content + "\r\n--" + boundary + "--\r\n";
  RawHttpClient client("127.0.0.1", port());
  ASSERT_TRUE(client.send(
      "POST /kvor6/update-firmware HTTP/1.1\r\nHost: test\r\n"
      "Content-Type: multipart/form-data; boundary=" +
      boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 200);

  std::vector<Seen> all = seen();
  ASSERT_EQ(all.size(), 1u);
  const Seen& upload = all[0];
  // The form arrives as formFields and files, not as request.body.
  EXPECT_EQ(upload.body, "");
  EXPECT_EQ(upload.formFields,
            (std::vector<std::pair<std::string, std::string>>{{"note", "hello"}}));
  ASSERT_EQ(upload.files.size(), 1u);
  EXPECT_EQ(upload.files[0].fieldName, "firmware");
  EXPECT_EQ(upload.files[0].fileName, "../up/KVOR6_V1.2.bin");
  EXPECT_EQ(upload.files[0].size, content.size());
  // Compared with == so that a failure prints one line instead of two 3 MiB strings.
  EXPECT_TRUE(upload.fileContents[0] == content) << "spooled content differs";
  // The spool file and its per-request directory are both gone once the handler has returned.
  EXPECT_FALSE(fs::exists(upload.files[0].path));
  EXPECT_TRUE(fs::is_empty(spool_.path()));
}

TEST_F(HttpServerTest, KeepAliveServesRequestsInOrderOnOneConnection) {
  start();
  RawHttpClient client("127.0.0.1", port());
  // Two requests in one write, then a third after their replies; a HEAD reply has no body.
  ASSERT_TRUE(client.send("HEAD /a HTTP/1.1\r\nHost: test\r\n\r\n" + get("/b")));
  // The HEAD reply carries Content-Length 7, the size of "HEAD /a", but no body; answersHead tells
  // the client not to wait for one.
  auto head = client.read(/*answersHead=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ((*head)[http::field::content_length], std::to_string(std::string("HEAD /a").size()));
  auto second = client.read();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body(), "GET /b");
  // Sent only after both replies arrived, so this checks that the connection stayed open between
  // requests.
  ASSERT_TRUE(client.send("POST /c HTTP/1.1\r\nHost: test\r\nContent-Length: 3\r\n\r\nabc"));
  auto third = client.read();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->body(), "POST /c");
  ASSERT_EQ(seen().size(), 3u);
  EXPECT_EQ(seen()[2].body, "abc");
}

TEST_F(HttpServerTest, ExpectContinueIsAnsweredBeforeTheBody) {
  start();
  RawHttpClient client("127.0.0.1", port());
  ASSERT_TRUE(client.send(
      "PUT /p HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  // The client holds back the two body bytes until the interim 100 arrives; the server must answer
  // before reading the body.
  auto interim = client.read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->result_int(), 100);
  ASSERT_TRUE(client.send("ok"));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 200);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].body, "ok");
}

// While one connection's handler is parked at the gate, a second connection is still served at
// once.
TEST_F(HttpServerTest, SlowHandlerHoldsOnlyItsOwnConnection) {
  start();
  RawHttpClient held("127.0.0.1", port());
  ASSERT_TRUE(held.send(get("/gate")));
  ASSERT_TRUE(waitUntilGateEntered());
  RawHttpClient other("127.0.0.1", port());
  ASSERT_TRUE(other.send(get("/other")));
  auto reply = other.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), "GET /other");
  openGate();
  auto late = held.read();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body(), "through the gate");
}

// With a cap of 4, the 20 clients each send one byte of a request head and stall. Each new
// connection displaces the one that has waited longest, so the oldest trickler is closed by the
// time the normal request is answered.
TEST_F(HttpServerTest, TricklingClientsBeyondTheCapGiveWayToANormalRequest) {
  HttpServerOptions options;
  options.maxConnections = 4;
  start("127.0.0.1", options);
  std::vector<std::unique_ptr<RawHttpClient>> tricklers;
  for (int i = 0; i < 20; ++i) {
    tricklers.push_back(std::make_unique<RawHttpClient>("127.0.0.1", port()));
    ASSERT_TRUE(tricklers.back()->send("G"));
  }
  RawHttpClient normal("127.0.0.1", port());
  ASSERT_TRUE(normal.send(get("/page")));
  auto reply = normal.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), "GET /page");
  // The first tricklers gave way; the server serves no more than its cap.
  EXPECT_TRUE(tricklers.front()->closedByServer());
}

// Both slots are held by handlers running at the gate, not by connections waiting for a request,
// so the third connection is accepted by the kernel and then closed at once.
TEST_F(HttpServerTest, BusyConnectionsAreNeverTakenAtTheCap) {
  HttpServerOptions options;
  options.maxConnections = 2;
  start("127.0.0.1", options);
  RawHttpClient first("127.0.0.1", port());
  RawHttpClient second("127.0.0.1", port());
  ASSERT_TRUE(first.send(get("/gate")));
  ASSERT_TRUE(second.send(get("/gate")));
  ASSERT_TRUE(waitUntilGateEntered(2));
  RawHttpClient third("127.0.0.1", port());
  ASSERT_TRUE(third.connected());
  EXPECT_TRUE(third.closedByServer());
  openGate();
  for (RawHttpClient* client : {&first, &second}) {
    auto reply = client->read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body(), "through the gate");
  }
}

// Walks every descriptor of this process, client sockets included. Each socket must be
// close-on-exec; only the server's accepted IPv4 socket, whose local port is the server's and
// which is not listening, is checked for TCP_NODELAY.
TEST_F(HttpServerTest, SocketsAreCloseOnExecAndAcceptedOnesHaveNoDelay) {
  start();
  RawHttpClient held("127.0.0.1", port());
  ASSERT_TRUE(held.send(get("/gate")));
  ASSERT_TRUE(waitUntilGateEntered());
  int accepted = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    // A client socket's local port is an ephemeral one, and an IPv6 socket fails the family test,
    // so neither is counted.
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != port()) continue;
    ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
    if (listening) continue;
    int noDelay = 0;
    size = sizeof noDelay;
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
    EXPECT_TRUE(noDelay) << "accepted socket " << fd;
    ++accepted;
  }
  EXPECT_EQ(accepted, 1);
}

TEST_F(HttpServerTest, StopEndsIdleConnectionsAndServeReturns) {
  HttpServerOptions options;
  // With a one-hour idle limit, the connection can only have closed because of stop().
  options.idleTimeout = std::chrono::hours(1);  // only stop() can end the idle connection
  start("127.0.0.1", options);
  RawHttpClient client("127.0.0.1", port());
  ASSERT_TRUE(client.send(get("/")));
  ASSERT_TRUE(client.read());
  server_->stop();
  serving_.join();
  EXPECT_TRUE(served_.ok()) << served_.message();
  EXPECT_TRUE(client.closedByServer());
  // Resetting here leaves nothing for the destructor to do; joining serving_ a second time there
  // would throw.
  server_.reset();
}

}  // namespace
}  // namespace activation

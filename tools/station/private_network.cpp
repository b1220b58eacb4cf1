#include "private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <list>

#include "activation/mac_address.h"

namespace station {
namespace {

using activation::UniqueFd;

// Reads errno as it is now, so it must be called right after the failing call, before anything
// else can change errno.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The flush makes a write the kernel rejects show up in the stream state before the check. It is
// used for the /proc/self mapping files.
bool writeProcFile(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream out(path);
  out << text;
  out.flush();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

// Runs iproute2's "ip" with `args` and waits for it; false with `error` set on failure.
bool runIp(const std::vector<std::string>& args, std::string* error) {
  // Takes the first executable file among fixed locations, so the program found does not depend on
  // the PATH variable.
  const char* program = nullptr;
  for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(candidate, X_OK) == 0) {
      program = candidate;
      break;
    }
  }
  if (program == nullptr) {
    *error = "the program \"ip\" (iproute2) is missing";
    return false;
  }
  // The pointers in argv point into `words`, which must stay alive and unchanged until execv.
  std::vector<std::string> words{"ip"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = systemError("fork");
    return false;
  }
  // In the child, exit code 127 marks an exec that failed, which the parent reports as a failed
  // command.
  if (pid == 0) {
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal death or a non-zero exit is reported with the whole command line, e.g. "ip link set
  // lo up" failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
    *error = "\"" + line + "\" failed";
    return false;
  }
  return true;
}

// Close-on-exec keeps the "ip" children and the service from inheriting relayed sockets. The
// socket belongs to whichever network namespace the caller is in at that moment.
UniqueFd loopbackSocket() {
  return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// The port is narrowed to 16 bits, and both the port and the loopback address are put in network
// byte order.
sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// One relayed connection: bytes from each side are buffered and written to the other.
struct Pair {
  // One direction of the pair.
  struct Way {
    int from = -1;
    int to = -1;
    // Bytes from begin to end have been read but not yet sent.
    std::array<char, 64 * 1024> buffer;
    // When begin equals end the buffer is empty, and the next read refills it from offset 0.
    size_t begin = 0;
    size_t end = 0;
    bool ended = false;  // `from` reached its end and everything was written
  };
  // The accepted outside connection and the connection made inside; both are closed when the Pair
  // is erased.
  UniqueFd outside;
  UniqueFd inside;
  Way ways[2];

  // ways[0] carries outside to inside and ways[1] inside to outside. The raw descriptors are valid
  // only while this Pair holds the UniqueFds.
  Pair(UniqueFd a, UniqueFd b) : outside(std::move(a)), inside(std::move(b)) {
    ways[0].from = outside.get();
    ways[0].to = inside.get();
    ways[1].from = inside.get();
    ways[1].to = outside.get();
  }
  // A half-closed connection keeps relaying the other way until both directions have ended.
  bool done() const { return ways[0].ended && ways[1].ended; }
};

// Moves what is ready in one direction; false when the pair failed and must be closed.
bool pump(Pair::Way& way, short fromEvents, short toEvents) {
  // Reads only into an empty buffer, so a slow receiver holds back the sender. HUP and ERR also
  // lead to a read, so that the end or the error is seen from read's result.
  if (way.begin == way.end && !way.ended && (fromEvents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t got = ::read(way.from, way.buffer.data(), way.buffer.size());
    // EAGAIN and EINTR leave the way as it was; any other error closes the whole pair.
    if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
    // End of stream is passed on as a write shutdown, while the other direction keeps working.
    if (got == 0) {
      way.ended = true;
      ::shutdown(way.to, SHUT_WR);
    } else if (got > 0) {
      way.begin = 0;
      way.end = static_cast<size_t>(got);
    }
  }
  // MSG_NOSIGNAL makes a closed peer give EPIPE instead of SIGPIPE. A partial send advances begin:
  // with 10000 bytes buffered and 4096 sent, begin becomes 4096 and 5904 bytes wait for the next
  // round.
  if (way.begin < way.end && (toEvents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
    const ssize_t put = ::send(way.to, way.buffer.data() + way.begin, way.end - way.begin,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (put > 0) way.begin += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

// Writing 1 makes the eventfd readable, which makes relay() return. Its local list of pairs then
// goes, closing every relayed connection.
PrivateNetwork::~PrivateNetwork() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }
}

bool PrivateNetwork::machineHasUniversalMac() {
  auto interfaces = activation::listNetworkInterfaces();
  return interfaces.ok() && !activation::selectMacAddresses(*interfaces).empty();
}

// On any failure, every listener bound so far is closed. The namespaces, once entered, stay.
bool PrivateNetwork::enter(const std::vector<int>& ports, std::string* error) {
  for (int port : ports) {
    UniqueFd listener = loopbackSocket();
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopbackAddress(port);
    if (!listener.valid() ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 64) != 0) {
      *error = systemError("cannot listen on 127.0.0.1:" + std::to_string(port));
      listeners_.clear();
      return false;
    }
    listeners_.emplace_back(port, std::move(listener));
  }

  // The ids are read before unshare, because afterwards they are unmapped until the map files are
  // written.
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  // CLONE_NEWUSER needs a single-threaded process. After it, "deny" must be written to setgroups
  // before an unprivileged process may write gid_map.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    *error = systemError("cannot make a private network (user and network namespaces)");
    listeners_.clear();
    return false;
  }
  // Root inside, so that "ip" may change the new network; the real user outside.
  if (!writeProcFile("/proc/self/uid_map", "0 " + uid + " 1", error) ||
      !writeProcFile("/proc/self/setgroups", "deny", error) ||
      !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1", error) ||
      !runIp({"link", "set", "lo", "up"}, error) ||
      !runIp({"link", "add", "station0", "address", kStationMac, "type", "veth", "peer", "name",
              "station1"},
             error) ||
      !runIp({"link", "set", "station0", "up"}, error) ||
      !runIp({"link", "set", "station1", "up"}, error)) {
    listeners_.clear();
    return false;
  }
  // The counter starts at 0, so relay() sees no stop until the destructor writes.
  stop_.reset(::eventfd(0, EFD_CLOEXEC));
  if (!stop_.valid()) {
    *error = systemError("eventfd");
    listeners_.clear();
    return false;
  }
  return true;
}

// The thread is created after unshare and shares the private namespace, so the inside sockets it
// makes connect within it.
void PrivateNetwork::start() { thread_ = std::thread([this] { relay(); }); }

// The pollfd array is rebuilt every round. Its order (stop, listeners, then for each pair way 0
// from/to and way 1 from/to) is what the index `at` walks below.
void PrivateNetwork::relay() {
  std::list<Pair> pairs;
  for (;;) {
    // The stop descriptor, the listeners, then each pair's two sockets.
    std::vector<pollfd> fds{{stop_.get(), POLLIN, 0}};
    for (const auto& [port, listener] : listeners_) fds.push_back({listener.get(), POLLIN, 0});
    for (Pair& pair : pairs) {
      for (Pair::Way& way : pair.ways) {
        // A way asks only for what it can act on. A way with neither request gets events 0, but
        // poll still reports POLLHUP and POLLERR for it.
        short wantFrom = (way.begin == way.end && !way.ended) ? POLLIN : 0;
        short wantTo = way.begin < way.end ? POLLOUT : 0;
        fds.push_back({way.from, wantFrom, 0});
        fds.push_back({way.to, wantTo, 0});
      }
    }
    // Waits with no timeout. Any poll error other than EINTR ends the relay thread.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the eventfd stops the thread.
    if (fds[0].revents != 0) return;

    size_t at = 1;
    for (const auto& [port, listener] : listeners_) {
      if (fds[at++].revents == 0) continue;
      // The outside socket is non-blocking from accept4. The inside one is made non-blocking only
      // after its blocking connect.
      UniqueFd outside(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!outside.valid()) continue;
      UniqueFd inside = loopbackSocket();
      sockaddr_in address = loopbackAddress(port);
      if (!inside.valid() ||
          ::connect(inside.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        continue;  // nothing listens inside: the caller sees the connection closed
      }
      // TCP_NODELAY on both sides, so small writes are passed on without delay.
      const int on = 1;
      ::setsockopt(inside.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ::setsockopt(outside.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ::fcntl(inside.get(), F_SETFL, ::fcntl(inside.get(), F_GETFL) | O_NONBLOCK);
      pairs.emplace_front(std::move(outside), std::move(inside));
      at = fds.size();  // the pair lists changed; its events are read next round
      break;
    }
    // After an accept, the pairs' events are skipped for this round, since a new pair at the front
    // shifts the indexes. poll is level-triggered, so those events return on the next round.
    if (at == fds.size()) continue;

    for (auto pair = pairs.begin(); pair != pairs.end();) {
      bool healthy = true;
      for (Pair::Way& way : pair->ways) {
        const short fromEvents = fds[at++].revents;
        const short toEvents = fds[at++].revents;
        healthy = healthy && pump(way, fromEvents, toEvents);
      }
      // erase closes both sockets and returns the next pair, so the walk goes on.
      pair = (!healthy || pair->done()) ? pairs.erase(pair) : std::next(pair);
    }
  }
}

}  // namespace station

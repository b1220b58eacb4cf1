/*
 * Gives each fuzz target one scratch directory per process, made on first use under /dev/shm or
 * else $TMPDIR or /tmp, and removed at normal exit by an atexit hook. writeScratchFile puts inputs
 * there for readers that take a path, quietLogs drops every log line, and require aborts so
 * libFuzzer records the input as a crash.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/files.h"
#include "core/log.h"

namespace activation::fuzz {
namespace {

std::string makeScratchDirectory() {
  std::string base = "/dev/shm";
  // Both write and search permission are needed; an empty TMPDIR counts as unset.
  if (::access(base.c_str(), W_OK | X_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = base + "/activation-fuzz-XXXXXX";
  // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern then holds the made path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  return pattern;
}

void removeScratchDirectory() { (void)removeTree(scratchDirectory()); }

}  // namespace

void quietLogs() {
  // Static, so the capture lives until exit and a second call makes no second capture.
  static LogCapture capture([](std::string_view) {});
}

const std::string& scratchDirectory() {
  // Never destroyed, so that the removal at exit finds it whatever the order of destruction.
  static const std::string* directory = [] {
    auto* made = new std::string(makeScratchDirectory());
    std::atexit(removeScratchDirectory);
    return made;
  }();
  return *directory;
}

std::string writeScratchFile(const std::string& name, std::string_view content) {
  std::string path = scratchDirectory() + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  // Loops over short writes; a write returning zero or an error stops the loop and aborts below.
  while (ok && !content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    ok = n > 0;
    if (ok) content.remove_prefix(static_cast<size_t>(n));
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    std::perror(("fuzz: write " + path).c_str());
    std::abort();
  }
  return path;
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz: contract broken: %s\n", what);
  std::abort();
}

}  // namespace activation::fuzz

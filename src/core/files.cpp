/*
 * Filesystem helpers over raw POSIX calls, each returning a Status or Result that names the
 * failing step and path. writeFileAtomic stages content in a uniquely named sibling temporary,
 * then flushes it, renames it over the target and flushes the directory. removeStaleTemporaries
 * deletes, at start-up, the temporaries left by a process that died mid-write. Both writers share
 * writeAll's loop, copyFile streams through copyDescriptor, and removeTree removes symbolic links
 * without following them.
 */
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace activation {
namespace {

// A single write may store fewer bytes than asked, so it loops on from the offset reached. An
// interrupted call is retried, and any other failure reports `path` with errno.
Status writeAll(int fd, std::string_view content, const std::string& path) {
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus("write " + path, errno);
    }
    written += static_cast<size_t>(n);
  }
  return Status::Ok();
}

}  // namespace

// Reads in 64 KiB chunks until read returns 0 at end of file, so an empty file gives an empty
// string. An interrupted read is retried.
Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus("open " + path, errno);
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int err = errno;
      ::close(fd);
      return ErrnoStatus("read " + path, err);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

// Parses the value of the Umask line of /proc/self/status as octal (base 8 below). umask() itself
// can only read the mask by setting a new one.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  // Without /proc or that line, 022 is assumed.
  return 022;
}

Status writeFileAtomic(const std::string& path, std::string_view content, mode_t mode) {
  std::string temporary = path + ".tmp-XXXXXX";
  // mkostemp replaces the six X's in place inside `temporary` and creates the file exclusively, so
  // concurrent writers of one path get distinct temporaries.
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return ErrnoStatus("create " + temporary, errno);
  Status status = writeAll(fd, content, temporary);
  // A mkstemp file starts owner-only and fchmod ignores the mask, so the mask is applied here:
  // mode 0666 with mask 022 gives 0644.
  if (status.ok() && ::fchmod(fd, mode & ~currentUmask()) != 0) {
    status = ErrnoStatus("chmod " + temporary, errno);
  }
  // Flushing before the rename keeps the name from ever pointing at content not yet on disk.
  if (status.ok() && ::fsync(fd) != 0) status = ErrnoStatus("sync " + temporary, errno);
  // close runs on every path; its error counts only when nothing failed earlier.
  if (::close(fd) != 0 && status.ok()) status = ErrnoStatus("close " + temporary, errno);
  if (status.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    status = ErrnoStatus("rename " + temporary, errno);
  }
  // Any failure up to and including the rename keeps the old file and removes the temporary.
  if (!status.ok()) {
    ::unlink(temporary.c_str());
    return status;
  }
  // The rename itself reaches the disk only with its directory.
  const size_t slash = path.rfind('/');
  // The trailing slash is kept: "/x" gives "/", "a/b" gives "a/", and a bare name gives ".".
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place by now, so an error from here on does not mean the old
  // file survived.
  if (dir < 0) return ErrnoStatus("open " + directory, errno);
  if (::fsync(dir) != 0) status = ErrnoStatus("sync " + directory, errno);
  ::close(dir);
  return status;
}

// A directory that cannot be opened counts as holding none.
int removeStaleTemporaries(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // mkstemp's six characters after the marker, at the end of the name.
    const size_t marker = name.rfind(".tmp-");
    // ".tmp-" plus six characters makes 11, so "a.json.tmp-a1B2c3" matches while "notes.tmp-short"
    // (10) and "keep.tmp-abcdef.bak" (15) do not. A name that starts with the marker has no base
    // name and is kept.
    if (marker == std::string::npos || marker == 0 || name.size() - marker != 11) continue;
    const std::string path = directory + "/" + name;
    struct stat info {};
    // lstat leaves symbolic links and directories alone; a file is counted only when unlink
    // succeeds.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

Status writeFile(const std::string& path, std::string_view content, mode_t mode) {
  // `mode` applies only when the file is created; an existing file is truncated and keeps its
  // bits.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return ErrnoStatus("open " + path, errno);
  Status status = writeAll(fd, content, path);
  if (::close(fd) != 0 && status.ok()) status = ErrnoStatus("close " + path, errno);
  return status;
}

std::string cleanFilePath(std::string_view path) {
  bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> elements;
  size_t start = 0;
  // The `<=` lets the text after the last slash be handled as an element, including an empty one
  // after a trailing slash.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    // A ".." cancels the preceding real element. With nothing to cancel, a relative path keeps it
    // and a rooted one drops it, since the root has no parent: "/a/../../b" gives "/b".
    if (element == "..") {
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
      continue;
    }
    elements.push_back(element);
  }
  std::string clean = rooted ? "/" : "";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) clean.push_back('/');
    clean.append(elements[i]);
  }
  // Only a relative path can end up empty, as "a/.." does, and it comes back as ".".
  return clean.empty() ? "." : clean;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Status makeDirectories(const std::string& path, mode_t mode) {
  std::string partial;
  size_t start = 0;
  // Each prefix ending at a slash is made in turn: "/a/b" tries "" (skipped), then "/a", then
  // "/a/b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    partial = path.substr(0, end);
    start = end + 1;
    if (partial.empty() || partial == "." || partial == "..") continue;
    // An existing entry passes here even when it is not a directory; the final check catches that.
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      return ErrnoStatus("mkdir " + partial, errno);
    }
  }
  if (!isDirectory(path)) return Status::Error("mkdir " + path + ": not a directory");
  return Status::Ok();
}

Result<int64_t> copyDescriptor(int in, int out, const std::string& inName,
                               const std::string& outName) {
  char buffer[65536];
  int64_t total = 0;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus("read " + inName, errno);
    if (n == 0) return total;
    // Writes may be partial, so each piece read is written until all of it is out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return ErrnoStatus("write " + outName, errno);
      done += w;
    }
    total += n;
  }
}

Result<int64_t> copyFile(const std::string& src, const std::string& dst) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is copied as that file.
  if (::stat(src.c_str(), &info) != 0) return ErrnoStatus("stat " + src, errno);
  if (!S_ISREG(info.st_mode)) return Status::Error(src + " is not a regular file");
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoStatus("open " + src, errno);
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return ErrnoStatus("open " + dst, err);
  }
  auto copied = copyDescriptor(in, out, src, dst);
  ::close(in);
  // The output's close error counts only when the copy succeeded; otherwise the copy's own error
  // is returned.
  if (::close(out) != 0 && copied.ok()) return ErrnoStatus("close " + dst, errno);
  return copied;
}

Status removeTree(const std::string& path) {
  struct stat info {};
  // lstat makes a symbolic link, even one to a directory, be unlinked itself rather than
  // descended.
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? Status::Ok() : ErrnoStatus("lstat " + path, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return ErrnoStatus("open " + path, errno);
    // Names are gathered and the stream closed before anything is removed, so deletions never run
    // alongside readdir.
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
      Status removed = removeTree(path + "/" + name);
      // The first failure stops the walk and leaves whatever was not yet removed.
      if (!removed.ok()) return removed;
    }
    if (::rmdir(path.c_str()) != 0) return ErrnoStatus("remove " + path, errno);
    return Status::Ok();
  }
  if (::unlink(path.c_str()) != 0) return ErrnoStatus("remove " + path, errno);
  return Status::Ok();
}

}  // namespace activation

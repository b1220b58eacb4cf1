/*
 * Handles a firmware upload: the client's file name is reduced to its last path element and
 * checked against the firmware name pattern. The file is then stored in a fixed directory, which
 * is emptied and recreated only after the name passes. The stored copy is scanned for the board
 * name and for the version taken from the file name. After both checks pass, the board is held
 * while the copied upload script runs under sudo with a time limit, and the script's stdout and
 * stderr become the JSON reply. A mutex keeps each update, script run included, apart from any
 * other.
 */
#include "controller/firmware_update.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "controller/board_hold.h"
#include "core/files.h"
#include "core/json_reply.h"
#include "core/log.h"
#include "core/process.h"

namespace activation {
namespace {

// How long the board's upload script may run.
constexpr std::chrono::minutes kFirmwareScriptLimit{10};

// Relative to the working directory; every accepted name empties and recreates it, so each stored
// file lies alone there.
const char* const kDirectory = "temp_kvor6";
const char* const kScript = "kvor6_firmware/upload-script_4.sh";
const char* const kScriptCopy = "temp_kvor6/upload-script_4.sh";
// The dot before "bin" is unescaped and matches any one character, so "KVOR6_V1.2xbin" passes;
// FullMatch below anchors the whole name.
const char* const kNamePattern = R"(^KVOR6_V[0-9\.]*.bin$)";

std::string removeAll(std::string text, const std::string& part) {
  // The search resumes where the erased part began, so an occurrence directly after it is still
  // found.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

// The client's file name reduced to its last path element, so the stored file always lies
// inside the update's directory.
std::string lastPathElement(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Creates `path` and copies the uploaded content into it; the error text of a failed create
// is reported as such.
Status storeUpload(const UploadedFile& file, const std::string& path, bool* createFailed) {
  // O_TRUNC overwrites any file left under the same name; the 0666 mode is reduced by the process
  // umask.
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    *createFailed = true;
    return ErrnoStatus("open " + path, errno);
  }
  int in = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    int err = errno;
    ::close(out);
    return ErrnoStatus("open " + file.path, err);
  }
  auto copied = copyDescriptor(in, out, file.path, path);
  ::close(in);
  // A close error is reported only when the copy itself succeeded, so the copy's own error takes
  // precedence.
  if (::close(out) != 0 && copied.ok()) return ErrnoStatus("close " + path, errno);
  return copied.ok() ? Status::Ok() : copied.status();
}

// Which of `needles` the file at `path` contains, read in pieces (a firmware image may be
// large; it is never held in memory whole).
Result<std::vector<bool>> fileContains(const std::string& path,
                                       const std::vector<std::string>& needles) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus("open " + path, errno);
  size_t overlap = 0;
  for (const std::string& needle : needles) overlap = std::max(overlap, needle.size());
  // Keeping the longest needle's length minus one bytes lets a needle split across two reads still
  // be found; for "KVOR6" and "1.18.6" that is 5 bytes.
  overlap = overlap > 0 ? overlap - 1 : 0;
  std::vector<bool> found(needles.size(), false);
  std::string window;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return ErrnoStatus("read " + path, err);
    }
    // The tail of the previous piece stays, so a text across two pieces is found.
    window.append(buffer, static_cast<size_t>(n));
    for (size_t i = 0; i < needles.size(); ++i) {
      // Once found, a needle stays found across later pieces; an empty needle is found at once,
      // even in an empty file.
      if (!found[i] && window.find(needles[i]) != std::string::npos) found[i] = true;
    }
    // The loop ends only after the last window has been searched.
    if (n == 0) break;
    if (window.size() > overlap) window.erase(0, window.size() - overlap);
  }
  ::close(fd);
  return found;
}

}  // namespace

std::pair<std::string, bool> CheckKvor6FileName(const std::string& fileName) {
  // Compiled on every call; with Quiet a bad pattern is not logged by RE2 but reported as an
  // invalid name.
  RE2 pattern(kNamePattern, RE2::Quiet);
  if (!pattern.ok()) {
    logLine("'" + fileName + "' check failed\n");
    return {fileName + " doesn't have a valid firmware file name", false};
  }
  if (RE2::FullMatch(fileName, pattern)) {
    logLine("'" + fileName + "' is a valid firmware file\n");
    return {"", true};
  }
  logLine("'" + fileName + "' is not a valid firmware file\n");
  return {fileName + " doesn't have a valid firmware file name", false};
}

std::pair<std::string, bool> CheckKvor6File(const std::string& name, const std::string& rawName) {
  const std::pair<std::string, bool> invalid{"Is not a valid firmware file", false};
  // E.g. "KVOR6_V1.18.6.bin" becomes "1.18.6.bin" and then "1.18.6"; "KVOR6_V.bin" gives an empty
  // version, which every file contains.
  const std::string version = removeAll(removeAll(rawName, "KVOR6_V"), ".bin");
  auto found = fileContains(name, {"KVOR6", version});
  if (!found.ok()) {
    logPrint("Check of file failed - cannot open file", found.error());
    return invalid;
  }
  // Index 0 is "KVOR6" and index 1 the version, in the order of the needles above.
  if (!(*found)[0]) {
    logLine("Check of file failed - KVOR6 string not found in the file");
    return invalid;
  }
  if (!(*found)[1]) {
    logLine("Check of file failed - version string not found in the file");
    return invalid;
  }
  return {"", true};
}

FirmwareUpdate::FirmwareUpdate(ControllerLifecycle& lifecycle, const Timings& timings)
    : lifecycle_(lifecycle), timings_(timings) {}

void FirmwareUpdate::OnKvor6UpdateFirmware(const HttpRequest& request, HttpReply& reply) {
  const UploadedFile* file = nullptr;
  for (const UploadedFile& candidate : request.files) {
    // The first file field named "firmware" is used; any others are ignored.
    if (candidate.fieldName == "firmware") {
      file = &candidate;
      break;
    }
  }
  if (file == nullptr) {
    logPrint("OnKvor6UpdateFirmware failed on reading file: ",
             "the form has no file field \"firmware\"");
    // Nothing is written to the reply in this case.
    return;
  }
  // Held across the whole update, up to the script's time limit, so a second request waits instead
  // of emptying the directory under a running script.
  std::lock_guard<std::mutex> oneAtATime(updateMutex_);
  auto [out, err] = update(*file);
  logPrint("out:", out, "err:", err);
  Json result = Json::object();
  result["stderr"] = err;
  result["stdout"] = out;
  writeJsonReply(reply, result);
}

std::pair<std::string, std::string> FirmwareUpdate::update(const UploadedFile& file) {
  // E.g. "up/KVOR6_V1.bin" is stored as "KVOR6_V1.bin"; names such as ".." then fail the pattern.
  const std::string name = lastPathElement(file.fileName);
  logPrint("File name:", name);
  auto [nameMessage, nameOk] = CheckKvor6FileName(name);
  // A rejected name leaves the directory and the board untouched.
  if (!nameOk) return {"", nameMessage};

  (void)removeTree(kDirectory);
  (void)makeDirectories(kDirectory, 0700);
  const std::string stored = std::string(kDirectory) + "/" + name;
  bool createFailed = false;
  Status written = storeUpload(file, stored, &createFailed);
  if (!written.ok()) {
    if (createFailed) logPrint("OnKvor6UpdateFirmware failed on create file: ", written.message());
    return {"", written.message()};
  }
  // The content check reads the stored copy, not the upload's own file.
  auto [contentMessage, contentOk] = CheckKvor6File(stored, name);
  if (!contentOk) return {"", contentMessage};

  logLine("File checked successfully");
  // The board is held only after both checks pass, so a rejected file never takes it from normal
  // operation.
  BoardHold hold(lifecycle_, timings_.firmwareStop);
  (void)copyFile(kScript, kScriptCopy);
  (void)runShell(std::string("sudo chmod +x ") + kScriptCopy);
  // Flashing takes minutes; a script that hangs is still ended.
  auto run = runProcess({"sudo", {kScriptCopy, stored}, "", kFirmwareScriptLimit});
  // A process that could not be run gives its own status; otherwise the status comes from
  // exitError on the run's result.
  Status status = run.ok() ? exitError(*run) : run.status();
  std::string out, err;
  if (!status.ok()) {
    logPrint("Error, when update firmware:", status.message());
    // On failure stdout stays empty and stderr joins the script's own stderr, when it ran, with
    // the status message.
    err = (run.ok() ? run->err : "") + "/n" + status.message();
  } else {
    out = run->out;
    err = run->err;
  }
  // Released explicitly before the reply is built.
  hold.release();
  return {out, err};
}

}  // namespace activation

/*
 * Receives a multipart body as a MultipartParser listener: feed hands pieces to the parser, which
 * calls onPartBegin, onPartData and onPartEnd for each part. Value parts accumulate in fields_,
 * and file parts stream to numbered files in a mkdtemp directory. Every failure goes through fail,
 * which keeps the first error, removes the spool and clears both lists; later callbacks see error_
 * set and do nothing.
 */
#include "core/multipart_form.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/files.h"

namespace activation {

MultipartForm::MultipartForm(std::string boundary, std::string spoolDirectory, Limits limits)
    : parser_(std::move(boundary)), spoolDirectory_(std::move(spoolDirectory)), limits_(limits) {
  // A bad boundary marks the form failed from the start, so every later feed is ignored.
  if (parser_.failed()) fail(parser_.error());
}

MultipartForm::~MultipartForm() { removeSpool(); }

void MultipartForm::feed(std::string_view piece) {
  if (!error_.empty()) return;
  // The parser may fail because a callback already called fail; checking error_ keeps that
  // callback's message instead of the parser's.
  if (!parser_.feed(piece, *this) && error_.empty()) fail(parser_.error());
}

bool MultipartForm::finish() {
  // A body that stops before the closing delimiter fails even when every part received so far was
  // fine.
  if (error_.empty() && !parser_.done()) fail("the form ends before its closing delimiter");
  return error_.empty();
}

void MultipartForm::fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  removeSpool();
  files_.clear();
  fields_.clear();
}

void MultipartForm::removeSpool() {
  file_.reset();
  // rmdir removes only an empty directory, so the spool files are unlinked first.
  for (const UploadedFile& file : files_) ::unlink(file.path.c_str());
  if (!directory_.empty()) ::rmdir(directory_.c_str());
  directory_.clear();
}

void MultipartForm::onPartBegin(const MultipartPartHead& head) {
  if (!error_.empty()) return;
  // parts_ counts every part, skipped ones included, so with maxParts 10 the 11th part fails.
  if (++parts_ > limits_.maxParts) return fail("too many parts");
  current_ = Current::kSkipped;
  if (head.name.empty()) return;  // a part without a field name belongs to no field
  if (!head.fileName || head.fileName->empty()) {
    // Field names count toward maxFieldBytes together with the values.
    fieldBytes_ += head.name.size();
    if (fieldBytes_ > limits_.maxFieldBytes) return fail("form values too large");
    fields_.emplace_back(head.name, "");
    current_ = Current::kValue;
    return;
  }
  // The directory is made on the first file part, so a form without file parts touches no disk.
  if (directory_.empty()) {
    std::string pattern = spoolDirectory_ + "/.upload-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      return fail("cannot make a spool directory: " + std::string(std::strerror(errno)));
    }
    directory_ = pattern;
  }
  // Files are named 0, 1, 2… after their index in files_, and O_EXCL refuses to open an existing
  // file.
  std::string path = directory_ + "/" + std::to_string(files_.size());
  file_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file_.valid()) {
    return fail("cannot create a spool file: " + std::string(std::strerror(errno)));
  }
  files_.push_back(UploadedFile{head.name, *head.fileName, path, 0});
  current_ = Current::kFile;
}

void MultipartForm::onPartData(std::string_view data) {
  if (!error_.empty()) return;
  if (current_ == Current::kFile) {
    while (!data.empty()) {
      ssize_t written = ::write(file_.get(), data.data(), data.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        return fail("cannot write a spool file: " + std::string(std::strerror(errno)));
      }
      data.remove_prefix(static_cast<size_t>(written));
      // The size grows by the bytes actually written, since write may accept only part of the
      // data.
      files_.back().size += static_cast<uint64_t>(written);
    }
    return;
  }
  if (current_ != Current::kValue) return;
  fieldBytes_ += data.size();
  if (fieldBytes_ > limits_.maxFieldBytes) return fail("form values too large");
  fields_.back().second.append(data);
}

void MultipartForm::onPartEnd() {
  // Closing at the part's end keeps at most one spool descriptor open; the file itself stays until
  // removeSpool.
  if (current_ == Current::kFile) file_.reset();
  current_ = Current::kSkipped;
}

// Collects every entry whose name begins with ".upload-" and removes them only after closedir, so
// the directory is not changed while it is being read. Removal errors are ignored.
void removeStaleSpools(const std::string& spoolDirectory) {
  DIR* dir = ::opendir(spoolDirectory.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind(".upload-", 0) == 0) stale.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) (void)removeTree(spoolDirectory + "/" + name);
}

}  // namespace activation

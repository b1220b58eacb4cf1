// A multipart form received while its body arrives: file parts (those with a non-empty file
// name) are written to spool files, value parts kept in memory, so a form of any size costs
// one body piece of memory. The spool files live in a private directory (mode 0700) made
// below the spool directory on the first file part; the form owns that directory and
// removes it, with every spool file still in it, when it is destroyed. A handler that keeps
// a file renames it away before that.
//
// Not thread-safe: one form per request, used by the request's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/multipart_parser.h"
#include "core/unique_fd.h"

namespace activation {

// Removes the private spool directories that forms of an earlier process left below
// `spoolDirectory` (a process killed during an upload cannot remove its own). Call it only
// while no form of this process is alive.
void removeStaleSpools(const std::string& spoolDirectory);

class MultipartForm : private MultipartParser::Listener {
 public:
  struct Limits {
    size_t maxFieldBytes;  // value parts: names and values together
    size_t maxParts;
  };

  // `boundary` from the body's Content-Type ("" when it had none: the form is then
  // unreadable). Nothing is created on disk until the first file part.
  MultipartForm(std::string boundary, std::string spoolDirectory, Limits limits);
  ~MultipartForm() override;
  MultipartForm(const MultipartForm&) = delete;
  MultipartForm& operator=(const MultipartForm&) = delete;

  // Takes the next piece of the body. Once the form has failed, pieces are ignored.
  void feed(std::string_view piece);

  // After the last piece: true when the form was complete, well formed and within the
  // limits. Otherwise every spool file is removed already and files() and fields() are
  // empty. Why it failed is in error().
  bool finish();

  const std::vector<UploadedFile>& files() const { return files_; }
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  const std::string& error() const { return error_; }

 private:
  void onPartBegin(const MultipartPartHead& head) override;
  void onPartData(std::string_view data) override;
  void onPartEnd() override;
  void fail(std::string why);
  void removeSpool();

  MultipartParser parser_;
  std::string spoolDirectory_;
  Limits limits_;
  std::string directory_;  // the private spool directory; "" until made
  std::vector<UploadedFile> files_;
  std::vector<std::pair<std::string, std::string>> fields_;
  size_t fieldBytes_ = 0;
  size_t parts_ = 0;
  // What the content of the part being received goes to.
  enum class Current { kSkipped, kValue, kFile } current_ = Current::kSkipped;
  UniqueFd file_;  // the spool file of the file part being received
  std::string error_;
};

}  // namespace activation

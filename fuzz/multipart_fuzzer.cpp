// multipart/form-data uploads (the firmware form): the input's first byte chooses the size
// of the pieces the body arrives in, its first line is the request's Content-Type, the rest
// the body. The parser must report the same parts whether the body comes whole or in
// pieces, and the form must spool exactly the content of its file parts and leave nothing
// behind once it is gone.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/multipart_form.h"
#include "core/multipart_parser.h"
#include "fuzz_support.h"

using namespace activation;

namespace {

// Everything the parser reported, with each part's data pieces joined.
struct Part {
  std::string name;
  std::optional<std::string> fileName;
  std::string contentType;
  std::string data;
  bool ended = false;
  bool operator==(const Part&) const = default;
};

class Recorder : public MultipartParser::Listener {
 public:
  void onPartBegin(const MultipartPartHead& head) override {
    fuzz::require(parts.empty() || parts.back().ended, "a part began before the last one ended");
    parts.push_back(Part{head.name, head.fileName, head.contentType, "", false});
  }
  void onPartData(std::string_view data) override {
    fuzz::require(!parts.empty() && !parts.back().ended, "data outside a part");
    parts.back().data += data;
  }
  void onPartEnd() override {
    fuzz::require(!parts.empty() && !parts.back().ended, "an end outside a part");
    parts.back().ended = true;
  }
  std::vector<Part> parts;
};

struct Outcome {
  std::vector<Part> parts;
  bool done;
  bool failed;
  bool operator==(const Outcome&) const = default;
};

Outcome parse(const std::string& boundary, std::string_view body, size_t piece) {
  MultipartParser parser(boundary, 1024);
  Recorder recorder;
  for (size_t at = 0; at < body.size(); at += piece) {
    parser.feed(body.substr(at, piece), recorder);
  }
  return Outcome{std::move(recorder.parts), parser.done(), parser.failed()};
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 97;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t end = text.find('\n');
  if (end == std::string_view::npos) return 0;
  std::string_view contentType = text.substr(0, end);
  std::string_view body = text.substr(end + 1);

  std::optional<std::string> boundary = multipartFormBoundary(contentType);
  if (!boundary) return 0;

  MultipartPartHead head;
  (void)parseFormDisposition(contentType, head);

  if (!boundary->empty()) {
    Outcome whole = parse(*boundary, body, body.size() + 1);
    Outcome pieces = parse(*boundary, body, piece);
    fuzz::require(whole.done == pieces.done && whole.failed == pieces.failed,
                  "the outcome depends on how the body was cut into pieces");
    // After a failure, how much of the failed part was reported may depend on the pieces.
    fuzz::require(whole.failed || whole.parts == pieces.parts,
                  "the parts depend on how the body was cut into pieces");
  }

  const std::string spool = fuzz::scratchDirectory() + "/spool";
  (void)makeDirectories(spool, 0700);
  {
    MultipartForm form(*boundary, spool, MultipartForm::Limits{4096, 8});
    for (size_t at = 0; at < body.size(); at += piece) form.feed(body.substr(at, piece));
    bool complete = form.finish();
    fuzz::require(complete || (form.files().empty() && form.fields().empty()),
                  "a failed form kept parts");
    fuzz::require(complete || !form.error().empty(), "a failed form without a reason");
    fuzz::require(form.files().size() + form.fields().size() <= 8, "more parts than allowed");
    for (const UploadedFile& file : form.files()) {
      struct stat info {};
      fuzz::require(::stat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                        static_cast<uint64_t>(info.st_size) == file.size,
                    "a file part's spool file does not hold its content");
      fuzz::require(file.path.compare(0, spool.size() + 1, spool + "/") == 0,
                    "a spool file outside the spool directory");
    }
  }
  fuzz::require(emptyDirectory(spool), "a form left files behind");
  return 0;
}

/*
 * Loads every regular file of a directory into one cache, forcing HTML auto-escaping on each, and
 * expands templates by file name. While the library parses a file, standard error is redirected
 * into a temporary file, so a parse complaint becomes the error text. renderTemplate writes the
 * expansion into a reply even when the expansion fails.
 */
#include "core/templates.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/files.h"
#include "core/template_library.h"

namespace activation {
namespace {

constexpr std::string_view kAutoEscape = "{{%AUTOESCAPE context=\"HTML\"}}";

// The template library reports parse errors on standard error only. While a file is parsed
// (start-up, single thread) standard error is redirected into a temporary file so that the
// complaint becomes the error text instead of a stray line outside the logger.
class StderrCapture {
 public:
  StderrCapture() {
    file_ = std::tmpfile();
    saved_ = ::dup(STDERR_FILENO);
    // Redirects only when both the temporary file and the saved descriptor exist; otherwise output
    // stays on standard error and finish() yields an empty text.
    if (file_ != nullptr && saved_ >= 0) ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() { restore(); }

  std::string finish() {
    restore();
    std::string text;
    if (file_ == nullptr) return text;
    std::rewind(file_);
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      // Flushes buffered stderr output into the capture file before descriptor 2 points back at
      // the saved one. Setting saved_ to -1 makes a second call, from finish() and then the
      // destructor, do nothing.
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }
  FILE* file_ = nullptr;
  int saved_ = -1;
};

// Sorted names give a fixed load order, so the same first failing file is reported on every run. A
// directory that cannot be opened gives the same error as one with no regular entries.
Result<std::vector<std::string>> listFiles(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return Status::Error("pattern matches no files: `" + directory + "/*`");
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (isDirectory(directory + "/" + name)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  if (names.empty()) return Status::Error("pattern matches no files: `" + directory + "/*`");
  return names;
}

}  // namespace

TemplateSet::TemplateSet() : cache_(std::make_unique<ctemplate::TemplateCache>()) {}

TemplateSet::~TemplateSet() = default;

Status TemplateSet::load(const std::string& directory) {
  auto names = listFiles(directory);
  if (!names.ok()) return names.status();
  for (const std::string& name : *names) {
    auto text = readFile(directory + "/" + name);
    if (!text.ok()) return text.status();
    std::string source = *text;
    if (source.compare(0, kAutoEscape.size(), kAutoEscape) != 0) {
      source.insert(0, std::string(kAutoEscape));
    }
    StderrCapture capture;
    bool parsed = cache_->StringToTemplateCache(name, source, ctemplate::DO_NOT_STRIP);
    std::string complaint = capture.finish();
    if (!parsed) {
      return Status::Error("template: " + name + ": " +
                           (complaint.empty() ? "cannot be parsed" : complaint));
    }
    names_.insert(name);
  }
  // No template is added after this point; a failed load returns before this call and leaves the
  // cache unfrozen.
  cache_->Freeze();
  return Status::Ok();
}

bool TemplateSet::defines(const std::string& name) const { return names_.count(name) > 0; }

Status TemplateSet::execute(const std::string& name,
                            const ctemplate::TemplateDictionary& dictionary,
                            std::string* out) const {
  // Checked against names_ first, so an undefined name fails before the library writes anything
  // into out.
  if (!defines(name)) return Status::Error("template: no template \"" + name + "\"");
  if (!cache_->ExpandWithData(name, ctemplate::DO_NOT_STRIP, &dictionary, nullptr, out)) {
    return Status::Error("template: " + name + ": expansion failed");
  }
  return Status::Ok();
}

}  // namespace activation

#include "core/http.h"

namespace activation {

Status renderTemplate(const TemplateSet& templates, const std::string& name,
                      const ctemplate::TemplateDictionary& dictionary, HttpReply& reply) {
  std::string out;
  Status status = templates.execute(name, dictionary, &out);
  // Written whatever the status: the partial output of a failed expansion reaches the reply, while
  // an undefined name leaves out empty.
  reply.write(out);
  return status;
}

}  // namespace activation

// The template set: every file of the templates directory parsed at start-up into one set,
// each registered under its file name, all with context-dependent escaping (the loader
// makes every file start with the HTML auto-escape pragma, so no template can opt out).
// Loaded once during start-up; executing is safe from any thread afterwards.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "core/status.h"

namespace ctemplate {
class TemplateCache;
class TemplateDictionary;
}  // namespace ctemplate

namespace activation {

class TemplateSet {
 public:
  TemplateSet();
  ~TemplateSet();
  TemplateSet(const TemplateSet&) = delete;
  TemplateSet& operator=(const TemplateSet&) = delete;

  // Parses every regular file of `directory`. Fails when there is none, or with the first
  // file that does not parse (the error names the file and the parser's complaint).
  Status load(const std::string& directory);

  bool defines(const std::string& name) const;

  // Expands template `name` with `dictionary` and appends the text to `out`. A name the set
  // does not define fails before anything is appended.
  Status execute(const std::string& name, const ctemplate::TemplateDictionary& dictionary,
                 std::string* out) const;

 private:
  std::unique_ptr<ctemplate::TemplateCache> cache_;
  std::set<std::string> names_;
};

}  // namespace activation

namespace activation {

class HttpReply;

// Executes template `name` into the reply. On a failure whatever was expanded stays written
// and the error is returned; an undefined name writes nothing.
Status renderTemplate(const TemplateSet& templates, const std::string& name,
                      const ctemplate::TemplateDictionary& dictionary, HttpReply& reply);

}  // namespace activation

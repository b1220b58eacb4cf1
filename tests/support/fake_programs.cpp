/*
 * Writes bash scripts into a temporary bin directory placed first on PATH. Each script logs its
 * arguments to its own file before running its body, and calls() parses that log back.
 */
#include "support/fake_programs.h"

#include <sys/stat.h>

#include <cstdlib>

namespace activation::testing {
namespace {

// Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

}  // namespace

FakePrograms::FakePrograms() : bin_(dir_.file("bin")) {
  ::mkdir(bin_.c_str(), 0755);
  const char* path = std::getenv("PATH");
  oldPath_ = path != nullptr ? path : "/usr/bin:/bin";
  setenv("PATH", this->path().c_str(), 1);
}

FakePrograms::~FakePrograms() { setenv("PATH", oldPath_.c_str(), 1); }

std::string FakePrograms::path() const { return bin_ + ":" + oldPath_; }

void FakePrograms::scriptProgram(const std::string& name, const std::string& body) {
  std::string log = dir_.file("calls-" + name);
  // Logging comes before body, so a call is recorded even if the body exits early. A separator
  // byte follows each argument and another follows each call, so blanks and newlines in arguments
  // survive.
  std::string script = "#!/bin/bash\n{ printf '%s\\037' \"$@\"; printf '\\036'; } >> " +
                       shellQuote(log) + "\n" + body + "\n";
  dir_.write("bin/" + name, script);
  ::chmod((bin_ + "/" + name).c_str(), 0755);
}

void FakePrograms::recordingProgram(const std::string& name, int status,
                                    const std::string& output) {
  scriptProgram(name, "printf '%s' " + shellQuote(output) + "\nexit " + std::to_string(status));
}

std::vector<std::vector<std::string>> FakePrograms::calls(const std::string& name) const {
  std::string log = dir_.read("calls-" + name);
  std::vector<std::vector<std::string>> calls;
  // A list counts only once its terminating byte is reached, and a call with no arguments gives an
  // empty vector.
  if (log == "<missing>") return calls;
  std::vector<std::string> args;
  std::string current;
  for (char c : log) {
    if (c == '\037') {
      args.push_back(current);
      current.clear();
    } else if (c == '\036') {
      calls.push_back(args);
      args.clear();
    } else {
      current.push_back(c);
    }
  }
  return calls;
}

}  // namespace activation::testing

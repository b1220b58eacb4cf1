// Fake programs first on PATH for one test: each records the arguments of every call and
// answers with a set output and exit status. PATH is restored when the instance ends, so
// instances do not nest and tests using them must not run in parallel threads.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace activation::testing {

class FakePrograms {
 public:
  FakePrograms();
  ~FakePrograms();

  // A program `name` that records its arguments, prints `output` and exits with `status`.
  void recordingProgram(const std::string& name, int status = 0, const std::string& output = "");
  // A program `name` with the given bash script body (after recording its arguments).
  void scriptProgram(const std::string& name, const std::string& body);

  // The arguments of every call of `name`, in order.
  std::vector<std::vector<std::string>> calls(const std::string& name) const;

  const std::string& binDir() const { return bin_; }
  // PATH as it stands with the fakes first.
  std::string path() const;

 private:
  TempDir dir_;
  std::string bin_;
  std::string oldPath_;
};

}  // namespace activation::testing

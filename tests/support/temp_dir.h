// A temporary directory for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace activation::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes `content` to `relative`, creating missing directories.
  void write(const std::string& relative, const std::string& content) const;
  // The content of `relative`, or "<missing>" when it cannot be read.
  std::string read(const std::string& relative) const;

 private:
  std::string path_;
};

// Copies the directory tree `from` to `to` (created).
void copyTree(const std::string& from, const std::string& to);

// The source tree's root (SOURCE_DIR in the environment overrides the built-in path).
std::string sourceDir();
// The build tree's root (BINARY_DIR in the environment overrides the built-in path).
std::string binaryDir();

}  // namespace activation::testing

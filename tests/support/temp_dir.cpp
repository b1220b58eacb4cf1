/*
 * Gives each test a fresh directory under the system temporary directory, made by mkdtemp and
 * removed recursively on destruction, with helpers that write and read files relative to it.
 * copyTree and the two root lookups are free helpers, and for the lookups an environment variable
 * wins over the path compiled in.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace activation::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "activation-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place in the string's buffer, so pattern holds the
  // created path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path target = fs::path(path_) / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void copyTree(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string sourceDir() {
  const char* dir = std::getenv("SOURCE_DIR");
  return dir != nullptr ? dir : SOURCE_DIR_DEFAULT;
}

std::string binaryDir() {
  const char* dir = std::getenv("BINARY_DIR");
  return dir != nullptr ? dir : BINARY_DIR_DEFAULT;
}

}  // namespace activation::testing

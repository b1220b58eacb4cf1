/*
 * Exercises MultipartForm against real temporary directories: removeStaleSpools deletes only
 * leftover ".upload-" directories, a parsed form keeps file parts as spooled files and value parts
 * in memory, and every spool file and directory is gone once the form is destroyed or has failed.
 * Bodies are built with part(), each ending in the CRLF that opens the next delimiter.
 */
#include "core/multipart_form.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

namespace fs = std::filesystem;

// Small enough that, in the cases below, a 100-byte value and six parts each make a form fail.
const MultipartForm::Limits kLimits{64, 5};

// The trailing CRLF belongs to the next "\r\n--B" delimiter, so content arrives unchanged:
// part("name=a", "x") yields content "x".
std::string part(const std::string& disposition, const std::string& content) {
  return "--B\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + content + "\r\n";
}

size_t entriesIn(const std::string& directory) {
  size_t count = 0;
  // Counts direct entries only, so a leftover subdirectory counts as one.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++count;
  return count;
}

TEST(MultipartForm, StaleSpoolsOfAnEarlierProcessAreRemoved) {
  testing::TempDir dir;
  dir.write(".upload-a1b2c3/KVOR6_V1.bin", "left by a killed upload");
  dir.write(".upload-zzzzzz/sub/x", "x");
  dir.write("upload-keep/x", "not a spool");
  dir.write(".uploaded", "not a spool either");
  // Only names beginning with ".upload-" are spools; both spool directories go with their nested
  // contents.
  removeStaleSpools(dir.path());
  EXPECT_FALSE(fs::exists(dir.file(".upload-a1b2c3")));
  EXPECT_FALSE(fs::exists(dir.file(".upload-zzzzzz")));
  EXPECT_EQ(dir.read("upload-keep/x"), "not a spool");
  EXPECT_EQ(dir.read(".uploaded"), "not a spool either");
}

TEST(MultipartForm, FilesSpooledValuesInMemoryAllRemovedAtTheEnd) {
  testing::TempDir spool;
  std::string kept = spool.file("kept.bin");
  {
    MultipartForm form("B", spool.path(), kLimits);
    // The first content is built with an explicit length so its NUL byte survives; the checks
    // below show that the nameless part is skipped and that filename="" counts as a value.
    std::string body = part("name=\"a\"; filename=\"../x/one.bin\"", std::string("1\0\r\n", 4)) +
                       part("name=note", "hello") + part("filename=\"nameless.bin\"", "skipped") +
                       part("name=empty; filename=\"\"", "") +
                       part("name=b; filename=two.bin", "22") + "--B--\r\n";
    form.feed(body);
    ASSERT_TRUE(form.finish()) << form.error();
    ASSERT_EQ(form.files().size(), 2u);
    const UploadedFile& one = form.files()[0];
    EXPECT_EQ(one.fieldName, "a");
    EXPECT_EQ(one.fileName, "../x/one.bin");  // as sent
    EXPECT_EQ(one.size, 4u);
    EXPECT_EQ(*readFile(one.path), std::string("1\0\r\n", 4));
    // Spooled files sit in a subdirectory of the spool directory.
    EXPECT_EQ(fs::path(one.path).parent_path().parent_path(), fs::path(spool.path()));
    EXPECT_EQ(*readFile(form.files()[1].path), "22");
    EXPECT_EQ(form.fields(),
              (std::vector<std::pair<std::string, std::string>>{{"note", "hello"}, {"empty", ""}}));
    // A handler keeps a file by moving it away.
    ASSERT_EQ(::rename(form.files()[1].path.c_str(), kept.c_str()), 0);
  }
  // The renamed file outlives the form's destruction.
  EXPECT_EQ(*readFile(kept), "22");
  EXPECT_EQ(entriesIn(spool.path()), 1u);  // the kept file alone: spool files and directory gone
}

TEST(MultipartForm, UnusableFormsHaveNoFilesAndLeaveNothing) {
  struct Case {
    const char* name;
    std::string boundary;
    std::string body;
  } cases[] = {
      {"truncated", "B", part("name=a; filename=a.bin", "data")},
      {"malformed after a file", "B", part("name=a; filename=a.bin", "data") + "--B oops\r\n"},
      {"values too large", "B",
       part("name=a; filename=a.bin", "data") + part("name=v", std::string(100, 'v')) + "--B--"},
      {"too many parts", "B",
       part("name=a; filename=a.bin", "") + part("name=b", "") + part("name=c", "") +
           part("name=d", "") + part("name=e", "") + part("name=f", "") + "--B--"},
      {"no boundary", "", part("name=a; filename=a.bin", "data") + "--B--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir spool;
    MultipartForm form(c.boundary, spool.path(), kLimits);
    form.feed(c.body);
    EXPECT_FALSE(form.finish());
    EXPECT_FALSE(form.error().empty());
    EXPECT_TRUE(form.files().empty());
    EXPECT_TRUE(form.fields().empty());
    // Files already spooled are removed on failure too, as in the truncated and malformed cases
    // that each open with a file part.
    EXPECT_EQ(entriesIn(spool.path()), 0u);
  }
}

}  // namespace
}  // namespace activation

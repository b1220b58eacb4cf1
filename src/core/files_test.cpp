/*
 * Exercises the file helpers inside a temporary directory. An atomic write must replace both
 * content and mode and leave no extra entry, and a write into a missing directory must fail.
 * Stale-temporary removal must match only the mkstemp name shape, and cleanFilePath must map a
 * table of inputs to their expected forms.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace activation {
namespace {

TEST(Files, AtomicWriteReplacesWithModeAndLeavesNoTemporary) {
  testing::TempDir dir;
  dir.write("record.json", "old content that is longer");
  ASSERT_TRUE(writeFileAtomic(dir.file("record.json"), "new", 0644).ok());
  EXPECT_EQ(dir.read("record.json"), "new");
  struct stat info {};
  ASSERT_EQ(stat(dir.file("record.json").c_str(), &info), 0);
  // The expected bits are computed with the process mask, so the check holds under any umask.
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~currentUmask());
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  // A single entry shows the temporary was renamed onto the record and did not linger.
  EXPECT_EQ(entries, 1);
}

TEST(Files, AtomicWriteIntoMissingDirectoryFailsCleanly) {
  testing::TempDir dir;
  EXPECT_FALSE(writeFileAtomic(dir.file("missing/record.json"), "x", 0666).ok());
}

// What a write cut short by a crash leaves behind goes at start-up; nothing else does.
TEST(Files, StaleTemporariesAreRemovedAndNothingElse) {
  testing::TempDir dir;
  for (const char* name : {"productinfo.json.tmp-a1B2c3", "deviceInfo.tmp-XXXXXX", "keep.json",
                           "notes.tmp-short", ".tmp-abcdef", "keep.tmp-abcdef.bak"}) {
    dir.write(name, "x");
  }
  // Only two names have a base name followed by ".tmp-" and six characters.
  // "deviceInfo.tmp-XXXXXX" is one of them, because only the length after the marker is checked.
  EXPECT_EQ(removeStaleTemporaries(dir.path()), 2);
  for (const char* kept : {"keep.json", "notes.tmp-short", ".tmp-abcdef", "keep.tmp-abcdef.bak"}) {
    EXPECT_EQ(dir.read(kept), "x") << kept;
  }
  EXPECT_EQ(dir.read("productinfo.json.tmp-a1B2c3"), "<missing>");
  EXPECT_EQ(dir.read("deviceInfo.tmp-XXXXXX"), "<missing>");
}

TEST(CleanFilePath, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "."},
               {"./product/", "product"},
               {"product/../x", "x"},
               {"product/a/../../../x", "../x"},
               {"/a/../../b", "/b"},
               {"a//b/./c", "a/b/c"}};
  for (const Case& c : cases) EXPECT_EQ(cleanFilePath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace activation

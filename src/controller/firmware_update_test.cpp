/*
 * Tests of the two firmware checks: the name pattern on whole names, and the file content scan for
 * the board name and the version taken from the file name.
 */
#include "controller/firmware_update.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace activation {
namespace {

// Each failing name is echoed at the start of its message, the empty name included.
TEST(CheckKvor6FileName, WholeNameMustMatch) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"KVOR6_V1.18.6.bin", true},
      {"KVOR6_V.bin", true},
      {"KVOR6_V1.2xbin", true},  // the dot before "bin" is any one character
      {"kvor6_V1.bin", false},
      {"KVOR6_V1.2.bin.old", false},
      {"xKVOR6_V1.bin", false},
      {"KVOR6_V1a.bin", false},
      {"KVOR6_V1.bin\n", false},
      {"", false},
      {"..", false},
  };
  for (const Case& c : cases) {
    auto [message, ok] = CheckKvor6FileName(c.name);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(message,
              c.ok ? "" : std::string(c.name) + " doesn't have a valid firmware file name");
  }
}

TEST(CheckKvor6File, HoldsTheBoardNameAndTheVersionOfTheFileName) {
  // One temporary directory serves every case; the file "firmware" is rewritten for each.
  testing::TempDir dir;
  struct Case {
    std::string content;
    const char* uploadedName;
    bool ok;
  } cases[] = {
      // Texts across the pieces the file is read in are found.
      {std::string(65534, 'x') + "KVOR6 1.18.6", "KVOR6_V1.18.6.bin", true},
      {"KVOR6" + std::string(65533, 'x') + "1.18.6", "KVOR6_V1.18.6.bin", true},
      {"\x7f"
       "ELF KVOR6 firmware 1.18.6 \x01\x02",
       "KVOR6_V1.18.6.bin", true},
      {"KVOR6 firmware 1.18.6", "KVOR6_V1.18.7.bin", false},
      {"KVOR6 anything", "KVOR6_V.bin", true},  // an empty version text is in every file
      {"kvor6 firmware 1.18.6", "KVOR6_V1.18.6.bin", false},
      {"", "KVOR6_V.bin", false},
  };
  for (const Case& c : cases) {
    dir.write("firmware", c.content);
    auto [message, ok] = CheckKvor6File(dir.file("firmware"), c.uploadedName);
    EXPECT_EQ(ok, c.ok) << c.content << " " << c.uploadedName;
    EXPECT_EQ(message, c.ok ? "" : "Is not a valid firmware file");
  }
  // A file that cannot be opened gives the same message as a failed content check.
  auto [message, ok] = CheckKvor6File(dir.file("missing"), "KVOR6_V.bin");
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, "Is not a valid firmware file");
}

}  // namespace
}  // namespace activation

/*
 * Tests the storage check piece by piece: parserLsblk on raw text, lsblk against a fake program
 * that records its arguments, processorComponent's type preference, a table for parseDataStorage,
 * and checkDrives through a fixture. The fixture keeps the store in a temporary file, installs a
 * fake lsblk whose output each test sets, and counts saveProductInfo calls. Logged lines are
 * checked through LogLines.
 */
#include "check/storage_check.h"

#include <gtest/gtest.h>

#include "support/fake_programs.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

using testing::FakePrograms;
using testing::LogLines;
using testing::TempDir;

// One line of `lsblk -P -b -o NAME,KNAME,SIZE,TYPE,MOUNTPOINT,PKNAME`.
std::string lsblkLine(const std::string& name, const std::string& size, const std::string& type,
                      const std::string& mountpoint = "", const std::string& parent = "") {
  return "NAME=\"" + name + "\" KNAME=\"" + name + "\" SIZE=\"" + size + "\" TYPE=\"" + type +
         "\" MOUNTPOINT=\"" + mountpoint + "\" PKNAME=\"" + parent + "\"\n";
}

// A jetson_nano component holding all three keys checkDrives requires; the mount point only has to
// be present.
OrderedObject processor(const std::string& dataStorage, const std::string& prefix) {
  return OrderedObject{{"name", "jetson"},
                       {"type", "jetson_nano"},
                       {"data_storage", dataStorage},
                       {"data_storage_dev", prefix},
                       {"data_storage_point", "/data"}};
}

TEST(ParserLsblk, KeepsDisksAndPartitionsLowerCased) {
  // Covers dropped loop and rom lines, an upper-case line ending in CR LF, a line with no type, a
  // blank line, a repeated device whose second line wins, and a last line without a newline.
  std::string output = lsblkLine("loop0", "1048576", "loop") +
                       lsblkLine("nvme0n1", "128035676160", "disk") +
                       "NAME=\"NVME0N1P1\" KNAME=\"nvme0n1p1\" SIZE=\"64000000000\" TYPE=\"PART\" "
                       "MOUNTPOINT=\"/Data\" PKNAME=\"nvme0n1\"\r\n" +
                       lsblkLine("sr0", "1073741312", "rom") +
                       "NAME=\"odd\" SIZE=\"1\"\n"  // no type
                       "\n" +
                       lsblkLine("mmcblk0p1", "100", "part", "/a b\\x22c", "mmcblk0") +
                       lsblkLine("mmcblk0p1", "200", "part", "/boot", "mmcblk0") +
                       "NAME=\"tail\" TYPE=\"part\" X=unquoted LABEL=\"\" lowER=\"x\"";
  Disks expected = {
      {"nvme0n1",
       {{"name", "nvme0n1"},
        {"kname", "nvme0n1"},
        {"size", "128035676160"},
        {"type", "disk"},
        {"mountpoint", ""},
        {"pkname", ""}}},
      {"nvme0n1p1",
       {{"name", "nvme0n1p1"},
        {"kname", "nvme0n1p1"},
        {"size", "64000000000"},
        {"type", "part"},
        {"mountpoint", "/data"},
        {"pkname", "nvme0n1"}}},
      {"mmcblk0p1",
       {{"name", "mmcblk0p1"},
        {"kname", "mmcblk0p1"},
        {"size", "200"},
        {"type", "part"},
        {"mountpoint", "/boot"},
        {"pkname", "mmcblk0"}}},
      // X= without quotes is no pair; in lowER= the upper-case tail is the name.
      {"tail", {{"name", "tail"}, {"type", "part"}, {"label", ""}, {"er", "x"}}},
  };
  EXPECT_EQ(parserLsblk(output), expected);
}

TEST(Lsblk, RunsTheProgramByNameWithItsColumns) {
  FakePrograms programs;
  // The second argument is the exit status the fake ends with, as the 32 case below shows.
  programs.recordingProgram("lsblk", 0, lsblkLine("sda1", "10", "part"));
  Result<Disks> disks = lsblk();
  ASSERT_TRUE(disks.ok()) << disks.error();
  EXPECT_EQ(disks->size(), 1u);
  EXPECT_EQ(programs.calls("lsblk"),
            (std::vector<std::vector<std::string>>{
                {"-P", "-b", "-o", "NAME,KNAME,SIZE,TYPE,MOUNTPOINT,PKNAME"}}));

  // A non-zero exit is an error even though the output would parse.
  programs.recordingProgram("lsblk", 32, lsblkLine("sda1", "10", "part"));
  Result<Disks> failed = lsblk();
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "exit status 32");
}

TEST(ProcessorComponent, PrefersTheNanoOverTheOrinNx) {
  OrderedObject orin = {{"name", "orin"}, {"type", "jetson_orinnx"}};
  OrderedObject nano = {{"name", "nano"}, {"type", "jetson_nano"}};
  OrderedObject camera = {{"name", "lpr_camera"}, {"type", "fw_module"}};
  OrderedObject odd = {{"name", "odd"}, {"type", "Jetson_Nano"}};
  // The nano wins although it is listed after the orin; "Jetson_Nano" matches nothing because the
  // comparison is case-sensitive.
  EXPECT_EQ(processorComponent({camera, orin, nano}), nano);
  EXPECT_EQ(processorComponent({camera, orin}), orin);
  EXPECT_EQ(processorComponent({camera, odd}), std::nullopt);
  EXPECT_EQ(processorComponent({}), std::nullopt);
}

TEST(ParseDataStorage, ReadsTheSignAndTheFirstWord) {
  // "> 64 GB" trims to "64 GB" and reads 64, while ">= 64" keeps the flag but its word "=" gives
  // 0. " 64" has no ">", so nothing is trimmed and the empty first word gives 0. "64GB" is one
  // word that is not a number, "-5 GB" parses as a signed number, and twenty nines overflow and
  // give 0.
  struct Case {
    const char* text;
    bool greaterOrEqual;
    int64_t gigabytes;
  } cases[] = {
      {"64", false, 64},
      {"64 GB", false, 64},
      {">64", true, 64},
      {"> 64 GB", true, 64},
      {">  128  ", true, 128},
      {">= 64", true, 0},
      {" 64", false, 0},
      {"64GB", false, 0},
      {"", false, 0},
      {">", true, 0},
      {"abc", false, 0},
      {"-5 GB", false, -5},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    DataStorageSize size = parseDataStorage(c.text);
    EXPECT_EQ(size.greaterOrEqual, c.greaterOrEqual) << c.text;
    EXPECT_EQ(size.gigabytes, c.gigabytes) << c.text;
  }
}

class CheckDrivesTest : public ::testing::Test {
 protected:
  // dir_ is declared before store_, so it already exists when store_ is built from a file inside
  // it.
  CheckDrivesTest() : store_(dir_.file("actualparams.json")) {}

  void run(const std::optional<OrderedObject>& processor) {
    checkDrives({"P1", "A", processor}, store_, [this] { ++saves_; });
  }
  std::optional<actualParam> record() const {
    return store_.getActualParam("P1", "A", "ai_processor", "data_storage");
  }

  TempDir dir_;
  FakePrograms programs_;
  ActualParamStore store_;
  int saves_ = 0;
};

TEST_F(CheckDrivesTest, SizeRules) {
  // Shown sizes divide by 2^30 and truncate, while verdicts divide by 10^9. 70000000000 bytes
  // shows 65 Gb and is 70 against at least 64. 2^36 bytes shows 64 Gb but is 68.7, within 10 of
  // 64. ">= 64" reads as at least 0, so a megabyte passes, and "12e9" is not a byte count and
  // fails with no message.
  struct Case {
    const char* dataStorage;
    const char* bytes;
    const char* shown;
    const char* status;
    const char* message;  // "" when none
  } cases[] = {
      {">64 GB", "70000000000", "65 Gb", "passed", ""},
      {"> 64", "64000000000", "59 Gb", "passed", ""},
      {">64", "63000000000", "58 Gb", "failed",
       "Disk size 63.000000 Gb is less than expected 64 Gb"},
      {"64", "54000000000", "50 Gb", "passed", ""},
      {"64", "74000000000", "68 Gb", "passed", ""},
      {"64", "53999999999", "50 Gb", "failed",
       "Disk size 54.000000 Gb is not equal to expected 64 Gb"},
      {"64", "74000000001", "68 Gb", "failed",
       "Disk size 74.000000 Gb is not equal to expected 64 Gb"},
      {"128 GB", "150000000000", "139 Gb", "failed",
       "Disk size 150.000000 Gb is not equal to expected 128 Gb"},
      {">= 64", "1000000", "0 Gb", "passed", ""},
      {"64", "68719476736", "64 Gb", "passed", ""},  // 2^36 bytes
      {"64", "12e9", "unknown size \"12e9\"", "failed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dataStorage) + " / " + c.bytes);
    // One partition whose name starts with the prefix "nvme0n1p" given below.
    programs_.recordingProgram("lsblk", 0, lsblkLine("nvme0n1p1", c.bytes, "part"));
    LogLines log;
    run(processor(c.dataStorage, "nvme0n1p"));
    actualParam expected{"P1", "A", "ai_processor", "data_storage", c.shown, false, c.status};
    EXPECT_EQ(record(), expected);
    std::vector<std::string> messages;
    // An empty message means sizeOk logged no failure line.
    if (*c.message != '\0') messages.push_back(c.message);
    EXPECT_EQ(log.withPrefix("Disk size"), messages);
  }
  // Every case writes the same store key, so one record remains.
  EXPECT_EQ(store_.actualParams().size(), 1u);
}

// Prefix "nvme0n1" matches the disk, which is skipped for its type, and both of its partitions;
// mmcblk0p1 is logged but not measured, and loop0 is dropped by the parser. nvme0n1p2 comes last
// in name order, so its 64000000000 bytes give "59 Gb", passed, and saveProductInfo runs twice.
TEST_F(CheckDrivesTest, MeasuresOnlyPartitionsWithThePrefixAndTheLastOneDecides) {
  programs_.recordingProgram(
      "lsblk", 0,
      lsblkLine("nvme0n1", "128000000000", "disk") +
          lsblkLine("nvme0n1p1", "128000000000", "part", "/data", "nvme0n1") +
          lsblkLine("nvme0n1p2", "64000000000", "part", "", "nvme0n1") +
          lsblkLine("mmcblk0p1", "64000000000", "part", "/", "mmcblk0") +
          lsblkLine("loop0", "64000000000", "loop"));
  LogLines log;
  run(processor(">64", "nvme0n1"));
  EXPECT_EQ(saves_, 2);
  EXPECT_EQ(store_.actualParams(),
            (std::vector<actualParam>{
                {"P1", "A", "ai_processor", "data_storage", "59 Gb", false, "passed"}}));
  // Six diagnostic lines for each of the four devices lsblk reports as disk or part.
  std::vector<std::string> expectedFirst = {
      "mmcblk0p1",
      "{kname=\"mmcblk0p1\" mountpoint=\"/\" name=\"mmcblk0p1\" pkname=\"mmcblk0\" "
      "size=\"64000000000\" type=\"part\"}",
      "64",
      "nvme0n1",
      "true",
      "part"};
  std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), expectedFirst);
  EXPECT_EQ(log.count("actualGB: 128.000000, dataStorageSize: 64"), 1);
  EXPECT_EQ(log.count("actualGB: 64.000000, dataStorageSize: 64"), 1);
  // Four devices times six diagnostic lines, plus one actualGB line for each of the two measured
  // partitions; neither fails, so there is no Disk size line.
  EXPECT_EQ(lines.size(), 4u * 6u + 2u);
}

TEST_F(CheckDrivesTest, UpperCasePrefixMatchesNothing) {
  programs_.recordingProgram("lsblk", 0, lsblkLine("nvme0n1p1", "64000000000", "part"));
  // The prefix is compared with lower-cased device names, so this upper-case prefix never matches.
  run(processor("64", "NVME0N1"));
  EXPECT_EQ(saves_, 0);
  EXPECT_TRUE(store_.actualParams().empty());
}

// With no processor the prefix is empty and the expectation is exactly 0. mmcblk0p1 at 10.0 passes
// by being exactly 10 away, and sda1 at 10.000000001 fails. sda1 is last in name order and shows
// as 9 Gb, and the disk sda is skipped, so there are two saves.
TEST_F(CheckDrivesTest, WithoutProcessorEveryPartitionIsMeasuredAgainstZero) {
  programs_.recordingProgram("lsblk", 0,
                             lsblkLine("mmcblk0p1", "10000000000", "part") +
                                 lsblkLine("sda1", "10000000001", "part") +
                                 lsblkLine("sda", "10000000001", "disk"));
  run(std::nullopt);
  EXPECT_EQ(saves_, 2);
  EXPECT_EQ(store_.actualParams(),
            (std::vector<actualParam>{
                {"P1", "A", "ai_processor", "data_storage", "9 Gb", false, "failed"}}));
}

TEST_F(CheckDrivesTest, MissingCatalogKeyStopsBeforeMeasuring) {
  struct Case {
    const char* missing;
    const char* message;
  } cases[] = {
      {"data_storage", "data_storage not found"},
      {"data_storage_dev", "data_storage_dev not found"},
      {"data_storage_point", "data_storage_point not found"},
  };
  programs_.recordingProgram("lsblk", 0, lsblkLine("nvme0n1p1", "64000000000", "part"));
  // A record written beforehand shows that an early stop leaves it untouched.
  store_.addActualParam("P1", "A", "ai_processor", "data_storage", "59 Gb", false);
  store_.setStatusActualParam("P1", "A", "ai_processor", "data_storage", "passed");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    OrderedObject component = processor("128", "nvme0n1p");
    component.erase(c.missing);
    // Also removing the mount-point key shows that only the first missing key, in the order
    // data_storage, data_storage_dev, data_storage_point, is logged.
    if (std::string(c.missing) != "data_storage") component.erase("data_storage_point");
    LogLines log;
    run(component);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.message});
  }
  // The key check returns before lsblk, so the fake was never called.
  EXPECT_TRUE(programs_.calls("lsblk").empty());
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(record()->ParamValue, "59 Gb");
  EXPECT_EQ(record()->Status, "passed");
}

TEST_F(CheckDrivesTest, NonTextValuesCountAsEmpty) {
  programs_.recordingProgram("lsblk", 0, lsblkLine("sda1", "1000000000", "part"));
  OrderedObject component = processor("", "");
  // A number and a null both read as empty text, so the expectation becomes exactly 0 and the
  // empty prefix matches sda1. Its 10^9 bytes are 1.0, within 10 of 0, and show as 0 Gb.
  component["data_storage"] = 64;
  component["data_storage_dev"] = nullptr;
  run(component);
  EXPECT_EQ(record()->ParamValue, "0 Gb");
  EXPECT_EQ(record()->Status, "passed");
}

TEST_F(CheckDrivesTest, FailingLsblkMeasuresAndLogsNothing) {
  programs_.recordingProgram("lsblk", 1, lsblkLine("nvme0n1p1", "64000000000", "part"));
  LogLines log;
  run(processor("64", "nvme0n1p"));
  EXPECT_EQ(programs_.calls("lsblk").size(), 1u);
  // The failure stops checkDrives before its loop, so even the diagnostic lines are absent.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(store_.actualParams().empty());
  EXPECT_EQ(saves_, 0);
}

}  // namespace
}  // namespace activation

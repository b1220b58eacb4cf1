/*
 * Tests ActualParamStore in a temporary directory. It covers key handling in add, setStatus and
 * remove, and the exact bytes and file mode a save writes. It also covers how a read replaces the
 * list, including null, keys in other letter cases and duplicate keys, and that failed reads and
 * saves leave the in-memory list untouched.
 */
#include "check/actual_param_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/files.h"
#include "support/temp_dir.h"

namespace activation {

// Readable failure messages for records (found by argument-dependent lookup).
void PrintTo(const actualParam& p, std::ostream* out) {
  *out << "{" << p.PartNumber << "," << p.Revision << "," << p.ComponentName << "," << p.ParamName
       << "," << p.ParamValue << "," << p.NewParam << "," << p.Status << "}";
}

namespace {

using testing::TempDir;

class ActualParamStoreTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory and a store pointing at actualparams.json inside it, a file
  // that does not exist until something writes it.
  ActualParamStoreTest() : store_(dir_.file("actualparams.json")) {}

  TempDir dir_;
  ActualParamStore store_;
};

// The second add to the same key replaces the value and NewParam but keeps the "failed" status,
// while a different revision makes a separate record.
TEST_F(ActualParamStoreTest, AddKeepsOneRecordPerKeyAndItsStatus) {
  store_.addActualParam("P1", "A", "KVOR", "firmware", "1.18.5", false);
  store_.setStatusActualParam("P1", "A", "KVOR", "firmware", "failed");
  store_.addActualParam("P1", "A", "KVOR", "firmware", "1.19.0", true);
  store_.addActualParam("P1", "B", "KVOR", "firmware", "1.20.0", false);

  std::vector<actualParam> expected = {
      {"P1", "A", "KVOR", "firmware", "1.19.0", true, "failed"},
      {"P1", "B", "KVOR", "firmware", "1.20.0", false, ""},
  };
  EXPECT_EQ(store_.actualParams(), expected);
  EXPECT_EQ(store_.getActualParam("P1", "B", "KVOR", "firmware"), expected[1]);
  EXPECT_EQ(store_.getActualParam("P1", "B", "KVOR", "part_number"), std::nullopt);
}

TEST_F(ActualParamStoreTest, SetStatusWithoutRecordCreatesNothing) {
  store_.addActualParam("P1", "A", "lpr_camera", "mac", "00:00:00:01:02:03", true);
  // Neither a different ParamName nor a different PartNumber matches, so both status calls change
  // nothing.
  store_.setStatusActualParam("P1", "A", "lpr_camera", "firmware", "failed");
  store_.setStatusActualParam("P2", "A", "lpr_camera", "mac", "failed");
  std::vector<actualParam> expected = {
      {"P1", "A", "lpr_camera", "mac", "00:00:00:01:02:03", true, ""}};
  EXPECT_EQ(store_.actualParams(), expected);
}

TEST_F(ActualParamStoreTest, RemoveTakesEveryParamOfTheComponentAndKeepsTheRestInOrder) {
  store_.addActualParam("P1", "A", "ov_camera", "part_number", "X", false);
  store_.addActualParam("P1", "A", "lpr_camera", "part_number", "L", false);
  store_.addActualParam("P1", "A", "ov_camera", "mac", "M", true);
  store_.addActualParam("P1", "B", "ov_camera", "mac", "M2", true);
  store_.addActualParam("P2", "A", "ov_camera", "mac", "M3", true);
  store_.addActualParam("P1", "A", "ov_camera", "firmware", "F", false);

  // Removal matches part number, revision and component exactly: the revision B and P2 records of
  // ov_camera stay, and an unknown component removes nothing.
  store_.removeActualParams("P1", "A", "ov_camera");
  store_.removeActualParams("P1", "A", "no_such_component");

  std::vector<actualParam> expected = {
      {"P1", "A", "lpr_camera", "part_number", "L", false, ""},
      {"P1", "B", "ov_camera", "mac", "M2", true, ""},
      {"P2", "A", "ov_camera", "mac", "M3", true, ""},
  };
  EXPECT_EQ(store_.actualParams(), expected);
}

TEST_F(ActualParamStoreTest, FileFormIsByteExact) {
  const std::string oneRecord =
      "[\n\t{\n\t\t\"partNumber\": \"P\\u003c1\\u003e\",\n\t\t\"revision\": \"A\",\n"
      "\t\t\"componentName\": \"ai_processor\",\n\t\t\"paramName\": \"data_storage\",\n"
      "\t\t\"paramValue\": \"59 Gb \\u0026 \\\"more\\\"\",\n\t\t\"newParam\": false,\n"
      "\t\t\"status\": \"passed\"\n\t}\n]";
  auto addOne = [](ActualParamStore& store) {
    store.addActualParam("P<1>", "A", "ai_processor", "data_storage", "59 Gb & \"more\"", false);
    store.setStatusActualParam("P<1>", "A", "ai_processor", "data_storage", "passed");
  };
  // Each case starts from an optional file, runs its steps on a new store, saves, then compares
  // the whole file and its mode.
  struct Case {
    const char* name;
    const char* fileBefore;  // nullptr: no file
    std::function<void(ActualParamStore&)> steps;
    std::string expected;
  } cases[] = {
      {"untouched", nullptr, [](ActualParamStore&) {}, "[]"},
      {"one record", nullptr, addOne, oneRecord},
      {"emptied", nullptr,
       [&](ActualParamStore& s) {
         addOne(s);
         s.removeActualParams("P<1>", "A", "ai_processor");
       },
       "[]"},
      {"null read back", "null", [](ActualParamStore& s) { (void)s.readActualParams(); }, "null"},
      {"null then removal", " null\n",
       [](ActualParamStore& s) {
         (void)s.readActualParams();
         // Removal does not clear the null mark, and the whitespace around null in the file does
         // not matter.
         s.removeActualParams("P<1>", "A", "ai_processor");
       },
       "null"},
      {"null then added to", "null",
       [&](ActualParamStore& s) {
         (void)s.readActualParams();
         // Appending clears the null mark, so the save writes the one record.
         addOne(s);
       },
       oneRecord},
      {"empty list read back", "[]", [](ActualParamStore& s) { (void)s.readActualParams(); }, "[]"},
      {"save without read replaces the file", "[{\"paramName\": \"old\"}]", addOne, oneRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.fileBefore != nullptr) dir.write("actualparams.json", c.fileBefore);
    ActualParamStore store(dir.file("actualparams.json"));
    c.steps(store);
    ASSERT_TRUE(store.saveActualParams().ok());
    EXPECT_EQ(dir.read("actualparams.json"), c.expected);
    struct stat info;
    ASSERT_EQ(::stat(dir.file("actualparams.json").c_str(), &info), 0);
    // The file mode is 0666 masked by the process umask; for example, it is 0644 under umask 022.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~currentUmask());
  }
}

TEST_F(ActualParamStoreTest, ReadReplacesTheListInFileOrderAndTheFirstOfAKeyCounts) {
  // This record disappears when the file is read, because a read replaces the list rather than
  // merging into it.
  store_.addActualParam("P9", "Z", "gone", "x", "y", false);
  // The first element carries an unknown key, which is ignored. The second spells its keys in
  // other letter cases and shares the first's key. The third is null. The fourth has a null
  // paramValue and missing fields, all of which become defaults.
  dir_.write("actualparams.json",
             R"([{"partNumber": "P1", "revision": "A", "componentName": "KVOR",
                  "paramName": "firmware", "paramValue": "1.0", "newParam": false,
                  "status": "failed", "extra": 1},
                 {"PARTNUMBER": "P1", "Revision": "A", "componentname": "KVOR",
                  "paramName": "firmware", "paramValue": "2.0", "newParam": true},
                 null,
                 {"partNumber": "P1", "paramValue": null, "status": "passed"}])");
  ASSERT_TRUE(store_.readActualParams().ok());
  std::vector<actualParam> expected = {
      {"P1", "A", "KVOR", "firmware", "1.0", false, "failed"},
      {"P1", "A", "KVOR", "firmware", "2.0", true, ""},
      {},
      {"P1", "", "", "", "", false, "passed"},
  };
  EXPECT_EQ(store_.actualParams(), expected);
  // With two records under one key, both get and setStatus act on the first, which leaves the
  // second's status empty.
  EXPECT_EQ(store_.getActualParam("P1", "A", "KVOR", "firmware"), expected[0]);
  store_.setStatusActualParam("P1", "A", "KVOR", "firmware", "passed");
  EXPECT_EQ(store_.actualParams()[0].Status, "passed");
  EXPECT_EQ(store_.actualParams()[1].Status, "");
}

TEST_F(ActualParamStoreTest, FailedReadLeavesTheListAlone) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
  } cases[] = {
      {"missing file", nullptr},
      {"empty file", ""},
      {"cut short", "[{\"partNumber\": \"P1\""},
      {"an object", "{\"partNumber\": \"P1\"}"},
      {"a list of numbers", "[1, 2]"},
      {"a field of the wrong type", "[{\"partNumber\": \"P1\", \"newParam\": \"yes\"}]"},
  };
  // Each file either cannot be read or does not decode into a list of records, and the record
  // added beforehand must survive the failed read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.file != nullptr) dir.write("actualparams.json", c.file);
    ActualParamStore store(dir.file("actualparams.json"));
    store.addActualParam("P1", "A", "KVOR", "firmware", "1.18.5", false);
    std::vector<actualParam> before = store.actualParams();
    Status read = store.readActualParams();
    EXPECT_FALSE(read.ok());
    EXPECT_FALSE(read.message().empty());
    EXPECT_EQ(store.actualParams(), before);
  }
}

TEST_F(ActualParamStoreTest, FailedSaveReportsTheErrorAndKeepsTheList) {
  // The parent directories do not exist, so the write fails and its message names the path.
  ActualParamStore store(dir_.file("no/such/dir/actualparams.json"));
  store.addActualParam("P1", "A", "KVOR", "firmware", "1.18.5", false);
  Status saved = store.saveActualParams();
  EXPECT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find("no/such/dir"), std::string::npos) << saved.message();
  // A failed save leaves the in-memory list as it was.
  EXPECT_EQ(store.actualParams().size(), 1u);
}

}  // namespace
}  // namespace activation

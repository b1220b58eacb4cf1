/*
 * Drives each verdict route through a table of queries. Each case checks the stored status, the
 * menu item's class, that exactly one upload happened, the saved JSON and the menu page in the
 * reply. A case with an empty test name expects no change at all. A separate test checks that both
 * trigger handlers log their call.
 */
#include "qc/verdict_recording.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "qc/qc_test_store.h"
#include "support/log_lines.h"

namespace activation {
namespace {

using Handler = void (VerdictRecording::*)(const HttpRequest&, HttpReply&);

struct VerdictCase {
  const char* name;
  Handler handler;
  const char* query;
  const char* test;       // the test whose record changes; "" for none
  const char* stored;     // its status afterwards
  const char* menuClass;  // its menu item's class afterwards
};

// As these cases expect, "Passed" with a capital leaves the plain "menu-item" class, and only the
// first of repeated "status" values counts.
const VerdictCase kCases[] = {
    {"GpioPassed", &VerdictRecording::onTriggerInputUpdate, "status=passed", "trigger_input",
     "passed", "menu-item-passed"},
    {"BoardTriggerFailed", &VerdictRecording::onKvor6TriggerInputUpdate, "status=failed",
     "kvor6_trigger_input", "failed", "menu-item-failed"},
    {"RelayOtherCaseKeepsClass", &VerdictRecording::onRelayUpdate, "status=Passed",
     "kvor6_relay_test", "Passed", "menu-item"},
    {"FirstValueCounts", &VerdictRecording::onRelayUpdate, "status=failed&status=passed",
     "kvor6_relay_test", "failed", "menu-item-failed"},
    {"VideoLpr", &VerdictRecording::onVideoUpdate, "status=passed&type=lpr", "lpr_video_test",
     "passed", "menu-item-passed"},
    {"VideoOtherType", &VerdictRecording::onVideoUpdate, "status=passed&type=LPR", "ov_video_test",
     "passed", "menu-item-passed"},
    {"VideoEmptyType", &VerdictRecording::onVideoUpdate, "status=failed&type=", "ov_video_test",
     "failed", "menu-item-failed"},
    {"StrobeNotInMenu", &VerdictRecording::onStrobeOutputUpdate, "status=passed", "strobe_output",
     "passed", "<none>"},
    {"EmptyStatus", &VerdictRecording::onTriggerInputUpdate, "status=", "", "", ""},
    {"NoStatus", &VerdictRecording::onRelayUpdate, "type=lpr", "", "", ""},
    {"VideoWithoutType", &VerdictRecording::onVideoUpdate, "status=passed", "", "", ""},
};

// Makes gtest print a failing parameter by its case name rather than as raw bytes.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class VerdictRecordingTest : public ::testing::TestWithParam<VerdictCase> {
 protected:
  testing::QcTestStore qc_;
  // Declared after qc_, so the store and templates it refers to are built before it and outlive
  // it.
  VerdictRecording verdicts_{qc_.store, qc_.templates};
};

TEST_P(VerdictRecordingTest, StoresSavesMarksAndAnswersWithTheMenu) {
  const VerdictCase& c = GetParam();
  HttpRequest request;
  request.query = parseQuery(c.query);
  HttpReply reply;
  (verdicts_.*c.handler)(request, reply);

  const std::string test = c.test;
  // A no-change case needs an empty reply, no upload, and an empty status for every QC test.
  if (test.empty()) {
    EXPECT_EQ(reply.body(), "");
    EXPECT_TRUE(qc_.uploads().empty());
    qc_.store.withLock([](ProductState& state) {
      for (auto name : kQcTestNames) EXPECT_EQ(*qcTestStatus(state.records, name), "") << name;
    });
    return;
  }
  // withLock returns the lambda's value, so the status is copied out while the lock is held.
  EXPECT_EQ(qc_.store.withLock([&](ProductState& s) { return *qcTestStatus(s.records, test); }),
            c.stored);
  EXPECT_EQ(qc_.menuClass(test), c.menuClass);
  EXPECT_NE(reply.body().find("<title>QC tests"), std::string::npos);
  // The record on disk holds the result only for a test the product lists.
  ASSERT_EQ(qc_.uploads().size(), 1u);
  Json saved = *parseJson(qc_.dir.read("product/productinfo.json"));
  const std::string key(*qcMemberKey(test));
  if (std::string(c.menuClass) == "<none>") {
    EXPECT_FALSE(saved["qc_tests"].contains(key));
  } else {
    EXPECT_EQ(saved["qc_tests"][key]["status"], c.stored);
  }
  // The reply's menu shows the class the menu holds.
  if (std::string(c.menuClass) != "<none>") {
    EXPECT_NE(reply.body().find("href=\"/" + test + "\" class=\"" + c.menuClass + "\""),
              std::string::npos);
  }
}

// The generator uses each case's name as the test suffix, so the names must be unique and must be
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(Routes, VerdictRecordingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VerdictRecordingLog, TriggerUpdatesLogTheirCallFirst) {
  testing::QcTestStore qc;
  VerdictRecording verdicts(qc.store, qc.templates);
  testing::LogLines log;
  HttpReply reply;
  // These requests carry no status, so record returns early; the exact two-line match shows that
  // only the entry log lines were written.
  verdicts.onTriggerInputUpdate(HttpRequest{}, reply);
  verdicts.onKvor6TriggerInputUpdate(HttpRequest{}, reply);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"onTriggerInputUpdate called",
                                                   "onKvor6TriggerInputUpdate called"}));
}

}  // namespace
}  // namespace activation

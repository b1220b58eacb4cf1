/*
 * Tests of the QC pages rendered with the shipped templates against a QcTestStore. page() calls
 * any handler through a member pointer and returns the body, so one helper drives all seven pages.
 * The tests check the camera address on the video pages, the values on the load page and the menu
 * on every page.
 */
#include "qc/qc_pages.h"

#include <gtest/gtest.h>

#include "qc/qc_test_store.h"

namespace activation {
namespace {

class QcPagesTest : public ::testing::Test {
 protected:
  // A pointer to a QcPages handler lets the same helper render any of the pages.
  std::string page(void (QcPages::*handler)(const HttpRequest&, HttpReply&)) {
    HttpReply reply;
    (pages_.*handler)(HttpRequest{}, reply);
    return reply.body();
  }

  testing::QcTestStore qc_;
  QcPages pages_{qc_.store, qc_.templates};
};

TEST_F(QcPagesTest, VideoPagesCarryTheAddressOfTheRecordThenOfTheLastProductCheck) {
  qc_.store.withLock([](ProductState& state) {
    // Any address set directly is expected to be replaced by the product check below.
    state.records.lprVideoTest.URL = "10.0.0.1";  // from the definition file
  });
  qc_.dir.write("product/productinfo.json", R"({"serial_number": "SN1", "components": [
      {"name": "lpr_camera", "ip": "192.168.5.10"}]})");
  // The product info lists an address for lpr_camera only, so the overview record keeps no
  // address.
  ASSERT_TRUE(qc_.store.readProductInfo(nullptr).ok());
  std::string lpr = page(&QcPages::onLprVideoTest);
  EXPECT_NE(lpr.find("src=\"http://192.168.5.10/\""), std::string::npos);
  EXPECT_NE(lpr.find("data-verdict-type=\"lpr\""), std::string::npos);
  std::string ov = page(&QcPages::onOvVideoTest);
  // With no overview address, the page shows the template's placeholder text instead of a link.
  EXPECT_NE(ov.find("address is not known yet"), std::string::npos);
  EXPECT_NE(ov.find("data-verdict-type=\"ov\""), std::string::npos);

  // A product check given a new overview camera address sets the record.
  qc_.store.withLock([](ProductState& state) { state.records.ovVideoTest.URL = "192.168.5.11"; });
  EXPECT_NE(page(&QcPages::onOvVideoTest).find("src=\"http://192.168.5.11/\""), std::string::npos);
}

TEST_F(QcPagesTest, LoadTestPageShowsMaximumAndDuration) {
  qc_.store.withLock([](ProductState& state) {
    state.records.loadTest.MaxTemp = 85.5f;
    state.records.loadTest.TimeLength = 3661;
  });
  std::string load = page(&QcPages::onJetsonLoad);
  // 85.5 is rendered as "85.5", and 3661 s as "01:01:01".
  EXPECT_NE(load.find("data-max-temp=\"85.5\""), std::string::npos);
  EXPECT_NE(load.find("01:01:01"), std::string::npos);
}

TEST_F(QcPagesTest, EveryPageShowsTheMenu) {
  for (auto handler :
       {&QcPages::onJetsonLoad, &QcPages::onTriggerInput, &QcPages::onKvor6TriggerInput,
        &QcPages::onRelayTest, &QcPages::onLprVideoTest, &QcPages::onOvVideoTest,
        &QcPages::onStrobeOutputTest}) {
    std::string body = page(handler);
    // No verdict has been recorded, so the relay item keeps the plain class on every page.
    EXPECT_NE(body.find("href=\"/kvor6_relay_test\" class=\"menu-item\""), std::string::npos)
        << body;
  }
}

}  // namespace
}  // namespace activation

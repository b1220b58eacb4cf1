/*
 * Tests camera_query with tables of addresses and reply bodies, and with a FakeCamera served
 * locally. The address table pairs each input with acceptance and also requires the refusal text
 * to be non-empty exactly when the address is refused. The parser table compares whole maps, so a
 * stray key fails the case. GetParamsTest builds URLs from the fake's address through cameraUrl.
 * It checks both the returned map and the paths the fake recorded, including a hang ended by the
 * time limit and a camera destroyed before the query.
 */
#include "check/camera_query.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_camera.h"

namespace activation {
namespace {

using testing::FakeCamera;

// The cases cover each refusal path: port range and form, the abbreviated or octal-looking
// addresses that reach isIpv4Address, URL syntax characters, blanks and control bytes, label
// rules, and a label length on each side of the 63-character limit.
TEST(CheckCameraAddress, AcceptsOnlyABareHostWithAnOptionalPort) {
  struct Case {
    std::string address;
    bool accepted;
  } cases[] = {
      {"192.168.1.10", true},
      {"192.168.1.10:8080", true},
      {"0.0.0.0:1", true},
      {"255.255.255.255:65535", true},
      {"camera", true},
      {"lpr-cam.local", true},
      {"Cam-01.factory.example:80", true},
      {"10.0.0.1a", true},  // a name, since its last label is not a number
      {"", false},
      {"192.168.1.10:0", false},
      {"192.168.1.10:65536", false},
      {"192.168.1.10:", false},
      {"192.168.1.10:+80", false},
      {"192.168.1.10:80:81", false},
      {"256.1.1.1", false},
      {"127.1", false},
      {"1.2.3.4.5", false},
      {"010.0.0.1", false},
      {"0x7f.0.0.1", false},
      {"http://192.168.1.10", false},
      {"192.168.1.10/asp-get/fwsvrget.asp?", false},
      {"user@192.168.1.10", false},
      {"192.168.1.10?x=1", false},
      {"192.168.1.10#frag", false},
      {"192.168.1.10%2f", false},
      {"[::1]", false},
      {"::1", false},
      {"192.168.1.10 ", false},
      {" 192.168.1.10", false},
      {"192.168.1.10\r\nHost: evil", false},
      {std::string("cam\0era", 7), false},
      {"cam\tera", false},
      {"-camera", false},
      {"camera-", false},
      {"cam..era", false},
      {".camera", false},
      {"camera.", false},
      {"cam_era", false},
      {"kam\xc3\xa9ra", false},
      {std::string(64, 'a') + ".local", false},
      {std::string(63, 'a') + ".local", true},
  };
  for (const Case& c : cases) {
    Status status = checkCameraAddress(c.address);
    EXPECT_EQ(status.ok(), c.accepted) << "address: " << c.address;
    // Ties the message to the verdict: an accepted address must give an empty message, and a
    // refused one must give a reason.
    EXPECT_EQ(status.message().empty(), c.accepted) << "address: " << c.address;
  }
}

TEST(CheckCameraAddress, RefusalNamesTheAddressWithoutItsControlCharacters) {
  // The carriage return and line feed must come back as \x0d and \x0a and the quote as \". No raw
  // line end may remain anywhere in the message.
  Status status = checkCameraAddress("10.0.0.1\r\nX\"y");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("\"10.0.0.1\\x0d\\x0aX\\\"y\""), std::string::npos)
      << status.message();
  EXPECT_EQ(status.message().find_first_of("\r\n"), std::string::npos);
}

TEST(ParseCameraParams, TakesWantedNamesOutOfEveryReplyShape) {
  // Only these two names are wanted, so rows carrying SYS_VER or SYF_STR1 must come back empty.
  const std::vector<std::string> wanted = {"SYF_STR0", "SYF_STR6"};
  struct Case {
    const char* name;
    std::string body;
    CameraParams expected;
  } cases[] = {
      {"quoted items ended by semicolon and CRLF",
       "SYF_STR0=\"CAM-1000\";\r\nSYF_STR6=\"02:1a:2b:3c:4d:5e\";\r\n",
       {{"SYF_STR0", "CAM-1000"}, {"SYF_STR6", "02:1a:2b:3c:4d:5e"}}},
      {"blanks inside quotes and around =",
       "SYF_STR0 = \" CAM 1000 \" ;",
       {{"SYF_STR0", "CAM1000"}}},
      {"blank LF CR sequences deleted",
       "SYF_STR0=\"CA \n\rM\";SYF_STR6=\"x\"",
       {{"SYF_STR0", "CAM"}, {"SYF_STR6", "x"}}},
      {"CR and LF only before a piece",
       "\r\n\n\rSYF_STR0=\"A\";\r\nSYF_STR6=\"B\r\"",
       {{"SYF_STR0", "A"}, {"SYF_STR6", "B\r"}}},
      {"a line end inside a value stays", "SYF_STR0=\"A\nB\"", {{"SYF_STR0", "A\nB"}}},
      {"LF CR without a blank stays", "SYF_STR0=\"A\n\rB\"", {{"SYF_STR0", "A\n\rB"}}},
      {"unquoted value", "SYF_STR0=CAM-1000", {{"SYF_STR0", "CAM-1000"}}},
      {"only outer quotes trimmed, several of them",
       "SYF_STR0=\"\"A\"B\"\"",
       {{"SYF_STR0", "A\"B"}}},
      {"equals sign and nothing else", "SYF_STR0=;SYF_STR6=\"x\"", {{"SYF_STR6", "x"}}},
      {"two quotes give an empty value", "SYF_STR0=\"\";", {{"SYF_STR0", ""}}},
      {"two equals signs", "SYF_STR0=\"a=b\";SYF_STR6=x=y", {}},
      {"missing equals sign", "SYF_STR0 \"CAM\";", {}},
      {"other letter case", "syf_str0=\"CAM\";Syf_Str6=\"x\"", {}},
      {"names not asked for", "SYS_VER=\"1.0\";SYF_STR1=\"y\";", {}},
      {"a later piece replaces",
       "SYF_STR0=\"first\";SYF_STR0=\"second\"",
       {{"SYF_STR0", "second"}}},
      {"a later empty value does not replace",
       "SYF_STR0=\"first\";SYF_STR0=",
       {{"SYF_STR0", "first"}}},
      {"comma separated is one piece", "SYF_STR0=\"A\",SYF_STR6=\"B\"", {}},
      {"tab is not a blank", "SYF_STR0=\t\"A\"", {{"SYF_STR0", "\t\"A"}}},
      {"empty body", "", {}},
      {"HTML error page", "<html><body><h1>404 Not Found</h1></body></html>", {}},
  };
  // Because whole maps are compared, a name that was not wanted, or is in another letter case,
  // must not appear at all.
  for (const Case& c : cases) {
    EXPECT_EQ(parseCameraParams(c.body, wanted), c.expected) << c.name;
  }
}

class GetParamsTest : public ::testing::Test {
 protected:
  // Goes through cameraUrl, so each request carries the fake's address and the given page.
  std::string url(const std::string& page) const { return cameraUrl(camera_.address(), page); }

  FakeCamera camera_;
};

TEST_F(GetParamsTest, ReadsBothPagesOfTheCamera) {
  // The blank is expected to vanish, since parseCameraParams removes every blank in a piece,
  // quotes included: "LPR-CAM 2000" comes back as LPR-CAM2000.
  camera_.setPartNumber("LPR-CAM 2000");
  camera_.setMac("02:00:00:00:00:07");
  camera_.setFirmware("3.1.4");
  camera_.setValue(FakeCamera::kUartPage, "SYF_STR1", "not asked for");

  Result<CameraParams> uart = getParams(url(FakeCamera::kUartPage), {"SYF_STR0", "SYF_STR6"}, 5);
  ASSERT_TRUE(uart.ok()) << uart.error();
  EXPECT_EQ(*uart, (CameraParams{{"SYF_STR0", "LPR-CAM2000"}, {"SYF_STR6", "02:00:00:00:00:07"}}));

  // A timeout of 0 sets no limit in getParams; the call still returns because the fake answers.
  Result<CameraParams> server = getParams(url(FakeCamera::kServerPage), {"SYS_VER"}, 0);
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_EQ(*server, (CameraParams{{"SYS_VER", "3.1.4"}}));
  // Each getParams call made exactly one request, in the order the pages were asked for.
  EXPECT_EQ(camera_.requestPaths(),
            (std::vector<std::string>{FakeCamera::kUartPage, FakeCamera::kServerPage}));
}

TEST_F(GetParamsTest, ParsesTheBodyWhateverTheStatus) {
  // The reply for an unknown page carries none of the wanted names, which gives an empty map, not
  // an error.
  Result<CameraParams> missing = getParams(url("/asp-get/missing.asp"), {"SYS_VER"}, 5);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_TRUE(missing->empty());

  // With the status forced to 500 the body still carries the firmware, and getParams parses it
  // anyway.
  camera_.setStatus(500);
  Result<CameraParams> failing = getParams(url(FakeCamera::kServerPage), {"SYS_VER"}, 5);
  ASSERT_TRUE(failing.ok()) << failing.error();
  EXPECT_EQ(*failing, (CameraParams{{"SYS_VER", "2.4.1"}}));
}

TEST_F(GetParamsTest, HungCameraEndsAtTheTimeLimitWithAnError) {
  camera_.setHang(true);
  // With a one-second limit, the hung fake must end the call with a non-empty error instead of
  // blocking.
  Result<CameraParams> result = getParams(url(FakeCamera::kServerPage), {"SYS_VER"}, 1);
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().empty());
  // The request reached the camera, so it was the time limit that ended the query.
  EXPECT_EQ(camera_.requestPaths().size(), 1u);
}

TEST(GetParams, UnreachableCameraGivesTheRequestError) {
  auto camera = std::make_unique<FakeCamera>();
  std::string url = cameraUrl(camera->address(), FakeCamera::kUartPage);
  // Destroying the fake before the query makes the request itself fail, and that error must
  // contain the URL.
  camera.reset();
  Result<CameraParams> result = getParams(url, {"SYF_STR0"}, 5);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find(url), std::string::npos) << result.error();
}

}  // namespace
}  // namespace activation

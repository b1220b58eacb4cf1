#include "activation/device_identity.h"

#include <gtest/gtest.h>

#include "support/fake_programs.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

// The name mixes spaces, both quote kinds, a semicolon, command substitution, backticks and &&.
// The test passes only if all of it arrives unchanged as the third argv entry, so no shell ever
// reads it.
TEST(DeviceIdentity, HostileHostNameReachesHostnamectlAsOneArgument) {
  testing::FakePrograms fakes;
  fakes.recordingProgram("sudo");
  const std::string hostile = "OBX-1 2 'x' \"y\"; $(touch /tmp/owned) `id` && reboot";
  DeviceIdentity identity("/nonexistent/");
  ASSERT_TRUE(identity.setHostName(hostile).ok());
  auto calls = fakes.calls("sudo");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"hostnamectl", "set-hostname", hostile}));
  EXPECT_EQ(
      calls[1],
      (std::vector<std::string>{
          "bash", "-c",
          R"(h=$(hostname); if grep -q "^127\.0\.1\.1" /etc/hosts; then sed -i "s/^127\.0\.1\.1.*/127.0.1.1\t$h/" /etc/hosts; else echo -e "127.0.1.1\t$h" >> /etc/hosts; fi)"}));
  EXPECT_EQ(calls[2],
            (std::vector<std::string>{"systemctl", "restart", "hostcontrol-rv1.service"}));
  EXPECT_EQ(calls[3],
            (std::vector<std::string>{"systemctl", "restart", "hostcontrol-rv2.service"}));
}

TEST(DeviceIdentity, RefusedHostNameIsTheResultAndTheRestStillRuns) {
  testing::FakePrograms fakes;
  // The fake sudo fails only for hostnamectl, so that exit status becomes the result while the
  // three later calls still run.
  fakes.scriptProgram("sudo", "[ \"$1\" = hostnamectl ] && exit 1; exit 0");
  DeviceIdentity identity("/nonexistent/");
  Status status = identity.setHostName("bad name");
  EXPECT_EQ(status.message(), "exit status 1");
  EXPECT_EQ(fakes.calls("sudo").size(), 4u);
}

TEST(DeviceIdentity, FailedLaterStepsAreLoggedAndTheResultIsTheHostNames) {
  testing::FakePrograms fakes;
  // Here it is the other way round: hostnamectl succeeds and every later call exits 3. Each
  // failure is only logged, one line apiece in call order, and the result stays ok.
  fakes.scriptProgram("sudo", "[ \"$1\" = hostnamectl ] && exit 0; exit 3");
  testing::LogLines log;
  DeviceIdentity identity("/nonexistent/");
  EXPECT_TRUE(identity.setHostName("OBX-1").ok());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Error updating /etc/hosts:  exit status 3",
                             "Error restarting hostcontrol-rv1.service:  exit status 3",
                             "Error restarting hostcontrol-rv2.service:  exit status 3"}));
}

TEST(DeviceIdentity, DeviceIdGoesIntoTheFirstHomeThatHasTheDirectories) {
  struct Case {
    const char* name;
    std::vector<std::string> prepared;  // homes with velsa/discovery/
    std::string writtenTo;              // "" when none
  } cases[] = {
      {"only the second", {"bob"}, "bob"},
      {"both", {"alice", "bob"}, "alice"},
      {"none", {}, ""},
  };
  // Every case starts from two homes, alice and bob, each holding a plain file, and prepares the
  // discovery directory only under the listed users.
  for (const Case& c : cases) {
    testing::TempDir home;
    home.write("alice/readme", "");
    home.write("bob/readme", "");
    for (const std::string& user : c.prepared) home.write(user + "/velsa/discovery/keep", "");
    DeviceIdentity identity(home.path() + "/");
    // The id holds a space, a semicolon and $(...) to show that it is written as literal text
    // followed by a newline.
    Status status = identity.updateDeviceID("OBX-SN 1;$(x)");
    if (c.writtenTo.empty()) {
      EXPECT_EQ(status.message(), "Path not found") << c.name;
      EXPECT_EQ(home.read("alice/velsa/discovery/device-id.cfg"), "<missing>");
      EXPECT_EQ(home.read("alice/velsa"), "<missing>") << "no directory is created";
      continue;
    }
    EXPECT_TRUE(status.ok()) << c.name;
    for (const char* user : {"alice", "bob"}) {
      std::string content = home.read(std::string(user) + "/velsa/discovery/device-id.cfg");
      EXPECT_EQ(content, user == c.writtenTo ? "OBX-SN 1;$(x)\n" : "<missing>") << c.name;
    }
  }
}

TEST(DeviceIdentity, ExistingDeviceIdIsReplaced) {
  testing::TempDir home;
  // The old content is longer than the new, so any bytes left after "OBX-NEW\n" would show that
  // the file was not truncated.
  home.write("alice/velsa/discovery/device-id.cfg", "OBX-OLD-AND-LONGER\n");
  DeviceIdentity identity(home.path() + "/");
  ASSERT_TRUE(identity.updateDeviceID("OBX-NEW").ok());
  EXPECT_EQ(home.read("alice/velsa/discovery/device-id.cfg"), "OBX-NEW\n");
}

// A home root that cannot be listed must surface as its own error, not as the "Path not found"
// given when homes exist but none qualifies.
TEST(DeviceIdentity, ListingFailureIsTheError) {
  DeviceIdentity identity("/nonexistent-home-root/");
  Status status = identity.updateDeviceID("OBX-1");
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message(), "Path not found");
}

}  // namespace
}  // namespace activation

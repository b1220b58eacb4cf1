#include "core/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/templates.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

// Points descriptor 2 at `path` until the end of the scope.
class StderrTo {
 public:
  explicit StderrTo(const std::string& path) : saved_(::dup(STDERR_FILENO)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrTo() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(Log, LinesOfOtherThreadsReachTheLogWhileTemplatesAreParsed) {
  testing::TempDir dir;
  for (int i = 0; i < 40; ++i) dir.write("t/page" + std::to_string(i), "{{#A}}{{B}}{{/A}}");
  StderrTo log(dir.file("service.log"));
  logToStandardError();

  // The other thread logs all the time the templates are loaded over and over; the loader
  // redirects descriptor 2 for every file it parses.
  std::atomic<bool> parsing{true};
  std::atomic<int> logged{0};
  std::jthread other([&] {
    while (parsing.load()) {
      logLine("run ConnectSerialLoop");
      logged.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) ASSERT_TRUE(TemplateSet().load(dir.file("t")).ok());
  parsing.store(false);
  other.join();

  // A redirection of descriptor 2 by anyone else cannot take the logger's lines either.
  {
    StderrTo elsewhere(dir.file("elsewhere"));
    logLine("after connectToSerial");
  }
  std::string text = dir.read("service.log");
  EXPECT_GT(logged.load(), 0);
  EXPECT_EQ(testing::countOf(text, "run ConnectSerialLoop\n"), logged.load());
  EXPECT_EQ(testing::countOf(text, "after connectToSerial\n"), 1);
  EXPECT_EQ(dir.read("elsewhere"), "");
}

}  // namespace
}  // namespace activation

/*
 * Tests of the static tree's byte ranges and of its refusal of a decoded NUL. A single ten-byte
 * file of digits is served under a table of Range and If-Range headers. Each case is checked for
 * status, body, Content-Range and Content-Type.
 */
#include "core/static_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace activation {
namespace {

TEST(StaticTree, SingleByteRanges) {
  testing::TempDir dir;
  dir.write("digits.txt", "0123456789");
  HttpHandler tree = staticTree("/css", dir.path());
  // Builds a request for the digits file with the given method and headers, and returns the
  // handler's reply.
  auto serve = [&tree](const std::string& method,
                       std::vector<std::pair<std::string, std::string>> headers) {
    HttpRequest request;
    request.method = method;
    request.path = "/css/digits.txt";
    request.headers = std::move(headers);
    HttpReply reply;
    tree(request, reply);
    return reply;
  };
  HttpReply plain = serve("GET", {});
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(plain.header("Accept-Ranges"), "bytes");
  // The plain reply's Last-Modified is the only If-Range value that keeps a range, so it is
  // captured for the "=" cases.
  const std::string modified = plain.header("Last-Modified");
  ASSERT_FALSE(modified.empty());

  struct Case {
    const char* method;
    const char* range;
    const char* ifRange;  // "" for none; "=" for the file's Last-Modified
    int status;
    const char* body;
    const char* contentRange;
  } cases[] = {
      {"GET", "bytes=0-3", "", 206, "0123", "bytes 0-3/10"},
      {"GET", "bytes=7-", "", 206, "789", "bytes 7-9/10"},
      {"GET", "bytes=-3", "", 206, "789", "bytes 7-9/10"},
      {"GET", "bytes=5-100", "", 206, "56789", "bytes 5-9/10"},
      {"GET", "bytes=-20", "", 206, "0123456789", "bytes 0-9/10"},
      {"HEAD", "bytes=1-1", "", 206, "1", "bytes 1-1/10"},
      {"GET", "bytes=10-", "", 416, "", "bytes */10"},
      {"GET", "bytes=-0", "", 416, "", "bytes */10"},
      {"GET", "bytes=0-1,3-4", "", 200, "0123456789", ""},  // several ranges: whole
      {"GET", "bytes=5-2", "", 200, "0123456789", ""},      // malformed: whole
      {"GET", "bytes=x-1", "", 200, "0123456789", ""},
      {"GET", "lines=0-1", "", 200, "0123456789", ""},
      {"POST", "bytes=0-1", "", 200, "0123456789", ""},  // ranges are for GET
      {"GET", "bytes=0-1", "=", 206, "01", "bytes 0-1/10"},
      {"GET", "bytes=0-1", "Thu, 01 Jan 1970 00:00:00 GMT", 200, "0123456789", ""},
      {"GET", "bytes=0-1", "\"some-etag\"", 200, "0123456789", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.range + " If-Range: " + c.ifRange);
    std::vector<std::pair<std::string, std::string>> headers{{"Range", c.range}};
    if (std::string(c.ifRange) == "=") {
      headers.emplace_back("If-Range", modified);
    } else if (*c.ifRange != '\0') {
      headers.emplace_back("If-Range", c.ifRange);
    }
    HttpReply reply = serve(c.method, headers);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.header("Content-Range"), c.contentRange);
    // A 416 reply carries an error text rather than file bytes, so only its status and
    // Content-Range are checked. The HEAD case still expects the body "1", since the handler
    // writes the bytes whatever the method.
    if (c.status != 416) {
      EXPECT_EQ(reply.body(), c.body);
      // Content-Type comes from the ".txt" extension in every case except 416, partial or whole.
      EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(StaticTree, EscapedNulInThePathIsNotFound) {
  testing::TempDir dir;
  dir.write("style.css", "body{}");
  HttpRequest request;
  request.method = "GET";
  // The explicit length 19 keeps the embedded NUL in the string. The part before the NUL names a
  // real file, so a 404 shows that the NUL itself was refused.
  request.path = std::string("/css/style.css\0.png", 19);
  HttpReply reply;
  staticTree("/css", dir.path())(request, reply);
  EXPECT_EQ(reply.status, 404);
}

}  // namespace
}  // namespace activation

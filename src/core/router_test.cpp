/*
 * Tests of Router dispatch and of the helpers it relies on. A fixture registers four exact paths
 * whose handlers echo their pattern and the method, plus a static tree under "/css/" over a
 * temporary directory. The tests then check exact matching, the "/" catch-all, method
 * independence, the 301 redirects and their escaping, static serving, cleanUrlPath and parseQuery.
 */
#include "core/router.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/static_files.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    for (const char* path : {"/", "/menu", "/product", "/product/connect"}) {
      // Each handler writes its own pattern and the method, so the body tells which route answered
      // and for which method.
      router_.handle(path, [path](const HttpRequest& request, HttpReply& reply) {
        reply.write(std::string(path) + " " + request.method);
      });
    }
    css_.write("style.css", "body{}");
    css_.write("sub/a.txt", "A");
    // Registered as the subtree "/css/", so a bare "/css" hits the redirect that adds the slash;
    // the root is given with a trailing slash.
    router_.handle("/css/", staticTree("/css", css_.path() + "/"));
  }

  HttpReply get(const std::string& path, const std::string& method = "GET",
                const std::string& rawQuery = "") {
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.rawQuery = rawQuery;
    HttpReply reply;
    router_.dispatch(request, reply);
    return reply;
  }

  testing::TempDir css_;
  Router router_;
};

TEST_F(RouterTest, ExactPathsAndCatchAll) {
  struct Case {
    const char* path;
    const char* body;
  } cases[] = {
      {"/", "/ GET"},
      {"/menu", "/menu GET"},
      {"/menu/", "/ GET"},  // not "/menu": the index page
      {"/product/connect", "/product/connect GET"},
      {"/product/unknown", "/ GET"},
      {"/nothing/here", "/ GET"},
  };
  // "/menu/" is not the exact path "/menu", and no "/menu/" subtree exists, so the "/" catch-all
  // answers; unknown paths under "/product" go the same way.
  for (const Case& c : cases) {
    HttpReply reply = get(c.path);
    EXPECT_EQ(reply.status, 200) << c.path;
    EXPECT_EQ(reply.body(), c.body) << c.path;
  }
}

TEST_F(RouterTest, EveryMethodAlike) {
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    // The router never reads the method, so every method reaches the same handler.
    EXPECT_EQ(get("/product", method).body(), std::string("/product ") + method);
  }
}

TEST_F(RouterTest, UncleanPathsAndBareTreeRedirect) {
  struct Case {
    const char* path;
    const char* query;
    const char* location;
  } cases[] = {
      {"/css", "", "/css/"},
      {"/product/./connect", "", "/product/connect"},
      {"/a/../menu", "x=1", "/menu?x=1"},
      {"//menu", "", "/menu"},
      {"/product//connect/", "", "/product/connect/"},
      // Decoded characters are escaped again: the target stays a path on this host.
      {"/\\evil.example/.", "", "/%5Cevil.example"},
      {"//evil.example/./x", "", "/evil.example/x"},
      {"/a?b/./c", "", "/a%3Fb/c"},
      {"/a#b/.", "q=1", "/a%23b?q=1"},
      {"/\"><script>/.", "", "/%22%3E%3Cscript%3E"},
      {"/100%/.", "", "/100%25"},
      {"/a b\r\nX: y/.", "", "/a%20b%0D%0AX:%20y"},
  };
  // Each unclean path goes to its clean form with any query appended. Characters that decoding
  // produced (backslash, "?", "#", "%", quotes, angle brackets, CR LF, spaces) are escaped again
  // in Location, and a doubled leading slash collapses into a plain first path element.
  for (const Case& c : cases) {
    HttpReply reply = get(c.path, "GET", c.query);
    EXPECT_EQ(reply.status, 301) << c.path;
    EXPECT_EQ(reply.header("Location"), c.location) << c.path;
    // The body's link carries no markup of the path: two quotes, one element.
    EXPECT_EQ(std::count(reply.body().begin(), reply.body().end(), '"'), 2) << reply.body();
    EXPECT_EQ(std::count(reply.body().begin(), reply.body().end(), '<'), 2) << reply.body();
  }
}

TEST_F(RouterTest, StaticTreeServesFilesBelowItsPrefix) {
  HttpReply file = get("/css/style.css");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body(), "body{}");
  EXPECT_EQ(file.header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(get("/css/sub/a.txt").body(), "A");
  EXPECT_EQ(get("/css/missing.css").status, 404);
  // "/css/sub" is a directory named without its trailing slash, so the tree redirects to "sub/".
  EXPECT_EQ(get("/css/sub").status, 301);
  // The temporary directory has no index.html, so "/css/" answers with a listing of its entries.
  EXPECT_NE(get("/css/").body().find("style.css"), std::string::npos);  // listing
}

// The handler checks the prefix itself, apart from routing: a path outside "/css" gets 404 even
// though a matching file exists under the root.
TEST(StaticTree, PathWithoutThePrefixIsNotFound) {
  testing::TempDir dir;
  dir.write("x.css", "x");
  HttpRequest request;
  request.path = "/other/x.css";
  HttpReply reply;
  staticTree("/css", dir.path())(request, reply);
  EXPECT_EQ(reply.status, 404);
}

// ".." at the root stays at the root: "/a/../.." and "/../x" never climb above "/".
TEST(CleanUrlPath, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "/"},           {"/", "/"},      {"/a/./b", "/a/b"}, {"/a/../..", "/"},
               {"/a//b/", "/a/b/"}, {"/../x", "/x"}, {"/a/b/..", "/a"}};
  for (const Case& c : cases) EXPECT_EQ(cleanUrlPath(c.in), c.out) << c.in;
}

TEST(ParseQuery, FirstValueDecodingAndMalformedPairs) {
  HttpRequest request;
  // Repeated keys keep the first value, "+" decodes to a space and %2F to "/", a pair with a
  // malformed escape is dropped, and an empty value still counts as present.
  request.query = parseQuery("status=failed&status=passed&name=a+b%2Fc&bad=%zz&empty=");
  EXPECT_EQ(request.param("status"), "failed");
  EXPECT_EQ(request.param("name"), "a b/c");
  EXPECT_FALSE(request.hasParam("bad"));
  EXPECT_TRUE(request.hasParam("empty"));
  EXPECT_EQ(request.param("missing"), "");
}

}  // namespace
}  // namespace activation

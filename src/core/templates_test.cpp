/*
 * Tests the template set through real files in a temporary directory: forced escaping, the field
 * helpers' section conventions, load failures, and rendering an undefined name.
 */
#include "core/templates.h"

#include <gtest/gtest.h>

#include "core/http.h"
#include "core/template_fields.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

TEST(TemplateSet, EveryFileEscapesByContextEvenWithoutThePragma) {
  testing::TempDir dir;
  dir.write("page.html", "<a href=\"{{URL}}\">{{Name}}</a><script>var n = '{{Name}}';</script>");
  dir.write("name", "<b>{{Name}}</b>");
  TemplateSet templates;
  ASSERT_TRUE(templates.load(dir.path()).ok());
  TemplateDictionary dictionary("test");
  setTextField(&dictionary, "URL", "javascript:alert(1)");
  setTextField(&dictionary, "Name", "<i>'x'</i>");
  std::string page;
  ASSERT_TRUE(templates.execute("page.html", dictionary, &page).ok());
  // One value is escaped three ways: the javascript: URL in an attribute becomes "#", angle
  // brackets and quotes in HTML text become entities, and inside the script string they become \x
  // escapes.
  EXPECT_EQ(page,
            "<a href=\"#\">&lt;i&gt;&#39;x&#39;&lt;/i&gt;</a>"
            "<script>var n = '\\x3ci\\x3e\\x27x\\x27\\x3c/i\\x3e';</script>");
  std::string fragment;
  ASSERT_TRUE(templates.execute("name", dictionary, &fragment).ok());
  EXPECT_EQ(fragment, "<b>&lt;i&gt;&#39;x&#39;&lt;/i&gt;</b>");
}

TEST(TemplateSet, FieldConventionsShowPresenceSections) {
  testing::TempDir dir;
  dir.write("t",
            "{{#HasA}}a={{A}}{{/HasA}}{{#NoB}}no b{{/NoB}}{{#L}}[{{Value}}]{{/L}}"
            "{{#NoE}}no e{{/NoE}}{{#F}}f{{/F}}{{#NoT}}not t{{/NoT}}");
  TemplateSet templates;
  ASSERT_TRUE(templates.load(dir.path()).ok());
  TemplateDictionary dictionary("test");
  setTextField(&dictionary, "A", "1");
  setTextField(&dictionary, "B", "");
  setTextListField(&dictionary, "L", {"x", "y"});
  setTextListField(&dictionary, "E", {});
  setBoolField(&dictionary, "F", true);
  setBoolField(&dictionary, "T", false);
  std::string out;
  ASSERT_TRUE(templates.execute("t", dictionary, &out).ok());
  EXPECT_EQ(out, "a=1no b[x][y]no efnot t");
}

TEST(TemplateSet, EmptyDirectoryAndParseFailureAreErrors) {
  testing::TempDir empty;
  Status none = TemplateSet().load(empty.path());
  EXPECT_FALSE(none.ok());
  EXPECT_NE(none.message().find("no files"), std::string::npos);

  testing::TempDir broken;
  broken.write("good.html", "fine");
  // The unclosed section makes this file fail. The check looks for the file's name in the message,
  // not for the parser's wording.
  broken.write("bad.html", "{{#Open}}never closed");
  Status parsed = TemplateSet().load(broken.path());
  EXPECT_FALSE(parsed.ok());
  EXPECT_NE(parsed.message().find("bad.html"), std::string::npos) << parsed.message();
}

TEST(TemplateSet, UndefinedNameWritesNothing) {
  testing::TempDir dir;
  dir.write("a", "A");
  TemplateSet templates;
  ASSERT_TRUE(templates.load(dir.path()).ok());
  HttpReply reply;
  TemplateDictionary dictionary("test");
  EXPECT_FALSE(renderTemplate(templates, "missing", dictionary, reply).ok());
  // The body stays empty because execute rejects the name before any expansion.
  EXPECT_EQ(reply.body(), "");
}

}  // namespace
}  // namespace activation

#include "product/page_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/templates.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Every page of the shipped templates with a menu takes its head and its menu from the shared
// parts: rendered, each shows the styles, the scripts and the menu exactly once, with the
// menu's names escaped and its classes kept.
TEST(PageRecordsTest, EveryPageHasTheSharedHeadAndMenuOnce) {
  const std::string directory = testing::sourceDir() + "/workdir/templates";
  TemplateSet templates;
  ASSERT_TRUE(templates.load(directory).ok());
  MenuItemsPage page;
  page.MenuItems = {{"Product", "product", "menu-item"},
                    {"Relay <1>", "relay-test", "menu-item menu-item-passed"}};
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    std::ifstream in(entry.path());
    std::stringstream source;
    source << in.rdbuf();
    if (name == "site-header.html") continue;
    // The header is written once, in its shared part, and never copied into a page.
    EXPECT_EQ(source.str().find("<header"), std::string::npos) << name;
    if (source.str().find("<!DOCTYPE html>") == std::string::npos) continue;
    ++pages;
    std::string html;
    ASSERT_TRUE(templates.execute(name, *toDictionary(page), &html).ok()) << name;
    EXPECT_EQ(countOf(html, "<link rel=\"stylesheet\" href=\"/css/style.css\">"), 1u) << name;
    EXPECT_EQ(countOf(html, "<script src=\"/jquery/app.js\" defer></script>"), 1u) << name;
    EXPECT_EQ(countOf(html, "<nav class=\"menu\""), 1u) << name;
    EXPECT_EQ(countOf(html, "<a href=\"/relay-test\" class=\"menu-item menu-item-passed\">"
                            "Relay &lt;1&gt;</a>"),
              1u)
        << name;
  }
  EXPECT_EQ(pages, 9);
}

}  // namespace
}  // namespace activation

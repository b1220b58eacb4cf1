/*
 * Builds and updates the QC test menu as a plain vector of items, mapping each test's verdict text
 * to its CSS class.
 */
#include "product/menu.h"

namespace activation {

MenuItem productMenuItem() { return MenuItem{"Product", "product", "menu-item"}; }

std::string getTestClass(const std::string& status) {
  if (status == "passed") return "menu-item-passed";
  if (status == "failed") return "menu-item-failed";
  return "menu-item";
}

std::vector<MenuItem> buildMenu(const std::vector<std::string>& tests,
                                const QcTestRecords& records) {
  std::vector<MenuItem> items{productMenuItem()};
  for (const std::string& test : tests) {
    // A test without a display name is skipped; for a named test the status is read directly, so
    // the records must hold both for it.
    const std::string* name = qcTestDisplayName(records, test);
    if (name == nullptr) continue;
    items.push_back(MenuItem{*name, test, getTestClass(*qcTestStatus(records, test))});
  }
  return items;
}

std::optional<MenuItem> findMenuItem(const std::vector<MenuItem>& items, const std::string& url) {
  for (const MenuItem& item : items) {
    if (item.URL == url) return item;
  }
  return std::nullopt;
}

void setMenuItem(std::vector<MenuItem>& items, const std::string& url, const std::string& status) {
  // Other statuses return early, so an item is never reset to plain "menu-item"; only the first
  // item with the URL changes.
  if (status != "passed" && status != "failed") return;
  for (MenuItem& item : items) {
    if (item.URL == url) {
      item.Class = getTestClass(status);
      return;
    }
  }
}

}  // namespace activation

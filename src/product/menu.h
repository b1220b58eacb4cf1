// The QC test menu: the fixed "Product" entry, then one entry per QC test of the device's
// product, each styled by the test's verdict. Pure functions over the product state; the
// state's owner (product_store.h) holds productInfoMutex around them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "product/qc_tests.h"

namespace activation {

struct MenuItem {
  std::string Name;   // the text shown
  std::string URL;    // link target relative to the site root, no leading slash
  std::string Class;  // "menu-item", "menu-item-passed" or "menu-item-failed"
};

// The fixed first entry: Name "Product", URL "product", Class "menu-item".
MenuItem productMenuItem();

// "menu-item-passed" for exactly "passed", "menu-item-failed" for exactly "failed",
// "menu-item" for anything else.
std::string getTestClass(const std::string& status);

// The menu for `tests`: the product entry, then an entry for each known test name in order
// (unknown names add nothing).
std::vector<MenuItem> buildMenu(const std::vector<std::string>& tests,
                                const QcTestRecords& records);

// The first item whose URL equals `url`.
std::optional<MenuItem> findMenuItem(const std::vector<MenuItem>& items, const std::string& url);

// Marks the item of `url` as passed or failed; any other status, or no item, changes nothing.
void setMenuItem(std::vector<MenuItem>& items, const std::string& url, const std::string& status);

}  // namespace activation

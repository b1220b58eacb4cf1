// The page records handed to the templates, and one adapter per record that turns it into
// a template dictionary (field names are the dictionary keys; conventions in
// core/template_fields.h). Plain values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/template_library.h"
#include "product/catalog.h"
#include "product/menu.h"

namespace activation {

struct ComponentReportItem {
  std::string Name;  // the parameter
  std::string Expected;
  std::string Actual;
  std::string Status;  // "passed", "failed" or empty
};

struct ComponentReport {
  std::string Component;  // the component's name
  std::vector<ComponentReportItem> Items;
};

// One field of the product check's form: a component the operator names with an address
// (a camera) or a serial number (a serial-numbered board), prefilled from the record.
struct CheckInput {
  std::string Name;     // the component's name, the query key
  bool Camera = false;  // an address rather than a serial number
  std::string Value;
};

struct ProductPage {
  std::vector<PageModel> PageModels;
  std::vector<Product> Products;
  std::vector<std::string> Models;
  std::vector<std::string> PartNumbers;
  std::vector<std::string> Revisions;
  std::string Model;
  std::string PartNumber;
  std::string Revision;
  std::string Name;
  std::string SerialNumber;
  std::string UUID;
  std::vector<nlohmann::json> Components;  // plain string-keyed objects
  std::vector<ComponentReport> Report;
  std::vector<MenuItem> MenuItems;
  std::vector<CheckInput> CheckInputs;  // the activated view's product check form
};

// The page of "menu.html" and of the test pages that show only the menu.
struct MenuItemsPage {
  std::vector<MenuItem> MenuItems;
};
using RelayTestPage = MenuItemsPage;
using TriggerInputPage = MenuItemsPage;
using StrobeOutputTestPage = MenuItemsPage;

struct JetsonLoadPage {
  std::vector<MenuItem> MenuItems;
  float MaxTemp = 0;
  std::string TimeLength;
};

struct VideoTestPage {
  std::vector<MenuItem> MenuItems;
  std::string URL;
  bool LPR = false;
};

struct ReportPage {
  std::vector<ComponentReport> Report;
  // The product at the top of the report.
  std::string Model;
  std::string PartNumber;
  std::string Revision;
  std::string Name;
  std::string SerialNumber;
};

using Dictionary = std::unique_ptr<ctemplate::TemplateDictionary>;

Dictionary toDictionary(const ProductPage& page);
Dictionary toDictionary(const MenuItemsPage& page);
Dictionary toDictionary(const JetsonLoadPage& page);
Dictionary toDictionary(const VideoTestPage& page);
Dictionary toDictionary(const ReportPage& page);

}  // namespace activation

/*
 * Turns page records into ctemplate dictionaries, each rooted at one named "page". Lists become
 * repeated sections through setListField, nested as deep as the record (models, part numbers,
 * revisions). Text, numbers and flags go through the field helpers. Every record that carries a
 * menu passes through fillMenu, so its shared head and header parts get their include
 * dictionaries.
 */
#include "product/page_records.h"

#include "core/template_fields.h"

namespace activation {
namespace {

Dictionary newDictionary() { return std::make_unique<TemplateDictionary>("page"); }

// Each item becomes one MenuItems section entry with Name, URL and Class.
void fillMenuItems(TemplateDictionary* d, const std::vector<MenuItem>& items) {
  setListField(d, "MenuItems", items, [](const MenuItem& item, TemplateDictionary* entry) {
    setTextField(entry, "Name", item.Name);
    setTextField(entry, "URL", item.URL);
    setTextField(entry, "Class", item.Class);
  });
}

// The menu, and the page parts that every page with a menu shares: {{>PAGE_HEAD}} (styles
// and scripts, "page-head.html") and {{>SITE_HEADER}} (the site's name and the menu,
// "site-header.html"). An included template sees only its own dictionary, so the header's
// gets the menu items too.
void fillMenu(TemplateDictionary* d, const std::vector<MenuItem>& items) {
  fillMenuItems(d, items);
  d->AddIncludeDictionary("PAGE_HEAD")->SetFilename("page-head.html");
  TemplateDictionary* header = d->AddIncludeDictionary("SITE_HEADER");
  header->SetFilename("site-header.html");
  fillMenuItems(header, items);
}

void fillPageModels(TemplateDictionary* d, const std::vector<PageModel>& models) {
  // Three nested sections mirror the tree: each PageModels entry holds PartNumbers, which holds
  // Revisions, and each level sets only its own fields.
  setListField(d, "PageModels", models, [](const PageModel& model, TemplateDictionary* m) {
    setTextField(m, "Model", model.Model);
    setListField(m, "PartNumbers", model.PartNumbers,
                 [](const PagePartNumber& partNumber, TemplateDictionary* p) {
                   setTextField(p, "PartNumber", partNumber.PartNumber);
                   setListField(p, "Revisions", partNumber.Revisions,
                                [](const PageRevision& revision, TemplateDictionary* r) {
                                  setTextField(r, "Revision", revision.Revision);
                                  setTextField(r, "Name", revision.Name);
                                });
                 });
  });
}

// Renders a component member as text. Strings pass as they are, and arrays are joined with ", "
// with string elements unquoted. Anything else becomes its JSON dump. Example: ["1.0","1.1"] gives
// "1.0, 1.1", [1,"x"] gives "1, x", and 80 gives "80".
std::string memberText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string joined;
    for (const auto& element : value) {
      if (!joined.empty()) joined += ", ";
      joined += element.is_string() ? element.get<std::string>() : element.dump();
    }
    return joined;
  }
  return value.dump();
}

// Each component gives one Components entry. String members are also set as direct keys, so a
// template can name a field such as type. Every member, string or not, is listed under Members as
// a Key and a Value.
void fillComponents(TemplateDictionary* d, const std::vector<nlohmann::json>& components) {
  setListField(
      d, "Components", components, [](const nlohmann::json& component, TemplateDictionary* c) {
        std::vector<std::pair<std::string, std::string>> members;
        // items() follows the object's own key order; the plain objects of the records have their
        // keys ascending, so Members comes out sorted.
        for (const auto& [key, value] : component.items()) {
          if (value.is_string()) c->SetValue(key, value.get<std::string>());
          members.emplace_back(key, memberText(value));
        }
        setListField(c, "Members", members,
                     [](const std::pair<std::string, std::string>& member, TemplateDictionary* m) {
                       setTextField(m, "Key", member.first);
                       setTextField(m, "Value", member.second);
                     });
      });
}

void fillReport(TemplateDictionary* d, const std::vector<ComponentReport>& report) {
  // Report entries nest their Items per component, each with name, expected, actual and status
  // text.
  setListField(d, "Report", report, [](const ComponentReport& component, TemplateDictionary* c) {
    setTextField(c, "Component", component.Component);
    setListField(c, "Items", component.Items,
                 [](const ComponentReportItem& item, TemplateDictionary* i) {
                   setTextField(i, "Name", item.Name);
                   setTextField(i, "Expected", item.Expected);
                   setTextField(i, "Actual", item.Actual);
                   setTextField(i, "Status", item.Status);
                 });
  });
}

}  // namespace

// Fills every field of the record whichever view it is meant for, so unset fields and lists reach
// the template as empty text and empty sections.
Dictionary toDictionary(const ProductPage& page) {
  Dictionary d = newDictionary();
  fillPageModels(d.get(), page.PageModels);
  setListField(d.get(), "Products", page.Products,
               [](const Product& product, TemplateDictionary* p) {
                 setTextField(p, "Model", product.Model);
                 setTextField(p, "PartNumber", product.PartNumber);
                 setTextField(p, "Revision", product.Revision);
                 setTextField(p, "Name", product.Name);
               });
  setTextListField(d.get(), "Models", page.Models);
  setTextListField(d.get(), "PartNumbers", page.PartNumbers);
  setTextListField(d.get(), "Revisions", page.Revisions);
  setTextField(d.get(), "Model", page.Model);
  setTextField(d.get(), "PartNumber", page.PartNumber);
  setTextField(d.get(), "Revision", page.Revision);
  setTextField(d.get(), "Name", page.Name);
  setTextField(d.get(), "SerialNumber", page.SerialNumber);
  setTextField(d.get(), "UUID", page.UUID);
  fillComponents(d.get(), page.Components);
  fillReport(d.get(), page.Report);
  fillMenu(d.get(), page.MenuItems);
  // Camera is set as a flag beside the input's name and prefilled value.
  setListField(d.get(), "CheckInputs", page.CheckInputs,
               [](const CheckInput& input, TemplateDictionary* c) {
                 setTextField(c, "Name", input.Name);
                 setBoolField(c, "Camera", input.Camera);
                 setTextField(c, "Value", input.Value);
               });
  return d;
}

// Menu-only pages need just the menu and the shared head and header parts.
Dictionary toDictionary(const MenuItemsPage& page) {
  Dictionary d = newDictionary();
  fillMenu(d.get(), page.MenuItems);
  return d;
}

Dictionary toDictionary(const JetsonLoadPage& page) {
  Dictionary d = newDictionary();
  fillMenu(d.get(), page.MenuItems);
  // MaxTemp goes through the number helper; TimeLength stays text as given.
  setNumberField(d.get(), "MaxTemp", page.MaxTemp);
  setTextField(d.get(), "TimeLength", page.TimeLength);
  return d;
}

Dictionary toDictionary(const VideoTestPage& page) {
  Dictionary d = newDictionary();
  fillMenu(d.get(), page.MenuItems);
  setTextField(d.get(), "URL", page.URL);
  setBoolField(d.get(), "LPR", page.LPR);
  return d;
}

// The report page has no menu, so fillMenu is not called and neither shared part is included.
Dictionary toDictionary(const ReportPage& page) {
  Dictionary d = newDictionary();
  fillReport(d.get(), page.Report);
  setTextField(d.get(), "Model", page.Model);
  setTextField(d.get(), "PartNumber", page.PartNumber);
  setTextField(d.get(), "Revision", page.Revision);
  setTextField(d.get(), "Name", page.Name);
  setTextField(d.get(), "SerialNumber", page.SerialNumber);
  return d;
}

}  // namespace activation

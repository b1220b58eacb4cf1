// The product catalog ("product/productcatalog.json"): every product the factory builds,
// the model / part number / revision selection tree built from it, and the component
// lookups. An entry is identified by part number and revision; where several entries share
// them, every lookup uses the first in file order.
//
// Not thread-safe: the catalog lives in the product state and is used only while
// productInfoMutex is held (product_store.h).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/status.h"

namespace activation {

struct Product {
  std::string Model;                      // "model"
  std::string PartNumber;                 // "part_number"
  std::string Revision;                   // "revision"
  std::string Name;                       // "name"
  std::vector<OrderedObject> Components;  // "components"
  std::vector<std::string> QcTests;       // "qc_tests"
};

struct Products {
  std::vector<Product> Products;  // "products"
};

struct PageRevision {
  std::string Revision;
  std::string Name;
};

struct PagePartNumber {
  std::string PartNumber;
  std::vector<PageRevision> Revisions;
};

struct PageModel {
  std::string Model;
  std::vector<PagePartNumber> PartNumbers;
};

// Decodes the catalog file's text.
Result<Products> decodeProducts(std::string_view text);

// The selection tree: order of first appearance at every level, each (model, part number,
// revision) once, the first entry's name kept.
std::vector<PageModel> fillPageModels(const Products& products);

// The component's "name" when it is a string, else "".
std::string getComponentName(const OrderedObject& component);

// A plain string-keyed object with the component's members in ascending key order.
nlohmann::json toComponentsMap(const OrderedObject& component);
std::vector<nlohmann::json> toComponentsMaps(const std::vector<OrderedObject>& components);

class Catalog {
 public:
  // Replaces the catalog and rebuilds the tree.
  void replace(Products products);

  const Products& products() const { return products_; }
  const std::vector<PageModel>& pageModels() const { return pageModels_; }

  // The first entry with this part number and revision, or nullptr.
  const Product* find(std::string_view partNumber, std::string_view revision) const;
  Product* find(std::string_view partNumber, std::string_view revision);

  // The entry's components (a copy), empty when there is no entry.
  std::vector<OrderedObject> getComponentsArray(std::string_view partNumber,
                                                std::string_view revision) const;
  // Component name -> component of the entry, referring into the catalog (a change made
  // through it changes the catalog). Components without a string "name" are left out; of
  // two with one name the later wins.
  std::map<std::string, OrderedObject*> getComponents(std::string_view partNumber,
                                                      std::string_view revision);
  OrderedObject* getComponent(std::string_view partNumber, std::string_view revision,
                              const std::string& name);
  // The parameter's value when it is a string, else "".
  std::string getComponentParam(std::string_view partNumber, std::string_view revision,
                                const std::string& componentName, const std::string& paramName);
  std::string getComponentType(std::string_view partNumber, std::string_view revision,
                               const std::string& name);
  // True when the parameter is a string equal to `value`, or a list holding it.
  bool checkComponentParam(std::string_view partNumber, std::string_view revision,
                           const std::string& componentName, const std::string& paramName,
                           const std::string& value);
  // A component of the entry whose "type" equals `componentType` exactly, or nullptr.
  const OrderedObject* getComponentByType(std::string_view partNumber, std::string_view revision,
                                          std::string_view componentType) const;
  // The tree node of the revision: the first model holding the part number and revision.
  std::optional<PageRevision> getRevision(std::string_view partNumber,
                                          std::string_view revision) const;
  // A copy of the entry's "qc_tests", empty when there is no entry.
  std::vector<std::string> getQcTests(std::string_view partNumber, std::string_view revision) const;

 private:
  Products products_;
  std::vector<PageModel> pageModels_;
};

}  // namespace activation

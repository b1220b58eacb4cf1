/*
 * Decodes the catalog's JSON text into Products, builds the model, part number and revision
 * selection tree from it, and answers lookups keyed by part number and revision. decodeProducts
 * produces the value that Catalog::replace stores, and replace rebuilds the tree from the same
 * products at the same moment. Every keyed lookup starts from find, which returns the first
 * matching entry in file order. The component helpers read members of the matching component
 * objects, and a missing or non-string value gives "", false or nullptr.
 */
#include "product/catalog.h"

#include <algorithm>

namespace activation {
namespace {

// A bad field does not stop decoding, and reader.status() gives the outcome. An absent or null
// "components" leaves the list empty. In [{...}, 3] the first object is kept, then the copy stops
// and the status fails.
Status decodeProduct(const Json& value, Product* product) {
  RecordReader reader(value);
  reader.read("model", &product->Model);
  reader.read("part_number", &product->PartNumber);
  reader.read("revision", &product->Revision);
  reader.read("name", &product->Name);
  reader.read("qc_tests", &product->QcTests);
  if (const Json* components = reader.member("components")) {
    if (components->is_array()) {
      for (const Json& component : *components) {
        if (!component.is_object()) {
          reader.fail("cannot decode \"components\": expected a list of objects");
          break;
        }
        product->Components.push_back(component);
      }
    } else if (!components->is_null()) {
      reader.fail("cannot decode \"components\": expected a list of objects");
    }
  }
  return reader.status();
}

// Returns a pointer into the list, const when the list is const. Any push_back into that list
// invalidates it. fillPageModels never uses a pointer after pushing into the vector it points
// into.
template <typename List, typename Key>
auto* findFirst(List& list, Key key) {
  auto it = std::find_if(list.begin(), list.end(), key);
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

// A parse error is returned as it is. An absent or null "products" gives an empty, successful
// Products.
Result<Products> decodeProducts(std::string_view text) {
  auto json = parseJson(text);
  if (!json.ok()) return json.status();
  Products products;
  RecordReader reader(*json);
  if (const Json* list = reader.member("products")) {
    if (list->is_array()) {
      for (const Json& entry : *list) {
        Product product;
        Status status = decodeProduct(entry, &product);
        // The failing entry is still appended. The failed status then makes the whole result an
        // error, so callers never receive a partial list.
        if (!status.ok()) reader.fail(status.message());
        products.Products.push_back(std::move(product));
      }
    } else if (!list->is_null()) {
      reader.fail("cannot decode \"products\": expected a list");
    }
  }
  if (!reader.status().ok()) return reader.status();
  return products;
}

// Linear searches at each level, so the cost is quadratic in the entry count. Example: (A,P1,r1),
// (A,P1,r1), (A,P2,r1), (B,P1,r2) gives A:[P1:[r1], P2:[r1]] and B:[P1:[r2]]. The duplicate is
// dropped, and P1 appears under both models.
std::vector<PageModel> fillPageModels(const Products& products) {
  std::vector<PageModel> models;
  for (const Product& product : products.Products) {
    PageRevision revision{product.Revision, product.Name};
    PageModel* model =
        findFirst(models, [&](const PageModel& m) { return m.Model == product.Model; });
    if (model == nullptr) {
      models.push_back(PageModel{product.Model, {PagePartNumber{product.PartNumber, {revision}}}});
      continue;
    }
    PagePartNumber* partNumber = findFirst(model->PartNumbers, [&](const PagePartNumber& p) {
      return p.PartNumber == product.PartNumber;
    });
    if (partNumber == nullptr) {
      model->PartNumbers.push_back(PagePartNumber{product.PartNumber, {revision}});
      continue;
    }
    bool known = std::any_of(partNumber->Revisions.begin(), partNumber->Revisions.end(),
                             [&](const PageRevision& r) { return r.Revision == product.Revision; });
    if (!known) partNumber->Revisions.push_back(revision);
  }
  return models;
}

std::string getComponentName(const OrderedObject& component) {
  auto it = component.find("name");
  // A missing name and a non-string name both give "", the same as an empty name.
  if (it == component.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

nlohmann::json toComponentsMap(const OrderedObject& component) {
  nlohmann::json plain = nlohmann::json::object();
  for (const auto& [key, value] : component.items()) {
    // Each value is dumped and re-parsed to change it from the ordered type into plain
    // nlohmann::json. The plain object keeps its keys sorted.
    plain[key] = nlohmann::json::parse(value.dump());
  }
  return plain;
}

std::vector<nlohmann::json> toComponentsMaps(const std::vector<OrderedObject>& components) {
  std::vector<nlohmann::json> maps;
  for (const OrderedObject& component : components) maps.push_back(toComponentsMap(component));
  return maps;
}

void Catalog::replace(Products products) {
  // products_ is assigned first because fillPageModels reads the member, not the argument.
  products_ = std::move(products);
  pageModels_ = fillPageModels(products_);
}

const Product* Catalog::find(std::string_view partNumber, std::string_view revision) const {
  return findFirst(products_.Products, [&](const Product& p) {
    return p.PartNumber == partNumber && p.Revision == revision;
  });
}

Product* Catalog::find(std::string_view partNumber, std::string_view revision) {
  return findFirst(products_.Products, [&](const Product& p) {
    return p.PartNumber == partNumber && p.Revision == revision;
  });
}

std::vector<OrderedObject> Catalog::getComponentsArray(std::string_view partNumber,
                                                       std::string_view revision) const {
  const Product* product = find(partNumber, revision);
  return product == nullptr ? std::vector<OrderedObject>{} : product->Components;
}

// The map's pointers are valid only until that product's Components vector changes or replace
// runs. Assignment means that, of two components with one name, the later one wins.
std::map<std::string, OrderedObject*> Catalog::getComponents(std::string_view partNumber,
                                                             std::string_view revision) {
  std::map<std::string, OrderedObject*> byName;
  Product* product = find(partNumber, revision);
  if (product == nullptr) return byName;
  for (OrderedObject& component : product->Components) {
    auto name = component.find("name");
    if (name != component.end() && name->is_string()) byName[name->get<std::string>()] = &component;
  }
  return byName;
}

OrderedObject* Catalog::getComponent(std::string_view partNumber, std::string_view revision,
                                     const std::string& name) {
  // Builds the whole name map on each call.
  auto components = getComponents(partNumber, revision);
  auto it = components.find(name);
  return it == components.end() ? nullptr : it->second;
}

std::string Catalog::getComponentParam(std::string_view partNumber, std::string_view revision,
                                       const std::string& componentName,
                                       const std::string& paramName) {
  const OrderedObject* component = getComponent(partNumber, revision, componentName);
  if (component == nullptr) return "";
  auto it = component->find(paramName);
  if (it == component->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

std::string Catalog::getComponentType(std::string_view partNumber, std::string_view revision,
                                      const std::string& name) {
  return getComponentParam(partNumber, revision, name, "type");
}

bool Catalog::checkComponentParam(std::string_view partNumber, std::string_view revision,
                                  const std::string& componentName, const std::string& paramName,
                                  const std::string& value) {
  const OrderedObject* component = getComponent(partNumber, revision, componentName);
  if (component == nullptr) return false;
  auto it = component->find(paramName);
  if (it == component->end()) return false;
  // A string parameter must match exactly. In a list only string elements count, so the number 5
  // does not match "5".
  if (it->is_string()) return it->get<std::string>() == value;
  if (!it->is_array()) return false;
  return std::any_of(it->begin(), it->end(), [&](const Json& element) {
    return element.is_string() && element.get<std::string>() == value;
  });
}

const OrderedObject* Catalog::getComponentByType(std::string_view partNumber,
                                                 std::string_view revision,
                                                 std::string_view componentType) const {
  const Product* product = find(partNumber, revision);
  if (product == nullptr) return nullptr;
  return findFirst(product->Components, [&](const OrderedObject& component) {
    auto type = component.find("type");
    // get_ref compares without copying the string. The first component in file order wins.
    return type != component.end() && type->is_string() &&
           type->get_ref<const std::string&>() == componentType;
  });
}

std::optional<PageRevision> Catalog::getRevision(std::string_view partNumber,
                                                 std::string_view revision) const {
  // Searches the tree, not the products. With P1 at r1 under A and at r2 under B, asking for (P1,
  // r2) passes over A and returns B's node, with the name of the first entry for that revision.
  for (const PageModel& model : pageModels_) {
    const PagePartNumber* node = findFirst(
        model.PartNumbers, [&](const PagePartNumber& p) { return p.PartNumber == partNumber; });
    if (node == nullptr) continue;
    const PageRevision* hit =
        findFirst(node->Revisions, [&](const PageRevision& r) { return r.Revision == revision; });
    if (hit != nullptr) return *hit;
  }
  return std::nullopt;
}

std::vector<std::string> Catalog::getQcTests(std::string_view partNumber,
                                             std::string_view revision) const {
  const Product* product = find(partNumber, revision);
  // A copy, so the caller may keep it after the catalog is replaced.
  return product == nullptr ? std::vector<std::string>{} : product->QcTests;
}

}  // namespace activation

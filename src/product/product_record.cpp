/*
 * Converts the product record to and from its JSON text and looks up component parameters in it.
 * Encoding sets the eight members in a fixed order and hands the object to encodeJson. Decoding
 * reads each string member through a RecordReader and checks the shape of components and qc_tests,
 * then returns the reader's failure if any check or read failed, else the record.
 */
#include "product/product_record.h"

#include "product/catalog.h"

namespace activation {

Result<std::string> encodeProductInfo(const ProductInfo& info) {
  Json json = Json::object();
  json["model"] = info.Model;
  json["part_number"] = info.PartNumber;
  json["revision"] = info.Revision;
  json["name"] = info.Name;
  json["serial_number"] = info.SerialNumber;
  json["uuid"] = info.UUID;
  // Null stays only when Components is unset; an engaged but empty vector encodes as [].
  json["components"] = nullptr;
  if (info.Components) {
    json["components"] = Json::array();
    for (const OrderedObject& component : *info.Components) json["components"].push_back(component);
  }
  // sortedByKey gives qc_tests the ascending key order of the file form.
  json["qc_tests"] = sortedByKey(info.QcTests);
  return encodeJson(json);
}

Result<ProductInfo> decodeProductInfo(std::string_view text) {
  auto json = parseJson(text);
  if (!json.ok()) return json.status();
  ProductInfo info;
  RecordReader reader(*json);
  reader.read("model", &info.Model);
  reader.read("part_number", &info.PartNumber);
  reader.read("revision", &info.Revision);
  reader.read("name", &info.Name);
  reader.read("serial_number", &info.SerialNumber);
  reader.read("uuid", &info.UUID);
  // An absent or null components leaves Components unset, so a later encode writes null again.
  if (const Json* components = reader.member("components"); components && !components->is_null()) {
    if (!components->is_array()) {
      reader.fail("cannot decode \"components\": expected a list of objects");
    } else {
      // Engaged even for an empty list, so [] decodes back to an empty vector and not to null.
      info.Components.emplace();
      for (const Json& component : *components) {
        if (!component.is_object()) {
          reader.fail("cannot decode \"components\": expected a list of objects");
          break;
        }
        info.Components->push_back(component);
      }
    }
  }
  if (const Json* tests = reader.member("qc_tests"); tests && !tests->is_null()) {
    if (tests->is_object()) {
      info.QcTests = *tests;
    } else {
      reader.fail("cannot decode \"qc_tests\": expected an object");
    }
  }
  if (!reader.status().ok()) return reader.status();
  return info;
}

std::string getProductInfoComponentParam(const ProductInfo& info, const std::string& name,
                                         const std::string& param) {
  // With no components, or no match, the result is "". A match whose value is missing or not a
  // string is skipped, and later components of the same name are still tried.
  if (!info.Components) return "";
  for (const OrderedObject& component : *info.Components) {
    if (getComponentName(component) != name) continue;
    auto value = component.find(param);
    if (value != component.end() && value->is_string()) return value->get<std::string>();
  }
  return "";
}

}  // namespace activation

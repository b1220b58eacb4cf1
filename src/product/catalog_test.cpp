/*
 * Checks the catalog built from a decoded JSON product list. It covers the model, part number and
 * revision tree for the page, lookups by part number and revision, component parameter reads and
 * checks, and decoding errors. Most tests share one fixture, whose duplicates and mixed value
 * types decide which entry wins.
 */
#include "product/catalog.h"

#include <gtest/gtest.h>

namespace activation {
namespace {

// P1/A appears twice (First, then Duplicate), and P1 also appears under M2. First names "cam"
// twice, once with list firmware and once with string firmware. The last product carries an
// unknown key that decoding accepts.
const char* kCatalog = R"({"products": [
  {"model": "M1", "part_number": "P1", "revision": "A", "name": "First",
   "components": [{"name": "cpu", "type": "jetson_nano", "mac": ""},
                  {"name": "cam", "type": "fw_module", "firmware": ["1.0", "1.1"], "port": 80},
                  {"name": "cam", "type": "fw_module", "firmware": "2.0"}],
   "qc_tests": ["jetson_load", "strobe_output"]},
  {"model": "M1", "part_number": "P1", "revision": "A", "name": "Duplicate",
   "components": [], "qc_tests": ["trigger_input"]},
  {"model": "M1", "part_number": "P1", "revision": "B", "name": "Second"},
  {"model": "M2", "part_number": "P1", "revision": "C", "name": "Other model"},
  {"model": "M2", "part_number": "P2", "revision": "A", "name": "Third", "unknown": 1}
]})";

// A fresh catalog per call keeps the mutation test from leaking into others.
Catalog loaded() {
  auto products = decodeProducts(kCatalog);
  EXPECT_TRUE(products.ok()) << products.error();
  Catalog catalog;
  catalog.replace(*products);
  return catalog;
}

TEST(Catalog, TreeKeepsFirstAppearanceAndFirstName) {
  Catalog catalog = loaded();
  // Expected tree: M1 has P1 with revisions A (First) and B; M2 has P1 with C and P2 with A. The
  // Duplicate entry adds nothing.
  const auto& models = catalog.pageModels();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].Model, "M1");
  ASSERT_EQ(models[0].PartNumbers.size(), 1u);
  const auto& revisions = models[0].PartNumbers[0].Revisions;
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].Revision, "A");
  EXPECT_EQ(revisions[0].Name, "First");
  EXPECT_EQ(revisions[1].Revision, "B");
  ASSERT_EQ(models[1].PartNumbers.size(), 2u);  // P1 under the second model too
  EXPECT_EQ(models[1].PartNumbers[0].PartNumber, "P1");
  EXPECT_EQ(models[1].PartNumbers[1].PartNumber, "P2");
}

TEST(Catalog, LookupsUseTheFirstEntry) {
  Catalog catalog = loaded();
  EXPECT_EQ(catalog.getQcTests("P1", "A"),
            (std::vector<std::string>{"jetson_load", "strobe_output"}));
  // Three components come from First; Duplicate's empty list is never consulted.
  EXPECT_EQ(catalog.getComponentsArray("P1", "A").size(), 3u);
  // Lookups key on part number and revision only, so P1/C is found although it sits under M2.
  EXPECT_EQ(catalog.getRevision("P1", "C")->Name, "Other model");
  EXPECT_FALSE(catalog.getRevision("P2", "B").has_value());
  const OrderedObject* cpu = catalog.getComponentByType("P1", "A", "jetson_nano");
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(getComponentName(*cpu), "cpu");
}

TEST(Catalog, ComponentParametersAndChecks) {
  Catalog catalog = loaded();
  // Of two components with one name the later counts.
  EXPECT_EQ(catalog.getComponentParam("P1", "A", "cam", "firmware"), "2.0");
  EXPECT_EQ(catalog.getComponentType("P1", "A", "cpu"), "jetson_nano");
  // A missing parameter and an unknown part both give an empty string rather than an error.
  EXPECT_EQ(catalog.getComponentParam("P1", "A", "cpu", "missing"), "");
  EXPECT_EQ(catalog.getComponentParam("P9", "A", "cpu", "type"), "");

  auto products = decodeProducts(kCatalog);
  Catalog first;
  // Dropping the last component leaves the list-valued cam as the only one with that name.
  products->Products[0].Components.pop_back();  // leave the list-valued "cam"
  first.replace(*products);
  // getComponentParam returns only string values, so the numeric port reads as empty.
  EXPECT_EQ(first.getComponentParam("P1", "A", "cam", "port"), "");  // a number
  // A list matches when one element equals the value exactly: "1.1" passes, while the prefix "1."
  // and differently cased text fail, and the number 80 never matches "80".
  EXPECT_TRUE(first.checkComponentParam("P1", "A", "cam", "firmware", "1.1"));
  EXPECT_FALSE(first.checkComponentParam("P1", "A", "cam", "firmware", "1."));
  EXPECT_FALSE(first.checkComponentParam("P1", "A", "cam", "port", "80"));
  EXPECT_TRUE(first.checkComponentParam("P1", "A", "cpu", "type", "jetson_nano"));
  EXPECT_FALSE(first.checkComponentParam("P1", "A", "cpu", "type", "Jetson_nano"));
}

TEST(Catalog, ChangesThroughTheComponentMapReachTheCatalog) {
  Catalog catalog = loaded();
  auto components = catalog.getComponents("P1", "A");
  // Two keys, cpu and cam: the repeated cam collapses to one entry.
  ASSERT_EQ(components.size(), 2u);
  (*components["cpu"])["mac"] = "00:11:22:33:44:55";
  EXPECT_EQ(catalog.getComponentParam("P1", "A", "cpu", "mac"), "00:11:22:33:44:55");
}

TEST(Catalog, EmptyCatalogGivesEmptyResults) {
  auto products = decodeProducts(R"({"products": []})");
  ASSERT_TRUE(products.ok());
  Catalog catalog;
  catalog.replace(*products);
  EXPECT_TRUE(catalog.pageModels().empty());
  EXPECT_TRUE(catalog.getComponentsArray("P1", "A").empty());
  EXPECT_EQ(catalog.getComponentByType("P1", "A", "jetson_nano"), nullptr);
  EXPECT_TRUE(catalog.getQcTests("P1", "A").empty());
}

TEST(Catalog, DecodingFailures) {
  EXPECT_FALSE(decodeProducts("not json").ok());
  // Rejected inputs: text that is not JSON, a component that is not an object, and a model that is
  // not a string.
  EXPECT_FALSE(decodeProducts(R"({"products": [{"components": [1]}]})").ok());
  EXPECT_FALSE(decodeProducts(R"({"products": [{"model": 5}]})").ok());
}

TEST(Catalog, ComponentsMapHasKeysInAscendingOrder) {
  auto component = parseJson(R"({"type": "t", "name": "n", "firmware": ["a"]})");
  // The source order is type, name, firmware; the converted object yields its keys in ascending
  // order.
  nlohmann::json plain = toComponentsMap(*component);
  std::vector<std::string> keys;
  for (const auto& [key, value] : plain.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"firmware", "name", "type"}));
}

}  // namespace
}  // namespace activation

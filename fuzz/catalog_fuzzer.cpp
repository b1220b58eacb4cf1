// The product catalog ("product/productcatalog.json", unpacked from the manufacturing
// server's archive): decoded, turned into the selection tree, and looked up the way the
// pages and the product check look it up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "product/catalog.h"

using namespace activation;

// Runs once before any input; from then on every log line the catalog code writes is dropped.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<Products> products = decodeProducts(text);
  // Inputs that do not decode end here; only a decoded catalog is loaded with replace and looked
  // up.
  if (!products.ok()) return 0;
  Catalog catalog;
  catalog.replace(*products);
  // Counts every revision in the selection tree, for the comparison with the catalog's entries
  // after the loops.
  size_t entries = 0;
  for (const PageModel& model : catalog.pageModels()) {
    for (const PagePartNumber& partNumber : model.PartNumbers) {
      for (const PageRevision& revision : partNumber.Revisions) {
        ++entries;
        fuzz::require(catalog.find(partNumber.PartNumber, revision.Revision) != nullptr,
                      "a revision of the selection tree has no catalog entry");
        fuzz::require(catalog.getRevision(partNumber.PartNumber, revision.Revision).has_value(),
                      "a revision of the selection tree is not found in it");
      }
    }
  }
  // The tree may not list more revisions than the catalog has products: with 3 products, a tree
  // holding 4 revisions aborts.
  fuzz::require(entries <= catalog.products().Products.size(),
                "the selection tree has more revisions than the catalog has entries");
  // Each product is looked up by its own part number and revision; most results are thrown away,
  // so only a crash or the name check ends the run.
  for (const Product& product : catalog.products().Products) {
    const std::string& pn = product.PartNumber;
    const std::string& rev = product.Revision;
    (void)catalog.getQcTests(pn, rev);
    (void)toComponentsMaps(catalog.getComponentsArray(pn, rev));
    (void)catalog.getComponentByType(pn, rev, "jetson_nano");
    for (const auto& [name, component] : catalog.getComponents(pn, rev)) {
      // The name a component is listed under must equal the name read from the component itself.
      fuzz::require(getComponentName(*component) == name, "a component is listed by another name");
      (void)catalog.getComponentType(pn, rev, name);
      (void)catalog.getComponentParam(pn, rev, name, "ip");
      (void)catalog.checkComponentParam(pn, rev, name, "part_number", pn);
    }
  }
  return 0;
}

/*
 * Serves the index, menu and product pages by filling page records and rendering their templates.
 * For the product page, state is copied inside the store's lock and rendered after the lock is
 * released. The index page reads no state at all.
 */
#include "product/product_pages.h"

#include "core/default_headers.h"
#include "core/log.h"
#include "product/page_records.h"

namespace activation {
namespace {

// The components of the record's catalog entry that the product check asks the operator
// for, with the address or serial number the record already holds.
std::vector<CheckInput> checkInputs(ProductState& state) {
  // Runs inside withLock, so the record and the catalog are read together.
  const ProductInfo& record = state.productInfo;
  std::vector<CheckInput> inputs;
  for (const OrderedObject& component :
       state.catalog.getComponentsArray(record.PartNumber, record.Revision)) {
    std::string name = getComponentName(component);
    auto type = component.find("type");
    // Components without a name or a string type are skipped. Only fw_module (an address taken
    // from the record's "ip") and KVOR_card (a serial number) give inputs; other types give none.
    if (name.empty() || type == component.end() || !type->is_string()) continue;
    if (*type == "fw_module") {
      inputs.push_back({name, true, getProductInfoComponentParam(record, name, "ip")});
    } else if (*type == "KVOR_card") {
      inputs.push_back({name, false, getProductInfoComponentParam(record, name, "serial_number")});
    }
  }
  return inputs;
}

}  // namespace

ProductPages::ProductPages(ProductStore& store, const TemplateSet& templates)
    : store_(store), templates_(templates) {}

void ProductPages::onIndex(const HttpRequest&, HttpReply& reply) {
  setDefaultHeaders(reply);
  ProductPage page;
  // The index shows only the fixed Product entry and never touches the store.
  page.MenuItems = {productMenuItem()};
  (void)renderTemplate(templates_, "index.html", *toDictionary(page), reply);
}

void ProductPages::onMenu(const HttpRequest&, HttpReply& reply) {
  store_.getMenu();
  setDefaultHeaders(reply);
  ProductPage page;
  page.MenuItems = store_.menuItems();
  Status status = renderTemplate(templates_, "menu.html", *toDictionary(page), reply);
  // A render failure is only logged.
  if (!status.ok()) logPrint("Error executing template: ", status.message());
}

void ProductPages::onProduct(const HttpRequest&, HttpReply& reply) {
  store_.getMenu();
  setDefaultHeaders(reply);
  // The page is built as a copy inside the lock, so rendering runs without holding it.
  ProductPage page = store_.withLock([](ProductState& state) {
    ProductPage copy;
    const ProductInfo& record = state.productInfo;
    // An activated record contributes its identity and the check form; otherwise the page gets the
    // catalog tree instead.
    if (record.activated()) {
      copy.Model = record.Model;
      copy.PartNumber = record.PartNumber;
      copy.Revision = record.Revision;
      copy.Name = record.Name;
      copy.SerialNumber = record.SerialNumber;
      copy.UUID = record.UUID;
      copy.CheckInputs = checkInputs(state);
    } else {
      copy.PageModels = state.catalog.pageModels();
    }
    copy.MenuItems = state.menuItems;
    return copy;
  });
  (void)renderTemplate(templates_, "product.html", *toDictionary(page), reply);
}

}  // namespace activation

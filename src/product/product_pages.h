// The three plain page handlers: the index page (and every path no other route names), the
// menu page and the product page with its selection and activated views. Each request runs
// on its own thread; the handlers copy what they show under productInfoMutex and render the
// copy after releasing it.
#pragma once

#include "core/http.h"
#include "core/templates.h"
#include "product/product_store.h"

namespace activation {

class ProductPages {
 public:
  ProductPages(ProductStore& store, const TemplateSet& templates);

  // "index.html" with a single, newly made "Product" item; the process-wide menu is not used.
  void onIndex(const HttpRequest& request, HttpReply& reply);
  // "menu.html" with the rebuilt menu; a rendering failure is logged.
  void onMenu(const HttpRequest& request, HttpReply& reply);
  // "product.html": the activated view when the record has part number, revision and serial
  // number, else the selection view with the catalog tree.
  void onProduct(const HttpRequest& request, HttpReply& reply);

 private:
  ProductStore& store_;
  const TemplateSet& templates_;
};

}  // namespace activation

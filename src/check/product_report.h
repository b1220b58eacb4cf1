// The product report ("/product/report"): every component of the product record with each
// of its parameters, the expected value (from the record, which carries the catalog's
// expectations), the measured value and the verdict (from the measured parameters store),
// rendered through the "report" template. Reads only; any request thread.
#pragma once

#include <string>
#include <vector>

#include "check/actual_param_store.h"
#include "core/http.h"
#include "core/templates.h"
#include "product/page_records.h"
#include "product/product_store.h"

namespace activation {

// The report's rows for `components` of the product (`partNumber`, `revision`), with the
// measured values of `params`. Text and list parameters only; every key in the component's
// order. A verdict that the store lacks is worked out from the expectation but not stored.
std::vector<ComponentReport> buildReport(const std::vector<OrderedObject>& components,
                                         const std::string& partNumber, const std::string& revision,
                                         const ActualParamStore& params);

class ProductReport {
 public:
  ProductReport(ProductStore& store, ActualParamStore& params, const TemplateSet& templates);

  void onProductReport(const HttpRequest& request, HttpReply& reply);

 private:
  ProductStore& store_;
  ActualParamStore& params_;
  const TemplateSet& templates_;
};

}  // namespace activation

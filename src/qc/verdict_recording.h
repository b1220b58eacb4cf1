// The operator's verdicts of the interactive QC tests: the five update routes store the
// first "status" value in the test's record, save the product record, mark the test's menu
// item and answer with the menu page. A missing or empty status (and, for the video
// update, a missing "type") gives an empty reply and changes nothing.
//
// Thread-safe: handlers run on request threads; the records and the menu are changed under
// productInfoMutex for the time of each access only, never across the save.
#pragma once

#include <string>

#include "core/http.h"
#include "core/templates.h"
#include "product/product_store.h"

namespace activation {

class VerdictRecording {
 public:
  VerdictRecording(ProductStore& store, const TemplateSet& templates);

  void onTriggerInputUpdate(const HttpRequest& request, HttpReply& reply);
  void onKvor6TriggerInputUpdate(const HttpRequest& request, HttpReply& reply);
  void onRelayUpdate(const HttpRequest& request, HttpReply& reply);
  void onVideoUpdate(const HttpRequest& request, HttpReply& reply);
  void onStrobeOutputUpdate(const HttpRequest& request, HttpReply& reply);

 private:
  // Stores `status` as the verdict of test `testName`, saves, marks the menu, and writes
  // the menu page.
  void record(const std::string& testName, const std::string& status, HttpReply& reply);

  ProductStore& store_;
  const TemplateSet& templates_;
};

}  // namespace activation

// The QC test pages that show the menu and what the test needs: the load test page, the
// two trigger input pages, the relay page, the LPR and overview camera video pages (with the
// camera's address from the test record) and the strobe output page. Rendering errors are ignored.
// Thread-safe: each request copies what it shows under productInfoMutex, then renders.
#pragma once

#include "core/http.h"
#include "core/templates.h"
#include "product/product_store.h"

namespace activation {

class QcPages {
 public:
  QcPages(ProductStore& store, const TemplateSet& templates);

  // "/jetson_load", with the no-cache headers: the maximum temperature and the duration.
  void onJetsonLoad(const HttpRequest& request, HttpReply& reply);
  // "/trigger_input" and "/kvor6_trigger_input", with the no-cache headers.
  void onTriggerInput(const HttpRequest& request, HttpReply& reply);
  void onKvor6TriggerInput(const HttpRequest& request, HttpReply& reply);
  // "/kvor6_relay_test", without them.
  void onRelayTest(const HttpRequest& request, HttpReply& reply);
  // "/lpr_video_test" and "/ov_video_test", without them.
  void onLprVideoTest(const HttpRequest& request, HttpReply& reply);
  void onOvVideoTest(const HttpRequest& request, HttpReply& reply);
  // "/strobe_output", with them.
  void onStrobeOutputTest(const HttpRequest& request, HttpReply& reply);

 private:
  void renderMenuPage(const char* templateName, bool defaultHeaders, HttpReply& reply);
  void renderVideoPage(bool lpr, HttpReply& reply);

  ProductStore& store_;
  const TemplateSet& templates_;
};

}  // namespace activation

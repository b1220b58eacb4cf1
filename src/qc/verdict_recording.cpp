/*
 * Turns each QC update route into one call of record with a fixed test name. The shared path
 * writes the status under the store's lock, saves the product record, marks the menu item and
 * renders "menu.html" into the reply.
 */
#include "qc/verdict_recording.h"

#include "core/log.h"
#include "product/page_records.h"

namespace activation {

VerdictRecording::VerdictRecording(ProductStore& store, const TemplateSet& templates)
    : store_(store), templates_(templates) {}

void VerdictRecording::onTriggerInputUpdate(const HttpRequest& request, HttpReply& reply) {
  logLine("onTriggerInputUpdate called");
  record("trigger_input", request.param("status"), reply);
}

void VerdictRecording::onKvor6TriggerInputUpdate(const HttpRequest& request, HttpReply& reply) {
  logLine("onKvor6TriggerInputUpdate called");
  record("kvor6_trigger_input", request.param("status"), reply);
}

void VerdictRecording::onRelayUpdate(const HttpRequest& request, HttpReply& reply) {
  record("kvor6_relay_test", request.param("status"), reply);
}

void VerdictRecording::onVideoUpdate(const HttpRequest& request, HttpReply& reply) {
  const std::string status = request.param("status");
  if (status.empty() || !request.hasParam("type")) return;
  // Only a type of exactly "lpr" selects the LPR test; "LPR", an empty type or any other value
  // records the OV video test.
  record(request.param("type") == "lpr" ? "lpr_video_test" : "ov_video_test", status, reply);
}

void VerdictRecording::onStrobeOutputUpdate(const HttpRequest& request, HttpReply& reply) {
  record("strobe_output", request.param("status"), reply);
}

void VerdictRecording::record(const std::string& testName, const std::string& status,
                              HttpReply& reply) {
  // With an empty status, nothing in the store, file or menu changes and the reply stays empty.
  if (status.empty()) return;
  // The status is written inside withLock, and the save runs after the lock is released; the
  // save's result does not stop the menu update or the reply.
  store_.withLock([&](ProductState& state) { *qcTestStatus(state.records, testName) = status; });
  (void)store_.saveProductInfo();
  store_.setMenuItem(testName, status);
  MenuItemsPage page;
  page.MenuItems = store_.menuItems();
  // The page is built from the menu after setMenuItem, so the reply already shows the new class.
  Status rendered = renderTemplate(templates_, "menu.html", *toDictionary(page), reply);
  if (!rendered.ok()) logLine(rendered.message());
}

}  // namespace activation

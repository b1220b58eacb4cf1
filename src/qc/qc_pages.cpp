/*
 * Handlers that render the QC pages from the template set. Each one copies what it shows from the
 * product state under the store's lock, or through menuItems, then renders after the lock is
 * released. renderTemplate's result is discarded. The LPR and overview video pages share one
 * template and differ in the URL and the LPR flag.
 */
#include "qc/qc_pages.h"

#include "core/default_headers.h"
#include "product/page_records.h"
#include "qc/time_text.h"

namespace activation {

QcPages::QcPages(ProductStore& store, const TemplateSet& templates)
    : store_(store), templates_(templates) {}

void QcPages::onJetsonLoad(const HttpRequest&, HttpReply& reply) {
  // The copy is made inside withLock so that rendering never holds the store lock.
  JetsonLoadPage page = store_.withLock([](ProductState& state) {
    JetsonLoadPage copy;
    copy.MenuItems = state.menuItems;
    copy.MaxTemp = state.records.loadTest.MaxTemp;
    // TimeLength in seconds is shown as hours:minutes:seconds, for example 3661 as "01:01:01".
    copy.TimeLength = timeToString(state.records.loadTest.TimeLength);
    return copy;
  });
  setDefaultHeaders(reply);
  (void)renderTemplate(templates_, "jetsonloadtest.html", *toDictionary(page), reply);
}

void QcPages::onTriggerInput(const HttpRequest&, HttpReply& reply) {
  renderMenuPage("triggerinputtest.html", true, reply);
}

void QcPages::onKvor6TriggerInput(const HttpRequest&, HttpReply& reply) {
  renderMenuPage("triggerinputtestkvor6.html", true, reply);
}

void QcPages::onRelayTest(const HttpRequest&, HttpReply& reply) {
  renderMenuPage("relaytest.html", false, reply);
}

void QcPages::onLprVideoTest(const HttpRequest&, HttpReply& reply) { renderVideoPage(true, reply); }

void QcPages::onOvVideoTest(const HttpRequest&, HttpReply& reply) { renderVideoPage(false, reply); }

void QcPages::onStrobeOutputTest(const HttpRequest&, HttpReply& reply) {
  renderMenuPage("strobeoutputtest.html", true, reply);
}

// Only the relay page passes false, so it alone renders without the default headers.
void QcPages::renderMenuPage(const char* templateName, bool defaultHeaders, HttpReply& reply) {
  MenuItemsPage page;
  page.MenuItems = store_.menuItems();
  if (defaultHeaders) setDefaultHeaders(reply);
  (void)renderTemplate(templates_, templateName, *toDictionary(page), reply);
}

void QcPages::renderVideoPage(bool lpr, HttpReply& reply) {
  VideoTestPage page = store_.withLock([&](ProductState& state) {
    VideoTestPage copy;
    copy.MenuItems = state.menuItems;
    // lpr picks the LPR record's URL, else the overview camera record's. The LPR flag lets the
    // template tell the two pages apart.
    copy.URL = lpr ? state.records.lprVideoTest.URL : state.records.ovVideoTest.URL;
    copy.LPR = lpr;
    return copy;
  });
  (void)renderTemplate(templates_, "videotest.html", *toDictionary(page), reply);
}

}  // namespace activation

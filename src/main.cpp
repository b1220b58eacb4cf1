// The activation service: start-up in its fixed order, the route table, then serving on
// port 8095 until the process is killed. Nothing else lives here.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include "activation/activation_pages.h"
#include "activation/device_identity.h"
#include "activation/mac_address.h"
#include "activation/manufacturing_client.h"
#include "config/config.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "core/log.h"
#include "core/process.h"
#include "core/router.h"
#include "core/static_files.h"
#include "core/templates.h"
#include "core/timings.h"
#include "product/catalog_download.h"
#include "product/product_pages.h"
#include "product/product_store.h"

namespace activation {
namespace {

constexpr int kPort = 8095;

// Logs the error text alone and ends the process at once with `status`.
[[noreturn]] void fatal(const std::string& error, int status = 1) {
  logLine(error);
  std::_Exit(status);
}

void registerRoutes(Router& router, ProductPages& pages, ActivationPages& activation) {
  auto bind = [](auto* object, auto method) {
    return [object, method](const HttpRequest& request, HttpReply& reply) {
      (object->*method)(request, reply);
    };
  };
  router.handle("/", bind(&pages, &ProductPages::onIndex));
  router.handle("/menu", bind(&pages, &ProductPages::onMenu));
  router.handle("/product", bind(&pages, &ProductPages::onProduct));
  router.handle("/product/connect", bind(&activation, &ActivationPages::onConnect));
  router.handle("/product/load-part-numbers", bind(&activation, &ActivationPages::onLoadPartNumbers));
  router.handle("/product/load-revisions", bind(&activation, &ActivationPages::onLoadRevisions));
  router.handle("/product/load-name", bind(&activation, &ActivationPages::onLoadName));
  router.handle("/product/activate", bind(&activation, &ActivationPages::onActivate));
  router.handle("/product/activate-status", bind(&activation, &ActivationPages::onActivateStatus));
  router.handle("/product/deactivate", bind(&activation, &ActivationPages::onDeactivate));
  router.handle("/css/", staticTree("/css", "./css/"));
  router.handle("/jquery/", staticTree("/jquery", "./jquery/"));
}

int run() {
  const Timings timings;

  runShell("sudo chmod +x kvor6_firmware/service-stop.sh");

  auto config = readConfig("config.json");
  if (!config.ok()) fatal(config.error());

  // The pipeline configuration is read here once the lighting subsystem exists.

  Status catalogLoaded = loadProductCatalog(config->Server, ".",
                                            HttpLimits{timings.manufacturingConnect,
                                                       timings.catalogDownload});
  if (!catalogLoaded.ok()) logLine("Error loading product catalog: " + catalogLoaded.message());

  ManufacturingClient manufacturing(config->Server, timings, listNetworkInterfaces);
  ProductStore store(".", [&manufacturing](const std::string& recordText) {
    return manufacturing.sendProductInfo(recordText);
  });
  Status catalogRead = store.readProductCatalog();
  if (!catalogRead.ok()) fatal(catalogRead.message());

  Status definitions = store.withLock([&](ProductState& state) {
    const std::string product = store.productDirectory();
    QcTestRecords& r = state.records;
    // The load test's device monitor starts with its reader once the load test exists.
    const std::function<Status()> readers[] = {
        [&] { return readLoadTestConfig(product, &r.loadTest); },
        [&] { return readTriggerInputTestConfig(product, &r.triggerInputTest); },
        [&] { return readKvor6TriggerInputTestConfig(product, &r.kvor6TriggerInputTest); },
        [&] { return readRelayTestConfig(product, &r.relayTest); },
        [&] { return readVideoTestConfig(product, &r.lprVideoTest, &r.ovVideoTest); },
        [&] { return readStrobeOutputTestConfig(product, &r.strobeOutputTest); },
    };
    for (const auto& read : readers) {
      Status status = read();
      if (!status.ok()) return status;
    }
    return Status::Ok();
  });
  if (!definitions.ok()) fatal(definitions.message());

  // The controller link follows the record once the controller subsystem exists; until
  // then there is no link to bring up.
  (void)store.readProductInfo(nullptr);

  TemplateSet templates;
  Status parsed = templates.load("./templates");
  if (!parsed.ok()) fatal("Cannot parse templates:  " + parsed.message(), 255);

  store.getMenu();

  ProductPages pages(store, templates);
  DeviceIdentity identity("/home/");
  ActivationPages activation(store, templates, manufacturing, identity, listNetworkInterfaces,
                             nullptr, timings);
  Router router;
  registerRoutes(router, pages, activation);

  HttpServer server(router);
  Status served = server.listen("0.0.0.0", kPort);
  fatal(served.ok() ? "http: Server closed" : served.message());
}

}  // namespace
}  // namespace activation

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  activation::initHttpClientLibrary();
  activation::logLine("Activation service started, version 2.0.7");
  try {
    return activation::run();
  } catch (const std::exception& fault) {
    activation::logLine(fault.what());
  } catch (...) {
    activation::logLine("unexpected fault");
  }
  activation::logLine("Activation service stopped");
  return 2;
}

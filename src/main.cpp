// The activation service: start-up in its fixed order, the route table, then serving on
// port 8095 until SIGTERM or SIGINT ends it in order. Nothing else lives here.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include "activation/activation_pages.h"
#include "activation/device_identity.h"
#include "activation/mac_address.h"
#include "activation/manufacturing_client.h"
#include "check/product_check.h"
#include "check/product_report.h"
#include "config/config.h"
#include "config/pipeline_config.h"
#include "controller/controller_endpoints.h"
#include "controller/controller_lifecycle.h"
#include "controller/firmware_update.h"
#include "core/descriptor_limit.h"
#include "core/files.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "core/log.h"
#include "core/process.h"
#include "core/router.h"
#include "core/static_files.h"
#include "core/templates.h"
#include "core/termination_signal.h"
#include "core/timings.h"
#include "kvor6/command_exchange.h"
#include "kvor6/device_info.h"
#include "kvor6/event_loop.h"
#include "kvor6/pipeline_client.h"
#include "kvor6/serial_link.h"
#include "lighting/lighting.h"
#include "product/catalog_download.h"
#include "product/product_pages.h"
#include "product/product_store.h"
#include "qc/qc_routes.h"

namespace activation {
namespace {

constexpr int kPort = 8095;

// The product record's seam to the controller link.
class ControllerLink : public LinkControl {
 public:
  // The link keeps only a reference. In run() the lifecycle is declared before this object, so it
  // is destroyed after it and outlives it.
  explicit ControllerLink(ControllerLifecycle& lifecycle) : lifecycle_(lifecycle) {}
  void enableKvor6() override { lifecycle_.enableKvor6(); }

 private:
  ControllerLifecycle& lifecycle_;
};

// Logs the error text alone and ends the process at once with `status`.
[[noreturn]] void fatal(const std::string& error, int status = 1) {
  // std::_Exit ends the process without running destructors or atexit handlers, so parts already
  // built in run() are neither stopped nor joined.
  logLine(error);
  std::_Exit(status);
}

// Each handler holds raw pointers to objects local to run(). The server, declared after all of
// them, is destroyed first, so no request reaches a destroyed object.
void registerRoutes(Router& router, ProductPages& pages, ActivationPages& activation,
                    Lighting& lighting, ControllerEndpoints& controller, FirmwareUpdate& firmware,
                    ProductCheck& check, ProductReport& report) {
  // A generic lambda that pairs an object with a pointer to one of its members and yields the
  // (request, reply) handler shape that Router::handle takes.
  auto bind = [](auto* object, auto method) {
    return [object, method](const HttpRequest& request, HttpReply& reply) {
      (object->*method)(request, reply);
    };
  };
  router.handle("/", bind(&pages, &ProductPages::onIndex));
  router.handle("/menu", bind(&pages, &ProductPages::onMenu));
  router.handle("/product", bind(&pages, &ProductPages::onProduct));
  router.handle("/product/connect", bind(&activation, &ActivationPages::onConnect));
  router.handle("/product/load-part-numbers",
                bind(&activation, &ActivationPages::onLoadPartNumbers));
  router.handle("/product/load-revisions", bind(&activation, &ActivationPages::onLoadRevisions));
  router.handle("/product/load-name", bind(&activation, &ActivationPages::onLoadName));
  router.handle("/product/activate", bind(&activation, &ActivationPages::onActivate));
  router.handle("/product/activate-status", bind(&activation, &ActivationPages::onActivateStatus));
  router.handle("/product/deactivate", bind(&activation, &ActivationPages::onDeactivate));
  router.handle("/product/check", bind(&check, &ProductCheck::onProductCheck));
  router.handle("/product/report", bind(&report, &ProductReport::onProductReport));
  router.handle("/kvor6/set-config", bind(&lighting, &Lighting::OnKvor6SetConfig));
  router.handle("/kvor6/open-relay", bind(&controller, &ControllerEndpoints::OnKvor6OpenRelay));
  router.handle("/kvor6/send-wiegand", bind(&controller, &ControllerEndpoints::OnKvor6SendWiegand));
  router.handle("/kvor6/get-firmware", bind(&controller, &ControllerEndpoints::OnKvor6GetFirmware));
  router.handle("/kvor6/get-ilm-status",
                bind(&controller, &ControllerEndpoints::OnKvor6GetIlmStatus));
  router.handle("/kvor6/update-firmware", bind(&firmware, &FirmwareUpdate::OnKvor6UpdateFirmware));
  // The static trees pair a URL prefix with a directory relative to the working directory, like
  // every other relative path in run().
  router.handle("/css/", staticTree("/css", "./css/"));
  router.handle("/jquery/", staticTree("/jquery", "./jquery/"));
}

// Parts are built in dependency order, and each takes references to parts declared before it.
// Destruction runs in reverse, so every referenced part outlives the parts that use it.
int run() {
  const Timings timings;
  // Taken before the slow start-up steps and handed to DeviceInfoStore.
  const auto started = std::chrono::system_clock::now();

  auto chmod = runShell("sudo chmod +x kvor6_firmware/service-stop.sh");
  // If the shell command ran, exitError turns its exit into a Status; otherwise the failure to run
  // it is reported. Either way it is only logged and start-up goes on.
  Status executable = chmod.ok() ? exitError(*chmod) : chmod.status();
  if (!executable.ok()) {
    logLine("Error making kvor6_firmware/service-stop.sh executable: " + executable.message());
  }

  // Temporaries of record writes that a crash cut short.
  for (const char* directory : {".", "./product"}) {
    // A count of zero logs nothing. This runs before the store reads any record.
    if (int removed = removeStaleTemporaries(directory)) {
      logLine("Removed " + std::to_string(removed) + " temporary files of interrupted writes in " +
              directory);
    }
  }

  auto config = readConfig("config.json");
  // Everything below depends on the config (server, device prefix, pipeline host, timeout), so a
  // missing or undecodable file ends the process.
  if (!config.ok()) fatal(config.error());

  PipelineConfigStore pipelineConfig;
  // readStartupPipelineConfig hands back a value rather than a Result, so there is no failure path
  // here.
  pipelineConfig.set(readStartupPipelineConfig("pipeline-config.json"));

  Status catalogLoaded = loadProductCatalog(
      config->Server, ".", HttpLimits{timings.manufacturingConnect, timings.catalogDownload});
  // A failed download is only logged. The store's read of the local catalog just below decides
  // whether start-up can continue.
  if (!catalogLoaded.ok()) logLine("Error loading product catalog: " + catalogLoaded.message());

  ManufacturingClient manufacturing(config->Server, timings, listNetworkInterfaces);
  // The send callback captures manufacturing by reference. manufacturing is declared first, so it
  // outlives the store.
  ProductStore store(".", [&manufacturing](const std::string& recordText) {
    return manufacturing.sendProductInfo(recordText);
  });
  Status catalogRead = store.readProductCatalog();
  if (!catalogRead.ok()) fatal(catalogRead.message());

  LoadTestRunner loadTests(store, timings);
  // The readers run in array order under the store's lock. The first failing reader stops the
  // rest, and its status becomes the fatal error.
  Status definitions = store.withLock([&](ProductState& state) {
    const std::string product = store.productDirectory();
    QcTestRecords& r = state.records;
    // The load test's device monitor starts with its reader once the load test exists.
    const std::function<Status()> readers[] = {
        [&] { return loadTests.readLoadTestConfig(&r.loadTest); },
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

  // One system-clock source, shared by Lighting and the lifecycle.
  auto clock = [] { return std::chrono::system_clock::now(); };
  SerialLink link(config->Kvor6DevicePrefix, timings);
  CommandExchange exchange(timings);
  DeviceInfoStore deviceInfo("deviceInfo", started);
  PipelineClient pipeline(config->PipelineHost, timings);
  EventLoop loop(link, exchange, pipeline, deviceInfo);
  Lighting lights(pipelineConfig, link, exchange, loop.states, timings, "pipeline-config.json",
                  clock);
  // Beside the parts it drives, the lifecycle gets a predicate that takes the store's lock. It is
  // true only when the product info has Components and they list a controller board.
  ControllerLifecycle lifecycle(
      {link, exchange, loop, deviceInfo, pipelineConfig, lights},
      [&store] {
        return store.withLock([](ProductState& state) {
          return state.productInfo.Components &&
                 listsControllerBoard(*state.productInfo.Components);
        });
      },
      timings, clock);
  // The loop and the lights programmer were built before the lifecycle, so their hooks into it are
  // set afterwards. Each lambda holds the lifecycle by reference.
  loop.setInit([&lifecycle](const LoopToken& token) { return lifecycle.initKvor6(token); });
  loop.setWatchdogStarter([&lifecycle] { lifecycle.runKvorWdTicker(); });
  lights.programmer().setRecovery([&lifecycle] { lifecycle.enableKvor6(); });
  ControllerEndpoints endpoints(link, exchange, deviceInfo, lifecycle, timings);
  FirmwareUpdate firmware(lifecycle, timings);
  ControllerLink controllerLink(lifecycle);
  GpioTriggerTest gpioTrigger(timings);
  Kvor6TriggerTest kvor6Trigger(link, lifecycle, lights.programmer());
  RelaySwitching relay(link, lifecycle, timings);

  (void)store.readProductInfo(&controllerLink);

  TemplateSet templates;
  Status parsed = templates.load("./templates");
  // A template parse failure exits with 255 instead of the default 1.
  if (!parsed.ok()) fatal("Cannot parse templates:  " + parsed.message(), 255);

  // The returned menu is discarded.
  store.getMenu();

  ProductPages pages(store, templates);
  DeviceIdentity identity("/home/");
  ActivationPages activation(store, templates, manufacturing, identity, listNetworkInterfaces,
                             &controllerLink, timings);
  Router router;
  ActualParamStore actualParams("actualparams.json");
  ProductCheck check(store, actualParams, lifecycle, link, config->Timeout);
  ProductReport report(store, actualParams, templates);
  registerRoutes(router, pages, activation, lights, endpoints, firmware, check, report);

  QcPages qcPages(store, templates);
  VerdictRecording verdicts(store, templates);
  registerQcRoutes(router, {loadTests, gpioTrigger, kvor6Trigger, relay, qcPages, verdicts});

  HttpServerOptions serverOptions;
  // The connection cap is derived from the raised descriptor limit together with the server's
  // default cap.
  serverOptions.maxConnections =
      connectionBudget(raiseDescriptorLimit(), serverOptions.maxConnections);
  HttpServer server(router, serverOptions);
  // SIGTERM or SIGINT: accepting ends, running handlers finish and their threads are joined,
  // then the board's link goes down and every part stops and joins its threads in turn.
  std::atomic<bool> terminated{false};
  // The flag is set before the server is stopped. When listen returns, the flag tells a requested
  // stop from any other end of serving.
  TerminationSignal termination([&] {
    terminated.store(true);
    server.stop();
  });
  Status served = server.listen("", kPort);
  // Without a signal, even an OK return from listen is fatal: it logs "http: Server closed" and
  // exits with 1.
  if (!terminated.load()) fatal(served.ok() ? "http: Server closed" : served.message());
  logLine("Activation service stopping: requests finished");
  // Runs only after listen has returned, when no handler is still running.
  lifecycle.stopNormalOperation(std::chrono::milliseconds(0));
  return 0;
}

}  // namespace
}  // namespace activation

int main() {
  // With SIGPIPE ignored, a write to a closed socket fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  activation::logToStandardError();
  // Initialised once, before run() creates any client.
  activation::initHttpClientLibrary();
  activation::logLine("Activation service started, version 2.0.7");
  try {
    const int status = activation::run();
    activation::logLine("Activation service stopped");
    return status;
  } catch (const std::exception& fault) {
    activation::logLine(fault.what());
  } catch (...) {
    activation::logLine("unexpected fault");
  }
  activation::logLine("Activation service stopped");
  return 2;
}

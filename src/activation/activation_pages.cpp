/*
 * Implements the activation handlers on one shared ProductStore. Each handler reads or changes the
 * product record inside store_.withLock, copies what its page needs into a ProductPage there, and
 * renders the template only after the lock is released. The selections narrow step by step: the
 * model, then the part number, then the revision with its name and UUID. onActivate turns that
 * record into components, saves it and, if the save worked, sets the host name and device id.
 * activated_ keeps the outcome of the last save for onActivateStatus.
 */
#include "activation/activation_pages.h"

#include "core/default_headers.h"
#include "core/json_reply.h"
#include "core/log.h"
#include "product/catalog_download.h"
#include "product/page_records.h"

namespace activation {
namespace {

// Sets the default headers, then fills the named template from the page's dictionary; the render
// status is discarded, so a failed render is not reported to the caller.
void render(const TemplateSet& templates, const std::string& name, const ProductPage& page,
            HttpReply& reply) {
  setDefaultHeaders(reply);
  (void)renderTemplate(templates, name, *toDictionary(page), reply);
}

}  // namespace

ActivationPages::ActivationPages(ProductStore& store, const TemplateSet& templates,
                                 ManufacturingClient& manufacturing, DeviceIdentity& identity,
                                 InterfaceLister interfaces, LinkControl* link,
                                 const Timings& timings)
    : store_(store),
      templates_(templates),
      manufacturing_(manufacturing),
      identity_(identity),
      interfaces_(std::move(interfaces)),
      link_(link),
      timings_(timings) {}

void ActivationPages::followRecord() {
  // link_ is null when there is no controller subsystem; then a record change has no follow-up.
  if (link_ != nullptr) link_->enableKvor6();
}

void ActivationPages::onConnect(const HttpRequest&, HttpReply& reply) {
  auto serialNumber = manufacturing_.getSerialNumber();
  // A failed serial-number fetch is only logged; the record keeps its earlier serial number and
  // the catalog steps still run, so the page renders anyway.
  if (!serialNumber.ok()) {
    logPrint("Error connecting to the manufacturing server: ", serialNumber.error());
  } else {
    store_.withLock([&](ProductState& state) { state.productInfo.SerialNumber = *serialNumber; });
  }
  Status loaded = loadProductCatalog(manufacturing_.server(), store_.root(),
                                     {timings_.manufacturingConnect, timings_.catalogDownload});
  // A failed download is only logged; the catalog is then read from disk, so the previous file is
  // used if one is there.
  if (!loaded.ok()) logLine("Error loading product catalog: " + loaded.message());
  Status read = store_.readProductCatalog();
  if (!read.ok()) logLine("Error when reading product catalog: " + read.message());

  // Copies the menu, serial number and models under the lock so that rendering runs without
  // holding it.
  ProductPage page = store_.withLock([](ProductState& state) {
    ProductPage copy;
    copy.MenuItems = state.menuItems;
    copy.SerialNumber = state.productInfo.SerialNumber;
    copy.PageModels = state.catalog.pageModels();
    return copy;
  });
  render(templates_, "activation", page, reply);
}

void ActivationPages::onLoadPartNumbers(const HttpRequest& request, HttpReply& reply) {
  std::string model = request.param("model");
  // An absent or empty model renders nothing and leaves the record alone; an unknown model is
  // still stored and renders an empty list.
  if (model.empty()) return;
  ProductPage page = store_.withLock([&](ProductState& state) {
    state.productInfo.Model = model;
    ProductPage copy;
    for (const PageModel& node : state.catalog.pageModels()) {
      if (node.Model != model) continue;
      for (const PagePartNumber& partNumber : node.PartNumbers) {
        copy.PartNumbers.push_back(partNumber.PartNumber);
      }
      // Only the first page model with this name counts.
      break;
    }
    return copy;
  });
  render(templates_, "partNumbers", page, reply);
}

void ActivationPages::onLoadRevisions(const HttpRequest& request, HttpReply& reply) {
  std::string partNumber = request.param("partNumber");
  if (partNumber.empty()) return;
  ProductPage page = store_.withLock([&](ProductState& state) {
    state.productInfo.PartNumber = partNumber;
    ProductPage copy;
    // Every model is scanned and the break leaves only the inner loop, so a part number listed
    // under two models collects both sets of revisions.
    for (const PageModel& model : state.catalog.pageModels()) {
      for (const PagePartNumber& node : model.PartNumbers) {
        if (node.PartNumber != partNumber) continue;
        for (const PageRevision& revision : node.Revisions) {
          copy.Revisions.push_back(revision.Revision);
        }
        break;
      }
    }
    copy.MenuItems = state.menuItems;
    return copy;
  });
  render(templates_, "revisions", page, reply);
}

void ActivationPages::onLoadName(const HttpRequest& request, HttpReply& reply) {
  std::string partNumber = request.param("partNumber");
  std::string revision = request.param("revision");
  if (partNumber.empty() || revision.empty()) return;
  // An unknown part number and revision pair returns here before the record is touched.
  auto node = store_.withLock(
      [&](ProductState& state) { return state.catalog.getRevision(partNumber, revision); });
  if (!node) return;
  // Interfaces are listed outside the lock; if listing fails or finds nothing, the earlier UUID
  // stays.
  auto addresses = getMacAddr(interfaces_);
  store_.withLock([&](ProductState& state) {
    if (addresses.ok() && !addresses->empty()) state.productInfo.UUID = addresses->front();
    state.productInfo.Revision = node->Revision;
    state.productInfo.Name = node->Name;
  });
  // Rebuilds the menu from the new selection, after the lock is released.
  store_.getMenu();
  ProductPage page;
  page.Name = node->Name;
  page.MenuItems = store_.menuItems();
  render(templates_, "name", page, reply);
}

void ActivationPages::onActivate(const HttpRequest&, HttpReply& reply) {
  logLine("Read product catalog");
  Status read = store_.readProductCatalog();
  // An unreadable catalog returns an empty reply and leaves the record, the saved file and
  // activated_ as they were.
  if (!read.ok()) {
    logLine("Error when reading product catalog: " + read.message());
    return;
  }
  struct Selection {
    std::string partNumber, revision, uuid, processor;
    bool hasProcessor = false;
  };
  Selection selection = store_.withLock([](ProductState& state) {
    ProductInfo& record = state.productInfo;
    // Components come from the catalog entry for the chosen part number and revision; without an
    // entry they are reset and saved as null.
    const Product* entry = state.catalog.find(record.PartNumber, record.Revision);
    if (entry != nullptr) {
      record.Components = entry->Components;
    } else {
      record.Components.reset();
    }
    Selection copy{record.PartNumber, record.Revision, record.UUID, "", false};
    const OrderedObject* processor =
        state.catalog.getComponentByType(record.PartNumber, record.Revision, "jetson_nano");
    if (processor != nullptr) {
      copy.processor = getComponentName(*processor);
      copy.hasProcessor = true;
    }
    return copy;
  });
  // The UUID becomes the "mac" parameter of the jetson_nano component only; this store call comes
  // after the lock is released.
  if (selection.hasProcessor) {
    store_.addProductInfoComponentParam(selection.partNumber, selection.revision,
                                        selection.processor, "mac", selection.uuid);
  }

  Status saved = store_.saveProductInfo();
  if (!saved.ok()) logPrint("Error saving product info: ", saved.message());
  // Only the save decides the status, so an activation without a serial number or catalog entry
  // still passes once the file is written.
  activated_.store(saved.ok());
  if (saved.ok()) {
    // The host name is "OBX-" plus the serial number, or just "OBX-" when no serial is known. Both
    // identity steps run even if the first fails, and neither changes activated_.
    std::string hostname = "OBX-" + store_.withLock([](ProductState& state) {
      return state.productInfo.SerialNumber;
    });
    Status named = identity_.setHostName(hostname);
    if (!named.ok()) logPrint("Error setting host name: ", named.message());
    Status identified = identity_.updateDeviceID(hostname);
    if (!identified.ok()) logPrint("Error updating device_id: ", identified.message());
  }
  // Runs whether the save worked or not.
  followRecord();

  ProductPage page;
  page.Components = store_.withLock([](ProductState& state) {
    return state.productInfo.Components ? toComponentsMaps(*state.productInfo.Components)
                                        : std::vector<nlohmann::json>{};
  });
  render(templates_, "components", page, reply);
}

void ActivationPages::onActivateStatus(const HttpRequest&, HttpReply& reply) {
  Json status = Json::object();
  // onDeactivate does not reset activated_, so the status stays "passed" after a deactivation.
  status["activated"] = activated_.load() ? "passed" : "failed";
  writeJsonReply(reply, status);
}

void ActivationPages::onDeactivate(const HttpRequest&, HttpReply&) {
  // Keeps only the serial number and blanks the test list and every QC test status. The save
  // result is ignored and the reply stays empty.
  store_.withLock([](ProductState& state) {
    ProductInfo cleared;
    cleared.SerialNumber = state.productInfo.SerialNumber;
    state.productInfo = std::move(cleared);
    state.tests.clear();
    for (std::string_view test : kQcTestNames) *qcTestStatus(state.records, test) = "";
  });
  (void)store_.saveProductInfo();
  followRecord();
  store_.getMenu();
}

}  // namespace activation

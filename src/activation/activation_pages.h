// The activation flow's seven handlers: connect (serial number and newest catalog), the
// three dependent selections (model, part number, revision), activate, the activation
// status and deactivate. Each request runs on its own thread; every change to the product
// record, `tests` and the test statuses happens under productInfoMutex, which is released
// before anything is called that takes it again.
#pragma once

#include <atomic>
#include <string>

#include "activation/device_identity.h"
#include "activation/mac_address.h"
#include "activation/manufacturing_client.h"
#include "core/http.h"
#include "core/templates.h"
#include "core/timings.h"
#include "product/link_control.h"
#include "product/product_store.h"

namespace activation {

class ActivationPages {
 public:
  // `link` may be null while the device has no controller subsystem.
  ActivationPages(ProductStore& store, const TemplateSet& templates,
                  ManufacturingClient& manufacturing, DeviceIdentity& identity,
                  InterfaceLister interfaces, LinkControl* link, const Timings& timings);

  void onConnect(const HttpRequest& request, HttpReply& reply);
  void onLoadPartNumbers(const HttpRequest& request, HttpReply& reply);
  void onLoadRevisions(const HttpRequest& request, HttpReply& reply);
  void onLoadName(const HttpRequest& request, HttpReply& reply);
  void onActivate(const HttpRequest& request, HttpReply& reply);
  void onActivateStatus(const HttpRequest& request, HttpReply& reply);
  void onDeactivate(const HttpRequest& request, HttpReply& reply);

  // Whether the last activation since the service started saved the record.
  bool activated() const { return activated_.load(); }

 private:
  void followRecord();

  ProductStore& store_;
  const TemplateSet& templates_;
  ManufacturingClient& manufacturing_;
  DeviceIdentity& identity_;
  const InterfaceLister interfaces_;
  LinkControl* const link_;
  const Timings timings_;
  std::atomic<bool> activated_{false};
};

}  // namespace activation

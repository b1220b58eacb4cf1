/*
 * Builds the route table of the interactive QC tests. Each path maps to a member function of one
 * of the objects in QcHandlers. Page routes go to QcPages, and load, poll, unload and switching
 * routes go to the test objects. Every "update" route, which records a verdict, goes to the one
 * VerdictRecording. The lambdas hold references to these objects, so the objects must outlive the
 * router.
 */
#include "qc/qc_routes.h"

namespace activation {
namespace {

// Object is deduced from both the object and the member pointer, so the method must belong to that
// exact class. The lambda captures the object's address and the pointer, and forwards each request
// and reply to the method.
template <typename Object>
HttpHandler bind(Object& object, void (Object::*method)(const HttpRequest&, HttpReply&)) {
  return [&object, method](const HttpRequest& request, HttpReply& reply) {
    (object.*method)(request, reply);
  };
}

}  // namespace

// Each path is registered once. A test's own controls and its verdict update are bound to
// different objects.
void registerQcRoutes(Router& router, const QcHandlers& qc) {
  router.handle("/jetson_load", bind(qc.pages, &QcPages::onJetsonLoad));
  // The button and the poll of the load test both go to the one LoadTestRunner.
  router.handle("/jetson-load-test/load-test", bind(qc.load, &LoadTestRunner::onLoadTest));
  router.handle("/jetson-load-test/poll-status", bind(qc.load, &LoadTestRunner::onLoadPollStatus));

  router.handle("/trigger_input", bind(qc.pages, &QcPages::onTriggerInput));
  router.handle("/trigger-input-test/load",
                bind(qc.gpioTrigger, &GpioTriggerTest::onTriggerInputLoad));
  router.handle("/trigger-input-test/poll-status",
                bind(qc.gpioTrigger, &GpioTriggerTest::onTriggerInputPoll));
  router.handle("/trigger-input-test/unload",
                bind(qc.gpioTrigger, &GpioTriggerTest::onTriggerInputUnload));
  router.handle("/trigger-input-test/update",
                bind(qc.verdicts, &VerdictRecording::onTriggerInputUpdate));

  router.handle("/kvor6_trigger_input", bind(qc.pages, &QcPages::onKvor6TriggerInput));
  router.handle("/kvor6-trigger-input-test/load",
                bind(qc.kvor6Trigger, &Kvor6TriggerTest::onKvor6TriggerInputLoad));
  router.handle("/kvor6-trigger-input-test/poll-status",
                bind(qc.kvor6Trigger, &Kvor6TriggerTest::onKvor6TriggerInputPoll));
  router.handle("/kvor6-trigger-input-test/unload",
                bind(qc.kvor6Trigger, &Kvor6TriggerTest::onKvor6TriggerInputUnload));
  router.handle("/kvor6-trigger-input-test/update",
                bind(qc.verdicts, &VerdictRecording::onKvor6TriggerInputUpdate));

  // The relay page has open, close and unload routes on RelaySwitching, and its verdict goes to
  // VerdictRecording like the others.
  router.handle("/kvor6_relay_test", bind(qc.pages, &QcPages::onRelayTest));
  router.handle("/relay-test/open", bind(qc.relay, &RelaySwitching::onRelayTestOpen));
  router.handle("/relay-test/close", bind(qc.relay, &RelaySwitching::onRelayTestClose));
  router.handle("/relay-test/unload", bind(qc.relay, &RelaySwitching::onRelayTestUnload));
  router.handle("/relay-test/update", bind(qc.verdicts, &VerdictRecording::onRelayUpdate));

  // The video and strobe pages have no controls of their own here, only a page and a verdict
  // update.
  router.handle("/lpr_video_test", bind(qc.pages, &QcPages::onLprVideoTest));
  router.handle("/ov_video_test", bind(qc.pages, &QcPages::onOvVideoTest));
  router.handle("/video_test/update", bind(qc.verdicts, &VerdictRecording::onVideoUpdate));
  router.handle("/strobe_output", bind(qc.pages, &QcPages::onStrobeOutputTest));
  router.handle("/strobe_output_test/update",
                bind(qc.verdicts, &VerdictRecording::onStrobeOutputUpdate));
}

}  // namespace activation

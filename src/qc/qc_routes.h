// The route table of the interactive QC tests. Registered once by main before serving.
#pragma once

#include "core/router.h"
#include "qc/gpio_trigger_test.h"
#include "qc/kvor6_trigger_test.h"
#include "qc/load_test_runner.h"
#include "qc/qc_pages.h"
#include "qc/relay_switching.h"
#include "qc/verdict_recording.h"

namespace activation {

struct QcHandlers {
  LoadTestRunner& load;
  GpioTriggerTest& gpioTrigger;
  Kvor6TriggerTest& kvor6Trigger;
  RelaySwitching& relay;
  QcPages& pages;
  VerdictRecording& verdicts;
};

// The handlers must outlive the router.
void registerQcRoutes(Router& router, const QcHandlers& qc);

}  // namespace activation

/*
 * Produces a copy of the timing record with each listed duration multiplied by a factor and
 * rounded, so tests can run at a fraction of the real waits.
 */
#include "core/timings.h"

#include <algorithm>
#include <cmath>

namespace activation {

Timings Timings::scaled(double factor) const {
  auto scale = [factor](ms value) {
    // Rounded to the nearest millisecond and raised to at least 1. With factor 0.001,
    // commandDeadline 3000 ms becomes 3 ms, while relayStop 100 ms gives 0.1, which rounds to 0
    // and is raised to 1 ms.
    return ms(std::max<long long>(1, std::llround(static_cast<double>(value.count()) * factor)));
  };
  Timings t = *this;
  // Only the fields listed here are scaled; a field added to the record but not to this list keeps
  // its full value in scaled copies.
  for (ms* field : {&t.manufacturingConnect,
                    &t.manufacturingRequest,
                    &t.catalogDownload,
                    &t.serialProbeWait,
                    &t.replyReaderLimit,
                    &t.replyReaderRetry,
                    &t.connectRetryWait,
                    &t.resetStop,
                    &t.commandDeadline,
                    &t.queryConnectRetry,
                    &t.queryConnectPause,
                    &t.queryWriteWait,
                    &t.queryStop,
                    &t.queryTail,
                    &t.disableStop,
                    &t.restartStop,
                    &t.initSettle,
                    &t.configStepWait,
                    &t.watchdogPeriod,
                    &t.watchdogStopWait,
                    &t.firmwareStop,
                    &t.ilmStatusPeriod,
                    &t.ledQueryWait,
                    &t.ledTick,
                    &t.relayPulse,
                    &t.loadTestCycle,
                    &t.gpioDirectionWait,
                    &t.gpioPoll,
                    &t.relayStop,
                    &t.pipelineConnect,
                    &t.pipelineRequest}) {
    *field = scale(*field);
  }
  return t;
}

}  // namespace activation

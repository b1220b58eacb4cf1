// Every fixed wait, period and time limit of the service, in one record. main uses the
// documented values; tests build the record scaled down (scaled()).
#pragma once

#include <chrono>

namespace activation {

struct Timings {
  using ms = std::chrono::milliseconds;

  // Manufacturing server: connecting, and each whole request (serial number, record upload).
  // A hung server must not hold the product-record lock for long.
  ms manufacturingConnect{5000};
  ms manufacturingRequest{20000};
  // The catalog download may carry a larger archive.
  ms catalogDownload{60000};

  // Controller link: between opening a node and asking its version; the reply reader's
  // limit and its pause after a failed read; the pause between connection attempts.
  ms serialProbeWait{500};
  ms replyReaderLimit{5000};
  ms replyReaderRetry{1000};
  ms connectRetryWait{5000};
  // The stop before a reset.
  ms resetStop{100};
  // Command exchange: the reply deadline after the write.
  ms commandDeadline{3000};
  // One-shot query: connection attempts for up to this long, the wait before the write, the
  // stop started after the write, and the wait after the reply.
  ms queryConnectRetry{20000};
  // The pause between two connection attempts of the query: without a board every attempt
  // fails at once, and back-to-back attempts would spin a core for the whole limit.
  ms queryConnectPause{250};
  ms queryWriteWait{500};
  ms queryStop{1100};
  ms queryTail{1300};

  // Controller lifecycle: the stop when the record lists no board, the stop before a
  // restart, the settling time after connecting, the pause after applying the trigger mode
  // and the LED mode, the watchdog's period, the illumination status poll's period.
  ms disableStop{500};
  ms restartStop{100};
  ms initSettle{10000};
  ms configStepWait{2000};
  ms watchdogPeriod{3000};
  // How long a stop of the link waits for the watchdog task to write its last line before
  // the connection is closed.
  ms watchdogStopWait{1000};
  ms ilmStatusPeriod{20000};
  // LED programming: the wait for the board's state reports after the queries.
  ms ledQueryWait{3000};
  // Day and night schedule: the period of its evaluation.
  ms ledTick{60000};
  // Firmware update: the stop of the link before the upload script runs.
  ms firmwareStop{100};
  // Relay pulse: how long the relay stays on.
  ms relayPulse{1000};

  // QC tests: the load test monitor's cycle; the GPIO trigger test's pause between the
  // export and the direction write, and its poll period; the relay test's stop of the link
  // before each switching.
  ms loadTestCycle{1000};
  ms gpioDirectionWait{1000};
  ms gpioPoll{1000};
  ms relayStop{100};

  // Pipeline service on the device: a trigger must not hold up the reading of the board's
  // next lines, so both limits are short (the service answers on loopback in milliseconds).
  ms pipelineConnect{250};
  ms pipelineRequest{1000};

  // This record with every wait and limit multiplied by `factor` (at least 1 ms each, so
  // that no wait becomes zero); for tests.
  Timings scaled(double factor) const;
};

}  // namespace activation

// The QC tests' definition files ("product/jetson_load.json" and the six others): every
// definition file holds the input, every reader reads it, and each record read is written
// out the way the product record stores it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "fuzz_support.h"
#include "product/qc_tests.h"

using namespace activation;

namespace {

const char* const kDefinitionFiles[] = {"jetson_load.json",         "trigger_input.json",
                                        "kvor6_trigger_input.json", "kvor6_relay_test.json",
                                        "lpr_video_test.json",      "ov_video_test.json",
                                        "strobe_output_test.json"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* file : kDefinitionFiles) (void)fuzz::writeScratchFile(file, text);
  const std::string& product = fuzz::scratchDirectory();

  QcTestRecords records;
  Status load = readLoadTestConfig(product, &records.loadTest);
  fuzz::require(!load.ok() || records.loadTest.Status == "stopped",
                "a load test read without error is not stopped");
  (void)readTriggerInputTestConfig(product, &records.triggerInputTest);
  (void)readKvor6TriggerInputTestConfig(product, &records.kvor6TriggerInputTest);
  (void)readRelayTestConfig(product, &records.relayTest);
  (void)readVideoTestConfig(product, &records.lprVideoTest, &records.ovVideoTest);
  (void)readStrobeOutputTestConfig(product, &records.strobeOutputTest);
  for (std::string_view name : kQcTestNames) {
    Json stored = qcTestJson(records, name);
    fuzz::require(stored.is_object(), "a known test has no record");
    // What a reader filled in, even beside a decoding error, goes into the product record,
    // which must stay writable.
    fuzz::require(encodeJson(stored).ok(), "a test's record read from its file cannot be written");
  }
  return 0;
}

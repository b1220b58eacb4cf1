// The seven QC tests' records, their definition files, and the mapping between a test's
// name, its record and its member key under the product record's "qc_tests".
//
// Plain values: the records live in the product state, guarded by productInfoMutex.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/status.h"

namespace activation {

struct LoadTest {
  std::string DisplayName;  // "display_name"
  float MaxTemp = 0;        // "max_temp", degrees Celsius
  int64_t TimeLength = 0;   // "time_length", seconds
  float TempAO = 0;         // "tempAO"
  float TempCPU = 0;        // "tempCPU"
  float TempGPU = 0;        // "tempGPU"
  float HighestTemp = 0;    // "highestTemp"
  std::string Status;       // "status"
};

// A test judged by the operator: its menu label and its verdict.
struct VerdictTest {
  std::string DisplayName;  // "display_name"
  std::string Status;       // "status"
};
using TriggerInputTest = VerdictTest;
using Kvor6TriggerInputTest = VerdictTest;
using RelayTest = VerdictTest;
using StrobeOutputTest = VerdictTest;

struct VideoTest {
  std::string DisplayName;  // "display_name"
  std::string URL;          // "url": the camera's address
  std::string Status;       // "status"
};

struct QcTestRecords {
  LoadTest loadTest;
  TriggerInputTest triggerInputTest;
  Kvor6TriggerInputTest kvor6TriggerInputTest;
  RelayTest relayTest;
  VideoTest lprVideoTest;
  VideoTest ovVideoTest;
  StrobeOutputTest strobeOutputTest;
};

// The known test names, in the order of the record table.
inline constexpr std::array<std::string_view, 7> kQcTestNames = {
    "jetson_load",    "trigger_input", "kvor6_trigger_input", "kvor6_relay_test",
    "lpr_video_test", "ov_video_test", "strobe_output"};

// The member key under "qc_tests" of a test name ("lpr_video_test" -> "lpr_video_input"),
// or none for a name that is not one of the seven.
std::optional<std::string_view> qcMemberKey(std::string_view testName);
// The test name stored under a member key, or none.
std::optional<std::string_view> qcTestNameOfMemberKey(std::string_view memberKey);

// The record's status field of a known test name, or nullptr.
std::string* qcTestStatus(QcTestRecords& records, std::string_view testName);
const std::string* qcTestStatus(const QcTestRecords& records, std::string_view testName);
// The record's display name of a known test name, or nullptr.
const std::string* qcTestDisplayName(const QcTestRecords& records, std::string_view testName);
// The record as stored under "qc_tests" (its members in declared order), or null.
Json qcTestJson(const QcTestRecords& records, std::string_view testName);

Json toJson(const LoadTest& test);
Json toJson(const VerdictTest& test);
Json toJson(const VideoTest& test);

// Definition-file readers: open, decode into the record, return the open or decoding error.
// `product` is the product directory ("./product"). The load test's status becomes
// "stopped" after a successful read.
Status readLoadTestConfig(const std::string& product, LoadTest* test);
Status readTriggerInputTestConfig(const std::string& product, TriggerInputTest* test);
Status readKvor6TriggerInputTestConfig(const std::string& product, Kvor6TriggerInputTest* test);
Status readRelayTestConfig(const std::string& product, RelayTest* test);
// The LPR file first; its failure is returned without reading the overview camera's file.
Status readVideoTestConfig(const std::string& product, VideoTest* lpr, VideoTest* ov);
Status readStrobeOutputTestConfig(const std::string& product, StrobeOutputTest* test);

}  // namespace activation

/*
 * Maps the QC test names to the seven test records and to their qc_tests member keys, encodes each
 * record as JSON, and reads the test definitions from the product directory. A test name picks its
 * record through visitQcTest, which the status, display-name and JSON accessors all share, so an
 * unknown name gives nullptr or null in each of them. The definition readers read and parse a
 * file, fill a record through a RecordReader, and return the first file or parse error, or else
 * the reader's status.
 */
#include "product/qc_tests.h"

#include "core/files.h"

namespace activation {
namespace {

struct MemberKey {
  std::string_view testName;
  std::string_view memberKey;
};

// Both lookups scan this table in order and return the first match. Only the two video tests have
// a key differing from their name, so names and keys must not be mixed.
constexpr MemberKey kMemberKeys[] = {
    {"jetson_load", "jetson_load"},
    {"trigger_input", "trigger_input"},
    {"kvor6_trigger_input", "kvor6_trigger_input"},
    {"kvor6_relay_test", "kvor6_relay_test"},
    {"lpr_video_test", "lpr_video_input"},
    {"ov_video_test", "ov_video_input"},
    {"strobe_output", "strobe_output"},
};

// Calls `visit` with the record of a known test name and returns its result (a pointer);
// nullptr for any other name.
template <typename Records, typename Visit>
auto visitQcTest(Records& records, std::string_view testName, Visit visit)
    -> decltype(visit(records.loadTest)) {
  // These branches name the same seven tests as kMemberKeys. A name present in only one of them
  // would get a key without a record, or a record without a key.
  if (testName == "jetson_load") return visit(records.loadTest);
  if (testName == "trigger_input") return visit(records.triggerInputTest);
  if (testName == "kvor6_trigger_input") return visit(records.kvor6TriggerInputTest);
  if (testName == "kvor6_relay_test") return visit(records.relayTest);
  if (testName == "lpr_video_test") return visit(records.lprVideoTest);
  if (testName == "ov_video_test") return visit(records.ovVideoTest);
  if (testName == "strobe_output") return visit(records.strobeOutputTest);
  // nullptr converts to whatever pointer type visit returns, which is why every visit here returns
  // a pointer.
  return nullptr;
}

// Reads `path` and hands the decoded object to `decode`.
template <typename Decode>
Status readDefinition(const std::string& path, Decode decode) {
  // A missing or unparsable file returns before decode runs, leaving the record untouched.
  auto text = readFile(path);
  if (!text.ok()) return text.status();
  auto json = parseJson(*text);
  if (!json.ok()) return json.status();
  RecordReader reader(*json);
  decode(reader);
  return reader.status();
}

void decode(RecordReader& reader, VerdictTest* test) {
  reader.read("display_name", &test->DisplayName);
  reader.read("status", &test->Status);
}

void decode(RecordReader& reader, VideoTest* test) {
  reader.read("display_name", &test->DisplayName);
  reader.read("url", &test->URL);
  reader.read("status", &test->Status);
}

// These keys are the ones toJson(LoadTest) writes, so a definition file and a saved qc_tests entry
// share one spelling.
void decode(RecordReader& reader, LoadTest* test) {
  reader.read("display_name", &test->DisplayName);
  reader.read("max_temp", &test->MaxTemp);
  reader.read("time_length", &test->TimeLength);
  reader.read("tempAO", &test->TempAO);
  reader.read("tempCPU", &test->TempCPU);
  reader.read("tempGPU", &test->TempGPU);
  reader.read("highestTemp", &test->HighestTemp);
  reader.read("status", &test->Status);
}

template <typename Record>
Status readInto(const std::string& path, Record* record) {
  // Overload resolution on Record picks which decode above fills it.
  return readDefinition(path, [&](RecordReader& reader) { decode(reader, record); });
}

}  // namespace

// nullopt for any name outside the table, including a member key such as lpr_video_input.
std::optional<std::string_view> qcMemberKey(std::string_view testName) {
  for (const MemberKey& entry : kMemberKeys) {
    if (entry.testName == testName) return entry.memberKey;
  }
  return std::nullopt;
}

std::optional<std::string_view> qcTestNameOfMemberKey(std::string_view memberKey) {
  for (const MemberKey& entry : kMemberKeys) {
    if (entry.memberKey == memberKey) return entry.testName;
  }
  return std::nullopt;
}

std::string* qcTestStatus(QcTestRecords& records, std::string_view testName) {
  // Both overloads share visitQcTest. For the const one, Records deduces as const, so the lambda
  // yields a const pointer.
  return visitQcTest(records, testName, [](auto& record) { return &record.Status; });
}

const std::string* qcTestStatus(const QcTestRecords& records, std::string_view testName) {
  return visitQcTest(records, testName, [](auto& record) { return &record.Status; });
}

const std::string* qcTestDisplayName(const QcTestRecords& records, std::string_view testName) {
  return visitQcTest(records, testName, [](auto& record) { return &record.DisplayName; });
}

// The lambda returns &record.Status only to give visitQcTest its pointer type. The JSON goes into
// the captured json, which stays null for an unknown name.
Json qcTestJson(const QcTestRecords& records, std::string_view testName) {
  Json json = nullptr;
  visitQcTest(records, testName, [&](auto& record) {
    json = toJson(record);
    return &record.Status;
  });
  return json;
}

Json toJson(const LoadTest& test) {
  Json json = Json::object();
  json["display_name"] = test.DisplayName;
  // Every float field goes through float32Json. time_length is written as a plain integer.
  json["max_temp"] = float32Json(test.MaxTemp);
  json["time_length"] = test.TimeLength;
  json["tempAO"] = float32Json(test.TempAO);
  json["tempCPU"] = float32Json(test.TempCPU);
  json["tempGPU"] = float32Json(test.TempGPU);
  json["highestTemp"] = float32Json(test.HighestTemp);
  json["status"] = test.Status;
  return json;
}

Json toJson(const VerdictTest& test) {
  Json json = Json::object();
  json["display_name"] = test.DisplayName;
  json["status"] = test.Status;
  return json;
}

Json toJson(const VideoTest& test) {
  Json json = Json::object();
  json["display_name"] = test.DisplayName;
  json["url"] = test.URL;
  json["status"] = test.Status;
  return json;
}

Status readLoadTestConfig(const std::string& product, LoadTest* test) {
  Status status = readInto(product + "/jetson_load.json", test);
  // Only a successful read resets the status to stopped, overriding any status in the file. After
  // a failure the record keeps whatever the failed read left.
  if (status.ok()) test->Status = "stopped";
  return status;
}

Status readTriggerInputTestConfig(const std::string& product, TriggerInputTest* test) {
  return readInto(product + "/trigger_input.json", test);
}

Status readKvor6TriggerInputTestConfig(const std::string& product, Kvor6TriggerInputTest* test) {
  return readInto(product + "/kvor6_trigger_input.json", test);
}

Status readRelayTestConfig(const std::string& product, RelayTest* test) {
  return readInto(product + "/kvor6_relay_test.json", test);
}

Status readVideoTestConfig(const std::string& product, VideoTest* lpr, VideoTest* ov) {
  Status status = readInto(product + "/lpr_video_test.json", lpr);
  if (!status.ok()) return status;
  // The OV file is read only after the LPR one succeeded, so an LPR failure leaves ov untouched.
  return readInto(product + "/ov_video_test.json", ov);
}

Status readStrobeOutputTestConfig(const std::string& product, StrobeOutputTest* test) {
  // The file is strobe_output_test.json, while the test's name is strobe_output.
  return readInto(product + "/strobe_output_test.json", test);
}

}  // namespace activation

/*
 * Finds the data partitions of the device and grades their size against the catalog. checkDrives
 * takes the expected size and the device-name prefix from the processor component, runs lsblk
 * through runProcess and parses its output with parserLsblk. For each partition whose name starts
 * with the prefix, it writes a size text and then a verdict from sizeOk into the store. The
 * helpers above it only convert text, and the compiled lsblk pattern is built once on first use.
 */
#include "check/storage_check.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "core/process.h"

namespace activation {
namespace {

const char* const kComponent = "ai_processor";
const char* const kParam = "data_storage";

// ASCII only: other bytes pass through unchanged, so lsblk names and types can be compared with
// lower-case literals.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must use up the whole text, so "64GB" stops at "G" and gives none. "-5" fails as an
  // unsigned number, and a value too large for the type reports out of range; each also gives
  // none.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The member's value when it is text, "" for any other value; none when the key is missing.
std::optional<std::string> textMember(const OrderedObject& component, const char* key) {
  auto member = component.find(key);
  if (member == component.end()) return std::nullopt;
  return member->is_string() ? member->get<std::string>() : std::string();
}

std::string printed(const std::map<std::string, std::string>& properties) {
  std::string text = "{";
  for (const auto& [name, value] : properties) {
    if (text.size() > 1) text += " ";
    text += name + "=\"" + value + "\"";
  }
  return text + "}";
}

std::string format(const char* pattern, double actual, int64_t expected) {
  char line[160];
  std::snprintf(line, sizeof line, pattern, actual, static_cast<long long>(expected));
  return line;
}

// Sizes in units of 10^9 bytes; logs the messages of the rule that applies.
bool sizeOk(double actualGB, const DataStorageSize& expected) {
  if (expected.greaterOrEqual) {
    logLine(format("actualGB: %f, dataStorageSize: %lld", actualGB, expected.gigabytes));
    if (actualGB < static_cast<double>(expected.gigabytes)) {
      logLine(
          format("Disk size %f Gb is less than expected %lld Gb", actualGB, expected.gigabytes));
      return false;
    }
    return true;
  }
  // The tolerance is inclusive. 54000000000 bytes is 54.0 against 64, exactly 10 apart, and
  // passes. 53999999999 bytes is just over 10 apart and fails, though %f prints it as 54.000000.
  if (std::fabs(actualGB - static_cast<double>(expected.gigabytes)) > 10) {
    logLine(
        format("Disk size %f Gb is not equal to expected %lld Gb", actualGB, expected.gigabytes));
    return false;
  }
  return true;
}

}  // namespace

Disks parserLsblk(std::string_view source) {
  // Only upper-case names followed by a double-quoted value match, and the lazy value stops at the
  // next quote, so X=unquoted is skipped. Because the search is unanchored, lowER="x" yields the
  // name ER.
  static const RE2 kPair("([A-Z]+)=(?:\"(.*?)\")");
  Disks disks;
  size_t start = 0;
  while (start < source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::map<std::string, std::string> properties;
    std::string device;
    bool first = true;
    re2::StringPiece input(line.data(), line.size());
    std::string name, value;
    while (RE2::FindAndConsume(&input, kPair, &name, &value)) {
      if (first) device = lower(value);
      first = false;
      properties[lower(name)] = lower(value);
    }
    auto type = properties.find("type");
    // Lines without a type, blank lines and loop or rom devices are dropped; a later line of the
    // same device replaces the earlier one.
    if (type != properties.end() && (type->second == "disk" || type->second == "part")) {
      disks[device] = std::move(properties);
    }
  }
  return disks;
}

Result<Disks> lsblk() {
  Result<ProcessResult> run =
      runProcess({"lsblk", {"-P", "-b", "-o", "NAME,KNAME,SIZE,TYPE,MOUNTPOINT,PKNAME"}, ""});
  if (!run.ok()) return run.status();
  Status exit = exitError(*run);
  if (!exit.ok()) return exit;
  return parserLsblk(run->out);
}

std::optional<OrderedObject> processorComponent(const std::vector<OrderedObject>& components) {
  // Types are tried in the outer loop, so a jetson_nano wins over an earlier jetson_orinnx; the
  // match is exact and case-sensitive.
  for (const char* type : {"jetson_nano", "jetson_orinnx"}) {
    for (const OrderedObject& component : components) {
      auto member = component.find("type");
      if (member != component.end() && member->is_string() && *member == type) return component;
    }
  }
  return std::nullopt;
}

DataStorageSize parseDataStorage(std::string_view dataStorage) {
  DataStorageSize size;
  if (!dataStorage.empty() && dataStorage.front() == '>') {
    size.greaterOrEqual = true;
    dataStorage.remove_prefix(1);
    const char* blanks = " \t\r\n";
    size_t first = dataStorage.find_first_not_of(blanks);
    dataStorage = first == std::string_view::npos
                      ? std::string_view()
                      : dataStorage.substr(first, dataStorage.find_last_not_of(blanks) + 1 - first);
  }
  // The first word ends at the first space. Only a ">" in the very first position sets the flag
  // and trims the rest. Without it nothing is trimmed, so " 64" gives an empty word and 0, while
  // ">= 64" gives "=" and 0 with the flag still set.
  std::string_view word = dataStorage.substr(0, dataStorage.find(' '));
  size.gigabytes = parseNumber<int64_t>(word).value_or(0);
  return size;
}

void checkDrives(const DataStorageExpectation& expectation, ActualParamStore& store,
                 const std::function<void()>& saveProductInfo) {
  // Without a processor component both stay empty: the expectation is exactly 0 within 10, and the
  // empty prefix matches every partition.
  std::string dataStorage, prefix;
  if (expectation.processor) {
    std::optional<std::string> keys[3];
    const char* names[3] = {"data_storage", "data_storage_dev", "data_storage_point"};
    for (int i = 0; i < 3; ++i) {
      keys[i] = textMember(*expectation.processor, names[i]);
      if (!keys[i]) {
        logLine(std::string(names[i]) + " not found");
        return;
      }
    }
    dataStorage = *keys[0];
    prefix = *keys[1];
  }
  DataStorageSize expected = parseDataStorage(dataStorage);

  Result<Disks> disks = lsblk();
  if (!disks.ok()) return;
  const std::string& partNumber = expectation.partNumber;
  const std::string& revision = expectation.revision;
  // Disks is ordered by name, so partitions are visited alphabetically and the last matching one
  // leaves the final value and verdict.
  for (const auto& [device, properties] : *disks) {
    auto property = [&properties = properties](const char* name) {
      auto found = properties.find(name);
      return found == properties.end() ? std::string() : found->second;
    };
    // These six lines are logged for every disk and partition before the prefix filter, including
    // devices that are then skipped.
    logLine(device);
    logLine(printed(properties));
    logLine(std::to_string(expected.gigabytes));
    logLine(prefix);
    logLine(expected.greaterOrEqual ? "true" : "false");
    logLine(property("type"));
    // Starts-with test against the lower-cased device name; an upper-case prefix never matches,
    // and whole disks are skipped even when their name matches.
    if (device.rfind(prefix, 0) != 0 || property("type") != "part") continue;

    std::optional<uint64_t> bytes = parseNumber<uint64_t>(property("size"));
    // Shown in units of 2^30 bytes and truncated: 64000000000 bytes shows as "59 Gb" although it
    // is compared as 64.
    std::string sizeText = bytes ? std::to_string(*bytes / 1073741824) + " Gb"
                                 : "unknown size \"" + property("size") + "\"";
    saveProductInfo();
    store.addActualParam(partNumber, revision, kComponent, kParam, sizeText, false);
    bool ok = bytes && sizeOk(static_cast<double>(*bytes) / 1000000000.0, expected);
    store.setStatusActualParam(partNumber, revision, kComponent, kParam, ok ? "passed" : "failed");
  }
}

}  // namespace activation

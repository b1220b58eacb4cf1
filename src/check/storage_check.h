// The storage check: lists the block devices with "lsblk", picks the data partitions by the
// device-name prefix of the processor component in the catalog, compares each one's size
// with the catalog's expectation and records the size with a verdict in the measured
// parameters store as component "ai_processor", parameter "data_storage".
//
// Keeps no state. Any thread; checkDrives() takes the store's lock only inside the store's
// own operations. "lsblk" is run by name through PATH.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/actual_param_store.h"
#include "core/json.h"
#include "core/status.h"

namespace activation {

// Device name -> property name -> value, names and values lower case; disks and partitions
// only. "size" is in bytes.
using Disks = std::map<std::string, std::map<std::string, std::string>>;

// Reads `lsblk -P` output: on each line every NAME="value" pair (the shortest value up to the
// next double quote) becomes a lower-cased property; the line's first value is the device
// name. A line whose "type" is "disk" or "part" enters the map (a later line of one name
// replaces an earlier one); others are dropped.
Disks parserLsblk(std::string_view source);

// Runs "lsblk" "-P" "-b" "-o" "NAME,KNAME,SIZE,TYPE,MOUNTPOINT,PKNAME" and parses its
// output. The error says why it could not be started or how it ended when not with status 0.
Result<Disks> lsblk();

// The processor component among a catalog entry's components: the first whose "type" is
// "jetson_nano", else the first whose "type" is "jetson_orinnx", else none.
std::optional<OrderedObject> processorComponent(const std::vector<OrderedObject>& components);

// What the check needs of the product: the product record's part number and revision (the
// store records' key) and a copy of the processor component of their catalog entry.
struct DataStorageExpectation {
  std::string partNumber;
  std::string revision;
  std::optional<OrderedObject> processor;
};

// The catalog's "data_storage" taken apart: a leading ">" means at least this size;
// otherwise within 10 GB either way. `gigabytes` is the first word after it (blanks
// around the rest trimmed) as a decimal integer, 0 when it is not one.
struct DataStorageSize {
  bool greaterOrEqual = false;
  int64_t gigabytes = 0;
};
DataStorageSize parseDataStorage(std::string_view dataStorage);

// The check itself (see the file comment). Without the three keys "data_storage",
// "data_storage_dev" and "data_storage_point" on the processor component it logs the first
// missing one and measures nothing; without a processor component the prefix and the
// expected size are empty and 0. When lsblk fails nothing is measured or logged. For each
// matching partition it calls `saveProductInfo`, then records the size in whole units of
// 2^30 bytes followed by " Gb" with status "passed" or "failed": sizes are compared in units
// of 10^9 bytes, at least the expectation after ">", else within 10 of it (exactly 10 apart
// passes). A partition whose size is not a number of bytes is recorded as an unknown size,
// "failed". The last partition visited (in name order) decides the record.
void checkDrives(const DataStorageExpectation& expectation, ActualParamStore& store,
                 const std::function<void()>& saveProductInfo);

}  // namespace activation

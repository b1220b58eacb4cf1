// The measured parameters store: the values the product check and the storage check measure
// on the device, kept as an ordered list of `actualParam` records in memory and written to
// "actualparams.json" in the service's working directory, which this class alone writes.
//
// A record's key is (PartNumber, Revision, ComponentName, ParamName); the checks keep one
// record per key, and where a hand-written file brings two, the first in list order counts.
// The list keeps insertion order and removals keep the order of what remains. It starts
// empty and is loaded from the file only by readActualParams().
//
// Thread safety: every member function may be called from any thread. Each holds the store's
// one mutex for its whole duration (a save also while it writes the file, so two saves never
// interleave); no caller can hold it across a board or camera query.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/status.h"

namespace activation {

// One measured value. JSON keys in field order: "partNumber", "revision", "componentName",
// "paramName", "paramValue", "newParam", "status".
struct actualParam {
  std::string PartNumber;     // part number of the product record at the time of measuring
  std::string Revision;       // revision of the product record at that time
  std::string ComponentName;  // the catalog component the value belongs to
  std::string ParamName;      // the component parameter
  std::string ParamValue;     // the value, or the text of the error that prevented it
  bool NewParam = false;      // new information about the device, not compared by the report
  std::string Status;         // "passed", "failed" or "" (the report compares)

  bool operator==(const actualParam&) const = default;
};

class ActualParamStore {
 public:
  // `path` is where "actualparams.json" lives (the working directory's one in the service).
  explicit ActualParamStore(std::string path);
  ActualParamStore(const ActualParamStore&) = delete;
  ActualParamStore& operator=(const ActualParamStore&) = delete;

  // Replaces ParamValue and NewParam of the record with this key (its Status stays), or
  // appends a new record with an empty Status.
  void addActualParam(const std::string& partNumber, const std::string& revision,
                      const std::string& componentName, const std::string& paramName,
                      const std::string& paramValue, bool newParam);

  // A copy of the first record with this key, or none.
  std::optional<actualParam> getActualParam(const std::string& partNumber,
                                            const std::string& revision,
                                            const std::string& componentName,
                                            const std::string& paramName) const;

  // Sets Status of the first record with this key; without one nothing changes.
  void setStatusActualParam(const std::string& partNumber, const std::string& revision,
                            const std::string& componentName, const std::string& paramName,
                            const std::string& status);

  // Removes every record of this part number, revision and component, whatever its
  // parameter; the others keep their order.
  void removeActualParams(const std::string& partNumber, const std::string& revision,
                          const std::string& componentName);

  // Replaces the file atomically (mode 0666 less the file-creation mask) with the list in
  // the service's JSON form: "[]" for a list never filled, "null" for one read from a file
  // holding null and not added to since. Returns the encoding or writing error; does not log.
  Status saveActualParams();

  // Replaces the list with the file's records. When the file cannot be read or its text is
  // not a list of records, the error is returned and the list stays as it was.
  Status readActualParams();

  // A copy of the whole list, in order.
  std::vector<actualParam> actualParams() const;

  const std::string& path() const { return path_; }

 private:
  const std::string path_;
  mutable std::mutex mutex_;
  std::vector<actualParam> actualParams_;  // GUARDED_BY(mutex_)
  bool isNull_ = false;                    // GUARDED_BY(mutex_): read from a file holding null
};

}  // namespace activation

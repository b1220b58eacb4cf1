/*
 * Implements the measured-parameters store. Records live in actualParams_ behind one mutex and are
 * found by a linear scan that stops at the first match; toJson and decode convert them to and from
 * the file's JSON. isNull_ remembers that the file last read held null, so a save writes null back
 * until a record is appended. A read decodes the whole file before replacing anything.
 */
#include "check/actual_param_store.h"

#include <algorithm>
#include <utility>

#include "core/files.h"
#include "core/json.h"

namespace activation {
namespace {

// Compares only the component part of a record's key, without ParamName, so a removal that uses it
// alone takes every parameter of a component.
bool hasKey(const actualParam& param, const std::string& partNumber, const std::string& revision,
            const std::string& componentName) {
  return param.PartNumber == partNumber && param.Revision == revision &&
         param.ComponentName == componentName;
}

// isNull takes precedence over the list, so a store marked null saves "null". Otherwise each
// record becomes an object with its seven fields in declaration order, and an empty list gives
// "[]".
Json toJson(const std::vector<actualParam>& params, bool isNull) {
  if (isNull) return Json(nullptr);
  Json list = Json::array();
  for (const actualParam& param : params) {
    Json object = Json::object();
    object["partNumber"] = param.PartNumber;
    object["revision"] = param.Revision;
    object["componentName"] = param.ComponentName;
    object["paramName"] = param.ParamName;
    object["paramValue"] = param.ParamValue;
    object["newParam"] = param.NewParam;
    object["status"] = param.Status;
    list.push_back(std::move(object));
  }
  return list;
}

// The first record of `list` with this key, or nullptr; const as `list` is.
template <typename List>
auto findParam(List& list, const std::string& partNumber, const std::string& revision,
               const std::string& componentName, const std::string& paramName)
    -> decltype(list.data()) {
  // The scan runs in list order, so when a hand-written file has duplicate keys the earliest
  // record is the one found and changed.
  for (auto& param : list) {
    if (hasKey(param, partNumber, revision, componentName) && param.ParamName == paramName) {
      return &param;
    }
  }
  return nullptr;
}

struct Decoded {
  std::vector<actualParam> params;
  bool isNull = false;
};

// null gives an empty list marked null; an array gives its records in order (keys match
// without regard to letter case, unknown keys are ignored, a null element is an empty
// record). Anything else, or a field of the wrong type, is an error.
Result<Decoded> decode(std::string_view text) {
  Result<Json> value = parseJson(text);
  if (!value.ok()) return value.status();
  Decoded decoded;
  // A top-level null is kept as a mark rather than treated as an error, so that saving writes it
  // back unchanged.
  if (value->is_null()) {
    decoded.isNull = true;
    return decoded;
  }
  if (!value->is_array()) return Status::Error("cannot decode actual params: expected a list");
  for (const Json& element : *value) {
    actualParam param;
    RecordReader reader(element);
    reader.read("partNumber", &param.PartNumber);
    reader.read("revision", &param.Revision);
    reader.read("componentName", &param.ComponentName);
    reader.read("paramName", &param.ParamName);
    reader.read("paramValue", &param.ParamValue);
    reader.read("newParam", &param.NewParam);
    reader.read("status", &param.Status);
    // One bad element fails the whole decode, and the records gathered so far are dropped.
    if (!reader.status().ok()) return reader.status();
    decoded.params.push_back(std::move(param));
  }
  return decoded;
}

}  // namespace

ActualParamStore::ActualParamStore(std::string path) : path_(std::move(path)) {}

void ActualParamStore::addActualParam(const std::string& partNumber, const std::string& revision,
                                      const std::string& componentName,
                                      const std::string& paramName, const std::string& paramValue,
                                      bool newParam) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An update keeps Status, so a verdict set earlier survives a new measured value.
  if (actualParam* param =
          findParam(actualParams_, partNumber, revision, componentName, paramName)) {
    param->ParamValue = paramValue;
    param->NewParam = newParam;
    return;
  }
  actualParams_.push_back(
      {partNumber, revision, componentName, paramName, paramValue, newParam, ""});
  // Only an append clears the null mark. After a null read the list is empty, so no update can
  // happen before an append does.
  isNull_ = false;
}

std::optional<actualParam> ActualParamStore::getActualParam(const std::string& partNumber,
                                                            const std::string& revision,
                                                            const std::string& componentName,
                                                            const std::string& paramName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const actualParam* param =
      findParam(actualParams_, partNumber, revision, componentName, paramName);
  if (param == nullptr) return std::nullopt;
  // The record is copied out under the lock, so the caller never holds a pointer into the vector.
  return *param;
}

void ActualParamStore::setStatusActualParam(const std::string& partNumber,
                                            const std::string& revision,
                                            const std::string& componentName,
                                            const std::string& paramName,
                                            const std::string& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (actualParam* param =
          findParam(actualParams_, partNumber, revision, componentName, paramName)) {
    // Only the first match changes, and a missing key is ignored rather than creating a record.
    param->Status = status;
  }
}

void ActualParamStore::removeActualParams(const std::string& partNumber,
                                          const std::string& revision,
                                          const std::string& componentName) {
  std::lock_guard<std::mutex> lock(mutex_);
  // erase_if keeps the relative order of the remaining records. isNull_ is left as it is, so
  // removing from a store that read null still saves "null".
  std::erase_if(actualParams_, [&](const actualParam& param) {
    return hasKey(param, partNumber, revision, componentName);
  });
}

Status ActualParamStore::saveActualParams() {
  std::lock_guard<std::mutex> lock(mutex_);
  Result<std::string> text = encodeJson(toJson(actualParams_, isNull_));
  // An encoding failure returns before the file is touched, so the old file stays in place.
  if (!text.ok()) return text.status();
  // The whole file is replaced, so nothing of a longer earlier file remains, and it is created
  // with mode 0666 before the umask applies.
  return writeFileAtomic(path_, *text, 0666);
}

Status ActualParamStore::readActualParams() {
  std::lock_guard<std::mutex> lock(mutex_);
  Result<std::string> text = readFile(path_);
  if (!text.ok()) return text.status();
  // The file is decoded into a temporary first, so the list and isNull_ change only after both
  // reading and decoding succeed.
  Result<Decoded> decoded = decode(*text);
  if (!decoded.ok()) return decoded.status();
  actualParams_ = std::move(decoded->params);
  isNull_ = decoded->isNull;
  return Status::Ok();
}

std::vector<actualParam> ActualParamStore::actualParams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so callers can iterate over it while other threads change the store.
  return actualParams_;
}

}  // namespace activation

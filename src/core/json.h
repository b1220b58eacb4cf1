// JSON for the service: parsing, the exact output form of every file and reply the service
// writes, and a reader that fills records field by field.
//
// Output form: one tab per nesting level, ": " after each key, no final line end; members
// in the order the value holds them (records are built in declared field order, string-keyed
// maps in ascending byte order); <, > and & inside strings written as \u003c, \u003e and
// \u0026; numbers in the shortest form that reads back to the same value (build 32-bit float
// fields with float32Json so that 0.1f is written 0.1).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace activation {

// A JSON value whose objects keep their members in document order at every level.
using OrderedObject = nlohmann::ordered_json;
using Json = nlohmann::ordered_json;

// Parses `text`; the error carries the parser's text.
Result<Json> parseJson(std::string_view text);

// Encodes `value` in the output form above. Fails (and nothing is to be written) for a
// number that JSON cannot express (NaN, infinity).
Result<std::string> encodeJson(const Json& value);

// The JSON number for a 32-bit float field: the double whose shortest form equals the
// float's shortest form.
Json float32Json(float value);

// A copy of `object` with its members in ascending byte order of their keys (one level).
Json sortedByKey(const Json& object);

// Fills record fields from a JSON object the way the service reads all its files: a key
// matches a field without regard to ASCII letter case, the later of two matching members
// wins, missing keys and null values leave the field as it was (a null list is emptied),
// unknown keys are ignored. A value of the wrong type leaves its field unchanged and is
// remembered as the reader's error; the other fields are still read.
class RecordReader {
 public:
  // `value` must outlive the reader. Anything but an object or null is an error.
  explicit RecordReader(const Json& value);

  void read(std::string_view key, std::string* out);
  void read(std::string_view key, int64_t* out);
  void read(std::string_view key, int* out);
  void read(std::string_view key, float* out);
  void read(std::string_view key, double* out);
  void read(std::string_view key, bool* out);
  void read(std::string_view key, std::vector<std::string>* out);

  // The matching member (see above), or nullptr when there is none.
  const Json* member(std::string_view key) const;
  // Records a decoding error (the first one is kept).
  void fail(std::string message);

  const Status& status() const { return status_; }

 private:
  const Json& value_;
  Status status_;
};

}  // namespace activation

/*
 * Encodes Json values into tab-indented text by hand and decodes records from parsed Json one
 * field at a time. encodeJson walks a value through appendValue, which escapes strings with
 * appendString and writes numbers with appendDouble; a non-finite number fails the whole encoding.
 * RecordReader looks members up under ASCII case folding and keeps only the first error, so reads
 * may go on after a failure. An absent or null member leaves its output as it was.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace activation {
namespace {

// ASCII case folding only: bytes outside A–Z, UTF-8 included, must match exactly.
bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void appendHex4(std::string* out, unsigned code) {
  static const char kHex[] = "0123456789abcdef";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(code >> shift) & 0xf]);
}

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
size_t utf8SequenceLength(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t length;
  unsigned minimum;
  unsigned code;
  // Checks the lead byte's pattern, then the continuation bytes, then the decoded value.
  if (c < 0x80) return 1;
  if ((c & 0xe0) == 0xc0) {
    length = 2, minimum = 0x80, code = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    length = 3, minimum = 0x800, code = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    length = 4, minimum = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
  // U+10FFFF, and UTF-16 surrogate code points.
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

void appendString(std::string* out, std::string_view text) {
  out->push_back('"');
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t length = utf8SequenceLength(text, i);
      // Each invalid byte becomes one U+FFFD, and the scan resumes at the next byte, so the output
      // is always valid UTF-8.
      if (length == 0) {
        out->append("\\ufffd");
        ++i;
      } else if (length == 3 && c == 0xe2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xa8) {
        // U+2028 and U+2029 end lines in script text.
        appendHex4(out, 0x2028 + (static_cast<unsigned char>(text[i + 2]) & 1));
        i += 3;
      } else {
        out->append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '<':
      case '>':
      case '&':
        appendHex4(out, c);
        break;
      default:
        if (c < 0x20) {
          appendHex4(out, c);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out->push_back('"');
}

// Shortest round-trip form; plain decimal between 1e-6 and 1e21, else exponent form with
// the exponent written without leading zeros ("1e-7", "1e+21").
bool appendDouble(std::string* out, double value) {
  // Infinity and NaN have no JSON form; the caller turns false into an encoding error.
  if (!std::isfinite(value)) return false;
  char buffer[64];
  double magnitude = std::fabs(value);
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                              exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // to_chars writes at least two exponent digits; one leading zero is removed, e.g. "1e-07"
  // becomes "1e-7", while "1e+21" is left as it is.
  if (exponent) {
    size_t e = text.find('e');
    if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0' &&
        e + 3 < text.size()) {
      text.erase(e + 2, 1);
    }
  }
  out->append(text);
  return true;
}

// Containers open on the current line, put each element on its own line indented depth+1 tabs, and
// close on a line at depth; empty ones stay compact as [] or {}.
bool appendValue(std::string* out, const Json& value, int depth) {
  auto newline = [&](int level) {
    out->push_back('\n');
    out->append(static_cast<size_t>(level), '\t');
  };
  switch (value.type()) {
    case Json::value_t::null:
      out->append("null");
      return true;
    case Json::value_t::boolean:
      out->append(value.get<bool>() ? "true" : "false");
      return true;
    case Json::value_t::number_integer:
      out->append(std::to_string(value.get<int64_t>()));
      return true;
    case Json::value_t::number_unsigned:
      out->append(std::to_string(value.get<uint64_t>()));
      return true;
    case Json::value_t::number_float:
      return appendDouble(out, value.get<double>());
    case Json::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      return true;
    case Json::value_t::array: {
      if (value.empty()) {
        out->append("[]");
        return true;
      }
      out->push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out->push_back(',');
        first = false;
        newline(depth + 1);
        // Any failure inside a nested value aborts the whole encoding, leaving out partly written.
        if (!appendValue(out, element, depth + 1)) return false;
      }
      newline(depth);
      out->push_back(']');
      return true;
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out->append("{}");
        return true;
      }
      out->push_back('{');
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out->push_back(',');
        first = false;
        newline(depth + 1);
        appendString(out, key);
        out->append(": ");
        if (!appendValue(out, element, depth + 1)) return false;
      }
      newline(depth);
      out->push_back('}');
      return true;
    }
    // Any other value type (such as binary or discarded) is not encoded.
    default:
      return false;
  }
}

std::string typeError(std::string_view key, const char* expected) {
  return "cannot decode \"" + std::string(key) + "\": expected " + expected;
}

}  // namespace

// Parse errors come back as a Status carrying the library's message instead of an exception.
Result<Json> parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Status::Error(e.what());
  }
}

Result<std::string> encodeJson(const Json& value) {
  std::string out;
  if (!appendValue(&out, value, 0)) {
    return Status::Error("json: unsupported value (not a finite number)");
  }
  return out;
}

// Goes through the shortest decimal that reads back as the same float, so 0.1f becomes the double
// 0.1 rather than its exact float value 0.100000001490116…
Json float32Json(float value) {
  if (!std::isfinite(value)) return Json(static_cast<double>(value));
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  double widened = 0;
  std::from_chars(buffer, result.ptr, widened);
  return Json(widened);
}

// Keys end up ordered by std::map's byte-wise comparison; a value that is not an object is
// returned unchanged.
Json sortedByKey(const Json& object) {
  if (!object.is_object()) return object;
  std::map<std::string, const Json*> byKey;
  for (const auto& [key, value] : object.items()) byKey[key] = &value;
  Json sorted = Json::object();
  for (const auto& [key, value] : byKey) sorted[key] = *value;
  return sorted;
}

// A null value is accepted as an empty record: member() then finds nothing and every read leaves
// its output unchanged.
RecordReader::RecordReader(const Json& value) : value_(value) {
  if (!value.is_object() && !value.is_null()) fail("cannot decode: expected an object");
}

const Json* RecordReader::member(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  const Json* found = nullptr;
  // Scans every member with no early exit, so when several keys match up to case, the last one
  // wins.
  for (const auto& [name, value] : value_.items()) {
    if (equalFoldAscii(name, key)) found = &value;
  }
  return found;
}

void RecordReader::fail(std::string message) {
  // Only the first failure is kept; later messages are dropped.
  if (status_.ok()) status_ = Status::Error(std::move(message));
}

void RecordReader::read(std::string_view key, std::string* out) {
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return;
  if (!value->is_string()) return fail(typeError(key, "a string"));
  *out = value->get<std::string>();
}

void RecordReader::read(std::string_view key, int64_t* out) {
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return;
  // An integral float below 9.2e18 in magnitude, which keeps it under 2^63, is accepted, e.g. 3.0
  // gives 3; 3.5 fails.
  if (value->is_number_integer()) {
    *out = value->get<int64_t>();
  } else if (value->is_number_float() && std::trunc(value->get<double>()) == value->get<double>() &&
             std::fabs(value->get<double>()) < 9.2e18) {
    *out = static_cast<int64_t>(value->get<double>());
  } else {
    fail(typeError(key, "an integer"));
  }
}

void RecordReader::read(std::string_view key, int* out) {
  // Seeded with the current value, so an absent or null key leaves *out as it was.
  int64_t wide = *out;
  read(key, &wide);
  *out = static_cast<int>(wide);
}

void RecordReader::read(std::string_view key, float* out) {
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return;
  if (!value->is_number()) return fail(typeError(key, "a number"));
  // Beyond the float's range the field would be infinite, and no record holding it could be
  // written again.
  const double wide = value->get<double>();
  if (std::fabs(wide) > std::numeric_limits<float>::max()) {
    return fail(typeError(key, "a number within the range of a 32-bit float"));
  }
  *out = static_cast<float>(wide);
}

void RecordReader::read(std::string_view key, double* out) {
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return;
  if (!value->is_number()) return fail(typeError(key, "a number"));
  *out = value->get<double>();
}

void RecordReader::read(std::string_view key, bool* out) {
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return;
  if (!value->is_boolean()) return fail(typeError(key, "a boolean"));
  *out = value->get<bool>();
}

void RecordReader::read(std::string_view key, std::vector<std::string>* out) {
  const Json* value = member(key);
  // Unlike the scalar reads, an explicit null clears the list, while an absent key leaves it
  // alone.
  if (value == nullptr) return;
  if (value->is_null()) {
    out->clear();
    return;
  }
  if (!value->is_array()) return fail(typeError(key, "a list of strings"));
  // Built apart and moved in at the end, so a bad element leaves *out untouched.
  std::vector<std::string> items;
  for (const auto& element : *value) {
    if (!element.is_string()) return fail(typeError(key, "a list of strings"));
    items.push_back(element.get<std::string>());
  }
  *out = std::move(items);
}

}  // namespace activation

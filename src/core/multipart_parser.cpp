/*
 * Implements the incremental parser as a state machine over buffer_: feed() appends each piece and
 * runs the current state's step until a step needs more input, fails or reaches the epilogue. The
 * preamble and content steps search for delimiter_ and hold back only a trailing fragment that
 * could still start one, so content is passed on once it is certain. Header lines gather in
 * headerBlock_ under maxHeaderBytes_ and are decoded at the empty line; the parameter helpers also
 * serve multipartFormBoundary and parseFormDisposition.
 */
#include "core/multipart_parser.h"

#include <strings.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace activation {
namespace {

constexpr size_t kMaxBoundary = 70;
// Blanks allowed between a delimiter and its line end ("transport padding").
constexpr size_t kMaxPadding = 256;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Case-insensitive comparison of ASCII names such as header and parameter names.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Parses `; name=value` pairs (value a token or a quoted string). In a quoted string a
// backslash escapes only '"' and '\': browsers send Windows paths unescaped, and such a
// name must arrive as it was sent.
bool parseParameters(std::string_view text,
                     std::vector<std::pair<std::string, std::string>>& parameters) {
  // Each pass consumes one "; name=value" pair: "; name=\"a\"; filename=x" yields (name, a) then
  // (filename, x).
  for (;;) {
    text = trim(text);
    if (text.empty()) return true;
    if (text.front() != ';') return false;
    text = trim(text.substr(1));
    if (text.empty()) return true;  // a trailing ';'
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) return false;
    std::string name(trim(text.substr(0, equals)));
    if (name.empty() || name.find_first_of(" \t;\"") != std::string::npos) return false;
    text = trim(text.substr(equals + 1));
    std::string value;
    if (!text.empty() && text.front() == '"') {
      size_t i = 1;
      for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
          ++i;
        }
        value.push_back(text[i]);
      }
      if (i == text.size()) return false;  // unterminated
      text.remove_prefix(i + 1);
    } else {
      // An unquoted token runs to the next ';' and may hold no blanks or quotes, so a value like a
      // b must be quoted.
      size_t end = std::min(text.find(';'), text.size());
      value = std::string(trim(text.substr(0, end)));
      if (value.empty() || value.find_first_of(" \t\"") != std::string::npos) return false;
      text.remove_prefix(end);
    }
    parameters.emplace_back(std::move(name), std::move(value));
  }
}

// Splits "type; parameters" into the trimmed type and its parameters.
bool parseValueWithParameters(std::string_view value, std::string_view& type,
                              std::vector<std::pair<std::string, std::string>>& parameters) {
  size_t semicolon = std::min(value.find(';'), value.size());
  type = trim(value.substr(0, semicolon));
  return parseParameters(value.substr(semicolon), parameters);
}

// Where the longest end of `buffer` that could begin `delimiter` starts (buffer.size() when
// none does): those bytes wait for the next piece, everything before them is certainly not
// part of a delimiter.
size_t partialDelimiterAt(const std::string& buffer, const std::string& delimiter) {
  // Only ends shorter than the delimiter can be partial: with "\r\n--B" (5 bytes) and buffer
  // "abc\r\n-" the scan starts at 2 and returns 3, keeping "\r\n-". A candidate must start with
  // '\r', the delimiter's first byte.
  size_t from = buffer.size() >= delimiter.size() ? buffer.size() - delimiter.size() + 1 : 0;
  for (size_t i = from; i < buffer.size(); ++i) {
    if (buffer[i] == '\r' &&
        buffer.compare(i, std::string::npos, delimiter, 0, buffer.size() - i) == 0) {
      return i;
    }
  }
  return buffer.size();
}

}  // namespace

std::optional<std::string> multipartFormBoundary(std::string_view contentType) {
  std::string_view type;
  std::vector<std::pair<std::string, std::string>> parameters;
  bool wellFormed = parseValueWithParameters(contentType, type, parameters);
  // The type is checked before well-formedness, so a form-data value with broken parameters gives
  // "" rather than none.
  if (!equalsNoCase(type, "multipart/form-data")) return std::nullopt;
  if (!wellFormed) return "";
  for (const auto& [name, value] : parameters) {
    // The first boundary parameter wins, and its name matches in any case.
    if (equalsNoCase(name, "boundary")) return value;
  }
  return "";
}

bool parseFormDisposition(std::string_view value, MultipartPartHead& head) {
  std::string_view type;
  std::vector<std::pair<std::string, std::string>> parameters;
  if (!parseValueWithParameters(value, type, parameters)) return false;
  if (!equalsNoCase(type, "form-data")) return false;
  // Other parameters are ignored; a repeated name or filename keeps the last value.
  for (auto& [name, text] : parameters) {
    if (equalsNoCase(name, "name")) {
      head.name = std::move(text);
    } else if (equalsNoCase(name, "filename")) {
      head.fileName = std::move(text);
    }
  }
  return true;
}

MultipartParser::MultipartParser(std::string boundary, size_t maxHeaderBytes)
    : delimiter_("\r\n--" + boundary), maxHeaderBytes_(maxHeaderBytes) {
  // The body's first delimiter has no line end before it: start as if one had been seen.
  buffer_ = "\r\n";
  // This check follows the buffer setup so that fail() leaves the buffer empty.
  if (boundary.empty() || boundary.size() > kMaxBoundary ||
      boundary.find_first_of("\r\n") != std::string::npos) {
    fail("unusable boundary");
  }
}

// Returns false so a step can end with return fail(...), which feed() then reports. The buffer's
// memory is released because later pieces are ignored.
bool MultipartParser::fail(std::string why) {
  state_ = State::kFailed;
  error_ = std::move(why);
  buffer_.clear();
  buffer_.shrink_to_fit();
  return false;
}

bool MultipartParser::feed(std::string_view piece, Listener& listener) {
  if (state_ == State::kFailed) return false;
  // After the closing delimiter, pieces are dropped without being buffered.
  if (state_ == State::kEpilogue) return true;
  buffer_.append(piece);
  for (;;) {
    bool progressed = false;
    switch (state_) {
      case State::kPreamble:
        progressed = stepPreamble();
        break;
      case State::kAfterDelimiter:
        progressed = stepAfterDelimiter();
        break;
      case State::kHeaders:
        progressed = stepHeaders(listener);
        break;
      case State::kContent:
        progressed = stepContent(listener);
        break;
      case State::kEpilogue:
      case State::kFailed:
        break;
    }
    // Each step returns true only after consuming input, so the loop ends once the buffer holds
    // too little for the next unit.
    if (!progressed) return state_ != State::kFailed;
  }
}

bool MultipartParser::stepPreamble() {
  size_t at = buffer_.find(delimiter_);
  if (at == std::string::npos) {
    buffer_.erase(0, partialDelimiterAt(buffer_, delimiter_));
    return false;
  }
  buffer_.erase(0, at + delimiter_.size());
  state_ = State::kAfterDelimiter;
  return true;
}

bool MultipartParser::stepAfterDelimiter() {
  if (buffer_.empty()) return false;
  if (buffer_[0] == '-') {
    // A lone '-' may still become "--", so wait for the second byte; "-x" fails.
    if (buffer_.size() < 2) return false;
    if (buffer_[1] != '-') return fail("unexpected text after a delimiter");
    state_ = State::kEpilogue;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return false;
  }
  size_t i = 0;
  while (i < buffer_.size() && isBlank(buffer_[i])) ++i;
  // Counting blanks before the line end arrives caps the buffer: more than 256 blanks fail even
  // while input is still arriving.
  if (i > kMaxPadding) return fail("unexpected text after a delimiter");
  if (buffer_.size() - i < 2) return false;
  if (buffer_.compare(i, 2, "\r\n") != 0) return fail("unexpected text after a delimiter");
  buffer_.erase(0, i + 2);
  headerBlock_.clear();
  state_ = State::kHeaders;
  return true;
}

bool MultipartParser::stepHeaders(Listener& listener) {
  size_t end = buffer_.find("\r\n");
  if (end == std::string::npos) {
    // Without a line end yet, the whole pending text counts, so an endless header line fails early
    // instead of growing the buffer.
    if (headerBlock_.size() + buffer_.size() > maxHeaderBytes_) {
      return fail("part header block too large");
    }
    return false;
  }
  // The limit counts stored lines with their CRLFs plus this line: at 256, a 300-byte X-Pad line
  // fails.
  if (headerBlock_.size() + end + 2 > maxHeaderBytes_) return fail("part header block too large");
  std::string line = buffer_.substr(0, end);
  buffer_.erase(0, end + 2);
  if (!line.empty()) {
    headerBlock_ += line;
    headerBlock_ += "\r\n";
    return true;
  }

  MultipartPartHead head;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string_view block = headerBlock_;
  // Every stored line is non-empty and ends with CRLF, so lineEnd is always found and text.front()
  // always exists.
  while (!block.empty()) {
    size_t lineEnd = block.find("\r\n");
    std::string_view text = block.substr(0, lineEnd);
    block.remove_prefix(lineEnd + 2);
    // A line beginning with a blank continues the previous field, joined to it with one space.
    if (isBlank(text.front())) {  // an obsolete folded continuation
      if (fields.empty()) return fail("malformed part header");
      fields.back().second += " ";
      fields.back().second += trim(text);
      continue;
    }
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail("malformed part header");
    fields.emplace_back(std::string(trim(text.substr(0, colon))),
                        std::string(trim(text.substr(colon + 1))));
  }
  // Only these two headers matter; a later Content-Type replaces an earlier one, and each
  // Content-Disposition is parsed into the same head.
  for (const auto& [name, value] : fields) {
    if (equalsNoCase(name, "Content-Disposition")) {
      if (!parseFormDisposition(value, head)) return fail("malformed Content-Disposition");
    } else if (equalsNoCase(name, "Content-Type")) {
      head.contentType = value;
    }
  }
  headerBlock_.clear();
  state_ = State::kContent;
  listener.onPartBegin(head);
  return true;
}

bool MultipartParser::stepContent(Listener& listener) {
  size_t at = buffer_.find(delimiter_);
  if (at == std::string::npos) {
    size_t keep = partialDelimiterAt(buffer_, delimiter_);
    // Content reaches the listener in pieces that depend on how the body was split; the CRLF
    // before a delimiter is never content.
    if (keep > 0) listener.onPartData(std::string_view(buffer_).substr(0, keep));
    buffer_.erase(0, keep);
    return false;
  }
  // A part with empty content gets only begin and end, with no onPartData call.
  if (at > 0) listener.onPartData(std::string_view(buffer_).substr(0, at));
  listener.onPartEnd();
  buffer_.erase(0, at + delimiter_.size());
  state_ = State::kAfterDelimiter;
  return true;
}

}  // namespace activation

// An incremental parser of multipart/form-data bodies: the body is fed in pieces of any size
// as it arrives, and the parser reports each part's headers, its content in pieces and its
// end, without ever holding more than one fed piece plus a part's header block. It reads no
// files and no sockets: the caller decides where the content goes (multipart_form.h).
//
// Grammar: a preamble (ignored), then parts, each opened by "--boundary", optional blanks
// and CRLF, header lines ended by an empty line, and content up to the next CRLF
// "--boundary"; the closing delimiter "--boundary--" ends the form and what follows it is
// ignored. A part's Content-Disposition ("form-data; name=...; filename=...") gives its
// field name and file name; parameter values may be tokens or quoted strings.
//
// Not thread-safe: one parser per body, used by one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace activation {

// What a part's header block says about it.
struct MultipartPartHead {
  std::string name;                     // the form field name; "" when none was given
  std::optional<std::string> fileName;  // the file name exactly as sent; none for a value
  std::string contentType;              // the part's Content-Type; "" when none was given
};

class MultipartParser {
 public:
  // Receives the parts in order: begin, any number of data pieces, end.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void onPartBegin(const MultipartPartHead& head) = 0;
    virtual void onPartData(std::string_view data) = 0;
    virtual void onPartEnd() = 0;
  };

  // `boundary` is the parameter of the body's Content-Type. An unusable boundary (empty,
  // longer than 70 bytes, or holding CR or LF) makes the parser fail at once.
  // `maxHeaderBytes` bounds one part's header block.
  explicit MultipartParser(std::string boundary, size_t maxHeaderBytes = 16 * 1024);

  // Parses the next piece of the body and reports what it completes to `listener`.
  // Returns false once the body is malformed (failed() then stays true and further pieces
  // are ignored); a part already begun gets no onPartEnd in that case.
  bool feed(std::string_view piece, Listener& listener);

  // True once the closing delimiter has been parsed. A body whose last piece has been fed
  // without done() is truncated, and its last part (begun, never ended) is incomplete.
  bool done() const { return state_ == State::kEpilogue; }
  bool failed() const { return state_ == State::kFailed; }
  // Why the body is malformed; "" unless failed().
  const std::string& error() const { return error_; }

 private:
  enum class State { kPreamble, kAfterDelimiter, kHeaders, kContent, kEpilogue, kFailed };

  // Each step consumes what it can from buffer_ and returns false when it needs more input.
  bool stepPreamble();
  bool stepAfterDelimiter();
  bool stepHeaders(Listener& listener);
  bool stepContent(Listener& listener);
  bool fail(std::string why);

  std::string delimiter_;  // "\r\n--" + boundary
  size_t maxHeaderBytes_;
  State state_ = State::kPreamble;
  std::string buffer_;  // input not yet consumed
  std::string headerBlock_;
  std::string error_;
};

// The boundary parameter of a multipart/form-data Content-Type value: "" when a form's value
// carries no usable boundary, none when the value names another type.
std::optional<std::string> multipartFormBoundary(std::string_view contentType);

// Parses a Content-Disposition value of a form part into `head` (name and file name).
// Returns false when the value is not "form-data" followed by well-formed parameters.
bool parseFormDisposition(std::string_view value, MultipartPartHead& head);

}  // namespace activation

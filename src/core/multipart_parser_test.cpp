/*
 * Checks the parser through a Recorder that flattens its callbacks into one log. A body must give
 * the same log and the same done and failed flags whether it is fed whole, split in two at any
 * position, or byte by byte. Further tables cover malformed and truncated bodies and boundary
 * extraction from Content-Type values.
 */
#include "core/multipart_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace activation {
namespace {

// Everything the parser reported, as one comparable text.
class Recorder : public MultipartParser::Listener {
 public:
  void onPartBegin(const MultipartPartHead& head) override {
    log += "[begin name=" + head.name +
           " file=" + (head.fileName ? "<" + *head.fileName + ">" : "none") +
           " type=" + head.contentType + "]";
  }
  // Data is appended with no marker, so content split over several onPartData calls logs the same
  // as one call.
  void onPartData(std::string_view data) override { log += data; }
  void onPartEnd() override { log += "[end]"; }
  std::string log;
};

struct Outcome {
  std::string log;
  bool done = false;
  bool failed = false;
  // The defaulted comparison lets whole and split outcomes be compared in one EXPECT_EQ.
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "done=" << o.done << " failed=" << o.failed << " log=" << o.log;
}

Outcome parseInPieces(const std::string& boundary, const std::vector<std::string_view>& pieces,
                      size_t maxHeaderBytes = 16 * 1024) {
  MultipartParser parser(boundary, maxHeaderBytes);
  Recorder recorder;
  // feed()'s return value is not needed, because failed() records the same outcome.
  for (std::string_view piece : pieces) parser.feed(piece, recorder);
  return Outcome{recorder.log, parser.done(), parser.failed()};
}

// Fed whole, split in two at every position, and byte by byte: always the same outcome.
Outcome parseEverySplit(const std::string& boundary, const std::string& body,
                        size_t maxHeaderBytes = 16 * 1024) {
  Outcome whole = parseInPieces(boundary, {body}, maxHeaderBytes);
  std::string_view view = body;
  // Splits at 0 and at size() include an empty piece; the loop stops at the first split that
  // differs.
  for (size_t at = 0; at <= body.size(); ++at) {
    Outcome split = parseInPieces(boundary, {view.substr(0, at), view.substr(at)}, maxHeaderBytes);
    EXPECT_EQ(split, whole) << "split at " << at;
    if (split != whole) break;
  }
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < body.size(); ++i) bytes.push_back(view.substr(i, 1));
  EXPECT_EQ(parseInPieces(boundary, bytes, maxHeaderBytes), whole) << "byte by byte";
  return whole;
}

TEST(MultipartParser, PartsAreTheSameWhereverTheBodyIsSplit) {
  // Content holding near-misses of the delimiter, a CRLF at its very end, and a file name with
  // a Windows path and an escaped quote.
  const std::string body =
      "preamble to ignore\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"note\"\r\n"
      "\r\n"
      "line one\r\n--XyX\r\n-\r\n--Xy\r\n"
      "--XyZ  \r\n"
      "content-disposition: form-data; name=firmware; filename=\"C:\\dir\\KVOR6 \\\"v\\\".bin\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n"
      "--XyZ at the start is content\r\n\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"empty\"\r\n"
      "\r\n"
      "\r\n"
      "--XyZ--\r\n"
      "epilogue --XyZ\r\n garbage";
  Outcome outcome = parseEverySplit("XyZ", body);
  EXPECT_TRUE(outcome.done);
  EXPECT_FALSE(outcome.failed);
  // The CRLF before "--Xy" and the trailing CRLF belong to delimiters. "--XyZ  " uses padding. A
  // delimiter right after a header block is content because no CRLF precedes it. The quoted file
  // name loses only the backslashes before quotes.
  EXPECT_EQ(outcome.log,
            "[begin name=note file=none type=]line one\r\n--XyX\r\n-\r\n--Xy[end]"
            "[begin name=firmware file=<C:\\dir\\KVOR6 \"v\".bin> type=application/octet-stream]"
            "--XyZ at the start is content\r\n[end]"
            "[begin name=empty file=none type=][end]");
}

TEST(MultipartParser, MalformedAndTruncatedBodies) {
  struct Case {
    const char* name;
    std::string boundary;
    std::string body;
    bool failed;  // else: neither failed nor done (truncated)
    std::string log;
  } cases[] = {
      {"no delimiter at all", "B", "just text", false, ""},
      {"no closing delimiter", "B", "--B\r\nContent-Disposition: form-data; name=a\r\n\r\nxy",
       false, "[begin name=a file=none type=]xy"},
      {"text after a delimiter", "B", "--B x\r\n", true, ""},
      {"single dash after a delimiter", "B", "--B-\r\n", true, ""},
      {"header line without a colon", "B", "--B\r\nno colon here\r\n\r\nx\r\n--B--", true, ""},
      {"not form-data", "B", "--B\r\nContent-Disposition: attachment; name=a\r\n\r\nx\r\n--B--",
       true, ""},
      {"unterminated quoted name", "B",
       "--B\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--B--", true, ""},
      {"header block too large", "B",
       "--B\r\nContent-Disposition: form-data; name=a\r\nX-Pad: " + std::string(300, 'p') +
           "\r\n\r\nx\r\n--B--",
       true, ""},
      {"empty boundary", "", "--\r\n\r\nx\r\n----", true, ""},
      {"boundary with a line end", "a\r\nb", "--a\r\nb\r\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 256-byte header limit makes the 300-byte X-Pad line fail; the empty and CR/LF boundaries
    // fail at construction, so no part begins.
    Outcome outcome = parseEverySplit(c.boundary, c.body, 256);
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_FALSE(outcome.done);
    // A failure before a header block ends leaves the log empty, and so does a body without any
    // delimiter.
    EXPECT_EQ(outcome.log, c.log);
  }
}

TEST(MultipartParser, BoundaryFromContentType) {
  struct Case {
    const char* contentType;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=----abc123", "----abc123"},
      {"Multipart/Form-Data ; charset=utf-8; BOUNDARY=\"a b;c\"", "a b;c"},
      {"multipart/form-data", ""},
      {"multipart/form-data; boundary=\"unterminated", ""},
      {"multipart/mixed; boundary=x", std::nullopt},
      {"text/plain; boundary=x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Type and parameter names match in any case, and a quoted boundary may hold blanks and ';'. A
    // form-data value with a missing or broken boundary gives "", while other types give none.
    EXPECT_EQ(multipartFormBoundary(c.contentType), c.boundary) << c.contentType;
  }
}

}  // namespace
}  // namespace activation

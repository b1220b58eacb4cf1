#include "core/http_connection.h"

#include <time.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/content_type.h"
#include "core/log.h"
#include "core/multipart_form.h"

namespace activation {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;
using Clock = SocketStream::Clock;
using RequestParser = http::request_parser<http::buffer_body>;

// The body arrives in pieces of this size; a form never needs more memory than one.
constexpr size_t kBodyPiece = 64 * 1024;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A request target's path, percent-decoded. A '%' without two hex digits stays as it is; '+'
// is no blank in a path.
std::string decodePath(std::string_view raw) {
  std::string path;
  path.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int high = hexValue(raw[i + 1]);
      int low = hexValue(raw[i + 2]);
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    path.push_back(raw[i]);
  }
  return path;
}

HttpRequest toRequest(const RequestParser::value_type& head) {
  HttpRequest request;
  request.method = std::string(view(head.method_string()));
  std::string_view target = view(head.target());
  size_t question = target.find('?');
  request.path = decodePath(target.substr(0, question));
  if (question != std::string_view::npos) request.rawQuery = target.substr(question + 1);
  request.query = parseQuery(request.rawQuery);
  for (const auto& field : head) {
    request.headers.emplace_back(view(field.name_string()), view(field.value()));
  }
  return request;
}

// The server frames every reply itself.
bool isFramingHeader(std::string_view name) {
  return beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding") ||
         beast::iequals(name, "Connection");
}

// Writes `reply` whole. `headOnly`: the headers alone (a reply to HEAD). `requestVersion`
// (10 or 11) decides how keep-alive is spelled.
bool writeReply(SocketStream& stream, const HttpReply& reply, bool headOnly,
                unsigned requestVersion, bool keepAlive, const HttpServerOptions& options) {
  int status = reply.status >= 100 && reply.status <= 999 ? reply.status : 500;
  http::response<http::string_body> response;
  response.version(11);
  response.result(static_cast<unsigned>(status));
  bool hasType = false;
  bool hasDate = false;
  for (const auto& [name, value] : reply.headers()) {
    if (isFramingHeader(name)) continue;
    response.insert(name, value);
    hasType = hasType || beast::iequals(name, "Content-Type");
    hasDate = hasDate || beast::iequals(name, "Date");
  }
  if (!hasType && !reply.body().empty()) {
    response.set(http::field::content_type, sniffContentType(reply.body()));
  }
  if (!hasDate) response.set(http::field::date, httpDate(::time(nullptr)));
  if (!keepAlive) {
    response.set(http::field::connection, "close");
  } else if (requestVersion < 11) {
    response.set(http::field::connection, "keep-alive");
  }
  if (status >= 200 && status != 204 && status != 304) {
    response.content_length(reply.body().size());
    if (!headOnly) response.body() = reply.body();
  }
  stream.setDeadline(Clock::now() + options.writeTimeout);
  error_code ec;
  http::write(stream, response, ec);
  return !ec;
}

// Ends a connection whose client may still be sending: stop sending, then read and discard
// for a while, so the client reads the reply before the connection closes (closing with
// unread data would reset it and could destroy the reply in flight).
void lingeringClose(SocketStream& stream, const HttpServerOptions& options) {
  stream.shutdownWrite();
  stream.setDeadline(Clock::now() + options.closeLinger);
  char discard[16 * 1024];
  error_code ec;
  while (!ec) stream.read_some(boost::asio::buffer(discard), ec);
}

// Answers with an error status and ends the connection.
void refuse(SocketStream& stream, int status, const HttpServerOptions& options) {
  HttpReply reply;
  reply.status = status;
  reply.setHeader("Content-Type", "text/plain; charset=utf-8");
  reply.write(std::to_string(status) + " " +
              std::string(view(http::obsolete_reason(static_cast<http::status>(status)))) + "\n");
  if (writeReply(stream, reply, false, 11, false, options)) lingeringClose(stream, options);
}

// What a failed read of a request calls for: an error status, or 0 to close quietly (the
// client went away, the server stops, the socket failed).
int statusForReadError(const error_code& ec) {
  if (ec == http::error::header_limit) return 431;
  if (ec == beast::error::timeout) return 408;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return 0;
  if (ec.category() == http::make_error_code(http::error::bad_method).category()) return 400;
  return 0;
}

enum class BodyOutcome { kComplete, kTooLarge, kFailed };

// Reads the rest of the body in pieces and hands each to `sink`.
template <typename Sink>
BodyOutcome readBody(SocketStream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                     uint64_t limit, error_code& ec, Sink&& sink) {
  if (parser.is_done()) return BodyOutcome::kComplete;
  auto piece = std::make_unique<char[]>(kBodyPiece);
  uint64_t total = 0;
  while (!parser.is_done()) {
    parser.get().body().data = piece.get();
    parser.get().body().size = kBodyPiece;
    http::read(stream, buffer, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return BodyOutcome::kFailed;
    size_t received = kBodyPiece - parser.get().body().size;
    total += received;
    if (total > limit) return BodyOutcome::kTooLarge;
    sink(std::string_view(piece.get(), received));
  }
  return BodyOutcome::kComplete;
}

bool expectsContinue(const RequestParser::value_type& head) {
  return head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue");
}

}  // namespace

void serveHttpConnection(SocketStream& stream, const Router& router,
                         const HttpServerOptions& options, ConnectionSlots::Slot* slot) {
  beast::flat_buffer buffer;
  for (;;) {
    error_code ec;
    if (slot != nullptr) slot->waiting();
    if (buffer.size() == 0 && !stream.waitReadable(Clock::now() + options.idleTimeout, ec)) {
      return;
    }
    Clock::time_point start = Clock::now();
    stream.setDeadline(start + options.requestDeadline);
    RequestParser parser;
    parser.header_limit(static_cast<std::uint32_t>(options.maxHeaderBytes));
    parser.body_limit(boost::none);  // checked here, against the limit for the body's kind
    http::read_header(stream, buffer, parser, ec);
    if (ec) {
      if (int status = statusForReadError(ec)) refuse(stream, status, options);
      return;
    }

    if (slot != nullptr) slot->busy();
    const auto& head = parser.get();
    HttpRequest request = toRequest(head);
    std::optional<std::string> boundary =
        multipartFormBoundary(view(head[http::field::content_type]));
    uint64_t limit = boundary ? options.maxMultipartBodyBytes : options.maxBodyBytes;
    if (parser.content_length() && *parser.content_length() > limit) {
      return refuse(stream, 413, options);
    }
    if (!parser.is_done() && expectsContinue(head)) {
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      boost::asio::write(stream, boost::asio::buffer(kContinue.data(), kContinue.size()), ec);
      if (ec) return;
    }

    std::optional<MultipartForm> form;
    BodyOutcome outcome;
    if (boundary) {
      stream.setDeadline(start + options.uploadDeadline);
      form.emplace(*boundary, options.spoolDirectory,
                   MultipartForm::Limits{options.maxFormFieldBytes, options.maxFormParts});
      outcome = readBody(stream, buffer, parser, limit, ec,
                         [&form](std::string_view piece) { form->feed(piece); });
    } else {
      outcome = readBody(stream, buffer, parser, limit, ec,
                         [&request](std::string_view piece) { request.body.append(piece); });
    }
    if (outcome == BodyOutcome::kTooLarge) return refuse(stream, 413, options);
    if (outcome == BodyOutcome::kFailed) {
      if (int status = statusForReadError(ec)) refuse(stream, status, options);
      return;
    }
    if (form && form->finish()) {
      request.files = form->files();
      request.formFields = form->fields();
    } else if (form) {
      logPrint("HTTP multipart form unusable:", form->error());
    }

    HttpReply reply;
    bool keepAlive = parser.keep_alive();
    try {
      router.dispatch(request, reply);
    } catch (const std::exception& e) {
      logPrint("HTTP handler failed:", e.what());
      reply = HttpReply();
      reply.status = 500;
      keepAlive = false;
    } catch (...) {
      logPrint("HTTP handler failed");
      reply = HttpReply();
      reply.status = 500;
      keepAlive = false;
    }
    form.reset();  // the spool files go once the handler has returned
    bool written =
        writeReply(stream, reply, request.method == "HEAD", head.version(), keepAlive, options);
    // Work the handler left for after its reply runs also when the client has gone.
    reply.runAfterSend();
    if (!written) return;
    if (!keepAlive) {
      stream.shutdownWrite();
      return;
    }
  }
}

}  // namespace activation

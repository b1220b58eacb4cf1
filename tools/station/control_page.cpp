/*
 * Registers every route on the endpoint's server in the constructor and renders the page on each
 * GET of / from live state: the board socket, the pipeline sink's recent items, the manufacturing
 * server's counters and uploads, the GPIO value file and the tail of programs.log. Each POST
 * handler changes one part, logs what it did to the console and redirects back to the page. Text
 * from requests passes through oneLine before it reaches the board, and the sections of received
 * text are escaped with escapeHtml.
 */
#include "control_page.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "core/escape.h"

namespace station {
namespace {

using activation::escapeHtml;

// One line to the board: line ends and control characters would start a second one.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The unsigned cast puts UTF-8 bytes at 0x80 and up, so they are kept; "1\nget x" becomes
    // "1get x".
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

std::string lastLines(const std::string& path, std::size_t count) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    out += lines[i] + "\n";
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string section(const std::string& title, const std::string& text) {
  // Only the text is escaped; the title is placed as HTML, and empty text shows a placeholder.
  return "<h2>" + title + "</h2><pre>" + escapeHtml(text.empty() ? "(nothing yet)\n" : text) +
         "</pre>";
}

std::string form(const std::string& action, const std::string& fields, const std::string& label) {
  // fields goes in unescaped, so callers pass fixed markup.
  return "<form method=\"post\" action=\"" + action + "\">" + fields + "<button>" + label +
         "</button></form>";
}

const char* const kStyle =
    "body{font-family:sans-serif;margin:1rem;max-width:60rem}form{display:inline-block;"
    "margin:.3rem .6rem .3rem 0}button,input{font-size:1.1rem;padding:.4rem .8rem}"
    "pre{background:#f2f2f2;padding:.5rem;overflow:auto;max-height:16rem}";

}  // namespace

ControlPage::ControlPage(Parts parts) : parts_(std::move(parts)) {
  auto& server = endpoint_.server();
  // 303 makes the browser follow with a GET, so reloading the page does not repeat the action.
  auto back = [](httplib::Response& res) { res.set_redirect("/", 303); };
  auto param = [](const httplib::Request& req, const char* name, const char* fallback) {
    return req.has_param(name) ? req.get_param_value(name) : std::string(fallback);
  };
  auto inject = [this](const std::string& line) {
    // The console records whether the line reached the board, since inject fails without a message
    // when the board is out or the node is closed.
    const bool sent = parts_.board.inject(line);
    parts_.console.print("board",
                         (sent ? "sent: " : "not sent (board out or node closed): ") + line);
  };

  server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page(), "text/html; charset=utf-8");
  });
  server.Get("/uploads", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(nlohmann::json(parts_.manufacturing.uploads()).dump(1, '\t'),
                    "application/json");
  });
  server.Post("/trigger", [=](const httplib::Request& req, httplib::Response& res) {
    // The input number defaults to 1, so a bare POST /trigger sends "event trigger 1".
    inject("event trigger " + oneLine(param(req, "input", "1")));
    back(res);
  });
  server.Post("/tag", [=](const httplib::Request& req, httplib::Response& res) {
    inject("rs485: #" + oneLine(param(req, "tag", "4711")) + "#");
    back(res);
  });
  server.Post("/info", [=, this](const httplib::Request& req, httplib::Response& res) {
    const std::string info = oneLine(param(req, "info", ""));
    // Stored first so that a replugged board or a later request reports the same information, then
    // announced as the board would.
    parts_.board.setDeviceInfo(info);
    inject("rs485: DeviceInfo=" + info);
    back(res);
  });
  // The firmware upload script's stand-in reports the version it would have written.
  server.Post("/flash", [=, this](const httplib::Request& req, httplib::Response& res) {
    const std::string version = oneLine(param(req, "version", ""));
    // An empty or missing version changes nothing, though the request is still redirected.
    if (!version.empty()) {
      parts_.board.setFirmwareVersion(version);
      parts_.console.print("board", "firmware " + version + " written");
    }
    back(res);
  });
  server.Post("/gpio", [=, this](const httplib::Request& req, httplib::Response& res) {
    // Only the value "0" releases; a missing level or any other value presses.
    setGpio(param(req, "level", "1") != "0");
    back(res);
  });
  server.Post("/unplug", [=, this](const httplib::Request&, httplib::Response& res) {
    parts_.board.unplug();
    parts_.console.print("board", "unplugged");
    back(res);
  });
  server.Post("/replug", [=, this](const httplib::Request&, httplib::Response& res) {
    // plug() keeps a board that is already in, so unplugging first makes replug create a fresh
    // simulator and node even when the board was plugged in.
    parts_.board.unplug();
    std::string error;
    parts_.console.print("board",
                         parts_.board.plug(&error) ? "plugged in" : "cannot plug in: " + error);
    back(res);
  });
}

std::string ControlPage::gpioValuePath() const {
  return parts_.root + "/sys/class/gpio/gpio216/value";
}

void ControlPage::setGpio(bool high) {
  // trunc leaves just the new level and its newline in the file.
  std::ofstream(gpioValuePath(), std::ios::trunc) << (high ? "1\n" : "0\n");
  parts_.console.print("gpio", high ? "trigger input pressed (1)" : "trigger input released (0)");
}

std::string ControlPage::page() const {
  // A missing or empty value file leaves level empty, which is shown as "?".
  std::ifstream gpio(gpioValuePath());
  std::string level;
  std::getline(gpio, level);
  // Uploads are fetched once so that the count and the latest upload shown come from the same
  // list.
  const auto uploads = parts_.manufacturing.uploads();
  std::ostringstream html;
  html << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width\">"
       << "<title>Station control</title><style>" << kStyle << "</style></head><body>"
       << "<h1>Station control</h1><p><a href=\"http://127.0.0.1:8095/\">The service</a> · "
       << "<a href=\"/\">Refresh</a></p>";
  html << "<h2>Controller board</h2><p>" << escapeHtml(parts_.board.linkPath()) << ": "
       << (parts_.board.plugged() ? "plugged in" : "<strong>unplugged</strong>") << "</p>"
       << form("/trigger", "<input name=\"input\" value=\"1\" size=\"2\" aria-label=\"Input\">",
               "Trigger")
       << form("/tag", "<input name=\"tag\" value=\"4711\" size=\"10\" aria-label=\"Tag\">",
               "Send tag")
       << form("/info",
               "<input name=\"info\" value=\"ILM-2;fw=1.4;temp=31\" size=\"24\" "
               "aria-label=\"Device information\">",
               "Send device information")
       << form("/unplug", "", "Unplug") << form("/replug", "", "Replug");
  html << "<h2>GPIO trigger input</h2><p>Level: " << escapeHtml(level.empty() ? "?" : level)
       << "</p>" << form("/gpio", "<input type=\"hidden\" name=\"level\" value=\"1\">", "Press")
       << form("/gpio", "<input type=\"hidden\" name=\"level\" value=\"0\">", "Release");
  html << section("Pipeline sink: triggers and tags received", joined(parts_.pipeline.recent()))
       << section("Lines the service wrote to the board", joined(parts_.board.recentLines()))
       << "<h2>Manufacturing server</h2><p>Serial number requests: "
       << parts_.manufacturing.serialNumberQueries().size()
       << ", catalog downloads: " << parts_.manufacturing.catalogRequests()
       << ", record uploads: " << uploads.size() << " (<a href=\"/uploads\">all as JSON</a>)</p>"
       << section("Latest upload", uploads.empty() ? "" : uploads.back() + "\n")
       << section("Stand-in programs (" + parts_.root + "/programs.log)",
                  lastLines(parts_.root + "/programs.log", 30))
       << "</body></html>";
  return html.str();
}

}  // namespace station

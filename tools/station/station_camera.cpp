/*
 * Serves a camera's HTTP pages from fixed identity values on its endpoint's server. There are two
 * parameter pages in the NAME="value"; line format, an SVG test picture, and an HTML page that
 * shows it. Routes are registered in the constructor, before start() can serve anything.
 */
#include "station_camera.h"

#include <httplib.h>

#include <utility>

namespace station {
namespace {

// For example, item("SYS_VER", "1.2") gives SYS_VER="1.2"; followed by CR LF.
std::string item(const std::string& name, const std::string& value) {
  return name + "=\"" + value + "\";\r\n";
}

}  // namespace

// Seven bars, each 100 units wide, fill the top 300 units of the 700-wide viewBox. The strip below
// holds the name, centred at x 350.
std::string testPicture(const std::string& cameraName) {
  static constexpr const char* kBars[] = {"#c0c0c0", "#c0c000", "#00c0c0", "#00c000",
                                          "#c000c0", "#c00000", "#0000c0"};
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 700 400\" width=\"700\" "
      "height=\"400\">";
  int x = 0;
  for (const char* colour : kBars) {
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"0\" width=\"100\" height=\"300\" fill=\"" +
           colour + "\"/>";
    x += 100;
  }
  svg +=
      "<rect x=\"0\" y=\"300\" width=\"700\" height=\"100\" fill=\"#202020\"/>"
      "<text x=\"350\" y=\"365\" font-family=\"sans-serif\" font-size=\"36\" fill=\"#ffffff\" "
      "text-anchor=\"middle\">" +
      cameraName + " (simulated)</text></svg>";
  return svg;
}

// The handlers capture this and read the const identity_, which outlives endpoint_ because
// endpoint_ is declared after it.
StationCamera::StationCamera(Identity identity) : identity_(std::move(identity)) {
  auto& server = endpoint_.server();
  server.Get("/asp-get/fwuartget.asp", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(item("SYF_STR0", identity_.partNumber) + item("SYF_STR6", identity_.mac),
                    "text/plain");
  });
  server.Get("/asp-get/fwsvrget.asp", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(item("SYS_VER", identity_.firmware), "text/plain");
  });
  // The root page loads its image from this path, so the two routes belong together.
  server.Get("/picture.svg", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(testPicture(identity_.name), "image/svg+xml");
  });
  server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><html><head><title>" + identity_.name +
                        "</title></head><body style=\"margin:0;background:#000\">"
                        "<img src=\"/picture.svg\" alt=\"Test picture of " +
                        identity_.name + "\" style=\"width:100%;height:auto\"></body></html>",
                    "text/html");
  });
}

}  // namespace station

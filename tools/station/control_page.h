// ControlPage: the station's own page on a fixed port of 127.0.0.1, where whoever plays the
// operator also plays the world: the board's trigger events, tags and illumination module
// information, the GPIO trigger input, unplugging and replugging the board; it shows what
// the pipeline sink, the board and the manufacturing server received and what the stand-in
// programs were asked to do. Actions are POSTs answered with a redirect to the page, so they
// work from the page and from curl alike (POST /flash, version=V, is how the firmware upload
// script's stand-in reports a flash); GET /uploads lists the uploaded records as JSON.
// Thread-safety: serves on its endpoint's threads; the parts it drives are thread-safe.
#pragma once

#include <string>

#include "board_socket.h"
#include "console.h"
#include "http_endpoint.h"
#include "pipeline_sink.h"
#include "support/fake_manufacturing_server.h"

namespace station {

class ControlPage {
 public:
  struct Parts {
    BoardSocket& board;
    PipelineSink& pipeline;
    activation::testing::FakeManufacturingServer& manufacturing;
    Console& console;
    std::string root;  // the service's working directory: GPIO files, programs.log
  };

  explicit ControlPage(Parts parts);
  bool start(int port, std::string* error) { return endpoint_.start(port, error); }

  // The GPIO trigger input's value file in the station's stand-in of the kernel's GPIO tree.
  std::string gpioValuePath() const;

 private:
  std::string page() const;
  void setGpio(bool high);

  Parts parts_;
  HttpEndpoint endpoint_;  // last: stopped before the rest goes
};

}  // namespace station

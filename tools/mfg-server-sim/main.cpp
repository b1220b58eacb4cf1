// A manufacturing server on 127.0.0.1 for running the service by hand: it issues one serial
// number, serves a catalog archive made from a catalog file, accepts record uploads, and
// prints how many requests of each kind it answered when stopped (Ctrl-C).
//
//   mfg-server-sim [--port 8096] [--serial SN1001] [--catalog workdir/product/productcatalog.json]
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "support/fake_manufacturing_server.h"
#include "support/zip_builder.h"

int main(int argc, char** argv) {
  int port = 8096;
  std::string serial = "SN1001";
  std::string catalog = "workdir/product/productcatalog.json";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--port") {
      port = std::stoi(argv[i + 1]);
    } else if (option == "--serial") {
      serial = argv[i + 1];
    } else if (option == "--catalog") {
      catalog = argv[i + 1];
    } else {
      std::cerr << "usage: mfg-server-sim [--port P] [--serial SN] [--catalog FILE]\n";
      return 2;
    }
  }
  std::ifstream in(catalog, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << catalog << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  activation::testing::FakeManufacturingServer server(port);
  server.setSerialNumberReply(
      {200, "{\"serial_number\": \"" + serial + "\", \"return_code\": \"OK\"}"});
  server.setCatalog({200, activation::testing::zipBytes({{"productcatalog.json", text.str()}})});
  std::cout << "manufacturing server on " << server.baseUrl() << ", serial number " << serial
            << std::endl;
  int signal = 0;
  sigwait(&signals, &signal);
  std::cout << "serial number requests: " << server.serialNumberQueries().size()
            << ", uploads: " << server.uploads().size()
            << ", catalog downloads: " << server.catalogRequests() << std::endl;
  return 0;
}

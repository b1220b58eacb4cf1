/*
 * Runs one query against the board: connect, retrying until a deadline when asked, start a reply
 * reader, send the request, then let a separate thread stop the link after a delay while the
 * reader waits for the deciding line. The inner scope destroys the stop thread and then the
 * reader, so both are joined before the text is returned.
 */
#include "kvor6/one_shot_query.h"

#include <algorithm>
#include <thread>

#include "core/log.h"

namespace activation {

std::string writeAndReadKvor6Result(SerialLink& link, const std::string& command,
                                    bool waitForConnect, const std::string& pattern) {
  const auto deadline = std::chrono::steady_clock::now() + link.timings().queryConnectRetry;
  std::shared_ptr<SerialPort> port = link.connectToSerial();
  while (!port && waitForConnect && std::chrono::steady_clock::now() < deadline) {
    // Each pause is capped by the time left. With 300 ms left and a 500 ms pause it sleeps 300 ms,
    // and one last attempt follows at the deadline.
    auto pause = std::min<std::chrono::steady_clock::duration>(
        link.timings().queryConnectPause, deadline - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(pause);
    port = link.connectToSerial();
  }
  if (!port) return kCannotConnect;

  std::string text;
  {
    ReplyReader reader(link, port, command, pattern);
    std::this_thread::sleep_for(link.timings().queryWriteWait);
    logLine(command + ": Start reading from serial");
    Status written = port->write("get " + command + "\n");
    if (!written.ok()) logPrint("Failed to write to serial port:", written.message());
    // The stop runs alongside the read, so the board can answer during its delay. The stop then
    // clears the link's current read flag, which ends this reader if it is still waiting.
    std::jthread stop([&link, port] { link.stopKvor6(port, link.timings().queryStop); });
    text = reader.result();
    std::this_thread::sleep_for(link.timings().queryTail);
  }
  return text;
}

std::string getKvor6Firmware(SerialLink& link, bool waitForConnect) {
  return writeAndReadKvor6Result(link, kVersionHeader, waitForConnect, kVersionPattern);
}

std::string getKvor6PartNumber(SerialLink& link) {
  return writeAndReadKvor6Result(link, "pn", false, "^[kK][vV][oO][rR]6*$");
}

std::string getKvor6WembPartNumber(SerialLink& link) {
  return writeAndReadKvor6Result(link, "wemb-pn", false, "^[wW][eE][mM][bB].*$");
}

std::string readKvor6Result(LineReader& reader) {
  LineReader::Line line = reader.readLine();
  if (!line.status.ok()) {
    logPrint("Failed to read from serial port:", line.status.message());
    return "";
  }
  logLine("Received from serial port: " + line.text);
  return line.text;
}

}  // namespace activation

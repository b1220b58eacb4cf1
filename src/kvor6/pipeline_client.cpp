/*
 * Builds pipeline request URLs and hands each one to a bounded task queue whose thread performs
 * the GET, so callers never wait on the network. The timestamp helper formats local time with the
 * offset taken from the broken-down time. The escape helper makes any byte string fit for a query
 * component.
 */
#include "kvor6/pipeline_client.h"

#include <cstdio>
#include <ctime>

#include "core/log.h"

namespace activation {

std::string pipelineTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  time_t seconds = system_clock::to_time_t(when);
  // Before the epoch the remainder keeps the count's negative sign; -250 is lifted to 750 just
  // below.
  auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
  if (millis < 0) millis += 1000;
  struct tm local {};
  localtime_r(&seconds, &local);
  // tm_gmtoff holds seconds east of UTC. For +05:30 it is 19800, which gives 19800/3600 = 5 hours
  // and (19800%3600)/60 = 30 minutes.
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long long>(millis), sign, offset / 3600,
                (offset % 3600) / 60);
  return text;
}

std::string queryEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '_' || u == '.' || u == '~') {
      out.push_back(c);
    } else if (u == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

PipelineClient::PipelineClient(std::string host, const Timings& timings)
    : host_(std::move(host)),
      limits_{timings.pipelineConnect, timings.pipelineRequest},
      queue_(kPipelineQueue) {}

// Only sets the flag. Tasks that still wait see it and skip their request, and queue_, declared
// last, is destroyed before the members its thread uses.
PipelineClient::~PipelineClient() { closing_.store(true); }

void PipelineClient::sendTrigger(const std::string& strNow) {
  std::string url = "http://" + host_ + "/api/v2/trigger?trigger_timestamp=" + queryEscape(strNow) +
                    "&trigger_source=KVOR6";
  logLine("Send trigger: " + url);
  queue(url, "Failed to send trigger from KVOR6:");
}

void PipelineClient::sendTag(const std::string& tag, const std::string& strNow) {
  std::string url = "http://" + host_ + "/api/v2/tag?trigger_timestamp=" + queryEscape(strNow) +
                    "&trigger_source=KVOR6Tag&tag=" + queryEscape(tag);
  logLine("Send tag: " + url);
  queue(url, "Failed to send tag from KVOR6:");
}

void PipelineClient::queue(const std::string& url, const char* failure) {
  bool queued = queue_.post([this, url, failure] {
    // The flag is checked on the sender thread, so a request still waiting when the client goes
    // away is skipped instead of sent.
    if (closing_.load()) return;
    auto response = client_.get(url, limits_);
    if (!response.ok()) logPrint(failure, response.error());
  });
  // post() refused the task because the queue already holds kPipelineQueue requests; the drop
  // count includes this one.
  if (!queued) {
    logLine("Pipeline queue full, request dropped (" + std::to_string(dropped_.fetch_add(1) + 1) +
            " dropped so far): " + url);
  }
}

}  // namespace activation

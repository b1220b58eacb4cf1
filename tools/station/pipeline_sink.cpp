#include "pipeline_sink.h"

#include <httplib.h>

namespace station {
namespace {

std::string param(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : "";
}

// "trigger at <time> from <source>" or "tag <tag> at <time> from <source>"; any other request
// as its method and target.
std::string describe(const httplib::Request& req) {
  const std::string at =
      " at " + param(req, "trigger_timestamp") + " from " + param(req, "trigger_source");
  if (req.path == "/api/v2/trigger") return "trigger" + at;
  if (req.path == "/api/v2/tag") return "tag \"" + param(req, "tag") + "\"" + at;
  return req.method + " " + req.target;
}

}  // namespace

PipelineSink::PipelineSink(Console& console) : console_(console) {
  auto& server = endpoint_.server();
  // The service keeps one connection alive for all its requests.
  server.set_keep_alive_max_count(1000000);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    const std::string line = describe(req);
    console_.print("pipeline", line);
    {
      std::lock_guard lock(mutex_);
      recent_.push_back(line);
      if (recent_.size() > kKept) recent_.pop_front();
    }
    res.set_content("", "text/plain");
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
}

std::vector<std::string> PipelineSink::recent() const {
  std::lock_guard lock(mutex_);
  return {recent_.begin(), recent_.end()};
}

}  // namespace station

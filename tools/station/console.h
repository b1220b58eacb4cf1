// Console: the station's standard output, shared by its simulators so that their lines do not
// interleave. Every line starts with the name of the part that printed it.
// Thread-safety: print() may be called from any thread.
#pragma once

#include <iostream>
#include <mutex>
#include <string>

namespace station {

class Console {
 public:
  void print(const std::string& part, const std::string& text) {
    std::lock_guard lock(mutex_);
    std::cout << "[" << part << "] " << text << std::endl;
  }

 private:
  std::mutex mutex_;
};

}  // namespace station

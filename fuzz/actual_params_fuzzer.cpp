// The measured parameters file ("actualparams.json"), read back at start-up: read into the
// store, saved over the file, and read again by a second store, which must then hold the
// same list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/actual_param_store.h"
#include "fuzz_support.h"

using namespace activation;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ActualParamStore store(fuzz::writeScratchFile("actualparams.json", text));
  if (!store.readActualParams().ok()) {
    fuzz::require(store.actualParams().empty(), "a failed read changed the list");
    return 0;
  }
  std::vector<actualParam> read = store.actualParams();
  if (!read.empty()) {
    const actualParam& first = read.front();
    auto found = store.getActualParam(first.PartNumber, first.Revision, first.ComponentName,
                                      first.ParamName);
    fuzz::require(found && *found == first, "the first record of a key is not the one found");
  }
  fuzz::require(store.saveActualParams().ok(), "a list read from the file cannot be saved");
  ActualParamStore again(store.path());
  fuzz::require(again.readActualParams().ok(), "the saved file cannot be read");
  fuzz::require(again.actualParams() == read, "the saved file reads back to another list");
  return 0;
}

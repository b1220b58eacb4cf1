// save_loop DIR: saves the product record, the pipeline configuration and the measured
// parameters in DIR over and over, generation after generation, until killed. Each file's
// content names its generation ("SN<n>", "mode<n>", "v<n>"). For the crash safety test.
#include <filesystem>
#include <string>

#include "check/actual_param_store.h"
#include "config/pipeline_config.h"
#include "product/product_store.h"

int main(int argc, char** argv) {
  using namespace activation;
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir + "/product");
  ProductStore store(dir, nullptr);
  ActualParamStore params(dir + "/actualparams.json");
  PipelineConfig config = withDefaults(PipelineConfig{});
  for (long generation = 0;; ++generation) {
    const std::string n = std::to_string(generation);
    store.withLock([&n](ProductState& state) { state.productInfo.SerialNumber = "SN" + n; });
    if (!store.saveProductInfo().ok()) return 1;
    config.TriggerMode = "mode" + n;
    if (!writePipelineConfig(dir + "/pipeline-config.json", config).ok()) return 1;
    params.addActualParam("P", "A", "cpu", "mac", "v" + n, false);
    if (!params.saveActualParams().ok()) return 1;
  }
}

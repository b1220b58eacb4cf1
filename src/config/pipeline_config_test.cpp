/*
 * Tests how the pipeline settings are read from the settings file, written to it and decoded from
 * request bodies, and how the settings store fills empty modes. Reading a file falls back to
 * withDefaults values. The start-up read also forces a zero LED1 intensity to 100. Decoding a
 * request body applies no defaults at all. Each result is compared through encodePipelineConfig,
 * so one string comparison covers every field.
 */
#include "config/pipeline_config.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace activation {
namespace {

// Every default this file relies on comes from withDefaults, so the expected values follow any
// change to the defaults.
PipelineConfig defaults() { return withDefaults(PipelineConfig{}); }

// The table shows that the file is all or nothing. A missing file, a body that is not JSON, or any
// key of the wrong type gives only defaults: "wrong type" drops the valid led_mode too. A JSON
// null counts as an absent key, and an intensity of 0 is kept as 0. Keys match in any letter case,
// and of two keys that differ only in case the later one wins (7, not 5).
TEST(PipelineConfig, ReadingFallsBackToDefaults) {
  PipelineConfig autoMode = defaults();
  autoMode.LedMode = "auto";
  PipelineConfig zeroIntensity = defaults();
  zeroIntensity.Led1Intensity = 0;
  PipelineConfig mixedCase = defaults();
  mixedCase.TriggerMode = "rising";
  mixedCase.Led1On = false;
  mixedCase.Latitude = 50.5;
  PipelineConfig doubled = defaults();
  doubled.LedIntensity = 7;

  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    PipelineConfig expected;
  } cases[] = {
      {"no file", nullptr, defaults()},
      {"only led_mode", R"({"led_mode": "auto"})", autoMode},
      {"null is absent", R"({"led1_on": null, "ilm_intensity": null})", defaults()},
      {"intensity 0 is read as 0", R"({"led1_intensity": 0})", zeroIntensity},
      {"not JSON", "led_mode=auto", defaults()},
      {"wrong type", R"({"led_mode": "auto", "led1_on": "yes"})", defaults()},
      {"mixed-case keys", R"({"Trigger_Mode": "rising", "LED1_ON": false, "Latitude": 50.5})",
       mixedCase},
      {"doubled key", R"({"led_intensity": 5, "LED_INTENSITY": 7})", doubled},
  };
  // Each case gets a fresh directory, so a file from one case can never be read by the next.
  for (const Case& c : cases) {
    testing::TempDir dir;
    if (c.file != nullptr) dir.write("pipeline-config.json", c.file);
    PipelineConfig read = readPipelineConfig(dir.file("pipeline-config.json"));
    auto expected = encodePipelineConfig(c.expected);
    auto actual = encodePipelineConfig(read);
    EXPECT_EQ(*actual, *expected) << c.name;
  }
}

// Only the start-up read turns led1_intensity 0 into 100. The plain read keeps 0, and
// led_intensity 0 stays 0 in both reads.
TEST(PipelineConfig, Led1IntensityZeroIsInForceAs100AfterStartUp) {
  testing::TempDir dir;
  dir.write("pipeline-config.json", R"({"led1_intensity": 0, "led_intensity": 0})");
  PipelineConfig config = readStartupPipelineConfig(dir.file("pipeline-config.json"));
  EXPECT_EQ(config.Led1Intensity, 100);
  EXPECT_EQ(config.LedIntensity, 0);
}

TEST(PipelineConfig, FileIsWrittenByteForByte) {
  testing::TempDir dir;
  PipelineConfig config = defaults();
  config.TriggerMode = "<rising&>";
  config.LedMode = "auto";
  config.Latitude = 50.0755;
  config.Longitude = -0.1;
  config.SunriseOffset = 30;
  config.SunsetOffset = -15;
  config.IlmIntensity = 80;
  config.IlmStatusEnabled = true;
  ASSERT_TRUE(writePipelineConfig(dir.file("pipeline-config.json"), config).ok());
  EXPECT_EQ(dir.read("pipeline-config.json"),
            "{\n\t\"trigger_mode\": \"\\u003crising\\u0026\\u003e\",\n\t\"led_mode\": \"auto\",\n"
            "\t\"latitude\": 50.0755,\n\t\"longitude\": -0.1,\n\t\"sunrise_offset\": 30,\n"
            "\t\"sunset_offset\": -15,\n\t\"ilm_intensity\": 80,\n\t\"led_intensity\": 100,\n"
            "\t\"led1_on\": true,\n\t\"led1_af\": false,\n\t\"led1_intensity\": 100,\n"
            "\t\"led_mi\": true,\n\t\"ilm_status_enabled\": true\n}");
}

// A request body is decoded without withDefaults: "{}" gives a zero-valued PipelineConfig. Garbage
// gives an error status and the same zero value.
TEST(PipelineConfig, SetConfigBodiesHaveNoDefaults) {
  auto [empty, emptyStatus] = decodePipelineConfig("{}");
  EXPECT_TRUE(emptyStatus.ok());
  EXPECT_EQ(*encodePipelineConfig(empty), *encodePipelineConfig(PipelineConfig{}));

  auto [garbage, garbageStatus] = decodePipelineConfig("not json");
  EXPECT_FALSE(garbageStatus.ok());
  EXPECT_EQ(*encodePipelineConfig(garbage), *encodePipelineConfig(PipelineConfig{}));

  // Decoding goes key by key: led_mode of the wrong type fails the status and stays "", while
  // led1_on is still decoded.
  auto [partial, partialStatus] = decodePipelineConfig(R"({"led_mode": 5, "led1_on": true})");
  EXPECT_FALSE(partialStatus.ok());
  EXPECT_TRUE(partial.Led1On);  // a wrong type for one key leaves the others decoded
  EXPECT_EQ(partial.LedMode, "");
}

// fillTriggerMode and fillLedMode substitute "disabled" and "off" for empty modes in what they
// return, but they leave the stored config unchanged: get().TriggerMode stays "".
TEST(PipelineConfigStore, FillsEmptyModes) {
  PipelineConfigStore store;
  EXPECT_EQ(store.fillTriggerMode(), "disabled");
  EXPECT_EQ(store.fillLedMode(), "off");
  PipelineConfig config;
  config.LedMode = "auto";
  store.set(config);
  EXPECT_EQ(store.fillLedMode(), "auto");
  EXPECT_EQ(store.get().TriggerMode, "");
}

}  // namespace
}  // namespace activation

/*
 * Checks buildReport against a measured-parameter store filled for part number "P", revision "A"
 * (plus one record under revision "B") and a catalog entry of three components. Each component's
 * rows are compared after being flattened to "name|expected|actual|status". The expected rows show
 * which catalog values get a row: text and lists of text do, while numbers, booleans, objects and
 * null do not. A component whose name is not text reports an empty name.
 */
#include "check/product_report.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace activation {
namespace {

std::vector<OrderedObject> components(const char* json) {
  auto parsed = parseJson(json);
  EXPECT_TRUE(parsed.ok());
  return std::vector<OrderedObject>(parsed->begin(), parsed->end());
}

// Empty fields stay as empty gaps between the bars, so "name|cam||" is a row with no measured
// value and no verdict.
std::vector<std::string> rows(const ComponentReport& report) {
  std::vector<std::string> out;
  for (const auto& i : report.Items) {
    out.push_back(i.Name + "|" + i.Expected + "|" + i.Actual + "|" + i.Status);
  }
  return out;
}

TEST(ProductReport, RowsForEachKindOfValue) {
  testing::TempDir dir;
  ActualParamStore store(dir.file("actualparams.json"));
  auto add = [&](const char* component, const char* param, const char* value, bool newParam) {
    store.addActualParam("P", "A", component, param, value, newParam);
  };
  add("cam", "firmware", "2.4.1", false);     // second of a list: worked out, passed
  add("cam", "part_number", "CAM-9", false);  // text that differs: worked out, failed
  add("cam", "mac", "00:00:00:01:02:03", true);
  // The status set here is shown as is, even though the catalog's "mac" is empty and nothing is
  // worked out for it.
  store.setStatusActualParam("P", "A", "cam", "mac", "failed");  // the check's own verdict
  add("cam", "serial", "", false);                               // empty value: no verdict
  add("cam", "empty_list", "x", false);  // nothing to match in an empty list
  // Recorded under the empty component name, which the unnamed catalog component matches, giving
  // the row "part_number|N1|N1|passed".
  add("", "part_number", "N1", false);   // a component without a name
  add("other", "firmware", "9", false);  // another product's part is not looked at
  store.addActualParam("P", "B", "cam", "ip", "10.0.0.9", true);

  auto report = buildReport(components(R"([
      {"name": "cam", "type": "fw_module", "firmware": ["2.4.0", "2.4.1", 7],
       "part_number": "CAM-1000", "mac": "", "serial": "S", "ip": "10.0.0.5",
       "empty_list": [], "count": 3, "on": true, "nested": {"a": "b"}, "none": null,
       "status": "failed"},
      {"type": "KVOR_card", "part_number": "N1"},
      {"name": 5}])"),
                            "P", "A", store);
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0].Component, "cam");
  // The list row joins only the text elements with ", " and leaves out the 7; the measured 2.4.1
  // matches one of them, so it passes. CAM-9 differs from CAM-1000 and fails, an empty measured
  // serial gets no verdict, and an empty list matches nothing.
  EXPECT_EQ(rows(report[0]), (std::vector<std::string>{
                                 "name|cam||",
                                 "type|fw_module||",
                                 "firmware|2.4.0, 2.4.1|2.4.1|passed",
                                 "part_number|CAM-1000|CAM-9|failed",
                                 "mac||00:00:00:01:02:03|failed",
                                 "serial|S||",
                                 "ip|10.0.0.5||",
                                 "empty_list||x|failed",
                                 "status|failed||",
                             }));
  EXPECT_EQ(report[1].Component, "");
  EXPECT_EQ(rows(report[1]),
            (std::vector<std::string>{"type|KVOR_card||", "part_number|N1|N1|passed"}));
  EXPECT_EQ(report[2].Component, "");
  // A name of 5 is not text, so the component reports "" and, having no other member, has no rows;
  // the check after it shows that the report leaves the store's own status empty.
  EXPECT_TRUE(report[2].Items.empty());
  // Worked-out verdicts are shown only.
  EXPECT_EQ(store.getActualParam("P", "A", "cam", "firmware")->Status, "");
}

}  // namespace
}  // namespace activation

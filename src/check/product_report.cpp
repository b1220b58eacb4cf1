/*
 * Builds the product report from the product record's components and the measured parameters, then
 * renders it through the "report" template. onProductReport rereads the measured parameters and
 * copies the record's fields under the store lock. It then passes the components to buildReport
 * outside the lock. buildReport turns each string or array parameter of a component into a row
 * through reportItem. reportItem fills in the measured value and works out a verdict when the
 * store holds a value without one.
 */
#include "check/product_report.h"

#include <algorithm>
#include <optional>

#include "core/default_headers.h"

namespace activation {
namespace {

// A parameter's expectation: a text, or the texts of a list (its other elements left out).
struct Expectation {
  bool isList = false;
  std::vector<std::string> texts;  // one for a text
  std::string shown() const {
    std::string joined;
    // A list ["A", "B"] is shown as "A, B", and an empty list as an empty text.
    for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
  }
};

std::optional<Expectation> expectationOf(const nlohmann::ordered_json& value) {
  if (value.is_string()) return Expectation{false, {value.get<std::string>()}};
  // Numbers, booleans, objects and null give no row. A component's "name" key is a string, so it
  // gives a row of its own.
  if (!value.is_array()) return std::nullopt;
  Expectation expectation{true, {}};
  for (const auto& element : value) {
    if (element.is_string()) expectation.texts.push_back(element.get<std::string>());
  }
  return expectation;
}

ComponentReportItem reportItem(const std::string& name, const Expectation& expectation,
                               const std::optional<actualParam>& record) {
  ComponentReportItem item{name, expectation.shown(), "", ""};
  // Without a measurement the row shows only the expectation, with empty actual value and status.
  if (!record) return item;
  item.Actual = record->ParamValue;
  item.Status = record->Status;
  // For a parameter recorded as new, the expected text is cleared and the stored value and status
  // are shown as they are.
  if (record->NewParam) {
    item.Expected.clear();
    return item;
  }
  // A verdict is worked out only for a non-empty value that the store left without a status. A
  // non-empty list is a membership test, so "B" passes against ["A","B"]. An empty list compares
  // with "", so it fails. A text needs exact equality.
  if (!record->ParamValue.empty() && record->Status.empty()) {
    const auto& texts = expectation.texts;
    bool passed = expectation.isList && !texts.empty()
                      ? std::find(texts.begin(), texts.end(), record->ParamValue) != texts.end()
                      : record->ParamValue == (expectation.isList ? "" : texts.front());
    item.Status = passed ? "passed" : "failed";
  }
  return item;
}

}  // namespace

std::vector<ComponentReport> buildReport(const std::vector<OrderedObject>& components,
                                         const std::string& partNumber, const std::string& revision,
                                         const ActualParamStore& params) {
  std::vector<ComponentReport> report;
  for (const OrderedObject& component : components) {
    ComponentReport entry;
    auto name = component.find("name");
    // A component without a string "name" is looked up under an empty component name.
    if (name != component.end() && name->is_string()) entry.Component = name->get<std::string>();
    for (const auto& [key, value] : component.items()) {
      std::optional<Expectation> expectation = expectationOf(value);
      if (!expectation) continue;
      auto record = params.getActualParam(partNumber, revision, entry.Component, key);
      entry.Items.push_back(reportItem(key, *expectation, record));
    }
    report.push_back(std::move(entry));
  }
  return report;
}

ProductReport::ProductReport(ProductStore& store, ActualParamStore& params,
                             const TemplateSet& templates)
    : store_(store), params_(params), templates_(templates) {}

void ProductReport::onProductReport(const HttpRequest&, HttpReply& reply) {
  (void)params_.readActualParams();  // without a readable file the store stays as it is
  ReportPage page;
  std::vector<OrderedObject> components;
  std::string partNumber, revision;
  store_.withLock([&](ProductState& state) {
    const ProductInfo& record = state.productInfo;
    if (record.Components) components = *record.Components;
    partNumber = record.PartNumber;
    revision = record.Revision;
    page.Model = record.Model;
    page.PartNumber = record.PartNumber;
    page.Revision = record.Revision;
    page.Name = record.Name;
    page.SerialNumber = record.SerialNumber;
  });
  // The report is built after the lock is released, from the copied components.
  page.Report = buildReport(components, partNumber, revision, params_);
  setDefaultHeaders(reply);
  (void)renderTemplate(templates_, "report", *toDictionary(page), reply);
}

}  // namespace activation

/*
 * Writes page values into a template dictionary as variables and paired presence sections, so
 * templates can branch on presence without testing the values themselves.
 */
#include "core/template_fields.h"

#include <charconv>

namespace activation {

void setTextField(TemplateDictionary* dictionary, const std::string& field,
                  const std::string& value) {
  dictionary->SetValue(field, value);
  // Exactly one of HasF and NoF is shown: for field "Name" and the value "", that is NoName.
  dictionary->ShowSection((value.empty() ? "No" : "Has") + field);
}

void setBoolField(TemplateDictionary* dictionary, const std::string& field, bool value) {
  dictionary->ShowSection(value ? field : "No" + field);
}

void setNumberField(TemplateDictionary* dictionary, const std::string& field, float value) {
  char buffer[32];
  // to_chars with no precision gives the shortest text that reads back as the same float: 0.5f
  // becomes "0.5" and 3.0f becomes "3".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  dictionary->SetValue(field, std::string(buffer, result.ptr));
}

void setTextListField(TemplateDictionary* dictionary, const std::string& field,
                      const std::vector<std::string>& values) {
  setListField(dictionary, field, values, [](const std::string& value, TemplateDictionary* item) {
    item->SetValue("Value", value);
  });
}

}  // namespace activation

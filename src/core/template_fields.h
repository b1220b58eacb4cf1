// Helpers with which each page record's adapter fills a template dictionary, so that every
// template meets the same conventions:
//  - a text field F is the variable {{F}}; the section {{#HasF}} shows when it is not empty,
//    {{#NoF}} when it is;
//  - a list field F is the section {{#F}}, once per element (a text element is {{Value}});
//    {{#HasF}} / {{#NoF}} as for texts;
//  - a boolean field F shows the section {{#F}} when true, {{#NoF}} when false;
//  - a number field F is the variable {{F}} in its shortest form.
#pragma once

#include <string>
#include <vector>

#include "core/template_library.h"

namespace activation {

using ctemplate::TemplateDictionary;

void setTextField(TemplateDictionary* dictionary, const std::string& field,
                  const std::string& value);
void setBoolField(TemplateDictionary* dictionary, const std::string& field, bool value);
void setNumberField(TemplateDictionary* dictionary, const std::string& field, float value);
void setTextListField(TemplateDictionary* dictionary, const std::string& field,
                      const std::vector<std::string>& values);

// A list of records: `fill(element, elementDictionary)` fills each element's section.
template <typename T, typename Fill>
void setListField(TemplateDictionary* dictionary, const std::string& field,
                  const std::vector<T>& values, Fill fill) {
  for (const T& value : values) fill(value, dictionary->AddSectionDictionary(field));
  dictionary->ShowSection((values.empty() ? "No" : "Has") + field);
}

}  // namespace activation

// Text helpers for the board's lines. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace activation {

// `text` without control characters (line ends, tabs, ...) at either end; blanks stay.
std::string trimControl(std::string_view text);
// `text` without white space at either end.
std::string trimBlanks(std::string_view text);
// `text` without any control character anywhere (blanks stay).
std::string removeControl(std::string_view text);

}  // namespace activation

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

// The longest value the board takes as one token.
inline constexpr size_t kMaxBoardToken = 32;
// Whether `text` can go onto a board line as one value: 1 to kMaxBoardToken letters,
// digits, "_" or "-", so it can never become a second word or a second line.
bool isBoardToken(std::string_view text);

// Whether `text` has no line end or other control character, so it stays within one line.
bool isOneLine(std::string_view text);

}  // namespace activation

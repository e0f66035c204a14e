#pragma once

#include <string>
#include <vector>

namespace pub {

// Without leading and trailing white space (blanks, tabs, CR, LF, ...).
std::string trimSpace(const std::string& text);
// ASCII letters in lower case; other bytes unchanged.
std::string lowerAscii(std::string text);
// Pieces between separators; empty pieces kept, so "" gives one piece.
std::vector<std::string> splitAt(const std::string& text, char separator);

}  // namespace pub

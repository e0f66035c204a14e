#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pub {

// Without leading and trailing white space (blanks, tabs, CR, LF, ...).
std::string trimSpace(const std::string& text);
// ASCII letters in lower case; other bytes unchanged.
std::string lowerAscii(std::string text);
// Pieces between separators; empty pieces kept, so "" gives one piece.
std::vector<std::string> splitAt(const std::string& text, char separator);

// Text as PowerShell may write it, as UTF-8: without a leading UTF-8
// byte-order mark, and UTF-16LE with its byte-order mark (what PowerShell
// writes when its output encoding is Unicode) converted.
std::string textFromPowerShell(const std::string& bytes);
// For a line on a terminal: every control character (C0, DEL and the UTF-8
// form of C1) as \xHH, so that text from outside cannot move the cursor,
// set a title or clear the screen.
std::string escapeControls(const std::string& text);
// The length of the valid multi-byte UTF-8 sequence at the start of text
// (no overlong forms, surrogates or values past U+10FFFF), or 0.
size_t utf8SequenceLength(std::string_view text);
// Whether all of `text` is valid UTF-8.
bool isValidUtf8(std::string_view text);
// The longest start of `text` of at most `size` bytes that ends on a UTF-8
// character boundary.
size_t utf8Prefix(const std::string& text, size_t size);

}  // namespace pub

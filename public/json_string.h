#pragma once

#include <string>
#include <string_view>

// JSON string literals in the wire form, for the record encoder and the
// codec alike.
namespace pub {

// A JSON string literal in the wire form: standard escapes, '<' '>' '&' and
// U+2028/U+2029 as \u escapes, each invalid UTF-8 byte as \ufffd, other
// text as raw UTF-8.
std::string encodeJsonString(std::string_view text);
void appendJsonString(std::string_view text, std::string& out);

}  // namespace pub

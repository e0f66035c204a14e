#pragma once

#include <string_view>

// The standard streams. A real console gets text it can show whatever its
// code page; a pipe or file gets the UTF-8 bytes unchanged.
namespace pub::console {

void writeOut(std::string_view text);
void writeErr(std::string_view text);
bool stdoutIsTerminal();
// Makes the console honour ANSI escapes where it needs a mode for that.
void enableEscapes();

}  // namespace pub::console

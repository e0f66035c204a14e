#pragma once

// The start-up of the support library, above the settings it fills: the
// process context and settings, then the user's display name from the
// directory (a command, which may already write records).
namespace pub {

void Startup() noexcept;

}  // namespace pub

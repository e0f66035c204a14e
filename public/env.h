#pragma once

#include <array>
#include <string>
#include <vector>

// Process context: the library's process-wide values. Start-up fills them
// once, and tests may set them to act as any kind of machine.
namespace pub {

struct Settings;

// The value of one environment variable, or "" when it is not set.
std::string GetEnv(const std::string& name);
// The names of the environment's variables.
std::vector<std::string> EnvironmentNames();

// Environment snapshot, taken by InitProcessContext.
extern std::string User_computername;
extern std::string User_logonserver;
extern std::string User_name_display;

extern std::string Loglevel;
extern std::string ServerLogDaemon;
extern std::array<std::string, 3> DomainServerNames;
extern std::string WxworkCorid;
extern std::string WxworkCorpSecret;
extern std::string WxworkAdminUser;
extern std::string WxworkApiBase;

// Takes the environment snapshot, and gives the library's values the
// run's settings (the build-time defaults with the environment's
// overrides).
void InitProcessContext(const Settings& settings);

}  // namespace pub

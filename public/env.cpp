#include "public/env.h"

#include "build_config.h"
#include "public/settings.h"
#include "public/text.h"

namespace pub {

std::string User_computername;
std::string User_logonserver;
std::string User_name_display;

std::string Loglevel = "info";
// Joined at compile time, so the macro must expand to a string literal.
std::string ServerLogDaemon = COLLECTOR_DOMAIN_SERVER_1 ":16824";
std::array<std::string, 3> DomainServerNames = {COLLECTOR_DOMAIN_SERVER_1, COLLECTOR_DOMAIN_SERVER_2,
                                                COLLECTOR_DOMAIN_SERVER_3};
std::string WxworkCorid;
std::string WxworkCorpSecret;
std::string WxworkAdminUser = COLLECTOR_DEFAULT_WXWORK_ADMIN_USER;
std::string WxworkApiBase = COLLECTOR_DEFAULT_WXWORK_API_BASE;

void InitProcessContext(const Settings& settings) {
  User_computername = GetEnv("COMPUTERNAME");
  // A batch file's `set LOGONSERVER=\\NBDC0001 ` keeps the blank.
  User_logonserver = trimSpace(GetEnv("LOGONSERVER"));
  ServerLogDaemon = settings.logDaemon;
  WxworkApiBase = settings.wxworkApiBase;
  WxworkAdminUser = settings.wxworkAdminUser;
  WxworkCorid = settings.wxworkCorpId;
  WxworkCorpSecret = settings.wxworkCorpSecret;
}

}  // namespace pub

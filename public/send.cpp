#include "public/send.h"

#include "public/env.h"

namespace pub {

HttpResult SendGetRequest(const std::string& link) { return exchangeGet(link, limitFromNow()); }

HttpResult sendJsonPost(const std::string& link, const std::string& body) {
  return exchangeJsonPost(link, body, limitFromNow());
}

Error SendWxworkTextToAUser(const std::string& id, const std::string& text) {
  return runDelivery().alert(id, text).err;
}

Error SendWxworkTextToAdmins(const std::string& text) { return SendWxworkTextToAUser(WxworkAdminUser, text); }

}  // namespace pub

/*
 * Compares the user SID in the process's own token with three built-in service accounts. When the
 * token cannot be opened or read, the answer is User.
 */
#include <vector>

#include "public/account.h"
#include "public/wide_win32.h"

namespace pub {

Account processAccount() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return Account::User;
  Handle token(raw);
  DWORD size = 0;
  // Without a buffer this call only reports the size needed, since a SID's length varies.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return Account::User;
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (IsWellKnownSid(sid, WinLocalSystemSid)) return Account::LocalSystem;
  if (IsWellKnownSid(sid, WinLocalServiceSid)) return Account::LocalService;
  if (IsWellKnownSid(sid, WinNetworkServiceSid)) return Account::NetworkService;
  return Account::User;
}

}  // namespace pub

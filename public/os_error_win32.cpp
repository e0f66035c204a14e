/*
 * Gives the system's text for a Windows error code, or "error N" when there is none; codes 12000
 * to 12999 are looked up in winhttp.dll if it is already loaded.
 */
#include "public/error.h"
#include "public/wide_win32.h"

namespace pub {

std::string osErrorText(int code) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  if (winhttp && code >= 12000 && code < 13000)
    flags = (flags & ~FORMAT_MESSAGE_FROM_SYSTEM) | FORMAT_MESSAGE_FROM_HMODULE;
  DWORD n =
      FormatMessageW(flags, winhttp, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer) {
    text = narrow(std::wstring_view(buffer, n));
    LocalFree(buffer);
    // System messages usually end in a full stop and line break, which would split a longer
    // message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace pub

#include "public/program_search.h"

#include <algorithm>

#include "public/text.h"

namespace pub {

namespace {

std::vector<std::string> listItems(const std::string& list) {
  std::vector<std::string> items;
  for (std::string item : splitAt(list, ';')) {
    // Quotes go before the emptiness test, so an entry of nothing but quotes is dropped too.
    item.erase(std::remove(item.begin(), item.end(), '"'), item.end());
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

bool isSlash(char c) { return c == '\\' || c == '/'; }

}  // namespace

const std::vector<std::string> LinuxUsualSearch = {"/usr/local/bin", "/usr/bin", "/bin"};
const std::vector<std::string> MacUsualSearch = {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"};

namespace {

#ifdef __APPLE__
const std::vector<std::string>& usualSearch() { return MacUsualSearch; }
#else
const std::vector<std::string>& usualSearch() { return LinuxUsualSearch; }
#endif

}  // namespace

std::vector<std::string> posixSearchDirectories(const std::string& path, const std::vector<std::string>& usual) {
  std::vector<std::string> dirs;
  for (const std::string& item : splitAt(path, ':')) {
    if (!item.empty() && item.front() == '/') dirs.push_back(item);
  }
  // No absolute folder at all (":", ".", "bin"): as for an empty PATH. An
  // empty list would make a child's shell search the current folder.
  if (dirs.empty()) dirs = usual;
  return dirs;
}

std::vector<std::string> posixSearchDirectories(const std::string& path) {
  return posixSearchDirectories(path, usualSearch());
}

bool isAbsoluteSearchDir(std::string_view dir) {
  // The length test comes first and keeps the indexing in range; "C:bin" is long enough but fails
  // at its third character.
  bool drive = dir.size() >= 3 && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')) &&
               dir[1] == ':' && isSlash(dir[2]);
  bool share = dir.size() >= 3 && isSlash(dir[0]) && isSlash(dir[1]) && !isSlash(dir[2]);
  return drive || share;
}

std::vector<std::string> searchDirectories(const std::string& path) {
  std::vector<std::string> dirs;
  for (const std::string& item : listItems(path)) {
    if (isAbsoluteSearchDir(item)) dirs.push_back(item);
  }
  return dirs;
}

std::vector<std::string> programExtensions(const std::string& pathext) {
  std::vector<std::string> extensions;
  for (const std::string& item : listItems(pathext)) {
    std::string ext = lowerAscii(item);
    // PATHEXT's order is kept, first mention only: ".EXE;.BAT;.exe;.COM" gives .exe, then .com.
    if ((ext == ".com" || ext == ".exe") && std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) {
      extensions.push_back(ext);
    }
  }
  if (extensions.empty()) extensions = {".com", ".exe"};
  return extensions;
}

std::string systemCopyBelowSystemDir(const std::string& program) {
  std::string name = lowerAscii(program);
  if (name == "powershell" || name == "powershell.exe") return "\\WindowsPowerShell\\v1.0\\powershell.exe";
  if (name == "whoami" || name == "whoami.exe") return "\\whoami.exe";
  return "";
}

}  // namespace pub

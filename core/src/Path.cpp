// The application root and the soft-to-hard path mapping with its case-free fallback.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "Path_local.h"

namespace DrovaneEngine {

namespace {
std::mutex& RootMutex() {
  static std::mutex* pmutex = new std::mutex;
  return *pmutex;
}
std::string& Root() {
  static std::string* pstr = new std::string;  // leaked: used by late log writes at exit
  return *pstr;
}

bool NameExists(const std::string& strPath) {
  struct stat st;
  return lstat(strPath.c_str(), &st) == 0;
}

std::string JoinPath(const std::string& strBase, const std::string& strName) {
  if (strBase.empty()) return strName;
  if (strBase.back() == '/') return strBase + strName;
  return strBase + "/" + strName;
}

char FoldASCII(char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch; }

bool EqualsCaseFree(const char* str1, const std::string& str2) {
  size_t i = 0;
  for (; str1[i] != 0 && i < str2.size(); i++) {
    if (FoldASCII(str1[i]) != FoldASCII(str2[i])) return false;
  }
  return str1[i] == 0 && i == str2.size();
}

// The entry of a folder that equals strName without regard to case; the first in byte order
// when there are several, so the choice does not depend on the order of readdir. "" if none.
std::string FindCaseFree(const std::string& strDir, const std::string& strName) {
  DIR* pdir = opendir(strDir.empty() ? "." : strDir.c_str());
  if (pdir == nullptr) return std::string();
  std::string strBest;
  bool bFound = false;
  while (const dirent* pde = readdir(pdir)) {
    if (!EqualsCaseFree(pde->d_name, strName)) continue;
    if (!bFound || strcmp(pde->d_name, strBest.c_str()) < 0) {
      strBest = pde->d_name;
      bFound = true;
    }
  }
  closedir(pdir);
  return strBest;
}
}  // namespace

std::string corGetApplicationRootPath() {
  std::lock_guard<std::mutex> lock(RootMutex());
  return Root();
}

void corSetApplicationRootPath(const char* strRoot) {
  std::lock_guard<std::mutex> lock(RootMutex());
  std::string str = strRoot != nullptr ? strRoot : "";
  for (char& ch : str) {
    if (ch == '\\') ch = '/';
  }
  while (str.size() > 1 && str.back() == '/') str.pop_back();
  Root() = str;
}

bool corSoftToHardPathChecked(const char* strSoftPath, std::string& strHard, std::string* pstrError) {
  strHard.clear();
  std::string str = strSoftPath != nullptr ? strSoftPath : "";
  if (!str.empty() && str[0] == '$') {
    strHard = str.substr(1);
    return true;
  }
  for (char& ch : str) {
    if (ch == '\\') ch = '/';
  }
  if (!str.empty() && str[0] == '/') {
    if (pstrError != nullptr) *pstrError = "a soft path cannot start with \"/\"";
    return false;
  }

  std::vector<std::string> astrComponents;
  for (size_t iStart = 0; iStart <= str.size();) {
    size_t iEnd = str.find('/', iStart);
    if (iEnd == std::string::npos) iEnd = str.size();
    std::string strComponent = str.substr(iStart, iEnd - iStart);
    iStart = iEnd + 1;
    if (strComponent.empty() || strComponent == ".") continue;
    if (strComponent == "..") {
      if (pstrError != nullptr) *pstrError = "\"..\" is not allowed in a soft path";
      return false;
    }
    astrComponents.push_back(std::move(strComponent));
  }
  const bool bTrailingSlash = !astrComponents.empty() && str.back() == '/';

  const std::string strRoot = corGetApplicationRootPath();
  std::string strExact = strRoot;
  for (const std::string& strComponent : astrComponents) strExact = JoinPath(strExact, strComponent);
  if (strExact.empty()) strExact = ".";

  // Most names are spelled as on disk: one lstat settles them.
  if (astrComponents.empty() || NameExists(strExact)) {
    strHard = bTrailingSlash ? strExact + "/" : strExact;
    return true;
  }

  std::string strPath = strRoot;
  bool bFolderExists = true;  // once a component matches nothing, nothing below it can exist
  for (const std::string& strComponent : astrComponents) {
    std::string strNext = JoinPath(strPath, strComponent);
    if (bFolderExists && !NameExists(strNext)) {
      const std::string strFound = FindCaseFree(strPath, strComponent);
      if (strFound.empty()) {
        bFolderExists = false;
      } else {
        strNext = JoinPath(strPath, strFound);
      }
    }
    strPath = std::move(strNext);
  }
  strHard = bTrailingSlash ? strPath + "/" : strPath;
  return true;
}

std::string corSoftToHardPath(const char* strSoftPath) {
  std::string strHard;
  corSoftToHardPathChecked(strSoftPath, strHard);
  return strHard;
}

bool corMakeDirsForFile(const std::string& strHardPath) {
  for (size_t i = 1; i < strHardPath.size(); i++) {
    if (strHardPath[i] != '/' || strHardPath[i - 1] == '/') continue;
    const std::string strDir = strHardPath.substr(0, i);
    if (mkdir(strDir.c_str(), 0777) == 0) continue;
    // An existing folder is fine, also where mkdir reports another error for it (a parent
    // without write permission); an existing file in the way is not.
    const int iErr = errno;
    struct stat st;
    if (stat(strDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    errno = iErr == EEXIST ? ENOTDIR : iErr;
    return false;
  }
  return true;
}

}  // namespace DrovaneEngine

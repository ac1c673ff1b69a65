// CDynamicLoader over dlopen/dlsym, the mapping of module names to files, and built-in modules.
#include "Core/DynamicLoader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Path_local.h"

namespace DrovaneEngine {

namespace {

using GetSymbolFunction = void* (*)(const char*);

std::mutex& BuiltinMutex() {
  static std::mutex* pmutex = new std::mutex;
  return *pmutex;
}
// Leaked on purpose: built-in modules register from static constructors of other libraries,
// whose order of destruction against ours is not known.
std::map<std::string, GetSymbolFunction>& Builtins() {
  static auto* pmap = new std::map<std::string, GetSymbolFunction>;
  return *pmap;
}

GetSymbolFunction FindBuiltin(const std::string& strName) {
  std::lock_guard<std::mutex> lock(BuiltinMutex());
  const auto it = Builtins().find(strName);
  return it != Builtins().end() ? it->second : nullptr;
}

bool EndsWithCaseFree(const std::string& str, const char* strTail) {
  const size_t ctTail = strlen(strTail);
  if (str.size() < ctTail) return false;
  for (size_t i = 0; i < ctTail; i++) {
    const char ch = str[str.size() - ctTail + i];
    const char chLower = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
    if (chLower != strTail[i]) return false;
  }
  return true;
}

// Windows system libraries that the engine names, and the modules that stand in for them.
struct DllMapping {
  const char* dm_strDll;     // lower case, without "$" and ".dll"
  const char* dm_strModule;  // soft path of our module
};
constexpr DllMapping _admDllMappings[] = {
    {"amp11lib", "Bin/MP3Adapter.module"},
};

// "$<x>.dll" becomes the module that stands in for it, or "lib<x>.so"; other names stay.
std::string MapModuleName(const std::string& strName) {
  if (strName.size() <= 5 || strName[0] != '$' || !EndsWithCaseFree(strName, ".dll")) return strName;
  const std::string strBase = strName.substr(1, strName.size() - 5);
  if (strBase.find('/') != std::string::npos || strBase.find('\\') != std::string::npos) return strName;
  std::string strLower = strBase;
  for (char& ch : strLower) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  for (const DllMapping& dm : _admDllMappings) {
    if (strLower == dm.dm_strDll) return dm.dm_strModule;
  }
  return "lib" + strBase + ".so";
}

// A Windows call-convention decoration stripped: a leading "_" and a trailing "@<digits>".
std::string Undecorate(const std::string& strSymbol) {
  std::string str = strSymbol;
  const size_t iAt = str.rfind('@');
  if (iAt != std::string::npos && iAt + 1 < str.size() &&
      str.find_first_not_of("0123456789", iAt + 1) == std::string::npos) {
    str.erase(iAt);
  }
  if (!str.empty() && str[0] == '_') str.erase(0, 1);
  return str;
}

// The folder of a file's path, without the trailing "/"; "" for a path without one.
std::string FolderOf(const std::string& strPath) {
  const size_t i = strPath.rfind('/');
  return i == std::string::npos ? std::string() : strPath.substr(0, i);
}

// The rest of a soft path under "Bin/" ("GfxSoftware.module"), or "" when it is not one. A
// leading "./" and the separator "\" are taken as the path mapping takes them.
std::string BinRest(const std::string& strSoft) {
  std::string str = strSoft;
  for (char& ch : str) {
    if (ch == '\\') ch = '/';
  }
  while (str.rfind("./", 0) == 0) str.erase(0, 2);
  if (str.size() <= 4 || (str[0] != 'B' && str[0] != 'b') || (str[1] != 'I' && str[1] != 'i') ||
      (str[2] != 'N' && str[2] != 'n') || str[3] != '/') {
    return std::string();
  }
  return str.substr(4);
}

std::atomic<bool> _bSearchBesideProgram{true};
void ResetModuleSearch() { _bSearchBesideProgram = true; }
CResetHook _rhModuleSearch(&ResetModuleSearch);

// The folders that hold back-end modules when the application root has no "Bin/" with the
// module: the "Bin/" beside the running program's folder ("build/Bin/" for "build/bin/drovane")
// and the installed package's "lib/drovane/Bin/" beside the library that holds this code.
std::vector<std::string> FallbackModuleFolders() {
  std::vector<std::string> astrFolders;
  if (!_bSearchBesideProgram) return astrFolders;
  char achPath[PATH_MAX + 1];
  const ssize_t ctBytes = readlink("/proc/self/exe", achPath, PATH_MAX);
  if (ctBytes > 0) {
    const std::string strProgramFolder = FolderOf(std::string(achPath, size_t(ctBytes)));
    astrFolders.push_back(FolderOf(strProgramFolder) + "/Bin");
  }
  Dl_info dli = {};
  if (dladdr(reinterpret_cast<void*>(&FolderOf), &dli) != 0 && dli.dli_fname != nullptr) {
    char* pchReal = realpath(dli.dli_fname, nullptr);
    if (pchReal != nullptr) {
      astrFolders.push_back(FolderOf(pchReal) + "/drovane/Bin");
      free(pchReal);
    }
  }
  return astrFolders;
}

// The file dlopen is given for a mapped name. A name with a folder (or a "$" hard path) is a
// file; a bare name is left to the system's library search, so that "libmpg123.so.0" is found
// where the system keeps it. FALSE with the reason when the path is refused.
bool ModuleFile(const std::string& strMapped, std::string& strFile, std::string& strError) {
  strFile = strMapped;
  if (strMapped[0] != '$' && strMapped.find_first_of("/\\") == std::string::npos) return true;
  if (!corSoftToHardPathChecked(strMapped.c_str(), strFile, &strError)) return false;
  // dlopen searches for a name without "/": a hard path relative to the current folder
  // must not turn into a search.
  if (strFile.find('/') == std::string::npos) strFile = "./" + strFile;
  // A back-end module that the root's "Bin/" lacks is looked for where the build and the
  // installed package keep the modules.
  const std::string strRest = strMapped[0] != '$' ? BinRest(strMapped) : std::string();
  if (!strRest.empty() && access(strFile.c_str(), F_OK) != 0) {
    for (const std::string& strFolder : FallbackModuleFolders()) {
      const std::string strCandidate = strFolder + "/" + strRest;
      if (access(strCandidate.c_str(), F_OK) == 0) {
        strFile = strCandidate;
        break;
      }
    }
  }
  return true;
}

}  // namespace

BOOL dlModuleExists(const char* strName) {
  const std::string strGiven = strName != nullptr ? strName : "";
  if (strGiven.empty()) return FALSE;
  const std::string strMapped = MapModuleName(strGiven);
  if (FindBuiltin(strGiven) != nullptr || FindBuiltin(strMapped) != nullptr) return TRUE;
  std::string strFile, strError;
  if (!ModuleFile(strMapped, strFile, strError)) return FALSE;
  // A name for the system's search counts as there: only dlopen knows.
  if (strFile == strMapped && strMapped.find('/') == std::string::npos) return TRUE;
  return access(strFile.c_str(), F_OK) == 0;
}

void dlSearchModulesBesideProgram(BOOL bSearch) { _bSearchBesideProgram = bSearch != FALSE; }

void dlRegisterBuiltinModule(const char* strName, void* (*pfnGetSymbol)(const char* strSymbol)) {
  if (strName == nullptr || *strName == 0 || pfnGetSymbol == nullptr) return;
  std::lock_guard<std::mutex> lock(BuiltinMutex());
  Builtins()[strName] = pfnGetSymbol;
}

void dlUnregisterBuiltinModule(const char* strName) {
  if (strName == nullptr) return;
  std::lock_guard<std::mutex> lock(BuiltinMutex());
  Builtins().erase(strName);
}

void CDynamicLoader::Open_t(const char* strName) {
  Close();
  const std::string strGiven = strName != nullptr ? strName : "";
  if (strGiven.empty()) ThrowF_t("Cannot load module %1: %2", "", "no name given");

  // Built-in modules first, under the name as given or under the module it maps to.
  const std::string strMapped = MapModuleName(strGiven);
  GetSymbolFunction pfnBuiltin = FindBuiltin(strGiven);
  if (pfnBuiltin == nullptr && strMapped != strGiven) pfnBuiltin = FindBuiltin(strMapped);
  if (pfnBuiltin != nullptr) {
    dl_pfnBuiltin = pfnBuiltin;
    dl_strName = strGiven.c_str();
    return;
  }

  std::string strFile, strError;
  if (!ModuleFile(strMapped, strFile, strError)) {
    ThrowF_t("Cannot load module %1: %2", strGiven.c_str(), strError.c_str());
  }
  dlerror();
  void* pvLibrary = dlopen(strFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (pvLibrary == nullptr) {
    const char* strReason = dlerror();
    ThrowF_t("Cannot load module %1: %2", strGiven.c_str(),
             strReason != nullptr ? strReason : "unknown error");
  }
  dl_pvLibrary = pvLibrary;
  dl_strName = strGiven.c_str();
}

void* CDynamicLoader::GetSymbol_t(const char* strSymbol) {
  const std::string strGiven = strSymbol != nullptr ? strSymbol : "";
  if (!IsOpen()) ThrowF_t("Symbol %1 not found: no module is open.", strGiven.c_str());
  auto Lookup = [this](const std::string& str) -> void* {
    if (str.empty()) return nullptr;
    if (dl_pfnBuiltin != nullptr) return dl_pfnBuiltin(str.c_str());
    return dlsym(dl_pvLibrary, str.c_str());
  };
  void* pv = Lookup(strGiven);
  if (pv == nullptr) {
    const std::string strPlain = Undecorate(strGiven);
    if (strPlain != strGiven) pv = Lookup(strPlain);
  }
  if (pv == nullptr) ThrowF_t("Symbol %1 not found in %2.", strGiven.c_str(), dl_strName);
  return pv;
}

void CDynamicLoader::Close() {
  // No dlclose: back-end modules stay mapped while the process runs, since objects made by them
  // keep pointers into their code. dlopen counts references, so opening again is cheap.
  dl_pvLibrary = nullptr;
  dl_pfnBuiltin = nullptr;
  dl_strName.Clear();
}

}  // namespace DrovaneEngine

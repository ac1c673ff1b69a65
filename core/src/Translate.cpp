// strTranslate and the per-locale translation tables.
#include "Core/Translate.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Core/Unicode.h"

namespace DrovaneEngine {

CString str_strTransPrefix = "ZIZA";
CString str_strLocaleDir = "Data/Locales/";
CString str_strCurrentLocale = "";

namespace {

// The prefix that is accepted whatever str_strTransPrefix says.
constexpr char STANDARD_PREFIX[] = "ZIZA";

// One locale's texts by "Module.Key". Never changed after it is published and never freed, so
// pointers into it stay valid.
struct CTransTable {
  std::map<std::string, std::string, std::less<>> tt_mapTexts;
};

std::atomic<const CTransTable*> _pttCurrent{nullptr};

std::mutex& ReloadMutex() {
  static std::mutex* pmutex = new std::mutex;
  return *pmutex;
}

// Every table ever published, so that none is freed while a pointer into it may live (and
// so that the leak checker sees them as reachable).
std::vector<const CTransTable*>& AllTables() {
  static std::vector<const CTransTable*>* papt = new std::vector<const CTransTable*>;
  return *papt;
}

inline bool IsNameChar(char ch) { return chIsAlphaNum(ch); }

// The length of "Module.Key" at str when "=" follows it, else 0. The module is a name; the
// key is a name that may hold further dots.
size_t KeyLength(const char* str) {
  size_t i = 0;
  while (IsNameChar(str[i])) i++;
  if (i == 0 || str[i] != '.') return 0;
  i++;
  const size_t iKey = i;
  while (IsNameChar(str[i]) || str[i] == '.') i++;
  if (i == iKey || str[i] != '=') return 0;
  return i;
}

// Lines "Module.Key=text"; "#" starts a comment line; the text takes \n, \t and \\.
CTransTable* ParseTable(const char* strText) {
  CTransTable* ptt = new CTransTable;
  const char* pch = strText;
  while (*pch != 0) {
    const char* pchEnd = pch;
    while (*pchEnd != 0 && *pchEnd != '\n') pchEnd++;
    std::string_view strLine(pch, size_t(pchEnd - pch));
    pch = *pchEnd == '\n' ? pchEnd + 1 : pchEnd;
    if (!strLine.empty() && strLine.back() == '\r') strLine.remove_suffix(1);
    if (strLine.empty() || strLine[0] == '#') continue;
    const size_t iEq = strLine.find('=');
    if (iEq == std::string_view::npos) continue;
    std::string_view strKey = strLine.substr(0, iEq);
    while (!strKey.empty() && (strKey.front() == ' ' || strKey.front() == '\t')) strKey.remove_prefix(1);
    while (!strKey.empty() && (strKey.back() == ' ' || strKey.back() == '\t')) strKey.remove_suffix(1);
    if (strKey.empty()) continue;
    std::string strValue;
    for (size_t i = iEq + 1; i < strLine.size(); i++) {
      char ch = strLine[i];
      if (ch == '\\' && i + 1 < strLine.size()) {
        const char chNext = strLine[i + 1];
        if (chNext == 'n' || chNext == 't' || chNext == '\\') {
          ch = chNext == 'n' ? '\n' : chNext == 't' ? '\t' : '\\';
          i++;
        }
      }
      strValue += ch;
    }
    ptt->tt_mapTexts[std::string(strKey)] = strValue;  // a later line wins
  }
  return ptt;
}

void Publish(const CTransTable* ptt) {
  if (ptt != nullptr) AllTables().push_back(ptt);
  _pttCurrent.store(ptt, std::memory_order_release);
}

void ResetTranslation() {
  std::lock_guard<std::mutex> lock(ReloadMutex());
  _pttCurrent.store(nullptr, std::memory_order_release);
  str_strCurrentLocale = "";
  str_strTransPrefix = STANDARD_PREFIX;
  str_strLocaleDir = "Data/Locales/";
}
CResetHook _rhTranslation(&ResetTranslation);

}  // namespace

const char* strTranslate(const char* strText) {
  if (strText == nullptr) return "";
  size_t ctPrefix = 0;
  const char* strPrefix = str_strTransPrefix.c_str();
  if (*strPrefix != 0 && strHasHeadS(strText, strPrefix)) {
    ctPrefix = strlen(strPrefix);
  } else if (strHasHeadS(strText, STANDARD_PREFIX)) {
    ctPrefix = sizeof(STANDARD_PREFIX) - 1;
  } else {
    return strText;
  }
  const char* strKey = strText + ctPrefix;
  const size_t ctKey = KeyLength(strKey);
  if (ctKey == 0) return strText;
  const CTransTable* ptt = _pttCurrent.load(std::memory_order_acquire);
  if (ptt != nullptr) {
    auto it = ptt->tt_mapTexts.find(std::string_view(strKey, ctKey));
    if (it != ptt->tt_mapTexts.end()) return it->second.c_str();
  }
  return strKey + ctKey + 1;
}

void strReloadTransTables(CString strLocale) {
  std::lock_guard<std::mutex> lock(ReloadMutex());
  str_strCurrentLocale = strLocale.IsNull() ? CString("") : strLocale;
  if (str_strCurrentLocale.Length() == 0) {
    Publish(nullptr);
    return;
  }
  CString strFileName = str_strLocaleDir + str_strCurrentLocale + ".txt";
  try {
    CString strText;
    strText.LoadText_t(strFileName);
    Publish(ParseTable(strText.c_str()));
  } catch (const std::exception&) {  // a CFileException, or memory running out
    conWarningF("Cannot load the translation table \"%1\"; the default texts are used.\n", strFileName);
    Publish(nullptr);
  }
}

}  // namespace DrovaneEngine

// The fil* file functions over soft paths.
#include "Core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Path_local.h"

namespace DrovaneEngine {

BOOL fil_bPreferZips = FALSE;

namespace {

void ResetFileSettings() { fil_bPreferZips = FALSE; }
CResetHook _rhFiles(&ResetFileSettings);

const char* Safe(const char* str) { return str != nullptr ? str : ""; }

// stat of a soft path; false when the path is refused or nothing is there.
bool StatSoft(const char* strName, struct stat& st) {
  std::string strHard;
  if (!corSoftToHardPathChecked(strName, strHard) || strHard.empty()) {
    // No system call has failed at this point, so errno is set by hand: filGetFileTime_t builds
    // its message from it.
    errno = ENOENT;
    return false;
  }
  return stat(strHard.c_str(), &st) == 0;
}

// Only ASCII letters are folded; other bytes, such as those of UTF-8 sequences, stay as they are.
std::string FoldCase(const std::string& str) {
  std::string strFolded = str;
  for (char& ch : strFolded) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return strFolded;
}

// The path with "\" turned into "/" (hard paths stay as they are).
std::string ForwardSlashes(const char* strPath) {
  std::string str = Safe(strPath);
  if (!str.empty() && str[0] == '$') return str;
  std::replace(str.begin(), str.end(), '\\', '/');
  return str;
}

// Creates the folders of a soft path up to its last "/"; the reason in strError on failure.
bool MakeFolders(const char* strPath, std::string& strError) {
  std::string strHard;
  if (!corSoftToHardPathChecked(strPath, strHard, &strError)) return false;
  if (corMakeDirsForFile(strHard)) return true;
  // errno has to be read right after the failed call, before anything else can overwrite it.
  strError = GetWindowsError(ULONG(errno)).c_str();
  return false;
}

}  // namespace

// Only regular files count: a folder gives FALSE, and so does a refused path. Symbolic links are
// followed, as stat does.
BOOL filExists(const char* strFileName) {
  struct stat st;
  return StatSoft(strFileName, st) && S_ISREG(st.st_mode);
}

BOOL filExistsOnDisk(const char* strFileName) { return filExists(strFileName); }

BOOL filIsDirectory(const char* strDirName) {
  struct stat st;
  return StatSoft(strDirName, st) && S_ISDIR(st.st_mode);
}

void filFindFiles(const char* strDir, const char* strPattern, CStringArray& astrFiles) {
  // The array is emptied before anything can fail, so a refused or unreadable folder yields no
  // files rather than the caller's old entries.
  astrFiles.PopAll();
  std::string strHard;
  if (!corSoftToHardPathChecked(strDir, strHard) || strHard.empty()) return;
  DIR* pdir = opendir(strHard.c_str());
  if (pdir == nullptr) return;
  const int iDirFD = dirfd(pdir);
  std::vector<std::string> astrNames;
  while (const dirent* pde = readdir(pdir)) {
    if (strcmp(pde->d_name, ".") == 0 || strcmp(pde->d_name, "..") == 0) continue;
    struct stat st;
    // The name is resolved against the open folder, so no path has to be built. Flag 0 follows
    // symbolic links, so a link to a regular file is listed. The descriptor belongs to pdir and
    // ends with closedir.
    if (fstatat(iDirFD, pde->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!strMatches(pde->d_name, strPattern)) continue;
    astrNames.emplace_back(pde->d_name);
  }
  closedir(pdir);
  // readdir's order is arbitrary; callers number files in the order they get them.
  std::sort(astrNames.begin(), astrNames.end(), [](const std::string& str1, const std::string& str2) {
    return strcmp(str1.c_str(), str2.c_str()) < 0;
  });

  std::string strPrefix = ForwardSlashes(strDir);
  // "Data" gives "Data/a.txt". An empty folder and a bare "$" get no slash, since one would turn
  // the name into a path from the root.
  if (!strPrefix.empty() && strPrefix != "$" && strPrefix.back() != '/') strPrefix += '/';
  astrFiles.Reserve(INDEX(astrNames.size()));
  for (const std::string& strName : astrNames) {
    astrFiles.Push() = (strPrefix + strName).c_str();
  }
}

CString filGetSoftExePath() {
  const CString strExe = corGetExeFileName();
  return strFileDir(strExe.c_str());
}

Time filGetFileTime_t(const char* strFileName) {
  struct stat st;
  if (!StatSoft(strFileName, st)) {
    // Saved first, because building the message may change errno.
    const int iErr = errno;
    throw CFileException(
        strPrintF("Cannot get the time of file %1 (%2).", Safe(strFileName), GetWindowsError(ULONG(iErr)))
            .c_str(),
        Safe(strFileName));
  }
  // The UTC form: seconds in the high 32 bits, the fraction below.
  SQUAD sqSeconds = SQUAD(st.st_mtim.tv_sec);
  // The clamp keeps the multiplication below from overflowing: seconds outside the signed 32-bit
  // range stick to its nearest end.
  sqSeconds = std::clamp<SQUAD>(sqSeconds, INT32_MIN, INT32_MAX);
  // Nanoseconds scaled to 1/2^32 seconds: 500000000 becomes 2147483648, half of 2^32. The largest
  // shifted value, just under 10^9 * 2^32, still fits in 63 bits.
  const SQUAD sqFraction = (SQUAD(st.st_mtim.tv_nsec) << 32) / 1000000000;
  // The fraction always counts forward, also before 1970: half a second before the epoch is -1
  // second plus 2147483648.
  return Time{sqSeconds * 4294967296LL + sqFraction};
}

// Returns -1 for a missing path or one that is not a regular file. Sizes above 0x7FFFFFFF are
// reported as 0x7FFFFFFF, so that value means "at least this much".
SLONG filGetFileSize(const char* strFileName) {
  struct stat st;
  if (!StatSoft(strFileName, st) || !S_ISREG(st.st_mode)) return -1;
  return st.st_size > 0x7FFFFFFF ? SLONG(0x7FFFFFFF) : SLONG(st.st_size);
}

void filDeleteFile_t(const char* strFileName) {
  std::string strHard;
  std::string strError;
  if (!corSoftToHardPathChecked(strFileName, strHard, &strError)) {
    throw CFileException(strPrintF("Cannot delete file %1: %2.", Safe(strFileName), strError.c_str()).c_str(),
                         Safe(strFileName));
  }
  if (strHard.empty() || unlink(strHard.c_str()) != 0) {
    // With an empty hard path unlink was not called and errno says nothing about this file, so
    // ENOENT stands in.
    const int iErr = strHard.empty() ? ENOENT : errno;
    throw CFileException(
        strPrintF("Cannot delete file %1 (%2).", Safe(strFileName), GetWindowsError(ULONG(iErr))).c_str(),
        Safe(strFileName));
  }
}

// Only what precedes the last "/" is created: "Temp/Logs" makes "Temp", while "Temp/Logs/" makes
// both. Failure is a warning and FALSE, not an exception.
BOOL filCreateDirectoryPath(const CString& strPath) {
  std::string strError;
  if (MakeFolders(strPath.c_str(), strError)) return TRUE;
  conWarningF("Cannot create the folders of %1: %2.\n", strPath, strError.c_str());
  return FALSE;
}

// Returns the pattern with the lowest free number, counting from 0. The file itself is not
// created, so a second call gives the same name until the caller has made it.
CString filCreateAvailableFileName_t(const char* strPattern, INDEX ctDigits) {
  const std::string strText = Safe(strPattern);
  // Nine digits is the ceiling because iLimit becomes 10 to that power, and 10^10 would not fit in
  // 32 bits.
  if (ctDigits < 1 || ctDigits > 9) {
    throw CFileException(
        strPrintF("Cannot number file %1: %2 digits is not 1 to 9.", strText.c_str(), ctDigits).c_str(),
        strText.c_str());
  }
  // The digits to replace: the last ctDigits of the last run of digits in the file's name,
  // before its extension.
  const bool bHard = !strText.empty() && strText[0] == '$';
  // In a hard path "\" is an ordinary character of a name, so only "/" separates there.
  const size_t iLastSlash = strText.find_last_of(bHard ? "/" : "/\\");
  // A hard path's "$" belongs to its folder part, so that "$Dump_0.log" lies in the current one.
  const size_t iNameStart = iLastSlash != std::string::npos ? iLastSlash + 1 : (bHard ? 1 : 0);
  size_t iExtStart = strText.rfind('.');
  // A dot inside the folder part, as in "Logs.old/Dump00", is not an extension; the name then runs
  // to the end of the text.
  if (iExtStart == std::string::npos || iExtStart < iNameStart) iExtStart = strText.size();
  // For "Shot_0000.tga" and 4 digits the extension starts at 9, the run covers 5 to 9 and iDigits
  // is 5. With 2 digits iDigits is 7, and the first two zeros stay as part of the name.
  size_t iRunEnd = iExtStart;
  while (iRunEnd > iNameStart && !(strText[iRunEnd - 1] >= '0' && strText[iRunEnd - 1] <= '9')) iRunEnd--;
  size_t iRunStart = iRunEnd;
  while (iRunStart > iNameStart && strText[iRunStart - 1] >= '0' && strText[iRunStart - 1] <= '9')
    iRunStart--;
  // A name without digits ends with both indices at iNameStart, a run of length 0, and is refused
  // here as well.
  if (iRunEnd - iRunStart < size_t(ctDigits)) {
    throw CFileException(
        strPrintF("Cannot number file %1: its name has no run of %2 digits.", strText.c_str(), ctDigits)
            .c_str(),
        strText.c_str());
  }
  const size_t iDigits = iRunEnd - size_t(ctDigits);

  std::string strError;
  if (!MakeFolders(strText.c_str(), strError)) {
    throw CFileException(strPrintF("Cannot number file %1: %2.", strText.c_str(), strError.c_str()).c_str(),
                         strText.c_str());
  }

  // The names already in the folder, read once: a full folder costs one listing rather than
  // one lookup per number. Soft paths match without regard to case, so their names fold.
  std::string strHardDir;
  corSoftToHardPathChecked(strText.substr(0, iNameStart).c_str(), strHardDir);
  // A pattern without a folder part may map to an empty path, which opendir would not open; the
  // current folder is meant.
  if (strHardDir.empty()) strHardDir = ".";
  std::set<std::string> setTaken;
  if (DIR* pdir = opendir(strHardDir.c_str())) {
    while (const dirent* pde = readdir(pdir)) {
      // Every entry is taken in, whatever its type, so a folder with a candidate's name blocks
      // that number too.
      setTaken.insert(bHard ? std::string(pde->d_name) : FoldCase(pde->d_name));
    }
    closedir(pdir);
  }

  INDEX iLimit = 1;
  for (INDEX i = 0; i < ctDigits; i++) iLimit *= 10;
  std::string strCandidate = strText;
  for (INDEX iNumber = 0; iNumber < iLimit; iNumber++) {
    INDEX iValue = iNumber;
    // The digits are written from the right and padded with zeros: 37 with 4 digits gives "0037".
    // All positions are rewritten each time, so nothing of the previous number remains.
    for (INDEX i = ctDigits - 1; i >= 0; i--) {
      strCandidate[iDigits + size_t(i)] = char('0' + iValue % 10);
      iValue /= 10;
    }
    const std::string strName = strCandidate.substr(iNameStart);
    if (setTaken.count(bHard ? strName : FoldCase(strName)) == 0) return CString(strCandidate.c_str());
  }
  throw CFileException(strPrintF("Cannot number file %1: every number is taken.", strText.c_str()).c_str(),
                       strText.c_str());
}

// Gives an empty string for a refused path. A "$" path comes back as mapped, even when relative;
// other relative results are put behind the current folder.
CString filSoftToHardPath(const CString& strSoftPath) {
  std::string strHard;
  if (!corSoftToHardPathChecked(strSoftPath.c_str(), strHard)) return CString("");
  if (!strSoftPath.IsNull() && strSoftPath[0] == '$') return CString(strHard.c_str());
  if (!strHard.empty() && strHard[0] == '/') return CString(strHard.c_str());
  // Given a null buffer, getcwd allocates one itself, which is why it is freed below; free accepts
  // the null of a failed call.
  char* pchCwd = getcwd(nullptr, 0);
  std::string strCwd = pchCwd != nullptr ? pchCwd : ".";
  free(pchCwd);
  if (strHard == ".") return CString(strCwd.c_str());
  // In "/home/game", "./Data/a.txt" becomes "/home/game/Data/a.txt". When the current folder is
  // "/", no second slash is added, so the result is "/Data/a.txt".
  if (strHard.compare(0, 2, "./") == 0) strHard.erase(0, 2);
  return CString((strCwd == "/" ? "/" + strHard : strCwd + "/" + strHard).c_str());
}

}  // namespace DrovaneEngine

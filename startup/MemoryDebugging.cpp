// Memory and data-type reference debugging: tracking the registry's named types and their
// statistics, marking, the analysis behind the references table and the two text reports.
#include "startup/MemoryDebugging.h"

#include <algorithm>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Threads.h"
#include "startup/NativeCall.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

// The same start values appear again in the reset hook below, so a new global of this kind needs
// its value in both places.
BOOL dbg_bShowFreeMemory = 0;
BOOL dbg_bShowMemConsumption = 0;
BOOL dbg_bShowReferences = 0;
CString dbg_strMarkedDataTypes = "";
// Starts at the largest SLONG so that a real reading is never above it. While it still holds this
// value, the Peak line of dbgDumpMemoryInfo prints 2048.00 MB.
SLONG dbg_slLowestFreeMemory = 0x7FFFFFFF;

// Holds the registry's named types in registry order as of the last rebuild. The analysis compares
// the two lists position by position, so this one must not be sorted or thinned out.
CStaticStackArray<CTrackedDataType> dbg_atdtTrackedTypes;
// Indexes into dbg_atdtTrackedTypes, one for each entry whose tdt_bMarked was set by
// dbgMarkDataType. They mean nothing after a rebuild; only the names in dbg_strMarkedDataTypes
// carry marks across it.
CStaticStackArray<INDEX> dbg_aiMarkedTypes;
CStaticStackArray<CDataTypeReferencesAnalyses> dbg_adraShownTypes;

namespace {

constexpr INDEX LOG_OUTPUT = 5;
constexpr const char* REFERENCES_DUMP = "Temp/DebugInfo/dbgReferencesDump_0000.log";
constexpr const char* RULE = "------------------------------\n";

CResetHook _rhMemoryDebugging([] {
  dbg_bShowFreeMemory = 0;
  dbg_bShowMemConsumption = 0;
  dbg_bShowReferences = 0;
  dbg_strMarkedDataTypes = "";
  dbg_slLowestFreeMemory = 0x7FFFFFFF;
  dbg_atdtTrackedTypes.Clear();
  dbg_aiMarkedTypes.Clear();
  dbg_adraShownTypes.Clear();
});

const char* NameOf(IDENT id) { return strConvertIDToString(id); }
BOOL HasBlank(const char* str) { return strFindSubstrS(str, " ") >= 0; }

// Callers that have marks to keep go through RebuildAndRemark, because the positions that
// dbg_aiMarkedTypes refers to may name other types afterwards.
void RebuildTrackedTypes() {
  CSyncLock sl(mdGetMetaMutex());
  const CDynamicContainer<CDataType>& cdt = mdGetAllNamedTypes();
  dbg_atdtTrackedTypes.Reserve(cdt.Count());
  dbg_atdtTrackedTypes.PopAll();
  for (INDEX i = 0; i < cdt.Count(); i++) {
    const CDataType* pdt = cdt.Pointer(i);
    CTrackedDataType& tdt = dbg_atdtTrackedTypes.Push();
    tdt.tdt_idName = pdt->GetName();
    tdt.tdt_ctObjects = pdt->dt_ctObjects.load();
    tdt.tdt_ctArrays = pdt->dt_ctArrays.load();
    tdt.tdt_iAge = pdt->dt_slAge.load();
  }
}

// Marks the types named in dbg_strMarkedDataTypes again. The text is read from a copy: marking
// a name written without its comma appends it in the proper form. Empty names (stray commas,
// blanks only) are skipped.
void ReapplyMarks() {
  // The old indexes belong to the list before the rebuild, so they go first and marking collects
  // new ones.
  dbg_aiMarkedTypes.PopAll();
  const CString strMarks = dbg_strMarkedDataTypes;
  const char* str = strMarks.c_str();
  const INDEX ctChars = strLen(str);
  INDEX iPos = 0;
  while (iPos < ctChars) {
    // Each piece runs up to the next comma or the end of the text. For " CA, CB," the pieces are 0
    // to 3 and 4 to 7, trimmed to "CA" and "CB"; then iPos is 8, the length, and the walk ends.
    INDEX iEnd = iPos;
    while (iEnd < ctChars && str[iEnd] != ',') iEnd++;
    CString strName = strGetSubstr(str, iPos, iEnd - iPos);
    strTrimSpaces(strName);
    if (strName.Length() > 0) {
      // The piece is used as a pattern, so one piece can mark several types. A piece that matches
      // no tracked type marks nothing but stays in the text, and takes effect at a later rebuild
      // once such a type exists.
      dbgMarkDataType(strName.c_str());
    }
    iPos = iEnd + 1;
  }
}

// The order matters: marking searches the tracked list, so the list must be current before the
// names are applied.
void RebuildAndRemark() {
  RebuildTrackedTypes();
  ReapplyMarks();
}

// Megabytes of a byte count, never below 0.
DOUBLE MB(DOUBLE dBytes) { return DOUBLE(FLOAT(std::max(dBytes, 0.0) * (1.0 / 1048576.0))); }

// A log name from the console names a file under the application root: no hard path ("$"), no
// absolute path and no ".." component.
BOOL IsLogNameInsideRoot(const char* strName) {
  if (strName == nullptr || strName[0] == 0 || strName[0] == '$' || strName[0] == '/' || strName[0] == '\\') {
    return FALSE;
  }
  const INDEX ctChars = strLen(strName);
  INDEX iStart = 0;
  // Runs one step past the last character so that the final component, which has no separator
  // behind it, is checked too. "Temp/../a.log" fails at the component from 5 to 7, while
  // "Temp/a..b.log" passes because that component is longer than two characters.
  for (INDEX i = 0; i <= ctChars; i++) {
    if (i == ctChars || strName[i] == '/' || strName[i] == '\\') {
      if (i - iStart == 2 && strName[iStart] == '.' && strName[iStart + 1] == '.') return FALSE;
      iStart = i + 1;
    }
  }
  return TRUE;
}

// The commands' text arguments are declared "CString&": the call passes the address of the
// caller's string slot.
const char* ArgumentText(const void* pSlot) {
  // A missing slot or string becomes an empty text, so the functions behind the wrappers get a
  // valid pointer. As a log name, the empty text is then refused by IsLogNameInsideRoot.
  const char* str = pSlot != nullptr ? vmGetStringSlot(pSlot) : nullptr;
  return str != nullptr ? str : "";
}
BOOL MarkDataTypeByReference(const void* pstrPattern) { return dbgMarkDataType(ArgumentText(pstrPattern)); }
BOOL UnMarkDataTypeByReference(const void* pstrPattern) {
  return dbgUnMarkDataType(ArgumentText(pstrPattern));
}
void DumpMemoryInfoByReference(const void* pstrLogFN, const void* pstrDesc) {
  dbgDumpMemoryInfo(ArgumentText(pstrLogFN), ArgumentText(pstrDesc));
}

}  // namespace

void dbgShowMemUsage() { conInfoF("Memory usage unavailable while MEMORY_CHECKER is disabled!\n"); }

// Searches only the tracked list, so before the first analysis has filled it nothing is marked.
// TRUE means that the pattern was acceptable, not that a type matched. Blanks are refused because
// they separate the entries of the marks text.
BOOL dbgMarkDataType(const char* strPattern) {
  if (strPattern == nullptr || HasBlank(strPattern)) return FALSE;
  for (INDEX i = 0; i < dbg_atdtTrackedTypes.Count(); i++) {
    CTrackedDataType& tdt = dbg_atdtTrackedTypes[i];
    const char* strName = NameOf(tdt.tdt_idName);
    if (tdt.tdt_bMarked || !strMatchesS(strName, strPattern)) continue;
    // Index and flag are set together, and the test of tdt_bMarked above keeps a type from being
    // listed twice. dbgUnMarkDataType treats an index without its flag as a guard breach.
    dbg_aiMarkedTypes.Push() = i;
    tdt.tdt_bMarked = TRUE;
    // The leading blank and the trailing comma delimit the name, so a search for " CFoo," does not
    // hit " CFooBar,". When ReapplyMarks runs, the entry is usually in the text already and is not
    // added again.
    const CString strEntry = strPrintF(" %1,", strName);
    if (strFindSubstrS(dbg_strMarkedDataTypes.c_str(), strEntry.c_str()) < 0) {
      dbg_strMarkedDataTypes += strEntry;
    }
  }
  return TRUE;
}

// Walks the marked indexes, not all tracked types, and returns TRUE even when none matches. When
// it returns FALSE midway, the types unmarked up to then stay unmarked.
BOOL dbgUnMarkDataType(const char* strPattern) {
  if (strPattern == nullptr || HasBlank(strPattern)) return FALSE;
  INDEX i = 0;
  while (i < dbg_aiMarkedTypes.Count()) {
    const INDEX iType = dbg_aiMarkedTypes[i];
    if (iType < 0 || iType >= dbg_atdtTrackedTypes.Count()) {
      corLogGuardBreach();
      return FALSE;
    }
    CTrackedDataType& tdt = dbg_atdtTrackedTypes[iType];
    const char* strName = NameOf(tdt.tdt_idName);
    if (!strMatchesS(strName, strPattern)) {
      i++;
      continue;
    }
    if (!tdt.tdt_bMarked) {
      corLogGuardBreach();
      return FALSE;
    }
    const CString strEntry = strPrintF(" %1,", strName);
    // The text is changed before the flag and the index, so a failure here leaves this type marked
    // in both.
    if (!strReplaceSubstrS(dbg_strMarkedDataTypes, strEntry.c_str(), "")) {
      return FALSE;
    }
    tdt.tdt_bMarked = FALSE;
    // The last entry moves into this place and is examined next.
    dbg_aiMarkedTypes[i] = dbg_aiMarkedTypes[dbg_aiMarkedTypes.Count() - 1];
    dbg_aiMarkedTypes.Pop();
  }
  return TRUE;
}

void dbgClearMarkDataTypes() {
  // The flags must be cleared while the indexes still exist, since the list is what leads to the
  // flagged types.
  for (INDEX i = 0; i < dbg_aiMarkedTypes.Count(); i++) {
    const INDEX iType = dbg_aiMarkedTypes[i];
    if (iType >= 0 && iType < dbg_atdtTrackedTypes.Count()) dbg_atdtTrackedTypes[iType].tdt_bMarked = FALSE;
  }
  dbg_aiMarkedTypes.PopAll();
  dbg_strMarkedDataTypes = "";
}

void dbgDumpMarkDataTypes() {
  const CString strMarks = dbg_strMarkedDataTypes;
  const char* str = strMarks.c_str();
  const INDEX ctChars = strLen(str);
  INDEX iPos = 0;
  while (iPos < ctChars) {
    CString strItem;
    // The result is used as the number of characters consumed and moves iPos to the next entry.
    const INDEX ctRead = strScanF(str + iPos, "%1", &strItem);
    // A scan that reads nothing (a failed match, trailing blanks) ends the walk.
    if (ctRead <= 0) break;
    conInfoF("%1\n", strItem);
    iPos += ctRead;
  }
}

// Works in two passes under the registry's mutex: the first brings the tracked list up to date,
// the second appends a row for each selected type. Rows already in adra are kept, so a caller
// wanting only fresh ones passes an empty array.
void dbgAnalyzeDataTypeReferences(CStaticStackArray<CDataTypeReferencesAnalyses>& adra, Time tmMaxAge) {
  CSyncLock sl(mdGetMetaMutex());
  const CDynamicContainer<CDataType>& cdt = mdGetAllNamedTypes();
  // A different count shows at once that the list is stale; the name comparison in the loop
  // catches changes that leave the count equal.
  if (cdt.Count() != dbg_atdtTrackedTypes.Count()) {
    RebuildAndRemark();
  }
  const Time tmNow = timUptimeNow();
  for (INDEX i = 0; i < dbg_atdtTrackedTypes.Count() && i < cdt.Count(); i++) {
    const CDataType* pdt = cdt.Pointer(i);
    CTrackedDataType& tdt = dbg_atdtTrackedTypes[i];
    if (strCompareS(pdt->GetNameText(), NameOf(tdt.tdt_idName)) != 0) {
      RebuildAndRemark();
      // The loop's increment turns this into 0, so the comparison starts over on the rebuilt list.
      i = -1;
      continue;
    }
    // The age is read before the counts. If it advances while they are copied, the older age is
    // what gets stored, and the next analysis sees a difference and copies them again.
    const INDEX iAge = pdt->dt_slAge.load();
    if (iAge != tdt.tdt_iAge) {
      tdt.tdt_ctObjects = pdt->dt_ctObjects.load();
      tdt.tdt_ctArrays = pdt->dt_ctArrays.load();
      tdt.tdt_iAge = iAge;
      tdt.tdt_tmChanged = tmNow;
    }
  }
  for (INDEX i = 0; i < dbg_atdtTrackedTypes.Count(); i++) {
    const CTrackedDataType& tdt = dbg_atdtTrackedTypes[i];
    // A negative tmMaxAge selects every type. With 5 seconds, a type that changed 3 seconds ago
    // gets a row, while one that changed 8 seconds ago gets it only if marked.
    if (!(tdt.tdt_bMarked || tmMaxAge < Time{0} || tmNow - tdt.tdt_tmChanged <= tmMaxAge)) continue;
    // The lookup takes the registry's mutex again; it is recursive.
    const CDataType* pdt = mdFindByName(NameOf(tdt.tdt_idName));
    if (pdt == nullptr) pdt = md_pdtUnknown;
    CDataTypeReferencesAnalyses& dra = adra.Push();
    dra.dra_idName = tdt.tdt_idName;
    dra.dra_ctObjects = tdt.tdt_ctObjects;
    dra.dra_ctArrays = tdt.tdt_ctArrays;
    dra.dra_iAge = tdt.tdt_iAge;
    // The byte figure is read live from the type, whereas the counts come from the tracked copy.
    dra.dra_slBytes = pdt != nullptr ? pdt->dt_slApproxBytes.load() : 0;
    dra.dra_tmChanged = tdt.tdt_tmChanged;
    dra.dra_bMarked = tdt.tdt_bMarked;
  }
}

void dbgSortDataTypeReferences(CStaticStackArray<CDataTypeReferencesAnalyses>& adra) {
  if (adra.Count() < 2) return;
  std::sort(adra.sa_Array, adra.sa_Array + adra.Count(),
            [](const CDataTypeReferencesAnalyses& a, const CDataTypeReferencesAnalyses& b) {
              // Marked rows come first whatever their size: a marked type of 100 bytes precedes an
              // unmarked one of 5000. Comparing with 0 makes all nonzero flags equal, and the name
              // at the end gives otherwise equal rows a repeatable order.
              if ((a.dra_bMarked != 0) != (b.dra_bMarked != 0)) return a.dra_bMarked != 0;
              if (a.dra_slBytes != b.dra_slBytes) return a.dra_slBytes > b.dra_slBytes;
              if (a.dra_ctObjects != b.dra_ctObjects) return a.dra_ctObjects > b.dra_ctObjects;
              if (a.dra_ctArrays != b.dra_ctArrays) return a.dra_ctArrays > b.dra_ctArrays;
              return strCompareS(NameOf(a.dra_idName), NameOf(b.dra_idName)) < 0;
            });
}

void dbgDumpReferences() {
  CString strFile = REFERENCES_DUMP;
  try {
    strFile = filCreateAvailableFileName_t(REFERENCES_DUMP, 4);
  } catch (const CException& e) {
    // After a failure strFile still holds the default name, so the dump goes on and overwrites
    // that file.
    conWarningF("%1\n", e.GetDescription());
  }
  if (!conOpenLog(LOG_OUTPUT, strFile.c_str(), "w")) {
    conErrorF("Cannot write the references dump to %1.\n", strArg(strFile, "q"));
    return;
  }
  conDisableTags(LOG_OUTPUT);
  CStaticStackArray<CDataTypeReferencesAnalyses> adra;
  adra.SetAllocationStep(16);
  // The negative age asks for all types, so the totals below cover the whole tracked list and not
  // just recent changes.
  dbgAnalyzeDataTypeReferences(adra, Time::FromSeconds(-1.0f));
  dbgSortDataTypeReferences(adra);
  const char* strRow = "%1 %2 %3 %4 %5\n";
  conInfoF(strRow, strArg("DataType name", "-34"), strArg("Age", "12"), strArg("Refs", "12"),
           strArg("ArrayRefs", "12"), strArg("Approx. bytes", "12"));
  const CString strRule = CString(std::string(85, '-').c_str()) + "\n";
  conInfoF("%1", strRule);
  // The sums use a wider type than SLONG, since many rows together can exceed what a single
  // counter holds.
  SQUAD sqObjects = 0, sqArrays = 0, sqBytes = 0;
  for (INDEX i = 0; i < adra.Count(); i++) {
    const CDataTypeReferencesAnalyses& dra = adra[i];
    conInfoF(strRow, strArg(NameOf(dra.dra_idName), "-34"), strArg(dra.dra_iAge, "12"),
             strArg(dra.dra_ctObjects, "12"), strArg(dra.dra_ctArrays, "12"), strArg(dra.dra_slBytes, "12"));
    sqObjects += dra.dra_ctObjects;
    sqArrays += dra.dra_ctArrays;
    sqBytes += dra.dra_slBytes;
  }
  conInfoF("%1", strRule);
  conInfoF("Number of datatypes:        %1\n", adra.Count());
  conInfoF("Number of objects:          %1\n", sqObjects);
  conInfoF("Number of arrays:           %1\n", sqArrays);
  conInfoF("Memory used by objects:     %1\n", sqBytes);
  conInfoF("Memory used by application: %1\n", memGetMemSizeInfo().msi_ulApplication);
  conCloseLog(LOG_OUTPUT);
}

void dbgDumpMemoryInfo(const char* strLogFN, const char* strDesc) {
  if (!IsLogNameInsideRoot(strLogFN)) {
    conErrorF("Cannot write memory info to %1: the log file must lie under the application root.\n",
              strArg(strLogFN != nullptr ? strLogFN : "", "q"));
    return;
  }
  // Opened for appending, so repeated calls collect their blocks in one file, told apart by
  // strDesc. The references dump opens its file with "w" instead.
  if (!conOpenLog(LOG_OUTPUT, strLogFN, "a")) {
    conErrorF("Cannot open the log file %1.\n", strArg(strLogFN, "q"));
    return;
  }
  conDisableTags(LOG_OUTPUT);
  const CMemSizeInfo msi = memGetMemSizeInfo();
  const SLONG slFree = memGetFreeMemory();
  conInfoF(RULE);
  conInfoF("%1\n", strDesc != nullptr ? strDesc : "");
  conInfoF(RULE);
  conInfoF("Free: %1 MB\n", strArg(MB(DOUBLE(slFree)), ".2f"));
  conInfoF("Peak: %1 MB\n", strArg(MB(DOUBLE(dbg_slLowestFreeMemory)), ".2f"));
  // Each counter becomes a DOUBLE before the addition, so the sum cannot wrap in the counters' own
  // integer type.
  conInfoF("Used: %1 MB\n", strArg(MB(DOUBLE(msi.msi_ulArena) + DOUBLE(msi.msi_ulMappedBytes)), ".2f"));
  conInfoF("Alloc: %1 MB\n", strArg(MB(DOUBLE(msi.msi_ulApplication)), ".2f"));
  conInfoF("Extern: %1 MB\n", strArg(MB(DOUBLE(msi.msi_ulExternal)), ".2f"));
  conInfoF("Total: %1 MB\n", strArg(MB(DOUBLE(msi.msi_ulApplication) + DOUBLE(msi.msi_ulExternal)), ".2f"));
  conInfoF("------------------------------\n\n\n");
  conCloseLog(LOG_OUTPUT);
}

void mdDeclareMemoryDebugging() {
  MD_SETTING(dbg_bShowFreeMemory, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(dbg_bShowMemConsumption, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(dbg_bShowReferences, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  // Unlike the three switches, this text is not declared for the console. It is edited through the
  // mark functions, which keep it in step with the flags and indexes.
  MD_SETTING(dbg_strMarkedDataTypes, "CString", DIF_PERSISTENT, "");
  MD_FUNCTION(dbgShowMemUsage, "void", {}, 0, DIF_CONSOLE, "", reinterpret_cast<void*>(&dbgShowMemUsage));
  // Functions with text arguments are registered through their ByReference wrappers, because the
  // call passes string slots and not character pointers. Those without arguments are registered by
  // their own address.
  MD_FUNCTION(dbgMarkDataType, "BOOL", {{"CString&", "pszDataTypeName"}}, 0, DIF_CONSOLE, "",
              vmNativeStubAddress<&MarkDataTypeByReference>());
  MD_FUNCTION(dbgUnMarkDataType, "BOOL", {{"CString&", "pszDataTypeName"}}, 0, DIF_CONSOLE, "",
              vmNativeStubAddress<&UnMarkDataTypeByReference>());
  MD_FUNCTION(dbgClearMarkDataTypes, "void", {}, 0, DIF_CONSOLE, "",
              reinterpret_cast<void*>(&dbgClearMarkDataTypes));
  MD_FUNCTION(dbgDumpMarkDataTypes, "void", {}, 0, DIF_CONSOLE, "",
              reinterpret_cast<void*>(&dbgDumpMarkDataTypes));
  MD_FUNCTION(dbgDumpReferences, "void", {}, 0, DIF_CONSOLE, "", reinterpret_cast<void*>(&dbgDumpReferences));
  MD_FUNCTION(dbgDumpMemoryInfo, "void", {{"CString&", "szLogFN"}, {"CString&", "szDesc"}}, 0, DIF_CONSOLE,
              "", vmNativeStubAddress<&DumpMemoryInfoByReference>());
}

}  // namespace DrovaneEngine

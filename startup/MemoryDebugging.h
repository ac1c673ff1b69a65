// Memory and data-type reference debugging: the settings and console commands, the tracked
// named types with their marks, the per-type analysis and the two text reports. The overlays
// that draw these figures are in graphics/DiagnosticDisplays.h.
#pragma once

#include "Core/Containers.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Settings.
extern BOOL dbg_bShowFreeMemory;        // the free-memory box; 2 shows the application's bytes as Alloc
extern BOOL dbg_bShowMemConsumption;    // the memory-consumption table
extern BOOL dbg_bShowReferences;        // the data-type references table
extern CString dbg_strMarkedDataTypes;  // " Name," per marked type; persistent, not console-visible

// The lowest free memory seen by the free-memory box, in bytes (shown as "Peak").
extern SLONG dbg_slLowestFreeMemory;

// One record per named data type, in the registry's order.
class CTrackedDataType {
 public:
  IDENT tdt_idName;
  INDEX tdt_ctObjects = 0;  // object count when last refreshed
  INDEX tdt_ctArrays = 0;   // array count when last refreshed
  INDEX tdt_iAge = 0;       // age value when last refreshed
  Time tdt_tmChanged{0};    // uptime the age was last seen to change; 0 after a rebuild
  BOOL tdt_bMarked = FALSE;
};

// One row of an analysis.
class CDataTypeReferencesAnalyses {
 public:
  IDENT dra_idName;
  INDEX dra_ctObjects = 0;
  INDEX dra_ctArrays = 0;
  INDEX dra_iAge = 0;
  SLONG dra_slBytes = 0;  // approximate bytes of the type's objects
  Time dra_tmChanged{0};
  BOOL dra_bMarked = FALSE;
};

extern CStaticStackArray<CTrackedDataType> dbg_atdtTrackedTypes;
extern CStaticStackArray<INDEX> dbg_aiMarkedTypes;  // positions in dbg_atdtTrackedTypes, in marking order
extern CStaticStackArray<CDataTypeReferencesAnalyses> dbg_adraShownTypes;  // the references table's rows

// Console commands.
void dbgShowMemUsage();
BOOL dbgMarkDataType(const char* strPattern);
BOOL dbgUnMarkDataType(const char* strPattern);
void dbgClearMarkDataTypes();
void dbgDumpMarkDataTypes();
void dbgDumpReferences();
void dbgDumpMemoryInfo(const char* strLogFN, const char* strDesc);

// Refreshes the tracked types and appends a row per type that is marked, or changed within
// tmMaxAge (every type when tmMaxAge is negative).
void dbgAnalyzeDataTypeReferences(CStaticStackArray<CDataTypeReferencesAnalyses>& adra, Time tmMaxAge);
// Marked rows first, then bytes, objects and arrays descending, then the name ascending.
void dbgSortDataTypeReferences(CStaticStackArray<CDataTypeReferencesAnalyses>& adra);

}  // namespace DrovaneEngine

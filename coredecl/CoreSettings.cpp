// Declarations of the base library's settings, console commands and services.
#include "Core/Application.h"
#include "Core/CoreServices.h"
#include "Core/Debug.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "Core/Loader.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Service.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "Core/Translate.h"
#include "coredecl/CoreDeclarations.h"
#include "startup/NativeCall.h"

namespace DrovaneEngine {

namespace {
// Instance flag word for entries that get the console flag alone. svcStartService and the three
// dbgMake functions pass 0 in that position instead.
constexpr ULONG CONSOLE = DIF_CONSOLE;
// Both flag bits in one word. In this file only settings use it; the commands pass CONSOLE or 0.
constexpr ULONG CONSOLE_PERSISTENT = DIF_CONSOLE | DIF_PERSISTENT;

// A command without arguments and result needs no adapter: the function itself leaves the
// stack as the calling convention expects.
void* Direct(void (*pfn)()) { return reinterpret_cast<void*>(pfn); }
}  // namespace

// Runs as the second unit of CORE_DECLARATION_UNITS. That list sets the order of all units here,
// so moving a function within this source changes nothing, while moving its list entry does.
void mdDeclareCoreSettings() { MD_SETTING(cor_iEmulatePlatform, "INDEX", CONSOLE, ""); }

void mdDeclareFileSettings() {
  MD_SETTING(fil_iWriteCacheSize, "SLONG", CONSOLE_PERSISTENT, "");
  MD_SETTING(fil_bPreferZips, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(fil_iReportStats, "INDEX", CONSOLE_PERSISTENT, "");
  // This setting and the next leave out the persistent bit that the three above carry.
  MD_SETTING(fil_bReportFileOpen, "BOOL", CONSOLE, "");
  MD_SETTING(fil_iReadFailRange, "INDEX", CONSOLE, "");
}

void mdDeclareServiceFunctions() {
  // The two zeros are the function flags and the instance flags. The argument list is plain text
  // while the adapter is built from the function's address, so a change to the C++ parameters has
  // to be repeated in the strings by hand.
  MD_FUNCTION(svcStartService, "void", {{"IDENT", "idServiceName"}}, 0, 0, "",
              vmNativeStubAddress<&svcStartService>());
}

// Each of these functions takes an SLONG, so none of them fits Direct and each gets a generated
// adapter. Their instance flags are 0, so they are declared without the console flag.
void mdDeclareCrashFunctions() {
  MD_FUNCTION(dbgMakeAccessViolation, "void", {{"SLONG", "i"}}, 0, 0, "",
              vmNativeStubAddress<&dbgMakeAccessViolation>());
  MD_FUNCTION(dbgMakeStackOverflow, "void", {{"SLONG", "i"}}, 0, 0, "",
              vmNativeStubAddress<&dbgMakeStackOverflow>());
  MD_FUNCTION(dbgMakeFatalError, "void", {{"SLONG", "i"}}, 0, 0, "",
              vmNativeStubAddress<&dbgMakeFatalError>());
}

void mdDeclareStealthSettings() {
  MD_SETTING(dbg_bStealthMode, "BOOL", CONSOLE, "");
  MD_SETTING(dbg_bLockStealthMode, "BOOL", CONSOLE, "");
}

void mdDeclareMemoryCheck() {
  // There are no arguments, but the BOOL result has to be handed back to the caller, which rules
  // out Direct and calls for an adapter.
  MD_FUNCTION(memCheckMemory, "BOOL", {}, 0, CONSOLE, "", vmNativeStubAddress<&memCheckMemory>());
}

void mdDeclareMemoryProfiling() {
  MD_SETTING(mmp_slMinBlockSize, "SLONG", CONSOLE_PERSISTENT, "");
  MD_SETTING(mmp_bIgnoreBlocksWithDesc, "SLONG", CONSOLE_PERSISTENT, "");
  MD_SETTING(mmp_strAcceptedDescs, "CString", CONSOLE_PERSISTENT, "");
  MD_SETTING(mmp_strIgnoredDescs, "CString", CONSOLE_PERSISTENT, "");
  MD_SETTING(mmp_strAcceptedTypes, "CString", CONSOLE_PERSISTENT, "");
  // Direct accepts only a void (*)(), so giving one of these commands a parameter or a result
  // stops the build here instead of leaving a wrong stack at run time. The line then has to move
  // to vmNativeStubAddress.
  MD_FUNCTION(mmpSetBeginTraceAge, "void", {}, 0, CONSOLE, "", Direct(&mmpSetBeginTraceAge));
  MD_FUNCTION(mmpSetEndTraceAge, "void", {}, 0, CONSOLE, "", Direct(&mmpSetEndTraceAge));
  MD_FUNCTION(mmpDumpDescriptors, "void", {}, 0, CONSOLE, "", Direct(&mmpDumpDescriptors));
  MD_FUNCTION(mmpDumpStackTrace, "void", {}, 0, CONSOLE, "", Direct(&mmpDumpStackTrace));
  MD_FUNCTION(mmpDumpTracedDataTypes, "void", {}, 0, CONSOLE, "", Direct(&mmpDumpTracedDataTypes));
}

void mdDeclareMemoryTracking() {
  // The only setting of this unit without the persistent bit.
  MD_SETTING(mmt_bTrackStrings, "BOOL", CONSOLE, "");
  MD_SETTING(mmt_strTrackString, "CString", CONSOLE_PERSISTENT, "");
  MD_SETTING(mmt_bSortOnlyBySize, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(mmt_slMinBlockSize, "SLONG", CONSOLE_PERSISTENT, "");
  MD_FUNCTION(mmtDumpDescriptions, "void", {}, 0, CONSOLE, "", Direct(&mmtDumpDescriptions));
  MD_FUNCTION(mmtDumpStackTrace, "void", {}, 0, CONSOLE, "", Direct(&mmtDumpStackTrace));
  MD_FUNCTION(mmtDumpDataType, "void", {}, 0, CONSOLE, "", Direct(&mmtDumpDataType));
  // The two Specific commands take an INDEX and go through adapters. Their counterparts without an
  // argument, mmtSetTraceBeginAge and mmtSetTraceEndAge, are bound directly below.
  MD_FUNCTION(mmtSetSpecificTraceBeginAge, "void", {{"INDEX", "iAge"}}, 0, CONSOLE, "",
              vmNativeStubAddress<&mmtSetSpecificTraceBeginAge>());
  MD_FUNCTION(mmtSetSpecificTraceEndAge, "void", {{"INDEX", "iAge"}}, 0, CONSOLE, "",
              vmNativeStubAddress<&mmtSetSpecificTraceEndAge>());
  MD_FUNCTION(mmtSetTraceBeginAge, "void", {}, 0, CONSOLE, "", Direct(&mmtSetTraceBeginAge));
  MD_FUNCTION(mmtSetTraceEndAge, "void", {}, 0, CONSOLE, "", Direct(&mmtSetTraceEndAge));
  // The INDEX result needs an adapter even though the argument list is empty.
  MD_FUNCTION(mmtGetAllocationAge, "INDEX", {}, 0, CONSOLE, "", vmNativeStubAddress<&mmtGetAllocationAge>());
}

void mdDeclareUnusedObjectsReport() { MD_SETTING(md_iReportUnusedObjects, "INDEX", CONSOLE_PERSISTENT, ""); }

void mdDeclareMetaDataSettings() {
  // The first and last settings of this unit have the console flag only; the two between them are
  // persistent as well.
  MD_SETTING(md_bAllowRawLoading, "BOOL", CONSOLE, "");
  MD_SETTING(md_bReportReadStats, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(md_bPrecaching, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(md_bLoadMiscasedTypes, "BOOL", CONSOLE, "");
}

// A service is declared by naming its object, with no type strings, flags or adapter at this
// point.
void mdDeclareResourceBrowseInfoService() { MD_SERVICE(_svc_ResourceBrowseInfo); }

// All four commands have no arguments and no result, so their own addresses are registered without
// an adapter.
void mdDeclareStockFunctions() {
  MD_FUNCTION(resDumpStock, "void", {}, 0, CONSOLE, "", Direct(&resDumpStock));
  MD_FUNCTION(resDumpStockCSV, "void", {}, 0, CONSOLE, "", Direct(&resDumpStockCSV));
  MD_FUNCTION(resFreeUnusedStock, "void", {}, 0, CONSOLE, "", Direct(&resFreeUnusedStock));
  MD_FUNCTION(resFreeUnusedStockTrivial, "void", {}, 0, CONSOLE, "", Direct(&resFreeUnusedStockTrivial));
}

void mdDeclareProxyFunctions() {
  MD_FUNCTION(resFreeUnusedProxies, "void", {}, 0, CONSOLE, "", Direct(&resFreeUnusedProxies));
  MD_FUNCTION(resDumpResourceProxies, "void", {}, 0, CONSOLE, "", Direct(&resDumpResourceProxies));
}

void mdDeclareStockDiffFunctions() {
  MD_FUNCTION(resStoreStockState, "void", {}, 0, CONSOLE, "", Direct(&resStoreStockState));
  MD_FUNCTION(resDisplayStockDiff, "void", {}, 0, CONSOLE, "", Direct(&resDisplayStockDiff));
  MD_FUNCTION(resDumpRefHolderStack, "void", {}, 0, CONSOLE, "", Direct(&resDumpRefHolderStack));
}

void mdDeclareResourceService() { MD_SERVICE(_svc_Resource); }

void mdDeclareIdentDump() { MD_FUNCTION(dbgDumpIDENTs, "void", {}, 0, CONSOLE, "", Direct(&dbgDumpIDENTs)); }

void mdDeclareTranslation() {
  MD_SETTING(str_strTransPrefix, "CString", CONSOLE_PERSISTENT, "");
  // Unlike the prefix and the current locale around it, the directory is declared without the
  // persistent bit.
  MD_SETTING(str_strLocaleDir, "CString", CONSOLE, "");
  MD_SETTING(str_strCurrentLocale, "CString", CONSOLE_PERSISTENT, "");
  // The adapter reads the argument into a CString of its own and passes that copy by value.
  MD_FUNCTION(strReloadTransTables, "void", {{"CString", "strCurrentLocale"}}, 0, CONSOLE, "",
              vmNativeStubAddress<&strReloadTransTables>());
}

// The list places this unit after the ones for threads, tasks and task pools, so those classes are
// already declared when the two services are.
void mdDeclareMultiThreadingServices() {
  MD_SERVICE(_svc_MultiThreading);
  MD_SERVICE(_svc_MultiThreading_System);
}

// Last unit of the list. When it returns, mdDeclareModuleCore closes the module and only then runs
// the batched commands, so these can rely on every setting and command declared above.
void mdDeclareWindowServices() {
  MD_SERVICE(_svc_Window);
  MD_SERVICE(_svc_Window_System);
}

}  // namespace DrovaneEngine

// Declarations of the base library's own classes and enumerations (console message types,
// services, time, modules, resources, loading tasks, threads and task pools, the profiler).
#include "Core/Console.h"
#include "Core/CoreServices.h"
#include "Core/LoadTasks.h"
#include "Core/Loader.h"
#include "Core/MetaDeclare.h"
#include "Core/Module.h"
#include "Core/Profile.h"
#include "Core/Service.h"
#include "Core/Threads.h"
#include "Core/Time.h"
#include "coredecl/CoreDeclarations.h"
#include "coredecl/CoreGlueTraits.h"

namespace DrovaneEngine {

namespace {
// Every class of module "Core" carries the base-library flag; the abstract ones add DTF_ABSTRACT.
constexpr ULONG CORE_CLASS = DTF_CORE;
constexpr ULONG CORE_ABSTRACT_CLASS = DTF_CORE | DTF_ABSTRACT;
}  // namespace

void mdDeclareConsoleMessageType() {
  MD_ENUM("ConsoleMessageType", MD_FLAGSET,
          {{CMT_NONE, "CMT_NONE", "None"},
           {CMT_LOG, "CMT_LOG", "Log"},
           {CMT_TRACE, "CMT_TRACE", "Trace"},
           {CMT_INFO, "CMT_INFO", "Info"},
           {CMT_DEBUG, "CMT_DEBUG", "Debug"},
           {CMT_WARNING, "CMT_WARNING", "Warning"},
           {CMT_ERROR, "CMT_ERROR", "Error"},
           {CMT_FATAL, "CMT_FATAL", "Fatal"}});
}

// CModuleBeacon (with CModuleLoader) is declared by Core itself when the library loads: the stock needs it
// before start-up (core/src/Resource.cpp).
void mdDeclareModuleBeacon() {}

void mdDeclarePerFrameUpdatesService() { MD_SERVICE(_svc_PerFrameUpdates); }

void prfFreezeProfilerCommand() { prf_bFrozenProfiler = TRUE; }
void prfUnfreezeProfilerCommand() { prf_bFrozenProfiler = FALSE; }

void mdDeclareProfiler() {
  MD_BEGIN_CLASS(CProfileSampleManual, "CProfileSampleManual", 1, "", CORE_CLASS);
  MD_END_CLASS();
  MD_SETTING(prf_bShowProfiler, "BOOL", DIF_CONSOLE, "");
  MD_SETTING(prf_tmRefreshInterval, "FLOAT", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(prf_bFrozenProfiler, "BOOL", DIF_CONSOLE, "");
  MD_SETTING(prf_bAutoFreezeProfiler, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(prf_strOutputFilter, "CString", DIF_CONSOLE, "");
  MD_SETTING(prf_iMaxNodeDepth, "INDEX", DIF_CONSOLE, "");
  // Commands without arguments and result are bound straight to the function.
  MD_FUNCTION(prfDumpProfile, "void", {}, 0, DIF_CONSOLE, "", reinterpret_cast<void*>(&prfDumpProfile));
  MD_FUNCTION(prfFreezeProfiler, "void", {}, 0, DIF_CONSOLE, "",
              reinterpret_cast<void*>(&prfFreezeProfilerCommand));
  MD_FUNCTION(prfUnfreezeProfiler, "void", {}, 0, DIF_CONSOLE, "",
              reinterpret_cast<void*>(&prfUnfreezeProfilerCommand));
}

void mdDeclareService() {
  MD_ENUM("SvcStartType", MD_PLAIN, {{SST_AUTOMATIC, "SST_AUTOMATIC", ""}, {SST_MANUAL, "SST_MANUAL", ""}});
  MD_BEGIN_CLASS(CService, "CService", 1, "", CORE_CLASS);
  MD_MEMBER(svc_idName, "IDENT", "", "1", 0);
  MD_MEMBER(svc_idGroup, "IDENT", "", "2", 0);
  MD_MEMBER(svc_ulFlags, "ULONG", "", "3", 0);
  MD_MEMBER(svc_iRunLevel, "INDEX", "", "4", 0);
  MD_MEMBER(svc_iPriority, "INDEX", "", "5", 0);
  MD_MEMBER(svc_pmodModule, "CModule*", "", "6", 0);
  MD_MEMBER(svc_sstType, "SvcStartType", "", "7", 0);
  MD_END_CLASS();
}

void mdDeclareTime() {
  MD_BEGIN_CLASS(Time, "Time", 1, "", CORE_CLASS);
  MD_MEMBER(value, "SQUAD", "", "1", 0);
  MD_END_CLASS();
}

// CModule is declared by Core itself when the library loads: the stock needs it before
// start-up (core/src/Resource.cpp).
void mdDeclareModule() {}

// CDummyResource is declared by Core itself when the library loads: the stock needs it before
// start-up (core/src/Resource.cpp).
void mdDeclareDummyResource() {}

void mdDeclareResourceLoader() {
  MD_BEGIN_CLASS(CLoadResourceTask, "CLoadResourceTask", 1, "CBaseTask", CORE_CLASS);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMetaLoadTask, "CMetaLoadTask", 1, "CBaseTask", CORE_CLASS);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CLoadCompleteMarker, "CLoadCompleteMarker", 1, "CBaseTask", CORE_CLASS);
  MD_END_CLASS();
  MD_SERVICE(_svc_ResourceLoader);
}

// CResourceTask is declared by Core itself when the library loads: the stock needs it before
// start-up (core/src/Resource.cpp).
void mdDeclareResourceTask() {}

// CResourceProxy is declared by Core itself when the library loads: the stock needs it before
// start-up (core/src/Resource.cpp).
void mdDeclareResourceProxy() {}

void mdDeclareBaseThreadImp() {
  MD_BEGIN_CLASS(CBaseThreadImp, "CBaseThreadImp", 1, "", CORE_CLASS);
  MD_END_CLASS();
}

void mdDeclareBaseThread() {
  MD_BEGIN_CLASS(CBaseThread, "CBaseThread", 1, "", CORE_ABSTRACT_CLASS);
  MD_MEMBER(bt_pbtImp, "CBaseThreadImp*", "", "1", SMF_OWNED);
  MD_END_CLASS();
}

void mdDeclareTaskPoolImp() {
  MD_BEGIN_CLASS(CTaskPoolThread, "CTaskPoolThread", 1, "CBaseThread", CORE_CLASS);
  MD_MEMBER(tpt_ptpTaskPool, "CTaskPool*", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTaskPoolImp, "CTaskPoolImp", 1, "", CORE_CLASS);
  MD_MEMBER(tp_ctThreads, "INDEX", "", "1", 0);
  MD_MEMBER(tp_ctTasks, "INDEX", "", "2", 0);
  // Id "3" was removed and is never reused.
  MD_MEMBER(tp_ctptThreads, "CDynamicContainer<CTaskPoolThread>", "", "4", 0);
  MD_END_CLASS();
}

void mdDeclareTaskPool() {
  MD_BEGIN_CLASS(CBaseTask, "CBaseTask", 1, "", CORE_ABSTRACT_CLASS);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTaskPool, "CTaskPool", 1, "", CORE_CLASS);
  MD_MEMBER(tp_ptpImp, "CTaskPoolImp*", "", "1", SMF_OWNED);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

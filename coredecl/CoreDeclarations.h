// The declaration units of meta-data module "Core", in the order mdDeclareModuleCore calls them,
// and the adapters that are written by hand.
#pragma once

namespace DrovaneEngine {

#define CORE_DECLARATION_UNITS(X)       \
  X(mdDeclareConsoleMessageType)        \
  X(mdDeclareCoreSettings)              \
  X(mdDeclareFileSettings)              \
  X(mdDeclareModuleBeacon)              \
  X(mdDeclarePerFrameUpdatesService)    \
  X(mdDeclareProfiler)                  \
  X(mdDeclareService)                   \
  X(mdDeclareServiceFunctions)          \
  X(mdDeclareCrashFunctions)            \
  X(mdDeclareStealthSettings)           \
  X(mdDeclareTime)                      \
  X(mdDeclareMathTypes)                 \
  X(mdDeclareRay3f)                     \
  X(mdDeclarePrimitiveDesc)             \
  X(mdDeclareMathFunctions)             \
  X(mdDeclareMemoryCheck)               \
  X(mdDeclareMemoryProfiling)           \
  X(mdDeclareMemoryTracking)            \
  X(mdDeclareUnusedObjectsReport)       \
  X(mdDeclareMetaDataSettings)          \
  X(mdDeclareModule)                    \
  X(mdDeclareDummyResource)             \
  X(mdDeclareResourceBrowseInfoService) \
  X(mdDeclareStockFunctions)            \
  X(mdDeclareResourceLoader)            \
  X(mdDeclareResourceTask)              \
  X(mdDeclareResourceProxy)             \
  X(mdDeclareProxyFunctions)            \
  X(mdDeclareStockDiffFunctions)        \
  X(mdDeclareResourceService)           \
  X(mdDeclareIdentDump)                 \
  X(mdDeclareTranslation)               \
  X(mdDeclareBaseThreadImp)             \
  X(mdDeclareBaseThread)                \
  X(mdDeclareTaskPoolImp)               \
  X(mdDeclareTaskPool)                  \
  X(mdDeclareMultiThreadingServices)    \
  X(mdDeclareWindowServices)

#define CORE_DECLARE_UNIT_PROTOTYPE(fn) void fn();
CORE_DECLARATION_UNITS(CORE_DECLARE_UNIT_PROTOTYPE)
#undef CORE_DECLARE_UNIT_PROTOTYPE

// Declares meta-data module "Core": every unit above, in the list's order. Start-up calls it
// before module "Engine", through the table that coredecl/CoreDeclarationTable.cpp fills.
void mdDeclareModuleCore();

// The adapter of mthSinCosF(FLOAT fRad, FLOAT& tSin, FLOAT& tCos): the two outputs arrive as
// pointer-sized reference slots, which the generic adapter template does not take.
void vmNativeStub_mthSinCosF();

// The profiler's freeze and unfreeze commands, which their adapters implement themselves.
void prfFreezeProfilerCommand();
void prfUnfreezeProfilerCommand();

}  // namespace DrovaneEngine

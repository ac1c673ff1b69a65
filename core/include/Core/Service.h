// Services with run levels per group, and the per-frame callbacks.
#pragma once

#include "Core/MetaData.h"
#include "Core/MetaGlue.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CModule;

enum SvcStartType : INDEX {
  SST_AUTOMATIC = 0,  // started when its group's run level reaches its level
  SST_MANUAL = 1,     // started only by svcStartService
};

// A service: a static record, declared to the registry as the instance "_svc_<Name>" of type
// "CService"; that registration enrols it with the service manager.
class CService {
  MD_DECLARE_CLASS(CService)
 public:
  IDENT svc_idName;   // "Service.<Name>"
  IDENT svc_idGroup;  // "Group.<Group>"
  ULONG svc_ulFlags = 0;
  INDEX svc_iRunLevel = 0;
  INDEX svc_iPriority = 100;          // higher starts first among services of one level
  CModule* svc_pmodModule = nullptr;  // the module that declared it; may be null
  SvcStartType svc_sstType = SST_AUTOMATIC;
  void (*svc_pfnStart)() = nullptr;  // not declared: neither saved nor shown
  void (*svc_pfnStop)() = nullptr;

  CService() = default;
  // The name and group are the short texts: "Text" and "Application" give the identifiers
  // "Service.Text" and "Group.Application".
  CService(const char* strName, const char* strGroup, INDEX iRunLevel, void (*pfnStart)(), void (*pfnStop)(),
           SvcStartType sstType = SST_AUTOMATIC, INDEX iPriority = 100);
};

// A record with nothing to destroy: the destruct glue does nothing and arrays have no count word.
template <>
struct mdGlueTraits<CService> : mdDefaultGlueTraits<CService> {
  static constexpr bool bCountWord = false;
  static void Destruct(CService*) {}
};

// Raising a group from L0 to L1 starts every automatic service of it with L0 < level <= L1 that
// is not running (ascending level, then descending priority, then registration order).
// Lowering to L stops every running service of the group above L, in reverse start order.
void svcChangeRunLevel(const char* strGroup, INDEX iLevel);
void svcChangeRunLevel(IDENT idGroup, INDEX iLevel);
INDEX svcGetRunLevel(IDENT idGroup);  // 0 for a group never used
// Starts one service whatever the level; "Unknown service %1.\n" for an unknown name.
void svcStartService(IDENT idName);
void svcStopService(IDENT idName);
BOOL svcIsServiceRunning(IDENT idName);
// Lowers every group to 0 in reverse order of first use, then stops whatever still runs (run
// at shut-down, after the host's main function).
void svcLowerAllGroups();
// Enrolment, done by the registry for instances of "CService".
void svcEnrolService(CService* psvc);
void svcWithdrawService(CService* psvc);  // stops it when running

// Per-frame callbacks, run once per frame in registration order. A callback may unregister
// itself (or another) while it runs.
void pfuRegisterPerFrameCallback(void (*pfn)(void* pUser), void* pUser);
void pfuUnregisterPerFrameCallback(void (*pfn)(void* pUser), void* pUser);
void pfuCallPerFrameCallbacks();

}  // namespace DrovaneEngine

// The service manager (groups, run levels, starting and stopping) and the per-frame callbacks.
#include "Core/Service.h"

#include <algorithm>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/Reset.h"

namespace DrovaneEngine {

CService::CService(const char* strName, const char* strGroup, INDEX iRunLevel, void (*pfnStart)(),
                   void (*pfnStop)(), SvcStartType sstType, INDEX iPriority)
    : svc_idName(strConvertStringToID(strPrintF("Service.%1", strName).c_str())),
      svc_idGroup(strConvertStringToID(strPrintF("Group.%1", strGroup).c_str())),
      svc_iRunLevel(iRunLevel),
      svc_iPriority(iPriority),
      svc_sstType(sstType),
      svc_pfnStart(pfnStart),
      svc_pfnStop(pfnStop) {}

namespace {

struct CServiceEntry {
  CService* se_psvc;
  SQUAD se_sqRegistration;  // enrolment order
  BOOL se_bRunning;
  SQUAD se_sqStarted;  // start order while running
};

struct CServiceGroup {
  IDENT sg_idGroup;
  INDEX sg_iLevel;
};

// Engine thread only: services start and stop from the engine's own calls.
struct CServiceManager {
  std::vector<CServiceEntry> sm_aseServices;
  std::vector<CServiceGroup> sm_asgGroups;  // in order of first use
  SQUAD sm_sqNextRegistration = 0;
  SQUAD sm_sqNextStart = 0;
};

CServiceManager& Manager() {
  static CServiceManager* _psm = new CServiceManager;  // never destroyed: used at shut-down
  return *_psm;
}

CServiceGroup& GetGroup(IDENT idGroup) {
  CServiceManager& sm = Manager();
  for (CServiceGroup& sg : sm.sm_asgGroups) {
    if (sg.sg_idGroup == idGroup) {
      return sg;
    }
  }
  sm.sm_asgGroups.push_back({idGroup, 0});
  return sm.sm_asgGroups.back();
}

CServiceEntry* FindEntry(CService* psvc) {
  for (CServiceEntry& se : Manager().sm_aseServices) {
    if (se.se_psvc == psvc) {
      return &se;
    }
  }
  return nullptr;
}

CServiceEntry* FindEntryByName(IDENT idName) {
  for (CServiceEntry& se : Manager().sm_aseServices) {
    if (se.se_psvc->svc_idName == idName) {
      return &se;
    }
  }
  return nullptr;
}

// Entries are looked up again after every callback, which may enrol or withdraw services.
void StartService(CService* psvc) {
  CServiceEntry* pse = FindEntry(psvc);
  if (pse == nullptr || pse->se_bRunning) {
    return;
  }
  pse->se_bRunning = TRUE;
  pse->se_sqStarted = Manager().sm_sqNextStart++;
  CString strError;
  BOOL bFailed = FALSE;
  try {
    if (psvc->svc_pfnStart != nullptr) {
      psvc->svc_pfnStart();
    }
  } catch (const CException& e) {
    strError = e.GetDescription();
    bFailed = TRUE;
  } catch (const std::exception& e) {
    strError = e.what();
    bFailed = TRUE;
  } catch (...) {
    strError = "unknown exception";
    bFailed = TRUE;
  }
  if (bFailed) {
    conErrorF("Service %1 failed to start: %2\n", psvc->svc_idName, strError);
    pse = FindEntry(psvc);
    if (pse != nullptr) {
      pse->se_bRunning = FALSE;
    }
  }
}

void StopService(CService* psvc) {
  CServiceEntry* pse = FindEntry(psvc);
  if (pse == nullptr || !pse->se_bRunning) {
    return;
  }
  pse->se_bRunning = FALSE;
  try {
    if (psvc->svc_pfnStop != nullptr) {
      psvc->svc_pfnStop();
    }
  } catch (const CException& e) {
    conErrorF("Service %1 failed to stop: %2\n", psvc->svc_idName, e.GetDescription());
  } catch (const std::exception& e) {
    conErrorF("Service %1 failed to stop: %2\n", psvc->svc_idName, e.what());
  } catch (...) {
    conErrorF("Service %1 failed to stop: %2\n", psvc->svc_idName, "unknown exception");
  }
}

// The next automatic service of the group to start on a raise to iLevel: lowest level, then
// highest priority, then earliest enrolment; null when none is left.
CService* NextToStart(IDENT idGroup, INDEX iLevelFrom, INDEX iLevelTo,
                      const std::vector<CService*>& apsvcTried) {
  const CServiceEntry* pseBest = nullptr;
  for (const CServiceEntry& se : Manager().sm_aseServices) {
    const CService* psvc = se.se_psvc;
    if (se.se_bRunning || psvc->svc_idGroup != idGroup || psvc->svc_sstType != SST_AUTOMATIC ||
        psvc->svc_iRunLevel <= iLevelFrom || psvc->svc_iRunLevel > iLevelTo ||
        std::find(apsvcTried.begin(), apsvcTried.end(), psvc) != apsvcTried.end()) {
      continue;
    }
    if (pseBest == nullptr) {
      pseBest = &se;
      continue;
    }
    const CService* psvcBest = pseBest->se_psvc;
    if (psvc->svc_iRunLevel != psvcBest->svc_iRunLevel) {
      if (psvc->svc_iRunLevel < psvcBest->svc_iRunLevel) pseBest = &se;
    } else if (psvc->svc_iPriority != psvcBest->svc_iPriority) {
      if (psvc->svc_iPriority > psvcBest->svc_iPriority) pseBest = &se;
    } else if (se.se_sqRegistration < pseBest->se_sqRegistration) {
      pseBest = &se;
    }
  }
  return pseBest != nullptr ? pseBest->se_psvc : nullptr;
}

// The running service of the group above iLevel that started last; null when none.
CService* NextToStop(IDENT idGroup, INDEX iLevel, BOOL bAnyGroup) {
  const CServiceEntry* pseLast = nullptr;
  for (const CServiceEntry& se : Manager().sm_aseServices) {
    if (!se.se_bRunning) {
      continue;
    }
    if (!bAnyGroup && (se.se_psvc->svc_idGroup != idGroup || se.se_psvc->svc_iRunLevel <= iLevel)) {
      continue;
    }
    if (pseLast == nullptr || se.se_sqStarted > pseLast->se_sqStarted) {
      pseLast = &se;
    }
  }
  return pseLast != nullptr ? pseLast->se_psvc : nullptr;
}

void ChangeRunLevel(IDENT idGroup, INDEX iLevel) {
  CServiceGroup& sg = GetGroup(idGroup);
  const INDEX iLevelOld = sg.sg_iLevel;
  // The new level holds from the start, so services enrolled by the callbacks see it.
  sg.sg_iLevel = iLevel;
  if (iLevel > iLevelOld) {
    std::vector<CService*> apsvcTried;
    for (;;) {
      CService* psvc = NextToStart(idGroup, iLevelOld, iLevel, apsvcTried);
      if (psvc == nullptr) {
        break;
      }
      apsvcTried.push_back(psvc);
      StartService(psvc);
    }
  } else {
    for (;;) {
      CService* psvc = NextToStop(idGroup, iLevel, FALSE);
      if (psvc == nullptr) {
        break;
      }
      StopService(psvc);
    }
  }
}

// ---- per-frame callbacks

struct CPerFrameCallback {
  void (*pfc_pfn)(void* pUser);
  void* pfc_pUser;
  BOOL pfc_bRemoved;  // unregistered while the callbacks ran; dropped afterwards
};

struct CPerFrameCallbacks {
  std::vector<CPerFrameCallback> pfc_acb;
  INDEX pfc_ctRunning = 0;  // nesting of pfuCallPerFrameCallbacks
};

CPerFrameCallbacks& Callbacks() {
  static CPerFrameCallbacks* _ppfc = new CPerFrameCallbacks;
  return *_ppfc;
}

void ResetPerFrameCallbacks() {
  CPerFrameCallbacks& pfc = Callbacks();
  if (pfc.pfc_ctRunning > 0) {
    for (CPerFrameCallback& cb : pfc.pfc_acb) {
      cb.pfc_bRemoved = TRUE;
    }
  } else {
    pfc.pfc_acb.clear();
  }
}
CResetHook _rhPerFrameCallbacks(&ResetPerFrameCallbacks);

}  // namespace

// corRun lowers every group after the host's main function, so every stop callback runs
// before Core shuts down.
[[maybe_unused]] static const bool _bLowerHookSet =
    (corSetRunHook(CRH_LOWER_SERVICES, &svcLowerAllGroups), true);

void svcChangeRunLevel(IDENT idGroup, INDEX iLevel) { ChangeRunLevel(idGroup, iLevel); }

void svcChangeRunLevel(const char* strGroup, INDEX iLevel) {
  ChangeRunLevel(strConvertStringToID(strGroup), iLevel);
}

INDEX svcGetRunLevel(IDENT idGroup) {
  for (const CServiceGroup& sg : Manager().sm_asgGroups) {
    if (sg.sg_idGroup == idGroup) {
      return sg.sg_iLevel;
    }
  }
  return 0;
}

void svcStartService(IDENT idName) {
  CServiceEntry* pse = FindEntryByName(idName);
  if (pse == nullptr) {
    conWarningF("Unknown service %1.\n", idName);
    return;
  }
  StartService(pse->se_psvc);
}

void svcStopService(IDENT idName) {
  CServiceEntry* pse = FindEntryByName(idName);
  if (pse == nullptr) {
    conWarningF("Unknown service %1.\n", idName);
    return;
  }
  StopService(pse->se_psvc);
}

BOOL svcIsServiceRunning(IDENT idName) {
  CServiceEntry* pse = FindEntryByName(idName);
  return pse != nullptr && pse->se_bRunning;
}

void svcLowerAllGroups() {
  CServiceManager& sm = Manager();
  // Groups enrolled later are lowered first; the list may grow while callbacks run.
  for (size_t i = sm.sm_asgGroups.size(); i-- > 0;) {
    if (i < sm.sm_asgGroups.size() && sm.sm_asgGroups[i].sg_iLevel > 0) {
      ChangeRunLevel(sm.sm_asgGroups[i].sg_idGroup, 0);
    }
  }
  // What still runs (manual services at levels up to 0) stops too, last started first.
  for (;;) {
    CService* psvc = NextToStop(_st_idInvalid, 0, TRUE);
    if (psvc == nullptr) {
      break;
    }
    StopService(psvc);
  }
}

void svcEnrolService(CService* psvc) {
  if (psvc == nullptr || FindEntry(psvc) != nullptr) {
    return;
  }
  CServiceManager& sm = Manager();
  sm.sm_aseServices.push_back({psvc, sm.sm_sqNextRegistration++, FALSE, 0});
  // A service enrolled while its group is already at its level starts at once.
  CServiceGroup& sg = GetGroup(psvc->svc_idGroup);
  if (psvc->svc_sstType == SST_AUTOMATIC && sg.sg_iLevel >= psvc->svc_iRunLevel && sg.sg_iLevel > 0) {
    StartService(psvc);
  }
}

void svcWithdrawService(CService* psvc) {
  StopService(psvc);
  std::vector<CServiceEntry>& ase = Manager().sm_aseServices;
  for (size_t i = 0; i < ase.size(); i++) {
    if (ase[i].se_psvc == psvc) {
      ase.erase(ase.begin() + ptrdiff_t(i));
      return;
    }
  }
}

void pfuRegisterPerFrameCallback(void (*pfn)(void* pUser), void* pUser) {
  if (pfn == nullptr) {
    return;
  }
  Callbacks().pfc_acb.push_back({pfn, pUser, FALSE});
}

void pfuUnregisterPerFrameCallback(void (*pfn)(void* pUser), void* pUser) {
  CPerFrameCallbacks& pfc = Callbacks();
  for (size_t i = 0; i < pfc.pfc_acb.size(); i++) {
    CPerFrameCallback& cb = pfc.pfc_acb[i];
    if (cb.pfc_pfn == pfn && cb.pfc_pUser == pUser && !cb.pfc_bRemoved) {
      if (pfc.pfc_ctRunning > 0) {
        cb.pfc_bRemoved = TRUE;  // the running walk must not see the list shift
      } else {
        pfc.pfc_acb.erase(pfc.pfc_acb.begin() + ptrdiff_t(i));
      }
      return;
    }
  }
}

void pfuCallPerFrameCallbacks() {
  CPerFrameCallbacks& pfc = Callbacks();
  pfc.pfc_ctRunning++;
  // Callbacks registered during the walk run from the next frame on.
  const size_t ctCallbacks = pfc.pfc_acb.size();
  for (size_t i = 0; i < ctCallbacks && i < pfc.pfc_acb.size(); i++) {
    const CPerFrameCallback cb = pfc.pfc_acb[i];
    if (!cb.pfc_bRemoved) {
      cb.pfc_pfn(cb.pfc_pUser);
    }
  }
  pfc.pfc_ctRunning--;
  if (pfc.pfc_ctRunning == 0) {
    std::erase_if(pfc.pfc_acb, [](const CPerFrameCallback& cb) { return cb.pfc_bRemoved; });
  }
}

}  // namespace DrovaneEngine

// CQuietProjectInstance: a project instance that answers every call of the engine the way a
// running game that wants nothing does (ready for every world change, running, no LAN
// session), for tests to derive from and override only the calls they watch. Part of the
// test-support library.
#pragma once

#include "world/simulation/Project.h"

namespace DrovaneEngine {

class CQuietProjectInstance : public CProjectInstance {
 public:
  CDataType* mdGetDataType() const override { return CProjectInstance::md_pdtDataType; }
  void HostOperation3() override {}
  void HostOperation4() override {}
  void HostOperation5() override {}
  void HostOperation6() override {}
  void HostOperation7() override {}
  void HostOperation8() override {}
  void HostOperation9() override {}
  void HostOperation10() override {}
  void HostOperation11() override {}
  void HostOperation12() override {}
  void OnSetCurrent() override {}
  void OnUnsetCurrent() override {}
  BOOL PreWorldChange(const char*) override { return TRUE; }
  void PostWorldChange() override {}
  void OnWorldStarted() override {}
  BOOL OnWorldStopped(const char*) override { return TRUE; }
  void HostOperation19() override {}
  void HostOperation20() override {}
  void HostOperation21() override {}
  void HostOperation22() override {}
  BOOL IsGameRunning() override { return TRUE; }
  BOOL OverridesEditorRendering() override { return FALSE; }
  CEnumeratedSession* GetEnumeratedSession() override { return nullptr; }
  void HostOperation26() override {}
  void HandleMessage(const CString&, const CVariantList*) override {}
};

}  // namespace DrovaneEngine

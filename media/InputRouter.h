// The device router, which answers for several devices of one layout, and the process-wide
// table of blocked control codes.
#pragma once

#include "Core/MetaData.h"
#include "media/Input.h"

namespace DrovaneEngine {

// Stands for several devices of one layout. Without a target it answers the largest value any
// connected device gives; with auto-selection a trigger control read above 0 elects the device
// that gives the largest value, which answers alone from then on.
class CInputDeviceRouter : public CSilentInputDevice {
 public:
  CInputDeviceRouter();

  void SetRouterName(const char* strName) { idr_strName = strName; }
  void SetRouterDesc(const char* strDesc) { idr_strDesc = strDesc; }
  void EnableAutoSelection(BOOL bEnable) { idr_bAutoSelection = bEnable; }
  BOOL IsAutoSelectEnabled() const { return idr_bAutoSelection; }
  void AssignTargetDevice(INDEX iDevice);  // -1 clears the choice
  CInputDevice* GetTargetDevice() const;   // null when the index is outside the list
  INDEX GetTargetDeviceIndex() const { return idr_iTargetDevice; }
  void AddDeviceToRouter(CInputDevice* pind);  // not owned; null is a guard breach
  // Adds the router's own index of the named control (-1 when none): add devices first.
  void AddTriggerControl(const char* strControl);

  CString GetDeviceName() override { return idr_strName; }
  CString GetDeviceDesc() override { return idr_strDesc; }
  INDEX GetControlsCount() override;
  CString GetControlName(INDEX iControl) override;
  CString GetControlText(INDEX iControl) override;
  BOOL IsDeviceConnected() override { return TRUE; }
  // The routed devices are polled by the registry as devices of their own.
  void StartExclusiveMode() override {}
  void StopExclusiveMode() override {}
  void PollValues() override {}
  void ResetValues() override {}
  FLOAT GetControlValue(INDEX iControl) override;

  BOOL idr_bAutoSelection = TRUE;
  INDEX idr_iTargetDevice = -1;  // into idr_apindDevices; outside the list means none
  CString idr_strName;
  CString idr_strDesc;
  CStaticStackArray<INDEX> idr_aiTriggerControls;
  CStaticStackArray<CInputDevice*> idr_apindDevices;  // not owned

 private:
  CInputDevice* Target() const;  // the target when its index is in the list and it is not null
};

// Control codes that a consumer took; freed by the registry's poll once they read 0 again.
class CControlBlockTable {
  MD_DECLARE_CLASS(CControlBlockTable)
 public:
  CControlBlockTable() { cbt_aulBlocked.SetAllocationStep(16); }
  CControlBlockTable(const CControlBlockTable&) = default;
  CControlBlockTable& operator=(const CControlBlockTable&) = default;

  void BlockControl(ULONG ulCode) { cbt_aulBlocked.Push() = ulCode; }
  BOOL IsControlBlocked(ULONG ulCode) const;
  BOOL IsEmpty() const { return cbt_aulBlocked.Count() == 0; }
  // Removes every code that reads exactly 0 (the last code takes its place).
  void UnblockAllControls();

  CStaticStackArray<ULONG> cbt_aulBlocked;  // in the order blocked; a code may repeat
};

// The one table of the process: a new empty one replaces (and deletes) the held one.
void inpCreateBlockTable();
CControlBlockTable* inpGetBlockTable();  // null before creation or after deletion
void inpDeleteBlockTable();

}  // namespace DrovaneEngine

// The device router and the control block table.
#include "media/InputRouter.h"

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "media/MediaDeclarationUnits.h"

namespace DrovaneEngine {

// Lets several input devices be read as one, and keeps the process-wide list of blocked control
// codes. While no target is set, the router answers questions about the layout only where its
// devices agree, and merges their values; once a target is set, by hand or by a trigger control,
// the same calls go straight to that device. The block table is separate from the router and has
// to be created before inpGetBlockTable gives anything but null.
CInputDeviceRouter::CInputDeviceRouter() : idr_strName("InputRouter"), idr_strDesc("InputRouter") {
  idr_aiTriggerControls.SetAllocationStep(16);
  idr_apindDevices.SetAllocationStep(16);
}

// The index is not checked here. One outside the list makes GetTargetDevice return null, and the
// router goes back to merging.
void CInputDeviceRouter::AssignTargetDevice(INDEX iDevice) {
  idr_iTargetDevice = iDevice;
  conTraceF("Device %1 selected as target device.\n", iDevice);
}

CInputDevice* CInputDeviceRouter::GetTargetDevice() const {
  if (idr_iTargetDevice < 0 || idr_iTargetDevice >= idr_apindDevices.Count()) return nullptr;
  return idr_apindDevices[idr_iTargetDevice];
}

CInputDevice* CInputDeviceRouter::Target() const { return GetTargetDevice(); }

void CInputDeviceRouter::AddDeviceToRouter(CInputDevice* pind) {
  // Null is refused because the merging methods call each entry without a test.
  if (pind == nullptr) {
    corLogGuardBreach();
    return;
  }
  idr_apindDevices.Push() = pind;
}

void CInputDeviceRouter::AddTriggerControl(const char* strControl) {
  idr_aiTriggerControls.Push() = inpGetControlIndex(this, strControl);
}

INDEX CInputDeviceRouter::GetControlsCount() {
  if (CInputDevice* pind = Target()) return pind->GetControlsCount();
  if (idr_apindDevices.Count() == 0) return 0;
  const INDEX ct = idr_apindDevices[0]->GetControlsCount();
  for (INDEX i = 1; i < idr_apindDevices.Count(); i++) {
    // One device with another count makes the result 0: 124 and 124 give 124, but 124 and 20 give
    // 0.
    if (idr_apindDevices[i]->GetControlsCount() != ct) return 0;
  }
  return ct;
}

CString CInputDeviceRouter::GetControlName(INDEX iControl) {
  if (CInputDevice* pind = Target()) return pind->GetControlName(iControl);
  if (idr_apindDevices.Count() == 0) return "Error";
  const CString str = idr_apindDevices[0]->GetControlName(iControl);
  for (INDEX i = 1; i < idr_apindDevices.Count(); i++) {
    if (idr_apindDevices[i]->GetControlName(iControl) != str) return "Error";
  }
  return str;
}

CString CInputDeviceRouter::GetControlText(INDEX iControl) {
  if (CInputDevice* pind = Target()) return pind->GetControlText(iControl);
  if (idr_apindDevices.Count() == 0) return "Error";
  const CString str = idr_apindDevices[0]->GetControlText(iControl);
  for (INDEX i = 1; i < idr_apindDevices.Count(); i++) {
    if (idr_apindDevices[i]->GetControlText(iControl) != str) return "Error";
  }
  return str;
}

FLOAT CInputDeviceRouter::GetControlValue(INDEX iControl) {
  if (CInputDevice* pind = Target()) return pind->GetControlValue(iControl);
  BOOL bTrigger = FALSE;
  if (idr_bAutoSelection) {
    for (INDEX i = 0; i < idr_aiTriggerControls.Count(); i++) {
      if (idr_aiTriggerControls[i] == iControl) bTrigger = TRUE;
    }
  }
  FLOAT f = 0.0f;
  for (INDEX i = 0; i < idr_apindDevices.Count(); i++) {
    CInputDevice* pind = idr_apindDevices[i];
    if (!pind->IsDeviceConnected()) continue;
    const FLOAT fDevice = pind->GetControlValue(iControl);
    // Must run before f is raised below. With trigger values 0.25, 0.75 and 0.75 the target
    // becomes device 0, then 1, and stays 1, since a tie does not replace it. A value of 0 elects
    // nothing.
    if (bTrigger && fDevice > f) {
      idr_iTargetDevice = i;
      conTraceF("Device %1 selected as target device.\n", i);
    }
    if (fDevice > f) f = fDevice;
  }
  return f;
}

BOOL CControlBlockTable::IsControlBlocked(ULONG ulCode) const {
  for (INDEX i = 0; i < cbt_aulBlocked.Count(); i++) {
    if (cbt_aulBlocked[i] == ulCode) return TRUE;
  }
  return FALSE;
}

void CControlBlockTable::UnblockAllControls() {
  // Goes backwards because DeleteSwap moves the last code into the gap, and that code has already
  // been tested. Going forwards would skip it.
  for (INDEX i = cbt_aulBlocked.Count() - 1; i >= 0; i--) {
    if (inpGetControlValue(cbt_aulBlocked[i]) == 0.0f) cbt_aulBlocked.DeleteSwap(i);
  }
}

namespace {
CControlBlockTable* _pcbtTable = nullptr;  // owned
}  // namespace

void inpCreateBlockTable() {
  // The table replaced is deleted, not leaked.
  delete _pcbtTable;
  // Pointers obtained earlier from inpGetBlockTable are no longer valid after this.
  _pcbtTable = new CControlBlockTable;
}

CControlBlockTable* inpGetBlockTable() { return _pcbtTable; }

void inpDeleteBlockTable() {
  delete _pcbtTable;
  // Cleared so that a later create or delete does not free the same table twice.
  _pcbtTable = nullptr;
}

// ---- Declarations ----

void mdDeclareControlBlockTable() {
  // A repeated call returns here, so the class is not declared twice.
  if (CControlBlockTable::md_pdtDataType != nullptr && CControlBlockTable::md_pdtDataType->IsRegistered())
    return;
  MD_BEGIN_CLASS(CControlBlockTable, "CControlBlockTable", 1, "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

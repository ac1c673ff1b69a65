// Input bindings: the game's commands bound by name to device controls and combos, their values,
// presses, releases and auto-repeats per frame, blocking and the texts of bound controls.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Time.h"

namespace DrovaneEngine {

enum InputCommandFlags : ULONG {
  ICF_NONE = 0,
  ICF_READONLY_PC = 1,
  ICF_READONLY_XBOX = 2,
  ICF_READONLY_UNIX = 4,
  ICF_HIDDEN = 8,
};

// Whether the flags make a command read-only on this platform (Unix).
BOOL inpSysIsFlagReadOnly(ULONG ulFlags);

// One binding: a device and a control by name, with an optional modifier control to hold.
class CBoundControl {
  MD_DECLARE_CLASS(CBoundControl)
 public:
  CBoundControl() = default;
  CBoundControl(const CBoundControl&) = default;
  CBoundControl& operator=(const CBoundControl&) = default;
  BOOL IsCombo() const { return bct_ulModControl != 0; }

  CString bct_strDevice;
  CString bct_strControl;
  CString bct_strModDevice;    // empty for a plain binding
  CString bct_strModControl;   // empty for a plain binding
  ULONG bct_ulControl = 0;     // resolved code; not saved
  ULONG bct_ulModControl = 0;  // resolved code of the modifier; 0 for none; not saved
};

// One command with its bindings and its state of the last poll.
class CBoundCommand {
  MD_DECLARE_CLASS(CBoundCommand)
 public:
  CBoundCommand() { bcm_abctControls.SetAllocationStep(3); }
  CBoundCommand(const CBoundCommand&) = default;
  CBoundCommand& operator=(const CBoundCommand&) = default;

  IDENT bcm_idCommand;
  CStaticStackArray<CBoundControl> bcm_abctControls;
  CString bcm_strCommandHRF;
  ULONG bcm_ulFlags = 0;      // InputCommandFlags
  SLONG bcm_slSortOrder = 0;  // given by AddCommand, from 1
  // Run-time state, not saved.
  FLOAT bcm_fValue = 0.0f;
  BOOL bcm_bPressed = FALSE;
  BOOL bcm_bPressedOrRepeated = FALSE;
  BOOL bcm_bReleased = FALSE;
  Time bcm_tmLastPress{0};
  BOOL bcm_bRepeating = FALSE;
};

class CInputBindingsData {
  MD_DECLARE_CLASS(CInputBindingsData)
 public:
  CInputBindingsData() { ibd_abcmCommands.SetAllocationStep(16); }
  CInputBindingsData(const CInputBindingsData&) = default;
  CInputBindingsData& operator=(const CInputBindingsData&) = default;
  CBoundCommand* FindCommand(IDENT idCommand);  // the first with the id, or null

  CStaticStackArray<CBoundCommand> ibd_abcmCommands;  // polling and search order
};

class CInputBindings {
  MD_DECLARE_CLASS(CInputBindings)
 public:
  CInputBindings() = default;
  CInputBindings(const CInputBindings& ib);
  CInputBindings& operator=(const CInputBindings& ib);
  ~CInputBindings();

  CInputBindingsData* GetData();  // made empty on first use

  void AddCommand(IDENT idCommand, CString strHRF, ULONG ulFlags);
  void RemoveCommand(IDENT idCommand);
  void ClearCommand(IDENT idCommand);
  void Clear();
  void AddBinding(CString strDevice, CString strControl, IDENT idCommand);
  void AddComboBinding(CString strDevice, CString strControl, CString strModDevice, CString strModControl,
                       IDENT idCommand);
  void UnbindControl(CString strDevice, CString strControl);
  void UnbindComboControl(CString strDevice, CString strControl, CString strModDevice, CString strModControl);
  void ResolveBindings();
  void SortBindings();

  INDEX GetCommandsCount();
  IDENT GetCommand(INDEX iCommand);
  const char* GetCommandHRF(INDEX iCommand);      // "NONE" out of range
  INDEX GetCommandBindingsCount(INDEX iCommand);  // -1 out of range
  CString GetCommandBindingDevice(INDEX iCommand, INDEX iBinding);
  CString GetCommandBindingControl(INDEX iCommand, INDEX iBinding);
  CString GetCommandBindingModDevice(INDEX iCommand, INDEX iBinding);
  CString GetCommandBindingModControl(INDEX iCommand, INDEX iBinding);
  IDENT GetCommandFromControl(CString strDevice, CString strControl);
  ULONG GetCommandFlags(IDENT idCommand);
  SLONG GetCommandSortOrder(IDENT idCommand);  // -1 for a missing command
  BOOL IsCommandReadOnly(IDENT idCommand);
  BOOL IsCommandHidden(IDENT idCommand);

  // Gives every command its value and events; after inpPollValues in each frame.
  void PollValues();
  FLOAT GetCommandValue(IDENT idCommand);
  BOOL IsCommandDown(IDENT idCommand);
  BOOL IsCommandPressed(IDENT idCommand);
  BOOL IsCommandPressedOrRepeated(IDENT idCommand);
  BOOL IsCommandReleased(IDENT idCommand);
  void BlockCommand(IDENT idCommand);
  BOOL IsCommandBlocked(IDENT idCommand);
  BOOL AcceptCommand(IDENT idCommand);  // takes a press away from later consumers

  // Replaces each "{command}" with the texts of its first resolved binding.
  CString SubstituteCommands(const char* strText);

  CInputBindingsData* ib_pibdData = nullptr;  // owned; null until first used

 private:
  CBoundCommand* Command(INDEX iCommand);  // null out of range
};

void inpSubstituteCommands(CInputBindings* pib, CString& str);

}  // namespace DrovaneEngine

// Input bindings: building the command table, resolving names into control codes, the per-frame
// poll with combos, auto-repeat and blocking, and the texts of bound controls.
#include "media/InputBindings.h"

#include <algorithm>
#include <cstring>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "media/Input.h"
#include "media/InputRouter.h"
#include "media/MediaDeclarationUnits.h"

namespace DrovaneEngine {

// Binds commands to controls by name and turns device values into command states such as pressed,
// repeated and released. Bindings are stored as names; ResolveBindings looks up their control
// codes in the input registry, and polling uses only the codes. The order is therefore commands,
// bindings, ResolveBindings, then in each frame inpPollValues, PollValues and the queries.
// Commands with more combos are sorted first, because a plain binding yields only to combos
// already met in the same poll. The block table works on controls, so blocking one command also
// silences others that share its control.
BOOL inpSysIsFlagReadOnly(ULONG ulFlags) { return (ulFlags & ICF_READONLY_UNIX) != 0; }

namespace {

// The combos of the poll that runs, shared by every bindings object: a plain binding yields to
// a combo on its control while the combo's modifier is held. Pairs are kept in the order added;
// an open-addressing index over the control codes finds the first pair of a control without a
// walk of the list (slots hold pair index + 1, 0 for empty; sized at least twice the pairs).
struct CComboPair {
  ULONG cp_ulControl;
  ULONG cp_ulModControl;
};
struct CComboList {
  CStaticStackArray<CComboPair> cl_acpPairs;
  // The slot count is always a power of two, so masking with count - 1 wraps an index. Clear must
  // run before the first Add or Find, since an empty array has no slots to probe.
  CStaticStackArray<INDEX> cl_aiSlots;
  CComboList() {
    cl_acpPairs.SetAllocationStep(64);
    cl_aiSlots.SetAllocationStep(256);
  }
  // A multiplicative hash; the shift drops the low bits, which are mixed least. Code 0x0001000C
  // lands in slot 40 of 64.
  static ULONG Hash(ULONG ul) { return (ul * 2654435761u) >> 7; }
  // Empties the list, with room in the index for ctExpected pairs.
  void Clear(INDEX ctExpected) {
    cl_acpPairs.PopAll();
    // Doubling from 64 keeps the size a power of two: 100 expected pairs give 256 slots, as 128 is
    // below 200. At most half the slots are then filled, so probing always meets an empty one and
    // ends.
    INDEX ctSlots = 64;
    while (ctSlots < 2 * ctExpected) ctSlots *= 2;
    // The slots are reallocated only when the size changes, so a steady set of bindings costs one
    // memset for each poll.
    if (cl_aiSlots.Count() != ctSlots) {
      cl_aiSlots.PopAll();
      cl_aiSlots.Push(ctSlots);
    }
    memset(&cl_aiSlots[0], 0, sizeof(INDEX) * size_t(ctSlots));
  }
  // Linear probing from the hashed slot. The pair is appended before the probe, and a later pair
  // with the same control stays in the list without a slot of its own, so Find keeps giving the
  // modifier that was added first.
  void Add(ULONG ulControl, ULONG ulModControl) {
    cl_acpPairs.Push() = CComboPair{ulControl, ulModControl};
    const INDEX iPair = cl_acpPairs.Count() - 1;
    const INDEX ctMask = cl_aiSlots.Count() - 1;
    for (INDEX i = INDEX(Hash(ulControl)) & ctMask;; i = (i + 1) & ctMask) {
      INDEX& iSlot = cl_aiSlots[i];
      if (iSlot == 0) {
        // Stored one higher than the pair's index, because 0 marks an empty slot.
        iSlot = iPair + 1;
        return;
      }
      if (cl_acpPairs[iSlot - 1].cp_ulControl == ulControl) return;  // the first pair stays
    }
  }
  // The first pair of the control, or null.
  const CComboPair* Find(ULONG ulControl) const {
    const INDEX ctMask = cl_aiSlots.Count() - 1;
    for (INDEX i = INDEX(Hash(ulControl)) & ctMask;; i = (i + 1) & ctMask) {
      const INDEX iSlot = cl_aiSlots[i];
      if (iSlot == 0) return nullptr;
      if (cl_acpPairs[iSlot - 1].cp_ulControl == ulControl) return &cl_acpPairs[iSlot - 1];
    }
  }
};
// Shared storage only: each PollValues clears the list before use, so no combos pass from one
// bindings object to another.
CComboList& ComboList() {
  static CComboList* pcl = new CComboList;
  return *pcl;
}

// Counts modifiers that resolved. A combo whose modifier has code 0 counts as a plain binding,
// just as PollValues treats it.
INDEX CombosOf(const CBoundCommand& bcm) {
  INDEX ct = 0;
  for (INDEX i = 0; i < bcm.bcm_abctControls.Count(); i++) {
    if (bcm.bcm_abctControls[i].bct_ulModControl != 0) ct++;
  }
  return ct;
}

ULONG Resolve(const CString& strDevice, const CString& strControl) {
  // The usual case of a plain binding, whose modifier names are both blank, needs no lookup. An
  // unknown device name falls to the null device below and also gives 0.
  if (strDevice.Length() == 0 && strControl.Length() == 0) return 0;
  return inpGetControlByName(inpGetDeviceByName(strDevice.c_str()), strControl.c_str());
}

}  // namespace

// The pointer goes into the command array. Adding, removing or sorting commands can move the
// entries, so do not hold it across those calls.
CBoundCommand* CInputBindingsData::FindCommand(IDENT idCommand) {
  for (INDEX i = 0; i < ibd_abcmCommands.Count(); i++) {
    if (ibd_abcmCommands[i].bcm_idCommand == idCommand) return &ibd_abcmCommands[i];
  }
  return nullptr;
}

// A deep copy: each object owns its own table, which the destructor deletes.
CInputBindings::CInputBindings(const CInputBindings& ib) {
  if (ib.ib_pibdData != nullptr) ib_pibdData = new CInputBindingsData(*ib.ib_pibdData);
}

CInputBindings& CInputBindings::operator=(const CInputBindings& ib) {
  if (this != &ib) {
    // The copy is made before the old table is deleted, so an exception during copying leaves this
    // object unchanged.
    CInputBindingsData* pibd = ib.ib_pibdData != nullptr ? new CInputBindingsData(*ib.ib_pibdData) : nullptr;
    delete ib_pibdData;
    ib_pibdData = pibd;
  }
  return *this;
}

CInputBindings::~CInputBindings() { delete ib_pibdData; }

// Creates the table on first need, so even a query on an empty object allocates it and callers
// need no null check.
CInputBindingsData* CInputBindings::GetData() {
  if (ib_pibdData == nullptr) ib_pibdData = new CInputBindingsData;
  return ib_pibdData;
}

// The index is a position in the sorted array, so it may name another command after SortBindings.
CBoundCommand* CInputBindings::Command(INDEX iCommand) {
  CInputBindingsData* pibd = GetData();
  if (iCommand < 0 || iCommand >= pibd->ibd_abcmCommands.Count()) return nullptr;
  return &pibd->ibd_abcmCommands[iCommand];
}

void CInputBindings::AddCommand(IDENT idCommand, CString strHRF, ULONG ulFlags) {
  CInputBindingsData* pibd = GetData();
  // A repeated add is ignored: the first name, flags and bindings stay.
  if (pibd->FindCommand(idCommand) != nullptr) return;
  CBoundCommand& bcm = pibd->ibd_abcmCommands.Push();
  bcm.bcm_idCommand = idCommand;
  bcm.bcm_strCommandHRF = strHRF;
  bcm.bcm_ulFlags = ulFlags;
  // Taken after the push, so the first command gets 1 and the second 2. Sorting moves the entry
  // but not this number, which is how the order of adding stays known.
  bcm.bcm_slSortOrder = SLONG(pibd->ibd_abcmCommands.Count());
}

void CInputBindings::RemoveCommand(IDENT idCommand) {
  ClearCommand(idCommand);
  CInputBindingsData* pibd = GetData();
  CStaticStackArray<CBoundCommand>& abcm = pibd->ibd_abcmCommands;
  for (INDEX i = 0; i < abcm.Count(); i++) {
    if (abcm[i].bcm_idCommand != idCommand) continue;
    abcm.DeleteSwap(i);
    // The deletion may disturb the order that PollValues relies on, so the remaining commands are
    // sorted again.
    if (abcm.Count() >= 2) SortBindings();
    return;
  }
}

void CInputBindings::ClearCommand(IDENT idCommand) {
  if (CBoundCommand* pbcm = GetData()->FindCommand(idCommand)) pbcm->bcm_abctControls.Clear();
}

// Drops the commands themselves, not just their bindings, so they must be added again before
// AddBinding can find them.
void CInputBindings::Clear() { GetData()->ibd_abcmCommands.Clear(); }

// Stores names only and does not check them against the devices, so a binding can be made before
// its device is registered. It takes effect at the next ResolveBindings. The command must already
// exist.
void CInputBindings::AddBinding(CString strDevice, CString strControl, IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  if (pbcm == nullptr) {
    corLogGuardBreach();
    return;
  }
  CBoundControl& bct = pbcm->bcm_abctControls.Push();
  bct.bct_strDevice = strDevice;
  bct.bct_strControl = strControl;
}

// As AddBinding, with a modifier. No sort is needed yet, because the sort counts resolved
// modifiers and ResolveBindings sorts after resolving.
void CInputBindings::AddComboBinding(CString strDevice, CString strControl, CString strModDevice,
                                     CString strModControl, IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  if (pbcm == nullptr) {
    corLogGuardBreach();
    return;
  }
  CBoundControl& bct = pbcm->bcm_abctControls.Push();
  bct.bct_strDevice = strDevice;
  bct.bct_strControl = strControl;
  bct.bct_strModDevice = strModDevice;
  bct.bct_strModControl = strModControl;
}

// Removes the control's plain bindings from every command; combos on the same control stay. Combo
// counts do not change, so the commands need no new sort.
void CInputBindings::UnbindControl(CString strDevice, CString strControl) {
  CStaticStackArray<CBoundCommand>& abcm = GetData()->ibd_abcmCommands;
  for (INDEX iCommand = 0; iCommand < abcm.Count(); iCommand++) {
    CStaticStackArray<CBoundControl>& abct = abcm[iCommand].bcm_abctControls;
    // Walks backwards so that a deletion does not disturb the entries still to be checked.
    for (INDEX i = abct.Count() - 1; i >= 0; i--) {
      const CBoundControl& bct = abct[i];
      if (bct.bct_strDevice == strDevice && bct.bct_strControl == strControl &&
          bct.bct_strModDevice.Length() == 0 && bct.bct_strModControl.Length() == 0) {
        abct.DeleteSwap(i);
      }
    }
  }
}

void CInputBindings::UnbindComboControl(CString strDevice, CString strControl, CString strModDevice,
                                        CString strModControl) {
  CStaticStackArray<CBoundCommand>& abcm = GetData()->ibd_abcmCommands;
  for (INDEX iCommand = 0; iCommand < abcm.Count(); iCommand++) {
    CStaticStackArray<CBoundControl>& abct = abcm[iCommand].bcm_abctControls;
    for (INDEX i = abct.Count() - 1; i >= 0; i--) {
      const CBoundControl& bct = abct[i];
      if (bct.bct_strDevice == strDevice && bct.bct_strControl == strControl &&
          bct.bct_strModDevice == strModDevice && bct.bct_strModControl == strModControl) {
        abct.DeleteSwap(i);
      }
    }
  }
  // Removing combos changes the counts the order is based on, so the commands are sorted again.
  SortBindings();
}

// Codes contain registry positions and unknown names become 0, so this has to run again after
// bindings are added or loaded, or after devices are registered.
void CInputBindings::ResolveBindings() {
  CStaticStackArray<CBoundCommand>& abcm = GetData()->ibd_abcmCommands;
  for (INDEX iCommand = 0; iCommand < abcm.Count(); iCommand++) {
    CStaticStackArray<CBoundControl>& abct = abcm[iCommand].bcm_abctControls;
    for (INDEX i = 0; i < abct.Count(); i++) {
      CBoundControl& bct = abct[i];
      bct.bct_ulControl = Resolve(bct.bct_strDevice, bct.bct_strControl);
      // Blank modifier names give 0, and that 0 is what marks a binding as plain in the poll.
      bct.bct_ulModControl = Resolve(bct.bct_strModDevice, bct.bct_strModControl);
    }
  }
  SortBindings();
}

void CInputBindings::SortBindings() {
  CStaticStackArray<CBoundCommand>& abcm = GetData()->ibd_abcmCommands;
  // Also covers the empty table, which has no element 0 to take the address of.
  if (abcm.Count() < 2) return;
  // Commands with more resolved combos first, so that their combos are listed before the plain
  // bindings of other commands are looked at. Stable, so equal counts keep their order.
  std::stable_sort(&abcm[0], &abcm[0] + abcm.Count(),
                   [](const CBoundCommand& a, const CBoundCommand& b) { return CombosOf(a) > CombosOf(b); });
}

INDEX CInputBindings::GetCommandsCount() { return GetData()->ibd_abcmCommands.Count(); }

IDENT CInputBindings::GetCommand(INDEX iCommand) {
  CBoundCommand* pbcm = Command(iCommand);
  return pbcm != nullptr ? pbcm->bcm_idCommand : IDENT();
}

const char* CInputBindings::GetCommandHRF(INDEX iCommand) {
  CBoundCommand* pbcm = Command(iCommand);
  return pbcm != nullptr ? pbcm->bcm_strCommandHRF.c_str() : "NONE";
}

// -1 means no such command, which keeps it apart from a command with 0 bindings.
INDEX CInputBindings::GetCommandBindingsCount(INDEX iCommand) {
  CBoundCommand* pbcm = Command(iCommand);
  return pbcm != nullptr ? pbcm->bcm_abctControls.Count() : -1;
}

// Generates four getters with the same range checks. They return the stored names, so they work
// before the bindings are resolved.
#define BINDING_FIELD(fn, member)                                                                 \
  CString CInputBindings::fn(INDEX iCommand, INDEX iBinding) {                                    \
    CBoundCommand* pbcm = Command(iCommand);                                                      \
    if (pbcm == nullptr || iBinding < 0 || iBinding >= pbcm->bcm_abctControls.Count()) return ""; \
    return pbcm->bcm_abctControls[iBinding].member;                                               \
  }
BINDING_FIELD(GetCommandBindingDevice, bct_strDevice)
BINDING_FIELD(GetCommandBindingControl, bct_strControl)
BINDING_FIELD(GetCommandBindingModDevice, bct_strModDevice)
BINDING_FIELD(GetCommandBindingModControl, bct_strModControl)
#undef BINDING_FIELD

IDENT CInputBindings::GetCommandFromControl(CString strDevice, CString strControl) {
  CStaticStackArray<CBoundCommand>& abcm = GetData()->ibd_abcmCommands;
  // Looks at plain bindings only and takes the commands in sorted order, so when several commands
  // share the control, the one sorted first is returned.
  for (INDEX iCommand = 0; iCommand < abcm.Count(); iCommand++) {
    const CStaticStackArray<CBoundControl>& abct = abcm[iCommand].bcm_abctControls;
    for (INDEX i = 0; i < abct.Count(); i++) {
      const CBoundControl& bct = abct[i];
      if (bct.bct_strDevice == strDevice && bct.bct_strControl == strControl &&
          bct.bct_strModDevice.Length() == 0 && bct.bct_strModControl.Length() == 0) {
        return abcm[iCommand].bcm_idCommand;
      }
    }
  }
  return IDENT();
}

ULONG CInputBindings::GetCommandFlags(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  return pbcm != nullptr ? pbcm->bcm_ulFlags : 0;
}

SLONG CInputBindings::GetCommandSortOrder(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  return pbcm != nullptr ? pbcm->bcm_slSortOrder : -1;
}

// Only reports the flag for this platform; the methods that add and remove bindings do not test
// it.
BOOL CInputBindings::IsCommandReadOnly(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  return pbcm != nullptr ? inpSysIsFlagReadOnly(pbcm->bcm_ulFlags) : FALSE;
}

BOOL CInputBindings::IsCommandHidden(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  return pbcm != nullptr && (pbcm->bcm_ulFlags & ICF_HIDDEN) != 0;
}

// Gives each command the largest value among its bindings, then derives its press, release and
// repeat flags from the change since the last poll. It should run once a frame after the devices
// are polled: a second run with unchanged values would clear the press and release flags before
// they are read.
void CInputBindings::PollValues() {
  const Time tmNow = timUptimeNow();
  CComboList& cl = ComboList();
  CStaticStackArray<CBoundCommand>& abcm = GetData()->ibd_abcmCommands;
  INDEX ctBindings = 0;
  for (INDEX iCommand = 0; iCommand < abcm.Count(); iCommand++)
    ctBindings += abcm[iCommand].bcm_abctControls.Count();
  // The number of all bindings is an upper bound for the number of combos, so the index cannot
  // fill up.
  cl.Clear(ctBindings);
  for (INDEX iCommand = 0; iCommand < abcm.Count(); iCommand++) {
    CBoundCommand& bcm = abcm[iCommand];
    // Starting from 0 makes negative axis readings count as no input.
    FLOAT v = 0.0f;
    for (INDEX iBinding = 0; iBinding < bcm.bcm_abctControls.Count(); iBinding++) {
      const CBoundControl& bct = bcm.bcm_abctControls[iBinding];
      if (bct.bct_ulModControl != 0) {
        cl.Add(bct.bct_ulControl, bct.bct_ulModControl);
        FLOAT fMod = inpGetControlValue(bct.bct_ulModControl);
        // A modifier on an axis counts in both directions: -0.5 becomes 0.5 and passes the 0.1
        // limit, while 0.05 does not.
        if (fMod < 0) fMod = -fMod;
        if (fMod > 0.1f) v = std::max(v, inpGetControlValue(bct.bct_ulControl));
        continue;
      }
      const CComboPair* pcp = cl.Find(bct.bct_ulControl);
      // Any non-zero modifier value holds the plain binding back, a lower bar than the 0.1 the
      // combo needs; at 0.05 neither of them contributes.
      if (pcp == nullptr || inpGetControlValue(pcp->cp_ulModControl) == 0.0f) {
        v = std::max(v, inpGetControlValue(bct.bct_ulControl));
      }
    }
    // Read before bcm_fValue is overwritten, since both edges compare old with new. Values 0, 1,
    // 0.4, 0 give a press at the 1, nothing at the 0.4 and a release at the last 0.
    const FLOAT fPrev = bcm.bcm_fValue;
    bcm.bcm_bPressed = fPrev == 0.0f && v > 0.0f;
    bcm.bcm_bReleased = fPrev > 0.0f && v == 0.0f;
    bcm.bcm_bPressedOrRepeated = bcm.bcm_bPressed;
    bcm.bcm_fValue = v;
    if (bcm.bcm_bPressed) {
      // This time marks the last press or the last repeat. Setting it before the check below makes
      // the held time 0 in the frame of the press, so a press is never counted as a repeat at
      // once.
      bcm.bcm_tmLastPress = tmNow;
      bcm.bcm_bRepeating = FALSE;
    }
    if (v > 0.0f) {
      // The raw time has 32 fractional bits, so a difference of 2147483648 becomes 0.5.
      const DOUBLE dHeld = DOUBLE((tmNow - bcm.bcm_tmLastPress).value) / 4294967296.0;
      // A long wait before the first repeat, then short ones. With a poll every 0.04, a press at 0
      // repeats at 0.32, then at 0.40 and 0.48, because each repeat restarts the time and the next
      // poll at 0.04 is still under 0.05.
      const DOUBLE dThreshold = bcm.bcm_bRepeating ? 0.05 : 0.3;
      if (dHeld > dThreshold) {
        bcm.bcm_bPressedOrRepeated = TRUE;
        bcm.bcm_tmLastPress = tmNow;
        bcm.bcm_bRepeating = TRUE;
      }
    }
  }
}

FLOAT CInputBindings::GetCommandValue(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  // Blocking hides the value from callers but leaves bcm_fValue alone, so the end of a block is
  // not mistaken for a new press by the next poll.
  if (pbcm == nullptr || IsCommandBlocked(idCommand)) return 0.0f;
  return pbcm->bcm_fValue;
}

BOOL CInputBindings::IsCommandDown(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  return pbcm != nullptr && pbcm->bcm_fValue > 0.0f && !IsCommandBlocked(idCommand);
}

BOOL CInputBindings::IsCommandPressed(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  return pbcm != nullptr && pbcm->bcm_bPressed && !IsCommandBlocked(idCommand);
}

// Does not consult the block table, unlike IsCommandPressed, so it can still answer TRUE after
// AcceptCommand has taken the press.
BOOL CInputBindings::IsCommandPressedOrRepeated(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  return pbcm != nullptr && pbcm->bcm_bPressedOrRepeated;
}

// Blocks are not consulted here either, so the release of a blocked control is still reported.
BOOL CInputBindings::IsCommandReleased(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  return pbcm != nullptr && pbcm->bcm_bReleased;
}

// Blocks each main control of the command, not the modifiers of its combos. inpPollValues lifts
// the block once the control reads 0, so a held key stays silent until it is let go.
void CInputBindings::BlockCommand(IDENT idCommand) {
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  if (pbcm == nullptr) {
    corLogGuardBreach();
    return;
  }
  CControlBlockTable* pcbt = inpGetBlockTable();
  if (pcbt == nullptr) {
    corLogGuardBreach();
    return;
  }
  for (INDEX i = 0; i < pbcm->bcm_abctControls.Count(); i++)
    pcbt->BlockControl(pbcm->bcm_abctControls[i].bct_ulControl);
}

BOOL CInputBindings::IsCommandBlocked(IDENT idCommand) {
  CControlBlockTable* pcbt = inpGetBlockTable();
  // With nothing blocked, the search for the command is skipped.
  if (pcbt == nullptr || pcbt->IsEmpty()) return FALSE;
  CBoundCommand* pbcm = GetData()->FindCommand(idCommand);
  if (pbcm == nullptr) return FALSE;
  for (INDEX i = 0; i < pbcm->bcm_abctControls.Count(); i++) {
    // One blocked control is enough: a command bound to two controls is blocked as a whole even if
    // the other control is the one being pressed.
    if (pcbt->IsControlBlocked(pbcm->bcm_abctControls[i].bct_ulControl)) return TRUE;
  }
  return FALSE;
}

// Takes a press for one user: the first caller gets TRUE and the block then hides the press from
// later callers and from other commands on the same control.
BOOL CInputBindings::AcceptCommand(IDENT idCommand) {
  if (!IsCommandPressed(idCommand)) return FALSE;
  BlockCommand(idCommand);
  return TRUE;
}

// Replaces the placeholder {id} of each command in this table with the text of its first resolved
// binding. Placeholders of commands not in the table stay as they are, and null text gives "".
CString CInputBindings::SubstituteCommands(const char* strText) {
  CString str(strText != nullptr ? strText : "");
  CStaticStackArray<CBoundCommand>& abcm = GetData()->ibd_abcmCommands;
  for (INDEX iCommand = 0; iCommand < abcm.Count(); iCommand++) {
    const CBoundCommand& bcm = abcm[iCommand];
    const char* strID = strConvertIDToString(bcm.bcm_idCommand);
    CString strPlaceholder("{");
    strPlaceholder += strID;
    strPlaceholder += "}";
    if (strFindSubstr(str.c_str(), strPlaceholder.c_str()) < 0) continue;
    CString strReplacement("");
    for (INDEX i = 0; i < bcm.bcm_abctControls.Count(); i++) {
      const CBoundControl& bct = bcm.bcm_abctControls[i];
      if (bct.bct_ulModControl != 0) {
        strReplacement =
            inpGetControlText(INDEX(bct.bct_ulModControl >> 16), INDEX(SWORD(bct.bct_ulModControl & 0xFFFF)));
        strReplacement += " and ";
      }
      if (bct.bct_ulControl != 0) {
        strReplacement +=
            inpGetControlText(INDEX(bct.bct_ulControl >> 16), INDEX(SWORD(bct.bct_ulControl & 0xFFFF)));
        break;
      }
    }
    // A command with no resolved binding shows its bare identifier, without the braces.
    if (strReplacement.Length() == 0) strReplacement = strID;
    strReplaceSubstr(str, strPlaceholder.c_str(), strReplacement.c_str());
  }
  return str;
}

// The in-place form; a null bindings object is logged and leaves the string unchanged.
void inpSubstituteCommands(CInputBindings* pib, CString& str) {
  if (pib == nullptr) {
    corLogGuardBreach();
    return;
  }
  str = pib->SubstituteCommands(str.c_str());
}

// ---- Declarations ----

void mdDeclareInputBindingsData() {
  // The class tested is the last one declared below, so when it is registered the others are too.
  if (CInputBindingsData::md_pdtDataType != nullptr && CInputBindingsData::md_pdtDataType->IsRegistered())
    return;
  MD_ENUM("InputCommandFlags", MD_FLAGSET,
          {{0, "ICF_NONE", ""},
           {1, "ICF_READONLY_PC", ""},
           {2, "ICF_READONLY_XBOX", ""},
           {4, "ICF_READONLY_UNIX", ""},
           {8, "ICF_HIDDEN", ""}});
  // Only the names are declared, not the control codes, so data read through these declarations
  // needs ResolveBindings before it can be polled.
  MD_BEGIN_CLASS(CBoundControl, "CBoundControl", 2, "", 0);
  MD_MEMBER(bct_strDevice, "CString", "", "1", 0);
  MD_MEMBER(bct_strControl, "CString", "", "2", 0);
  MD_MEMBER(bct_strModDevice, "CString", "", "3", 0);
  MD_MEMBER(bct_strModControl, "CString", "", "4", 0);
  MD_END_CLASS();
  // The poll state, such as value, press flags and times, is likewise left out.
  MD_BEGIN_CLASS(CBoundCommand, "CBoundCommand", 3, "", 0);
  MD_MEMBER(bcm_idCommand, "IDENT", "", "1", 0);
  MD_MEMBER(bcm_abctControls, "CStaticStackArray<CBoundControl>", "", "2", 0);
  MD_MEMBER(bcm_strCommandHRF, "CString", "", "3", 0);
  MD_MEMBER(bcm_ulFlags, "ULONG", "", "4", 0);
  MD_MEMBER(bcm_slSortOrder, "SLONG", "", "5", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CInputBindingsData, "CInputBindingsData", 1, "", 0);
  MD_MEMBER(ibd_abcmCommands, "CStaticStackArray<CBoundCommand>", "", "1", 0);
  MD_END_CLASS();
}

void mdDeclareInputBindings() {
  if (CInputBindings::md_pdtDataType != nullptr && CInputBindings::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CInputBindings, "CInputBindings", 1, "", 0);
  // The owned flag agrees with the destructor, which deletes this table.
  MD_MEMBER(ib_pibdData, "CInputBindingsData*", "", "1", SMF_OWNED);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

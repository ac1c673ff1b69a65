// The code cursor, the public form of the instruction decoder, and the instruction emitter.
#include "world/machine/Bytecode.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

// Holds the state of one code cursor and the functions that write and read instructions at it. An
// instruction starts with an opcode word and a mode word; cdcEmitOpcode writes both and remembers
// where the mode word lies, and operand emitters then append their bytes and fill in four mode
// bits for their operand. So an opcode has to be emitted before its operands, and operands go in
// order. Decoding and emitting share the current module and the operand index. Apart from the
// cursor, a locked list of live codes lets cdcUnlinkTargets clear links to given objects in them.
CScriptCode* cdc_pmodCurrentModule = nullptr;
SLONG cdc_slCurrentAddress = 0;
// -1 means no instruction has been started; operand emission and cdcSetOperandMode refuse to work
// then.
SLONG cdc_slModeWordPosition = -1;
UBYTE cdc_ubOperandIndex = 0;
// Used by decoding, four bits per operand with operand 0 lowest. The emitter changes the mode word
// inside the code instead.
UWORD _cdc_uwModeWord = 0;

namespace {

const CCodeOperandDescriptor* _pacodDescriptors = nullptr;  // the compiler's; not owned
INDEX _ctDescriptors = 0;

// The descriptor table belongs to someone else, so it is forgotten here and not freed.
void ResetBytecode() {
  cdc_pmodCurrentModule = nullptr;
  cdc_slCurrentAddress = 0;
  cdc_slModeWordPosition = -1;
  cdc_ubOperandIndex = 0;
  _cdc_uwModeWord = 0;
  _pacodDescriptors = nullptr;
  _ctDescriptors = 0;
}
CResetHook _rhBytecode(&ResetBytecode);

}  // namespace

namespace {

// The codes alive now; guarded by LiveCodesMutex (modules are made on the loader's thread too).
// Never freed: codes held by static objects go after every function-local static.
std::vector<CScriptCode*>& LiveCodes() {
  static std::vector<CScriptCode*>* _papcode = new std::vector<CScriptCode*>;
  return *_papcode;
}
std::mutex& LiveCodesMutex() {
  static std::mutex* _pmx = new std::mutex;
  return *_pmx;
}

// Entries are nulled and not removed, because extern operands in the code refer to instance links
// by index.
void UnlinkFrom(CStaticStackArray<CModuleLinkEntry>& amle,
                const std::unordered_set<const void*>& setTargets) {
  for (INDEX i = 0; i < amle.Count(); i++) {
    if (amle[i].mle_pTarget != nullptr && setTargets.count(amle[i].mle_pTarget) > 0) {
      amle[i].mle_pTarget = nullptr;
    }
  }
}

}  // namespace

// Targets are compared by address only and never dereferenced. The lock keeps codes from being
// added to or taken off the list during the walk.
void cdcUnlinkTargets(const void* const* apTargets, INDEX ctTargets, const CScriptCode* pcodeExcept) {
  if (ctTargets <= 0) return;
  const std::unordered_set<const void*> setTargets(apTargets, apTargets + ctTargets);
  std::lock_guard<std::mutex> lock(LiveCodesMutex());
  for (CScriptCode* pcode : LiveCodes()) {
    if (pcode == pcodeExcept) continue;
    UnlinkFrom(pcode->scm_amleTypeLinks, setTargets);
    UnlinkFrom(pcode->scm_amleInstanceLinks, setTargets);
  }
}

// Registration takes the lock in a scope of its own, so it is released before the arrays reserve
// memory.
CScriptCode::CScriptCode() {
  {
    std::lock_guard<std::mutex> lock(LiveCodesMutex());
    LiveCodes().push_back(this);
  }
  scm_aubCode.SetAllocationStep(1024);
  scm_aubCode.Reserve(1024);
  scm_aubConstants.SetAllocationStep(4096);
  scm_astrStrings.SetAllocationStep(128);
  scm_aidIdentifiers.SetAllocationStep(128);
  scm_apdtTypes.SetAllocationStep(128);
  scm_apdiInstances.SetAllocationStep(128);
  scm_amleTypeLinks.SetAllocationStep(1024);
  scm_amleInstanceLinks.SetAllocationStep(1024);
}

// Delegating to the default constructor registers the copy as well. If the assignment throws, the
// destructor still runs, since the delegated constructor has finished, and takes the entry off the
// list.
CScriptCode::CScriptCode(const CScriptCode& code) : CScriptCode() { *this = code; }

CScriptCode::~CScriptCode() {
  std::lock_guard<std::mutex> lock(LiveCodesMutex());
  std::vector<CScriptCode*>& apcode = LiveCodes();
  // Relies on each constructor having registered the object: find would otherwise give end(),
  // which erase must not receive.
  apcode.erase(std::find(apcode.begin(), apcode.end(), this));
}

// Does nothing here; cdcEmitExternInstanceOperand calls it when an extern operand's link already
// has an instance.
void CScriptCode::MarkUsedInstance(CDataInstance*) {}

// Reports that no line is known and leaves both outputs untouched.
BOOL CScriptCode::FindLine(SLONG, CString&, SLONG&) const { return FALSE; }

CScriptCode* cdcGetCurrentModule() { return cdc_pmodCurrentModule; }
// Switches the module alone. The address, mode word position and operand index keep their values,
// so they must be set to suit the new code.
void cdcSetCurrentModule(CScriptCode* pmod) { cdc_pmodCurrentModule = pmod; }

// ---- Decoder ----

void cdcTruncatedError_t() { vmScriptError_t("the instruction runs past the end of the code"); }

// The number reported is the current operand index, so it must still name the failing operand when
// this is called.
void vmOperandOutsideError_t(const char* strSection) {
  vmScriptError_t(strPrintF("operand %1 lies outside %2", INDEX(cdc_ubOperandIndex), strSection).c_str());
}

void vmOperandKindError_t(const char* strSection) {
  vmScriptError_t(
      strPrintF("operand %1 cannot be used in %2", INDEX(cdc_ubOperandIndex), strSection).c_str());
}

void cdcOpcodeAddressError_t() {
  if (cdc_pmodCurrentModule == nullptr) {
    vmScriptError_t("no code to run");
  }
  vmScriptError_t("the code address lies outside the code");
}

BOOL cdcReadOpcode(UWORD& uwOpcode) {
  uwOpcode = cdcReadOpcode_t();
  return TRUE;
}

BOOL cdcDecodeOperand(void*& pAddress) {
  // Read before decoding, so that it is this operand's mode whatever happens to the index. With
  // mode word 0x0021 and index 1, the shift by 4 gives mode 2.
  const INDEX iMode = (_cdc_uwModeWord >> (4 * cdc_ubOperandIndex)) & 15;
  pAddress = cdcDecode_t<1, VAK_VALUE, false>();
  // pAddress has been set by now even when the answer is FALSE.
  if (iMode == VOM_NONE || iMode > VOM_IDENT) {
    return FALSE;
  }
  return TRUE;
}

BOOL cdcFetchReadOperand(void*& pAddress) {
  BOOL bValid;
  pAddress = cdcFetch_t<1, VAK_VALUE, false>(bValid);
  return bValid;
}

// Differs from the read form only in the last template argument.
BOOL cdcFetchWriteOperand(void*& pAddress) {
  BOOL bValid;
  pAddress = cdcFetch_t<1, VAK_VALUE, true>(bValid);
  return bValid;
}

// ---- Emitter ----

namespace {

// Grows the code by ct bytes (the used size grows by every reservation, also over room
// reserved earlier) and makes sure the bytes at the current address exist. Null when there
// is nothing to emit into.
UBYTE* ReserveCode(SLONG ct) {
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr || cdc_slCurrentAddress < 0 || ct < 0) {
    corLogGuardBreach();
    return nullptr;
  }
  CStaticStackArray<UBYTE>& aubCode = pcode->scm_aubCode;
  // The bytes may be written over code that ran already.
  pcode->scm_tsTranslation.Drop();
  if (ct > 0) {
    aubCode.Push(ct);
  }
  // A cursor moved beyond the used size (or re-emission with less room) still writes inside.
  const SQUAD sqEnd = SQUAD(cdc_slCurrentAddress) + ct;
  // The sum is made in the wider type, so an address near the limit cannot wrap around and pass
  // this test.
  if (sqEnd > 0x7FFFFFFF) {
    corLogGuardBreach();
    return nullptr;
  }
  // With the cursor at 100, 40 bytes used and ct 10, the first Push gives 50; the end is 110, so
  // 60 more are added.
  if (sqEnd > aubCode.sa_UsedCount) {
    aubCode.Push(INDEX(sqEnd - aubCode.sa_UsedCount));
  }
  // Taken after the last Push, because growth may move the array. The pointer holds only until the
  // code grows again.
  return aubCode.sa_Array + cdc_slCurrentAddress;
}

// Writes one operand of iMode with the given bytes at the current address.
void EmitOperandBytes(INDEX iMode, const void* pBytes, SLONG ctBytes) {
  if (cdc_ubOperandIndex >= VM_MAX_OPERANDS || cdc_slModeWordPosition < 0) {
    corLogGuardBreach();
    return;
  }
  UBYTE* p = ReserveCode(ctBytes);
  if (p == nullptr) {
    return;
  }
  // An operand of no bytes copies nothing but still gets its mode and uses up an operand index.
  if (ctBytes > 0) {
    memcpy(p, pBytes, size_t(ctBytes));
  }
  cdcSetOperandMode(cdc_ubOperandIndex, iMode);
  cdc_slCurrentAddress += ctBytes;
  cdc_ubOperandIndex++;
}

}  // namespace

// slExtra leaves room between the header and the first operand, and the cursor ends up behind it.
// Those bytes are not filled in here.
BOOL cdcEmitOpcode(UWORD uwOpcode, SLONG slExtra) {
  const SLONG slAddress = cdc_slCurrentAddress;
  UBYTE* p = ReserveCode(slExtra + VM_INSTRUCTION_HEADER_SIZE > 0 ? slExtra + VM_INSTRUCTION_HEADER_SIZE : 0);
  if (p == nullptr) {
    return TRUE;
  }
  // The header must exist even when the caller reserved nothing.
  CStaticStackArray<UBYTE>& aubCode = cdc_pmodCurrentModule->scm_aubCode;
  // A negative slExtra can cancel the header's size and reserve nothing, which leaves too few
  // bytes for the two words below.
  if (slAddress > aubCode.sa_UsedCount - VM_INSTRUCTION_HEADER_SIZE) {
    aubCode.Push(slAddress + VM_INSTRUCTION_HEADER_SIZE - aubCode.sa_UsedCount);
    // The Push may have moved the array, so the earlier pointer cannot be used.
    p = aubCode.sa_Array + slAddress;
  }
  vmStore<UWORD>(p, uwOpcode);
  // Cleared because cdcSetOperandMode replaces one operand's bits and keeps the others; old bits
  // would survive when code is written over.
  vmStore<UWORD>(p + 2, 0);
  cdc_slModeWordPosition = slAddress + 2;
  cdc_slCurrentAddress = slAddress + VM_INSTRUCTION_HEADER_SIZE + (slExtra > 0 ? slExtra : 0);
  cdc_ubOperandIndex = 0;
  return TRUE;
}

void cdcSetOperandMode(SLONG iOperand, SLONG iMode) {
  CScriptCode* pcode = cdc_pmodCurrentModule;
  // The limit of used size minus 2 makes sure both bytes of the mode word exist.
  if (pcode == nullptr || iOperand < 0 || iOperand >= VM_MAX_OPERANDS || cdc_slModeWordPosition < 0 ||
      cdc_slModeWordPosition > pcode->scm_aubCode.sa_UsedCount - 2) {
    corLogGuardBreach();
    return;
  }
  // Needed here too, since a mode can be changed without reserving any code.
  pcode->scm_tsTranslation.Drop();
  UBYTE* p = pcode->scm_aubCode.sa_Array + cdc_slModeWordPosition;
  const UWORD uwShift = UWORD(4 * iOperand);
  UWORD uwMode = vmLoad<UWORD>(p);
  // For mode word 0x0021, operand 2 and mode 3, the shift is 8 and the result 0x0321.
  uwMode = UWORD((uwMode & ~(0xF << uwShift)) | ((iMode & 0xF) << uwShift));
  vmStore<UWORD>(p, uwMode);
}

// Offsets from -128 to 127 take one byte unless bForce16 is set; 128 takes two. An indirect
// operand has no short form. cdcGetOperandSize repeats this range and must change with it.
void cdcEmitStackOperand(const SWORD& swOffset, BOOL bForce16, BOOL bIndirect) {
  if (bIndirect) {
    EmitOperandBytes(VOM_STACKINDIRECT, &swOffset, 2);
  } else if (!bForce16 && swOffset >= -128 && swOffset <= 127) {
    const SBYTE sbOffset = SBYTE(swOffset);
    EmitOperandBytes(VOM_STACK8, &sbOffset, 1);
  } else {
    EmitOperandBytes(VOM_STACK16, &swOffset, 2);
  }
}

void cdcEmitInlineOperand(const void* pValue, SLONG slLength) {
  if (pValue == nullptr || slLength < 0) {
    corLogGuardBreach();
    return;
  }
  EmitOperandBytes(VOM_CONSTANT, pValue, slLength);
}

void cdcEmitPointerLocalOperand(const SLONG& slOffset) { EmitOperandBytes(VOM_POINTERLOCAL, &slOffset, 4); }

void cdcEmitExternInstanceOperand(const SLONG& slIndex) {
  // The code holds the link's index and not an address, so the operand can be emitted while the
  // link has no target yet.
  EmitOperandBytes(VOM_EXTERN, &slIndex, 4);
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode != nullptr && slIndex >= 0 && slIndex < pcode->scm_amleInstanceLinks.Count()) {
    CDataInstance* pdi = pcode->scm_amleInstanceLinks[slIndex].GetInstance();
    if (pdi != nullptr) {
      pcode->MarkUsedInstance(pdi);
    }
  }
}

void cdcEmitThisMemberOperand(const SWORD& swOffset) { EmitOperandBytes(VOM_THISMEMBER, &swOffset, 2); }
void cdcEmitPointerLocal16Operand(const SWORD& swOffset) {
  EmitOperandBytes(VOM_POINTERLOCAL16, &swOffset, 2);
}
void cdcEmitStringOperand(const SWORD& swIndex) { EmitOperandBytes(VOM_STRING, &swIndex, 2); }
void cdcEmitIdentOperand(const SWORD& swIndex) { EmitOperandBytes(VOM_IDENT, &swIndex, 2); }

// The table is not copied and must stay alive while descriptors are in use. A null table or a
// count of zero or less clears both fields, after which every index is refused.
void cdcSetOperandDescriptors(const CCodeOperandDescriptor* pacod, INDEX ctDescriptors) {
  _pacodDescriptors = ctDescriptors > 0 ? pacod : nullptr;
  _ctDescriptors = pacod != nullptr && ctDescriptors > 0 ? ctDescriptors : 0;
}

namespace {

const CCodeOperandDescriptor* GetDescriptor(SLONG iDescriptor) {
  if (iDescriptor < 0 || iDescriptor >= _ctDescriptors) {
    return nullptr;
  }
  return &_pacodDescriptors[iDescriptor];
}

// Bytes of a constant descriptor: the size of its type.
SLONG ConstantSize(const CCodeOperandDescriptor& cod) {
  const SLONG slSize = cod.cod_pdtType != nullptr ? cod.cod_pdtType->GetSize() : 0;
  return slSize > 0 ? slSize : 0;
}

}  // namespace

// FALSE means a bad index, a constant over 16 bytes or a kind not listed. TRUE means the kind was
// handled; the emitters called here return nothing.
BOOL cdcEmitOperand(SLONG iDescriptor) {
  const CCodeOperandDescriptor* pcod = GetDescriptor(iDescriptor);
  if (pcod == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  const SLONG slValue = pcod->cod_slValue;
  switch (pcod->cod_slKind) {
    case SOK_POINTER_LOCAL:
      cdcEmitPointerLocalOperand(slValue);
      return TRUE;
    case SOK_ARGUMENT:
    case SOK_LOCAL:
    case SOK_TEMPORARY:
      // The cast keeps 16 bits, so the value has to fit a signed 16-bit offset.
      cdcEmitStackOperand(SWORD(slValue), FALSE, FALSE);
      return TRUE;
    case SOK_REFERENCE_LOCAL:
      cdcEmitStackOperand(SWORD(slValue), TRUE, TRUE);
      return TRUE;
    case SOK_CONSTANT:
    case SOK_CODE_ADDRESS: {
      // The value field holds the 4-byte pool offset; a wider type is padded with zeros
      // rather than read past the field.
      UBYTE aub[16] = {};
      const SLONG slSize = ConstantSize(*pcod);
      if (slSize > SLONG(sizeof(aub))) {
        corLogGuardBreach();
        return FALSE;
      }
      // An 8-byte type gets the 4 value bytes and 4 zeros; a 2-byte type gets the first two bytes
      // of the field as it lies in memory.
      memcpy(aub, &slValue, slSize < 4 ? size_t(slSize) : 4);
      cdcEmitInlineOperand(aub, slSize);
      return TRUE;
    }
    case SOK_EXTERN:
      cdcEmitExternInstanceOperand(slValue);
      return TRUE;
    case SOK_THIS_MEMBER:
      cdcEmitThisMemberOperand(SWORD(slValue));
      return TRUE;
    case SOK_THIS_POINTER:
    case SOK_SUPER_POINTER:
      cdcEmitPointerLocal16Operand(SWORD(slValue));
      return TRUE;
    case SOK_STRING:
      cdcEmitStringOperand(SWORD(slValue));
      return TRUE;
    case SOK_IDENT:
      cdcEmitIdentOperand(SWORD(slValue));
      return TRUE;
    default:
      return FALSE;
  }
}

// Must agree with what cdcEmitOperand writes for each kind. A 0 can mean an empty constant as well
// as a refused descriptor.
SLONG cdcGetOperandSize(SLONG iDescriptor) {
  const CCodeOperandDescriptor* pcod = GetDescriptor(iDescriptor);
  if (pcod == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  switch (pcod->cod_slKind) {
    case SOK_POINTER_LOCAL:
    case SOK_EXTERN:
      return 4;
    case SOK_ARGUMENT:
    case SOK_LOCAL:
    case SOK_TEMPORARY: {
      const SWORD swOffset = SWORD(pcod->cod_slValue);
      return swOffset >= -128 && swOffset <= 127 ? 1 : 2;
    }
    case SOK_REFERENCE_LOCAL:
    case SOK_THIS_MEMBER:
    case SOK_THIS_POINTER:
    case SOK_STRING:
    case SOK_IDENT:
    case SOK_SUPER_POINTER:
      return 2;
    case SOK_CONSTANT:
    case SOK_CODE_ADDRESS: {
      const SLONG slSize = ConstantSize(*pcod);
      // Constants over 16 bytes count as 0 because cdcEmitOperand refuses them.
      return slSize <= 16 ? slSize : 0;
    }
    default:
      corLogGuardBreach();
      return 0;
  }
}

}  // namespace DrovaneEngine

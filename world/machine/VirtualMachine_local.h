// Inside the script machine: the inline operand decoder with its range checks, value access,
// stack pushes and pops, and the declarations of the opcode handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "Core/Time.h"
#include "world/machine/Bytecode.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// ---- Machine state shared by the handlers ----
// Internal to the engine library: hidden symbols are reached directly, without a load of their
// address from the symbol table on every access in the handlers.
#define VM_INTERNAL __attribute__((visibility("hidden")))
extern VM_INTERNAL UWORD _cdc_uwModeWord;  // the mode word of the instruction being decoded
extern VM_INTERNAL UBYTE* _vm_pubStack;    // vm_aubStackRAM's bytes; null until the stack exists
extern VM_INTERNAL UBYTE _vm_aubReadScratch[VM_SCRATCH_CELL_SIZE];   // stands in for invalid sources
extern VM_INTERNAL UBYTE _vm_aubWriteScratch[VM_SCRATCH_CELL_SIZE];  // stands in for invalid destinations
extern VM_INTERNAL CProfileNode* _vm_ppnExecute;  // "VM Execute"; null until the machine exists
// The run in progress takes time stamps for "VM Execute": it started while the profiler took
// samples. Only then is the node's time read (every other node is timed only then too); the
// node's counts are kept always. A run's own flag holds for its whole run, so its stamps pair.
extern VM_INTERNAL BOOL _vm_bTimedRun;
extern VM_INTERNAL BOOL _vm_bPrintOff;  // OP_TRACE_ON 3 silences the prints

// Requests that stop running code, polled at jumps and at frame entries: one word, so
// that the poll is a single load. The interrupt bit is set from signal handlers and other
// threads (hence atomic); the runaway bit is the machine's own: a nested run stopped by a stack
// overflow or by too deep nesting stops the runs it is nested in too.
enum VMStopRequest : INDEX {
  VSQ_INTERRUPT = 1,
  VSQ_RUNAWAY = 2,
  VSQ_INTERRUPT_ONCE = 4,  // the interrupt ends with the outermost run (vmInterruptRunningScript)
};
extern VM_INTERNAL std::atomic<INDEX> _vm_iStopRequest;
static_assert(std::atomic<INDEX>::is_always_lock_free, "the stop request is set from signal handlers");
// Blocks whose deletion has begun (vmBeginObjectDeletion); accesses outside the machine's
// sections are looked up among them only while there are any.
extern VM_INTERNAL INDEX _vm_ctDeletedBlocks;

// Stops the run for the pending stop request (a script error).
[[noreturn]] void vmStopRequested_t();
// The script error of a frame that would reach the end of the value stack; it stops the runs
// this one is nested in too.
[[noreturn]] void vmStackOverflow_t();
// Stops the run after a run nested in it (a call into another module's code) stopped with an
// error that it printed already: the error is not printed again.
[[noreturn]] void vmStopAfterNestedError_t();
// A push of ct bytes that the stack cannot take: a stack overflow, or a bad count or stack
// pointer.
[[noreturn]] void vmPushFailed_t(SLONG ct);
// An access of ct bytes at p, outside the machine's sections, that touches a retired block:
// reported as an invalid access, and the script stops.
void vmCheckDeletedBlocks_t(const void* p, SQUAD ct, BOOL bWrite);
// Frees the retired blocks (the outermost run has ended).
void vmReleaseRetiredBlocks();
// A pointer value that a handler hands on or dereferences itself (copy, clone, casts,
// handles): refused like an access when it points into a retired block.
inline void vmCheckHeldPointer_t(const void* p, BOOL bWrite) {
  if (_vm_ctDeletedBlocks != 0 && p != nullptr) {
    vmCheckDeletedBlocks_t(p, 0, bWrite);
  }
}

// How an operand's bytes are used; it decides which sections may hold them.
enum VMAccessKind : INDEX {
  VAK_VALUE = 0,     // plain bytes of the given width
  VAK_STRING = 1,    // a CString object
  VAK_SMARTPTR = 2,  // a smart-pointer object
  VAK_ADDRESS = 3,   // only the address is used here; a handler checks any bytes it touches
};

// Cold paths of the decoder.
[[noreturn]] void cdcTruncatedError_t();
[[noreturn]] void vmOperandOutsideError_t(const char* strSection);
[[noreturn]] void vmOperandKindError_t(const char* strSection);
// Checks a block of ct bytes at p against the sections the machine owns (value stack, scratch
// cells, the current module's constants and tables): a block that starts in one must end in
// it, and strings and smart pointers must not live in sections that hold plain bytes. A
// block elsewhere is taken as it is. A script error when a check fails.
void vmCheckBlock_t(const void* p, SQUAD ct, INDEX iKind, BOOL bWrite);
// The block of ct bytes at pBase + sqOffset, checked like vmCheckBlock_t; when pBase lies in
// one of the machine's sections, the block must lie in the same one.
UBYTE* vmOffsetBlock_t(UBYTE* pBase, SQUAD sqOffset, SQUAD ct, INDEX iKind, BOOL bWrite);
// TRUE when no byte of [pLo, pHi) lies in one of the sections the machine checks accesses
// against (value stack, scratch cells, the current module's constants and tables) and no block
// is retired: every access there is taken as it is. The quick test before the section checks.
inline BOOL vmIsPlainSpan(const void* pLo, const void* pHi) {
  if (_vm_ctDeletedBlocks != 0) {
    return FALSE;
  }
  const uintptr_t upLo = reinterpret_cast<uintptr_t>(pLo);
  const uintptr_t upHi = reinterpret_cast<uintptr_t>(pHi);
  auto Overlaps = [upLo, upHi](const void* pBegin, SQUAD ctUsed, SQUAD ctAllocated) {
    const uintptr_t upBegin = reinterpret_cast<uintptr_t>(pBegin);
    const SQUAD ct = ctAllocated > ctUsed ? ctAllocated : ctUsed;
    return pBegin != nullptr && upLo < upBegin + uintptr_t(ct) && upBegin < upHi;
  };
  if (Overlaps(_vm_pubStack, VM_STACK_SIZE, 0) || Overlaps(_vm_aubReadScratch, VM_SCRATCH_CELL_SIZE, 0) ||
      Overlaps(_vm_aubWriteScratch, VM_SCRATCH_CELL_SIZE, 0)) {
    return FALSE;
  }
  const CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr) {
    return TRUE;
  }
  const CStaticStackArray<UBYTE>& aub = pcode->scm_aubConstants;
  const CStaticStackArray<CString>& astr = pcode->scm_astrStrings;
  const CStaticStackArray<IDENT>& aid = pcode->scm_aidIdentifiers;
  return !Overlaps(aub.sa_Array, aub.sa_UsedCount, aub.sa_ctAllocated) &&
         !Overlaps(astr.sa_Array, SQUAD(astr.sa_UsedCount) * VM_STRING_SLOT,
                   SQUAD(astr.sa_ctAllocated) * VM_STRING_SLOT) &&
         !Overlaps(aid.sa_Array, SQUAD(aid.sa_UsedCount) * VM_IDENT_SLOT,
                   SQUAD(aid.sa_ctAllocated) * VM_IDENT_SLOT);
}
// The same checks without raising: FALSE (null) where those would raise a script error, and also
// while any block is retired (the caller then takes the checking path).
BOOL vmTryCheckBlock(const void* p, SQUAD ct, INDEX iKind, BOOL bWrite);
UBYTE* vmTryOffsetBlock(UBYTE* pBase, SQUAD sqOffset, SQUAD ct, INDEX iKind, BOOL bWrite);
// TRUE when the instance is a function (its type is a function or latent function type).
BOOL vmIsFunctionInstance(const CDataInstance* pdi);
// The report of an invalid address (with a stack dump while dbg_bDumpStackOnError).
void vmReportInvalidAccess(BOOL bWrite);

// The decoder and the value access run for every operand: they are inlined into the handlers
// (a call through the library's symbol table would cost more than their work).
#define VM_INLINE [[gnu::always_inline]] inline

// Polls the stop requests (jumps taken and frame entries).
VM_INLINE void vmPollStopRequest_t() {
  if (_vm_iStopRequest.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    vmStopRequested_t();
  }
}

template <class T>
VM_INLINE T vmLoad(const void* p) {
  T value;
  memcpy(&value, p, sizeof(T));
  return value;
}
template <class T>
VM_INLINE void vmStore(void* p, const T& value) {
  memcpy(p, &value, sizeof(T));
}

// The next T of the code; the instruction must not run past the code's end.
template <class T>
VM_INLINE T cdcReadCode_t() {
  const CStaticStackArray<UBYTE>& aubCode = cdc_pmodCurrentModule->scm_aubCode;
  const SLONG slAddress = cdc_slCurrentAddress;
  // One unsigned compare: a negative address turns into a huge one and fails as well.
  if (UQUAD(ULONG(slAddress)) + sizeof(T) > UQUAD(ULONG(aubCode.sa_UsedCount))) {
    cdcTruncatedError_t();
  }
  cdc_slCurrentAddress = slAddress + SLONG(sizeof(T));
  return vmLoad<T>(aubCode.sa_Array + slAddress);
}

// Starts the instruction at the current address (cdcReadOpcode).
[[noreturn]] void cdcOpcodeAddressError_t();
VM_INLINE UWORD cdcReadOpcode_t() {
  const CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr) {
    cdcOpcodeAddressError_t();
  }
  const CStaticStackArray<UBYTE>& aubCode = pcode->scm_aubCode;
  const SLONG slAddress = cdc_slCurrentAddress;
  if (slAddress < 0 || slAddress >= aubCode.sa_UsedCount) {
    cdcOpcodeAddressError_t();
  }
  cdc_slModeWordPosition = slAddress + 2;
  if (slAddress > aubCode.sa_UsedCount - VM_INSTRUCTION_HEADER_SIZE) {
    cdcTruncatedError_t();
  }
  const ULONG ulHeader = vmLoad<ULONG>(aubCode.sa_Array + slAddress);
  _cdc_uwModeWord = UWORD(ulHeader >> 16);
  cdc_slCurrentAddress = slAddress + VM_INSTRUCTION_HEADER_SIZE;
  cdc_ubOperandIndex = 0;
  return UWORD(ulHeader);
}

// A frame-relative operand of W bytes; it must lie in the value stack.
template <SLONG W>
VM_INLINE UBYTE* vmStackOperand_t(SQUAD sqOffset) {
  if (sqOffset < 0 || sqOffset > VM_STACK_SIZE - W) {
    vmOperandOutsideError_t("the value stack");
  }
  return _vm_pubStack + sqOffset;
}

// A pointer held in memory the script wrote; checked when it points into the machine's own
// sections.
template <SLONG W, INDEX K, bool bWrite>
VM_INLINE UBYTE* vmCheckedPointer_t(UBYTE* p) {
  if (p != nullptr) {
    vmCheckBlock_t(p, W, K, bWrite);
  }
  return p;
}

// FALSE when code read from a file names a 'this' member that none of its classes has at that
// offset, or one narrower than the access (see CScriptCode::scm_bCheckThisMembers).
inline BOOL vmIsThisMember(const CScriptCode* pcode, SQUAD sqOffset, SQUAD ctWidth) {
  if (!pcode->scm_bCheckThisMembers) {
    return TRUE;
  }
  const std::vector<UBYTE>& aub = pcode->scm_aubThisMembers;
  return sqOffset >= 0 && sqOffset < SQUAD(aub.size()) && aub[size_t(sqOffset)] != 0 &&
         ctWidth <= aub[size_t(sqOffset)];
}

// Decodes the next operand as a W-byte access of kind K. Null for an operand without an
// address (a null pointer, a linked instance without data, modes 0 and 11..15).
template <SLONG W, INDEX K, bool bWrite>
VM_INLINE UBYTE* cdcDecode_t() {
  const INDEX iMode = (_cdc_uwModeWord >> (4 * cdc_ubOperandIndex)) & 15;
  // Short frame offsets are by far the most common operands: tested before the jump table,
  // which a handler's operand would otherwise share among all the modes it sees.
  if (iMode == VOM_STACK8) [[likely]] {
    const SBYTE sbOffset = cdcReadCode_t<SBYTE>();
    cdc_ubOperandIndex++;
    return vmStackOperand_t<W>(SQUAD(vm_slBasePointer) + sbOffset);
  }
  CScriptCode* pcode = cdc_pmodCurrentModule;
  switch (iMode) {
    case VOM_STACK16: {
      const SWORD swOffset = cdcReadCode_t<SWORD>();
      cdc_ubOperandIndex++;
      return vmStackOperand_t<W>(SQUAD(vm_slBasePointer) + swOffset);
    }
    case VOM_STACKINDIRECT: {
      const SWORD swOffset = cdcReadCode_t<SWORD>();
      cdc_ubOperandIndex++;
      const SLONG slHeld = vmLoad<SLONG>(vmStackOperand_t<4>(SQUAD(vm_slBasePointer) + swOffset));
      return vmStackOperand_t<W>(SQUAD(vm_slBasePointer) + slHeld);
    }
    case VOM_CONSTANT: {
      const ULONG ulOffset = cdcReadCode_t<ULONG>();
      cdc_ubOperandIndex++;
      if constexpr (K == VAK_STRING || K == VAK_SMARTPTR) {
        vmOperandKindError_t("the constant pool");
      }
      const CStaticStackArray<UBYTE>& aubConstants = pcode->scm_aubConstants;
      if (SQUAD(ulOffset) > SQUAD(aubConstants.sa_UsedCount) - W) {
        vmOperandOutsideError_t("the constant pool");
      }
      return aubConstants.sa_Array + ulOffset;
    }
    case VOM_POINTERLOCAL: {
      const SLONG slOffset = cdcReadCode_t<SLONG>();
      cdc_ubOperandIndex++;
      UBYTE* pLocal = vmStackOperand_t<VM_POINTER_SIZE>(SQUAD(vm_slBasePointer) + slOffset);
      return vmCheckedPointer_t<W, K, bWrite>(vmLoad<UBYTE*>(pLocal));
    }
    case VOM_EXTERN: {
      const ULONG ulIndex = cdcReadCode_t<ULONG>();
      cdc_ubOperandIndex++;
      const CStaticStackArray<CModuleLinkEntry>& amle = pcode->scm_amleInstanceLinks;
      if (ulIndex >= ULONG(amle.sa_UsedCount)) {
        vmOperandOutsideError_t("the instance link list");
      }
      CDataInstance* pdi = amle.sa_Array[ulIndex].GetInstance();
      if (pdi == nullptr) {
        return nullptr;
      }
      // A function's address is code: it is called, never read or written. A value is never
      // wider than the instance's own type.
      const CDataType* pdt = pdi->di_tiType.Resolve();
      if (pdt != nullptr) {
        if (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTLATENT) {
          vmOperandKindError_t("a function");
        }
        if (W > 0 && pdt->GetSize() > 0 && pdt->GetSize() < W) {
          vmOperandOutsideError_t("its linked instance");
        }
      }
      return static_cast<UBYTE*>(pdi->di_pAddress);
    }
    case VOM_THISMEMBER: {
      const SWORD swOffset = cdcReadCode_t<SWORD>();
      cdc_ubOperandIndex++;
      UBYTE* pThis =
          vmLoad<UBYTE*>(vmStackOperand_t<VM_POINTER_SIZE>(SQUAD(vm_slBasePointer) + VM_FRAME_THIS));
      // Global code has no object: its members have no address.
      if (pThis == nullptr) {
        return nullptr;
      }
      if (!vmIsThisMember(pcode, swOffset, W)) [[unlikely]] {
        vmOperandOutsideError_t("the members of 'this'");
      }
      return vmOffsetBlock_t(pThis, swOffset, W, K, bWrite);
    }
    case VOM_POINTERLOCAL16: {
      const SWORD swOffset = cdcReadCode_t<SWORD>();
      cdc_ubOperandIndex++;
      UBYTE* pLocal = vmStackOperand_t<VM_POINTER_SIZE>(SQUAD(vm_slBasePointer) + swOffset);
      return vmCheckedPointer_t<W, K, bWrite>(vmLoad<UBYTE*>(pLocal));
    }
    case VOM_STRING: {
      const SWORD swIndex = cdcReadCode_t<SWORD>();
      cdc_ubOperandIndex++;
      // Plain bytes written over a string constant would corrupt it.
      if constexpr (K == VAK_SMARTPTR || (K == VAK_VALUE && bWrite)) {
        vmOperandKindError_t("the string table");
      }
      const CStaticStackArray<CString>& astr = pcode->scm_astrStrings;
      if (swIndex < 0 || swIndex >= astr.sa_UsedCount ||
          SQUAD(astr.sa_UsedCount - swIndex) * VM_STRING_SLOT < W) {
        vmOperandOutsideError_t("the string table");
      }
      return reinterpret_cast<UBYTE*>(&astr.sa_Array[swIndex]);
    }
    case VOM_IDENT: {
      const SWORD swIndex = cdcReadCode_t<SWORD>();
      cdc_ubOperandIndex++;
      if constexpr (K == VAK_STRING || K == VAK_SMARTPTR) {
        vmOperandKindError_t("the identifier table");
      }
      const CStaticStackArray<IDENT>& aid = pcode->scm_aidIdentifiers;
      if (swIndex < 0 || swIndex >= aid.sa_UsedCount ||
          SQUAD(aid.sa_UsedCount - swIndex) * VM_IDENT_SLOT < W) {
        vmOperandOutsideError_t("the identifier table");
      }
      return reinterpret_cast<UBYTE*>(&aid.sa_Array[swIndex]);
    }
    default:
      return nullptr;
  }
}

// Fetches an operand; an invalid one is reported and replaced by a scratch cell (bValid FALSE).
template <SLONG W, INDEX K, bool bWrite>
VM_INLINE UBYTE* cdcFetch_t(BOOL& bValid) {
  // Short frame offsets and plain constants, the most common operands, always have an address
  // (or fail their range check): they skip the jump table and the null test.
  const INDEX iMode = (_cdc_uwModeWord >> (4 * cdc_ubOperandIndex)) & 15;
  if (iMode == VOM_STACK8) [[likely]] {
    const SBYTE sbOffset = cdcReadCode_t<SBYTE>();
    cdc_ubOperandIndex++;
    bValid = TRUE;
    return vmStackOperand_t<W>(SQUAD(vm_slBasePointer) + sbOffset);
  }
  if constexpr (K == VAK_VALUE) {
    if (iMode == VOM_CONSTANT) {
      const ULONG ulOffset = cdcReadCode_t<ULONG>();
      cdc_ubOperandIndex++;
      const CStaticStackArray<UBYTE>& aubConstants = cdc_pmodCurrentModule->scm_aubConstants;
      if (SQUAD(ulOffset) > SQUAD(aubConstants.sa_UsedCount) - W) {
        vmOperandOutsideError_t("the constant pool");
      }
      bValid = TRUE;
      return aubConstants.sa_Array + ulOffset;
    }
  }
  UBYTE* p = cdcDecode_t<W, K, bWrite>();
  if (p != nullptr) {
    bValid = TRUE;
    return p;
  }
  bValid = FALSE;
  vmReportInvalidAccess(bWrite);
  return bWrite ? _vm_aubWriteScratch : _vm_aubReadScratch;
}

// The value of a source operand.
template <class T>
VM_INLINE T vmGet_t() {
  BOOL bValid;
  return vmLoad<T>(cdcFetch_t<SLONG(sizeof(T)), VAK_VALUE, false>(bValid));
}
// The address of a destination operand of a T.
template <class T>
VM_INLINE UBYTE* vmDst_t() {
  BOOL bValid;
  return cdcFetch_t<SLONG(sizeof(T)), VAK_VALUE, true>(bValid);
}
// An operand whose address is the object or block itself.
VM_INLINE UBYTE* vmGetAddress_t(BOOL& bValid) { return cdcFetch_t<0, VAK_ADDRESS, false>(bValid); }
// A pointer value read from a source operand (a holder).
VM_INLINE UBYTE* vmGetPointer_t() { return vmGet_t<UBYTE*>(); }

// A CString operand. An invalid one holds no string and takes no assignment, so the scratch
// cells never own a string.
struct CVMStringOperand {
  UBYTE* so_pSlot = nullptr;
  BOOL so_bValid = FALSE;
  const char* Chars() const { return so_bValid ? vmGetStringSlot(so_pSlot) : nullptr; }
  BOOL HoldsString() const { return Chars() != nullptr; }
  // The text to read: a slot that holds no string reads as the empty string.
  const char* Text() const {
    const char* str = Chars();
    return str != nullptr ? str : "";
  }
  void Assign(const char* str) const {
    if (so_bValid) {
      vmAssignStringSlot(so_pSlot, str);
    }
  }
};
template <bool bWrite>
VM_INLINE CVMStringOperand vmGetString_t() {
  CVMStringOperand so;
  so.so_pSlot = cdcFetch_t<VM_STRING_SLOT, VAK_STRING, bWrite>(so.so_bValid);
  return so;
}

// ---- The value stack ----
// Room for ct bytes at the stack pointer, which moves behind them; a push past the end is a
// script error.
VM_INLINE UBYTE* vmPush_t(SLONG ct) {
  const SLONG slSP = vm_slStackPointer;
  if (ct < 0 || slSP < 0 || slSP > VM_STACK_SIZE - ct) {
    vmPushFailed_t(ct);
  }
  vm_slStackPointer = slSP + ct;
  return _vm_pubStack + slSP;
}
// Moves the stack pointer back by ct bytes and returns their address.
VM_INLINE UBYTE* vmPop_t(SLONG ct) {
  const SLONG slSP = vm_slStackPointer;
  if (ct < 0 || slSP > VM_STACK_SIZE || slSP < ct) {
    vmScriptError_t("pop below the start of the value stack");
  }
  vm_slStackPointer = slSP - ct;
  return _vm_pubStack + slSP - ct;
}
template <class T>
VM_INLINE void vmPushValue_t(const T& value) {
  vmStore<T>(vmPush_t(SLONG(sizeof(T))), value);
}

// Pushes the object and the return address (the address behind the current instruction) of
// a call and jumps to slTarget.
void vmPushCallAndJump_t(void* pObject, SLONG slTarget);
// Pushes the object and calls the adapter of a native function instance, outside the
// "VM Execute" time.
void vmCallNative_t(void* pObject, const CDataInstance* pdi);
// Script dispatch: class function iFunction of the object's class, or the version of the
// object's current state; pushes the object and the return address and jumps.
void vmScriptDispatch_t(UBYTE* pObject, CDataType* pdtClass, SLONG slDtOffset, SLONG iFunction);
// The class of a script object, read at the object plus the dt offset.
CDataType* vmReadObjectClass_t(UBYTE* pObject, SLONG slDtOffset);
// A smart-pointer slot (any alignment) takes a new object: the reference is added before the
// old one goes, both owned by the slot's address.
void vmAssignSmartPointerSlot(UBYTE* pSlot, CSmartObject* psoNew);
// Module type t and linked type t of the current module; a script error when missing.
CDataType* vmModuleType_t(SLONG iType);
CDataType* vmLinkedType_t(SLONG iLink);
// Enters a frame of slLocals bytes (OP_CALL_ENTER).
void vmEnterFrame_t(SLONG slLocals);

// The target address of vmScriptDispatch_t's call without raising: FALSE where it would raise.
BOOL vmTryDispatchTarget(UBYTE* pObject, SLONG slDtOffset, SLONG iFunction, SLONG& slTarget);
// The same for the object's class and state read already.
BOOL vmTryDispatchOnClass(CDataType* pdtClass, SLONG slState, SLONG iFunction, SLONG& slTarget);

// ---- Execution ----
// Decodes and runs the instruction at the current address with its handler (the checking path,
// which the single step and every instruction without a pre-decoded form take).
void vmExecuteInstruction_t();
// Runs the current module's code from the current address in its translation until a halt, a
// yield or the end of the code (the stop reason), or until a handler raises. Adds the
// instructions started to ctInstructions, also when it raises.
INDEX vmRunTranslated_t(SQUAD& ctInstructions);
// Frees the translations let go while code ran (the outermost run has ended).
void vmReleaseRetiredTranslations();

// Brackets a call out of the machine so its time is not charged to "VM Execute".
class CVMCallOut {
 public:
  CVMCallOut() : co_bTimed(_vm_bTimedRun && _vm_ppnExecute != nullptr) {
    if (_vm_ppnExecute != nullptr) {
      if (co_bTimed) _vm_ppnExecute->pn_sqTime += timGetTicks();
      _vm_ppnExecute->pn_ctCalls++;
    }
  }
  ~CVMCallOut() {
    if (co_bTimed) {
      _vm_ppnExecute->pn_sqTime -= timGetTicks();
    }
  }
  CVMCallOut(const CVMCallOut&) = delete;
  CVMCallOut& operator=(const CVMCallOut&) = delete;

 private:
  const BOOL co_bTimed;
};

// The opcode handlers.
#define VM_DECLARE_HANDLER(num, name, operands, handler) void handler();
VM_OPCODE_LIST(VM_DECLARE_HANDLER)
#undef VM_DECLARE_HANDLER

}  // namespace DrovaneEngine

// The execution loop over pre-decoded code. Each code's bytes are translated, when they first
// run, into runs of records with the handler's address (direct threading with computed goto),
// operand addresses resolved to a frame offset or a direct address, and jump, call and return
// targets cached as records. An instruction has a pre-decoded form when its opcode is one of the
// common ones and its operands passed the checks that can be made before running; all others,
// and every pre-decoded instruction whose run-time checks do not pass, run through the opcode's
// checking handler from the instruction's stored address, so that errors, reports and the
// addresses they name stay those of the stored bytecode.
#include <memory>
#include <vector>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/Profile.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

namespace {

// How an operand's address is found when the instruction runs.
enum VMOperandForm : UBYTE {
  VOF_SIMPLE = 0,    // frame base masked by op_upMask, plus op_ipOffset
  VOF_INDIRECT = 1,  // frame local at op_ipOffset holding a frame offset
  VOF_POINTER = 2,   // frame local at op_ipOffset holding a pointer
  VOF_THIS = 3,      // 'this' plus op_ipOffset
  VOF_EXTERN = 4,    // linked instance op_ipOffset
};

struct CVMOperand {
  uintptr_t op_upMask = 0;  // all ones for frame operands, 0 for direct addresses
  intptr_t op_ipOffset = 0;
  UBYTE op_ubForm = VOF_SIMPLE;
  UBYTE op_ubKind = VAK_VALUE;
  UBYTE op_bWrite = 0;
  SLONG op_slWidth = 0;
  // The gap between the machine's sections around the last span of this operand that passed
  // the quick section test: the sections stay where they are while the translation lives, so
  // every span inside the gap passes too (array elements, the members of one object) as long as
  // no block is retired. Empty until a span passed.
  mutable uintptr_t op_upPlainLo = 1;
  mutable uintptr_t op_upPlainHi = 0;
  // The last base (pointer or 'this') whose span passed: the same object comes again and again,
  // and one compare finds it.
  mutable const UBYTE* op_pPlainBase = nullptr;
  // The address of a direct operand.
  UBYTE* Direct() const { return reinterpret_cast<UBYTE*>(op_ipOffset); }
};

}  // namespace

// One pre-decoded instruction.
struct CVMInsn {
  const void* in_pLabel = nullptr;
  SLONG in_slAddress = 0;  // where the instruction starts in the stored bytecode
  SLONG in_slNext = 0;     // the address behind it
  // The frame operands, all checked at once: the lowest offset and the bytes from it to the end
  // of the highest operand.
  SLONG in_slFrameLow = 0;
  SLONG in_slFrameLimit = VM_STACK_SIZE;  // VM_STACK_SIZE less the span
  UWORD in_uwOpcode = 0;
  UBYTE in_bComplex = 0;    // an operand is found at run time (not VOF_SIMPLE)
  UBYTE in_ubForm = 0;      // VMOperandsForm
  INDEX in_iLabel = 0;      // VMLabel
  UBYTE in_ubBranchOn = 0;  // fused compare and branch: the result that takes the branch
  // A fused loop end (add, jump, compare and branch): the jump's offset and its target's
  // record. The loop end's frame span (in_slFrameLow, in_slFrameLimit) covers the compare's.
  SLONG in_slLoopOffset = 0;
  CVMInsn* in_pinLoopTest = nullptr;
  // The last jump, call or return target and its record.
  SQUAD in_sqCachedTarget = SQUAD(UQUAD(1) << 63);  // no address compares equal
  CVMInsn* in_pinCachedTarget = nullptr;
  // A virtual call: the last object and dt offset whose class word and state passed the quick
  // section test.
  const UBYTE* in_pPlainObject = nullptr;
  SLONG in_slPlainDtOffset = 0;
  CVMOperand in_aop[VM_MAX_OPERANDS];
};

// The translation of one code. Records live in runs that never move; tr_apinAt maps every
// instruction start translated so far to its record.
class CVMTranslation {
 public:
  explicit CVMTranslation(CScriptCode* pcode) : tr_pcode(pcode) {
    Snapshot(pcode);
    tr_apinAt.assign(size_t(tr_ctCode), nullptr);
  }

  // The code's sections are still those that were translated.
  BOOL Matches(const CScriptCode* pcode) const {
    return pcode->scm_aubCode.sa_Array == tr_pubCode && pcode->scm_aubCode.sa_UsedCount == tr_ctCode &&
           pcode->scm_aubConstants.sa_Array == tr_pubConstants &&
           pcode->scm_aubConstants.sa_UsedCount == tr_ctConstants &&
           pcode->scm_aubConstants.sa_ctAllocated == tr_ctConstantsAllocated &&
           pcode->scm_astrStrings.sa_Array == tr_pstrStrings &&
           pcode->scm_astrStrings.sa_UsedCount == tr_ctStrings &&
           pcode->scm_astrStrings.sa_ctAllocated == tr_ctStringsAllocated &&
           pcode->scm_aidIdentifiers.sa_Array == tr_pidIdents &&
           pcode->scm_aidIdentifiers.sa_UsedCount == tr_ctIdents &&
           pcode->scm_aidIdentifiers.sa_ctAllocated == tr_ctIdentsAllocated;
  }

  // TRUE when no byte of [pLo, pHi) lies in a section the machine checks accesses against, and
  // no block is retired (vmIsPlainSpan with the bounds of the code's sections kept here).
  BOOL IsPlainSpan(const void* pLo, const void* pHi) const {
    const uintptr_t upLo = reinterpret_cast<uintptr_t>(pLo);
    const uintptr_t upHi = reinterpret_cast<uintptr_t>(pHi);
    const uintptr_t* aupB = tr_aupSectionBegin;
    const uintptr_t* aupE = tr_aupSectionEnd;
    // Without branches: every span is tested.
    const BOOL bOverlap = (upLo < aupE[0]) & (aupB[0] < upHi);
    const BOOL bOverlap1 = (upLo < aupE[1]) & (aupB[1] < upHi);
    const BOOL bOverlap2 = (upLo < aupE[2]) & (aupB[2] < upHi);
    const BOOL bOverlap3 = (upLo < aupE[3]) & (aupB[3] < upHi);
    const BOOL bOverlap4 = (upLo < aupE[4]) & (aupB[4] < upHi);
    const BOOL bOverlap5 = (upLo < aupE[5]) & (aupB[5] < upHi);
    return (bOverlap | bOverlap1 | bOverlap2 | bOverlap3 | bOverlap4 | bOverlap5 |
            (_vm_ctDeletedBlocks != 0)) == 0;
  }

  // IsPlainSpan, and for a span that passes the gap between the sections around it, in
  // [upGapLo, upGapHi).
  BOOL PlainGap(const void* pLo, const void* pHi, uintptr_t& upGapLo, uintptr_t& upGapHi) const {
    const uintptr_t upLo = reinterpret_cast<uintptr_t>(pLo);
    const uintptr_t upHi = reinterpret_cast<uintptr_t>(pHi);
    if (_vm_ctDeletedBlocks != 0) {
      return FALSE;
    }
    uintptr_t upGapBegin = 0;
    uintptr_t upGapEnd = ~uintptr_t(0);
    for (INDEX i = 0; i < VMT_SECTIONS; i++) {
      const uintptr_t upB = tr_aupSectionBegin[i];
      const uintptr_t upE = tr_aupSectionEnd[i];
      if (upE <= upLo) {
        upGapBegin = upE > upGapBegin ? upE : upGapBegin;
      } else if (upB >= upHi) {
        upGapEnd = upB < upGapEnd ? upB : upGapEnd;
      } else {
        return FALSE;  // the span touches this section (IsPlainSpan's test)
      }
    }
    upGapLo = upGapBegin;
    upGapHi = upGapEnd;
    return TRUE;
  }

  // The record of the instruction at slAddress (inside the code), translating a run from there
  // when it has none.
  CVMInsn* At(SLONG slAddress) {
    CVMInsn* pin = tr_apinAt[size_t(slAddress)];
    return pin != nullptr ? pin : Translate(slAddress);
  }

  CScriptCode* tr_pcode;
  const UBYTE* tr_pubCode = nullptr;
  INDEX tr_ctCode = 0;
  const UBYTE* tr_pubConstants = nullptr;
  INDEX tr_ctConstants = 0;
  const CString* tr_pstrStrings = nullptr;
  INDEX tr_ctStrings = 0;
  const IDENT* tr_pidIdents = nullptr;
  INDEX tr_ctIdents = 0;
  INDEX tr_ctConstantsAllocated = 0;
  INDEX tr_ctStringsAllocated = 0;
  INDEX tr_ctIdentsAllocated = 0;
  // The spans that the section checks look addresses up in (empty ones begin and end at 0).
  static constexpr INDEX VMT_SECTIONS = 6;
  uintptr_t tr_aupSectionBegin[VMT_SECTIONS] = {};
  uintptr_t tr_aupSectionEnd[VMT_SECTIONS] = {};
  std::vector<CVMInsn*> tr_apinAt;
  std::vector<std::unique_ptr<CVMInsn[]>> tr_aRuns;

 private:
  void Snapshot(const CScriptCode* pcode) {
    tr_pubCode = pcode->scm_aubCode.sa_Array;
    tr_ctCode = pcode->scm_aubCode.sa_UsedCount;
    tr_pubConstants = pcode->scm_aubConstants.sa_Array;
    tr_ctConstants = pcode->scm_aubConstants.sa_UsedCount;
    tr_pstrStrings = pcode->scm_astrStrings.sa_Array;
    tr_ctStrings = pcode->scm_astrStrings.sa_UsedCount;
    tr_pidIdents = pcode->scm_aidIdentifiers.sa_Array;
    tr_ctIdents = pcode->scm_aidIdentifiers.sa_UsedCount;
    tr_ctConstantsAllocated = pcode->scm_aubConstants.sa_ctAllocated;
    tr_ctStringsAllocated = pcode->scm_astrStrings.sa_ctAllocated;
    tr_ctIdentsAllocated = pcode->scm_aidIdentifiers.sa_ctAllocated;
    auto Span = [this](INDEX i, const void* pBegin, SQUAD ctUsed, SQUAD ctAllocated) {
      if (pBegin != nullptr) {
        tr_aupSectionBegin[i] = reinterpret_cast<uintptr_t>(pBegin);
        tr_aupSectionEnd[i] = tr_aupSectionBegin[i] + uintptr_t(ctAllocated > ctUsed ? ctAllocated : ctUsed);
      }
    };
    Span(0, _vm_pubStack, VM_STACK_SIZE, 0);
    Span(1, _vm_aubReadScratch, VM_SCRATCH_CELL_SIZE, 0);
    Span(2, _vm_aubWriteScratch, VM_SCRATCH_CELL_SIZE, 0);
    Span(3, tr_pubConstants, tr_ctConstants, tr_ctConstantsAllocated);
    Span(4, tr_pstrStrings, SQUAD(tr_ctStrings) * VM_STRING_SLOT,
         SQUAD(tr_ctStringsAllocated) * VM_STRING_SLOT);
    Span(5, tr_pidIdents, SQUAD(tr_ctIdents) * VM_IDENT_SLOT, SQUAD(tr_ctIdentsAllocated) * VM_IDENT_SLOT);
  }
  INDEX Decode(SLONG slAddress, CVMInsn& in) const;
  CVMInsn* Translate(SLONG slAddress);
};

namespace {

// mthDivL and mthModL written inline (a call would cost more than the division): a zero
// divisor gives 0, and -1 wraps instead of trapping.
VM_INLINE SLONG DivL(SLONG slA, SLONG slB) {
  return slB == 0 ? 0 : slB == -1 ? SLONG(0u - ULONG(slA)) : slA / slB;
}
VM_INLINE SLONG ModL(SLONG slA, SLONG slB) { return slB == 0 || slB == -1 ? 0 : slA % slB; }

// ---- Labels of the loop ----
// The loop hands the addresses of its labels to the translator once, before the first run.
// clang-format off
#define VM_FAST_BINARY(X)                                      \
  X(OP_ADD_L, ULONG, ULONG, a + b)                             \
  X(OP_SUB_L, ULONG, ULONG, a - b)                             \
  X(OP_MUL_L, ULONG, ULONG, a * b)                             \
  X(OP_MUL_LS, ULONG, ULONG, a * b)                            \
  X(OP_DIV_L, ULONG, ULONG, b == 0 ? 0u : a / b)               \
  X(OP_MOD_L, ULONG, ULONG, b == 0 ? 0u : a % b)               \
  X(OP_DIV_LS, SLONG, SLONG, DivL(a, b))                       \
  X(OP_MOD_LS, SLONG, SLONG, ModL(a, b))                       \
  X(OP_BIT_AND_L, ULONG, ULONG, a & b)                         \
  X(OP_BIT_OR_L, ULONG, ULONG, a | b)                          \
  X(OP_BIT_XOR_L, ULONG, ULONG, a ^ b)                         \
  X(OP_BIT_SHL_L, ULONG, ULONG, a << (b % 32))                 \
  X(OP_BIT_SHR_L, ULONG, ULONG, a >> (b % 32))                 \
  X(OP_ADD_F, FLOAT, FLOAT, a + b)                             \
  X(OP_SUB_F, FLOAT, FLOAT, a - b)                             \
  X(OP_MUL_F, FLOAT, FLOAT, a * b)                             \
  X(OP_DIV_F, FLOAT, FLOAT, a / b)                             \
  X(OP_ADD_D, DOUBLE, DOUBLE, a + b)                           \
  X(OP_SUB_D, DOUBLE, DOUBLE, a - b)                           \
  X(OP_MUL_D, DOUBLE, DOUBLE, a * b)                           \
  X(OP_DIV_D, DOUBLE, DOUBLE, a / b)                           \
  X(OP_CMP_EQ_L, SLONG, ULONG, a == b ? 1 : 0)                 \
  X(OP_CMP_NE_L, SLONG, ULONG, a != b ? 1 : 0)                 \
  X(OP_CMP_GT_L, SLONG, ULONG, a > b ? 1 : 0)                  \
  X(OP_CMP_GE_L, SLONG, ULONG, a >= b ? 1 : 0)                 \
  X(OP_CMP_LT_L, SLONG, ULONG, a < b ? 1 : 0)                  \
  X(OP_CMP_LE_L, SLONG, ULONG, a <= b ? 1 : 0)                 \
  X(OP_CMP_GT_LS, SLONG, SLONG, a > b ? 1 : 0)                 \
  X(OP_CMP_GE_LS, SLONG, SLONG, a >= b ? 1 : 0)                \
  X(OP_CMP_LT_LS, SLONG, SLONG, a < b ? 1 : 0)                 \
  X(OP_CMP_LE_LS, SLONG, SLONG, a <= b ? 1 : 0)                \
  X(OP_CMP_EQ_F, SLONG, FLOAT, a == b ? 1 : 0)                 \
  X(OP_CMP_NE_F, SLONG, FLOAT, a != b ? 1 : 0)                 \
  X(OP_CMP_GT_F, SLONG, FLOAT, a > b ? 1 : 0)                  \
  X(OP_CMP_GE_F, SLONG, FLOAT, a >= b ? 1 : 0)                 \
  X(OP_CMP_LT_F, SLONG, FLOAT, a < b ? 1 : 0)                  \
  X(OP_CMP_LE_F, SLONG, FLOAT, a <= b ? 1 : 0)                 \
  X(OP_CMP_EQ_D, SLONG, DOUBLE, a == b ? 1 : 0)                \
  X(OP_CMP_NE_D, SLONG, DOUBLE, a != b ? 1 : 0)                \
  X(OP_CMP_GT_D, SLONG, DOUBLE, a > b ? 1 : 0)                 \
  X(OP_CMP_GE_D, SLONG, DOUBLE, a >= b ? 1 : 0)                \
  X(OP_CMP_LT_D, SLONG, DOUBLE, a < b ? 1 : 0)                 \
  X(OP_CMP_LE_D, SLONG, DOUBLE, a <= b ? 1 : 0)                \
  X(OP_LOG_AND_L, SLONG, ULONG, a != 0 && b != 0 ? 1 : 0)      \
  X(OP_LOG_OR_L, SLONG, ULONG, a != 0 || b != 0 ? 1 : 0)

// dst = conv(source).
#define VM_FAST_UNARY(X)                        \
  X(OP_MOV_L2L, ULONG, ULONG, a)                \
  X(OP_MOV_F2F, ULONG, ULONG, a)                \
  X(OP_MOV_D2D, UQUAD, UQUAD, a)                \
  X(OP_MOV_ID2ID, ULONG, ULONG, a)              \
  X(OP_MOV_LS2F, FLOAT, SLONG, FLOAT(a))        \
  X(OP_MOV_LS2D, DOUBLE, SLONG, DOUBLE(a))      \
  X(OP_MOV_L2F, FLOAT, ULONG, FLOAT(a))         \
  X(OP_MOV_L2D, DOUBLE, ULONG, DOUBLE(a))       \
  X(OP_MOV_F2D, DOUBLE, FLOAT, DOUBLE(a))       \
  X(OP_MOV_D2F, FLOAT, DOUBLE, FLOAT(a))        \
  X(OP_NEG_L, ULONG, ULONG, 0u - a)             \
  X(OP_NEG_F, FLOAT, FLOAT, -a)                 \
  X(OP_NEG_D, DOUBLE, DOUBLE, -a)               \
  X(OP_BIT_NOT_L, ULONG, ULONG, ~a)             \
  X(OP_LOG_NOT_L, SLONG, ULONG, a == 0 ? 1 : 0)

// dst op= amount.
#define VM_FAST_UPDATE(X)      \
  X(OP_INC_L, ULONG, a + b)    \
  X(OP_DEC_L, ULONG, a - b)    \
  X(OP_INC_LS, ULONG, a + b)   \
  X(OP_DEC_LS, ULONG, a - b)

// Compare-and-branch pairs: which compares fuse with a following branch on their result.
#define VM_FUSED_COMPARE(X)                      \
  X(OP_CMP_EQ_L, ULONG, a == b)                  \
  X(OP_CMP_NE_L, ULONG, a != b)                  \
  X(OP_CMP_GT_L, ULONG, a > b)                   \
  X(OP_CMP_GE_L, ULONG, a >= b)                  \
  X(OP_CMP_LT_L, ULONG, a < b)                   \
  X(OP_CMP_LE_L, ULONG, a <= b)                  \
  X(OP_CMP_GT_LS, SLONG, a > b)                  \
  X(OP_CMP_GE_LS, SLONG, a >= b)                 \
  X(OP_CMP_LT_LS, SLONG, a < b)                  \
  X(OP_CMP_LE_LS, SLONG, a <= b)                 \
  X(OP_CMP_LT_F, FLOAT, a < b)                   \
  X(OP_CMP_LE_F, FLOAT, a <= b)                  \
  X(OP_CMP_GT_F, FLOAT, a > b)                   \
  X(OP_CMP_GE_F, FLOAT, a >= b)

// The opcodes with a pre-decoded form of their own besides the value operations above, and the
// fused add-and-jump pair.
#define VM_FAST_OTHER(X) \
  X(ADD_L_JUMP)          \
  X(PUSH_L)              \
  X(PUSH_D)              \
  X(POP_L)               \
  X(POP_D)               \
  X(POP_L_EXIT)          \
  X(CALL_EXIT)           \
  X(BRA_EQ)              \
  X(BRA_NE)              \
  X(JUMP)                \
  X(CALL)                \
  X(CALL_VIRTUAL)        \
  X(CALL_EXTERN)         \
  X(CALL_SUPER)          \
  X(CALL_ENTER)          \
  X(PUSH_N)              \
  X(ADD_L2PTR)           \
  X(LEA)                 \
  X(RET)                 \
  X(ARRAY)               \
  X(ARRAY_CHECK)         \
  X(LADDR)               \
  X(CONSTRUCT_EXTERN)    \
  X(DESTRUCT_EXTERN)

// clang-format on

enum VMLabel : INDEX {
  VLB_GENERIC,
  VLB_LINK,
#define VM_LABEL_ENUM(op, ...) VLB_##op,
  VM_FAST_BINARY(VM_LABEL_ENUM) VM_FAST_UNARY(VM_LABEL_ENUM) VM_FAST_UPDATE(VM_LABEL_ENUM)
#undef VM_LABEL_ENUM
#define VM_LABEL_FUSED(op, ...) VLB_FUSED_##op, VLB_LOOP_##op,
      VM_FUSED_COMPARE(VM_LABEL_FUSED)
#undef VM_LABEL_FUSED
#define VM_LABEL_OTHER(name) VLB_##name,
          VM_FAST_OTHER(VM_LABEL_OTHER)
#undef VM_LABEL_OTHER
              VLB_COUNT,
};

// Each pre-decoded form comes in four versions by how its operands are found: every one in
// the frame, every one in the frame or at a direct address, some found at run time, or the
// third at a direct address and the others in the frame (`s & 7`, `i += 1`, `i < 100`).
enum VMOperandsForm : INDEX {
  VOS_FRAME = 0,
  VOS_SIMPLE = 1,
  VOS_COMPLEX = 2,
  VOS_DIRECT2 = 3,
  VOS_COUNT = 4,
};
const void* _apLabels[VOS_COUNT][VLB_COUNT];  // filled by the loop's first call

// The label of an opcode's pre-decoded form; VLB_GENERIC for none.
INDEX FastLabel(UWORD uwOpcode) {
  switch (uwOpcode) {
#define VM_LABEL_CASE(op, ...) \
  case op:                     \
    return VLB_##op;
    VM_FAST_BINARY(VM_LABEL_CASE)
    VM_FAST_UNARY(VM_LABEL_CASE)
    VM_FAST_UPDATE(VM_LABEL_CASE)
#undef VM_LABEL_CASE
    case OP_PUSH_L:
    case OP_PUSH_F:
      return VLB_PUSH_L;
    case OP_PUSH_D:
      return VLB_PUSH_D;
    case OP_POP_L:
    case OP_POP_F:
      return VLB_POP_L;
    case OP_POP_D:
      return VLB_POP_D;
    case OP_CALL_EXIT:
      return VLB_CALL_EXIT;
    case OP_BRA_EQ:
      return VLB_BRA_EQ;
    case OP_BRA_NE:
      return VLB_BRA_NE;
    case OP_JUMP:
      return VLB_JUMP;
    case OP_CALL:
      return VLB_CALL;
    case OP_CALL_VIRTUAL:
      return VLB_CALL_VIRTUAL;
    case OP_CALL_EXTERN:
      return VLB_CALL_EXTERN;
    case OP_CALL_SUPER:
      return VLB_CALL_SUPER;
    case OP_CALL_ENTER:
      return VLB_CALL_ENTER;
    case OP_PUSH_N:
      return VLB_PUSH_N;
    case OP_ADD_L2PTR:
      return VLB_ADD_L2PTR;
    case OP_LEA:
      return VLB_LEA;
    case OP_RET:
      return VLB_RET;
    case OP_ARRAY:
      return VLB_ARRAY;
    case OP_ARRAY_CHECK:
      return VLB_ARRAY_CHECK;
    case OP_LADDR:
      return VLB_LADDR;
    case OP_CONSTRUCT_EXTERN:
      return VLB_CONSTRUCT_EXTERN;
    case OP_DESTRUCT_EXTERN:
      return VLB_DESTRUCT_EXTERN;
    default:
      return VLB_GENERIC;
  }
}

INDEX FusedCompareLabel(UWORD uwOpcode) {
  switch (uwOpcode) {
#define VM_FUSED_CASE(op, ...) \
  case op:                     \
    return VLB_FUSED_##op;
    VM_FUSED_COMPARE(VM_FUSED_CASE)
#undef VM_FUSED_CASE
    default:
      return VLB_GENERIC;
  }
}

// The loop end whose jump leads to a fused compare of this opcode.
INDEX LoopEndLabel(UWORD uwOpcode) {
  switch (uwOpcode) {
#define VM_LOOP_CASE(op, ...) \
  case op:                    \
    return VLB_LOOP_##op;
    VM_FUSED_COMPARE(VM_LOOP_CASE)
#undef VM_LOOP_CASE
    default:
      return VLB_GENERIC;
  }
}

// Width and access kind of an operand type word of the opcode list ("D", "S", "O", ...).
void OperandType(const char* str, size_t ct, SLONG& slWidth, INDEX& iKind) {
  const std::string strType(str, ct);
  iKind = VAK_VALUE;
  if (strType == "D" || strType == "P") {
    slWidth = 8;
  } else if (strType == "F" || strType == "L" || strType == "LS" || strType == "ID" || strType == "H") {
    slWidth = 4;
  } else if (strType == "W" || strType == "WS") {
    slWidth = 2;
  } else if (strType == "B" || strType == "BS") {
    slWidth = 1;
  } else if (strType == "S") {
    slWidth = VM_STRING_SLOT;
    iKind = VAK_STRING;
  } else if (strType == "SP") {
    slWidth = VM_SMART_POINTER_SLOT;
    iKind = VAK_SMARTPTR;
  } else {
    slWidth = 0;  // O, N, A: the address itself
    iKind = VAK_ADDRESS;
  }
}

SLONG ModeBytes(INDEX iMode) {
  switch (iMode) {
    case VOM_STACK8:
      return 1;
    case VOM_STACK16:
    case VOM_STACKINDIRECT:
    case VOM_THISMEMBER:
    case VOM_POINTERLOCAL16:
    case VOM_STRING:
    case VOM_IDENT:
      return 2;
    case VOM_CONSTANT:
    case VOM_POINTERLOCAL:
    case VOM_EXTERN:
      return 4;
    default:
      return 0;
  }
}

std::vector<CVMTranslation*> _aptrRetired;  // let go while code ran

}  // namespace

// How far an instruction could be decoded at translation.
enum VMDecoded : INDEX {
  VDC_BROKEN = 0,   // its length is unknown: the run of records ends with it
  VDC_GENERIC = 1,  // it runs through its checking handler; the next instruction follows it
  VDC_FAST = 2,     // it has a pre-decoded form
};

// Decodes the instruction at slAddress into in (a VMDecoded). The
// checks that cannot change while the translation lives are made here (the code holds the
// whole instruction, constants and table entries exist, operand kinds fit their sections);
// an instruction that fails one runs through its checking handler, which raises the error.
INDEX CVMTranslation::Decode(SLONG slAddress, CVMInsn& in) const {
  in.in_slAddress = slAddress;
  in.in_slNext = slAddress;
  in.in_pLabel = _apLabels[0][VLB_GENERIC];
  in.in_iLabel = VLB_GENERIC;
  if (slAddress > tr_ctCode - VM_INSTRUCTION_HEADER_SIZE) {
    return VDC_BROKEN;
  }
  const UWORD uwOpcode = vmLoad<UWORD>(tr_pubCode + slAddress);
  const UWORD uwModes = vmLoad<UWORD>(tr_pubCode + slAddress + 2);
  in.in_uwOpcode = uwOpcode;
  const INDEX iLabel = FastLabel(uwOpcode);
  const char* strOperands = vmGetOpcodeOperands(uwOpcode);
  if (strOperands == nullptr) {
    return VDC_BROKEN;
  }
  BOOL bFast = iLabel != VLB_GENERIC;
  SLONG sl = slAddress + VM_INSTRUCTION_HEADER_SIZE;
  BOOL bAllFrame = TRUE;
  BOOL bFrameButThird = TRUE;  // every operand but a direct third one in the frame
  SLONG slLow = 0x7FFFFFFF;
  SLONG slHigh = -0x7FFFFFFF;
  INDEX iOperand = 0;
  for (const char* str = strOperands; *str != 0;) {
    while (*str == ' ') {
      str++;
    }
    if (*str == 0) {
      break;
    }
    const BOOL bWrite = str[0] == 'w';
    const char* strType = str + 2;
    size_t ctType = 0;
    while (strType[ctType] != 0 && strType[ctType] != ' ') {
      ctType++;
    }
    str = strType + ctType;
    if (iOperand >= VM_MAX_OPERANDS) {
      return VDC_BROKEN;
    }
    SLONG slWidth;
    INDEX iKind;
    OperandType(strType, ctType, slWidth, iKind);
    const INDEX iMode = (uwModes >> (4 * iOperand)) & 15;
    const SLONG ctBytes = ModeBytes(iMode);
    if (SQUAD(sl) + ctBytes > tr_ctCode) {
      return VDC_BROKEN;  // the code ends inside the operand
    }
    if (ctBytes == 0) {
      bFast = FALSE;  // no address: reported by the checking handler
    }
    CVMOperand& op = in.in_aop[iOperand];
    op.op_ubKind = UBYTE(iKind);
    op.op_bWrite = UBYTE(bWrite);
    op.op_slWidth = slWidth;
    const UBYTE* pub = tr_pubCode + sl;
    switch (iMode) {
      case VOM_STACK8:
      case VOM_STACK16: {
        const SLONG slOffset = iMode == VOM_STACK8 ? SLONG(vmLoad<SBYTE>(pub)) : SLONG(vmLoad<SWORD>(pub));
        op.op_upMask = ~uintptr_t(0);
        op.op_ipOffset = slOffset;
        slLow = slOffset < slLow ? slOffset : slLow;
        slHigh = slOffset + slWidth > slHigh ? slOffset + slWidth : slHigh;
        break;
      }
      case VOM_CONSTANT: {
        const ULONG ulOffset = vmLoad<ULONG>(pub);
        if (iKind == VAK_STRING || iKind == VAK_SMARTPTR ||
            SQUAD(ulOffset) > SQUAD(tr_ctConstants) - slWidth) {
          bFast = FALSE;
        }
        op.op_ipOffset = reinterpret_cast<intptr_t>(tr_pubConstants + ulOffset);
        break;
      }
      case VOM_STRING: {
        const SWORD swIndex = vmLoad<SWORD>(pub);
        if (iKind != VAK_STRING || swIndex < 0 || swIndex >= tr_ctStrings) {
          bFast = FALSE;
        }
        op.op_ipOffset = reinterpret_cast<intptr_t>(tr_pstrStrings + swIndex);
        break;
      }
      case VOM_IDENT: {
        const SWORD swIndex = vmLoad<SWORD>(pub);
        if (iKind != VAK_VALUE || bWrite || swIndex < 0 || swIndex >= tr_ctIdents ||
            SQUAD(tr_ctIdents - swIndex) * VM_IDENT_SLOT < slWidth) {
          bFast = FALSE;
        }
        op.op_ipOffset = reinterpret_cast<intptr_t>(tr_pidIdents + swIndex);
        break;
      }
      case VOM_STACKINDIRECT:
        op.op_ubForm = VOF_INDIRECT;
        op.op_ipOffset = vmLoad<SWORD>(pub);
        break;
      case VOM_POINTERLOCAL:
        op.op_ubForm = VOF_POINTER;
        op.op_ipOffset = vmLoad<SLONG>(pub);
        break;
      case VOM_POINTERLOCAL16:
        op.op_ubForm = VOF_POINTER;
        op.op_ipOffset = vmLoad<SWORD>(pub);
        break;
      case VOM_THISMEMBER:
        op.op_ubForm = VOF_THIS;
        op.op_ipOffset = vmLoad<SWORD>(pub);
        // A member that the module's classes do not have: the checking handler reports it.
        if (!vmIsThisMember(tr_pcode, op.op_ipOffset, slWidth)) {
          bFast = FALSE;
        }
        break;
      case VOM_EXTERN:
        op.op_ubForm = VOF_EXTERN;
        op.op_ipOffset = intptr_t(vmLoad<ULONG>(pub));
        break;
      default:
        break;
    }
    if (op.op_ubForm != VOF_SIMPLE) {
      in.in_bComplex = 1;
    }
    if (op.op_ubForm != VOF_SIMPLE || op.op_upMask == 0) {
      bAllFrame = FALSE;
      if (iOperand != 2 || op.op_ubForm != VOF_SIMPLE) {
        bFrameButThird = FALSE;
      }
    }
    sl += ctBytes;
    iOperand++;
  }
  if (slLow <= slHigh) {
    // Frame operands that no base pointer fits into all at once run through the checking
    // handler, which reports the first one outside.
    if (slHigh - slLow > VM_STACK_SIZE) {
      bFast = FALSE;
    }
    in.in_slFrameLow = slLow;
    in.in_slFrameLimit = VM_STACK_SIZE - (slHigh - slLow);
  }
  in.in_slNext = sl;
  if (!bFast) {
    return VDC_GENERIC;
  }
  in.in_ubForm = UBYTE(in.in_bComplex   ? VOS_COMPLEX
                       : bAllFrame      ? VOS_FRAME
                       : bFrameButThird ? VOS_DIRECT2
                                        : VOS_SIMPLE);
  in.in_iLabel = iLabel;
  in.in_pLabel = _apLabels[in.in_ubForm][iLabel];
  return VDC_FAST;
}

// Translates the run of instructions that starts at slAddress: instruction after instruction
// until the end of the code, an instruction that cannot be decoded, or one translated already,
// to which a link record leads. Compare-and-branch pairs and add-and-jump pairs are fused.
CVMInsn* CVMTranslation::Translate(SLONG slAddress) {
  std::vector<CVMInsn> ain;
  SLONG sl = slAddress;
  for (;;) {
    if (sl >= tr_ctCode || tr_apinAt[size_t(sl)] != nullptr) {
      // The end of the code, or code translated before: a link record goes on from there.
      CVMInsn in;
      in.in_pLabel = _apLabels[0][VLB_LINK];
      in.in_iLabel = VLB_LINK;
      in.in_slAddress = sl;
      ain.push_back(in);
      break;
    }
    CVMInsn in;
    const INDEX iDecoded = Decode(sl, in);
    // Another instruction starting inside this one's bytes is translated on its own.
    ain.push_back(in);
    if (iDecoded == VDC_BROKEN) {
      // The checking handler raises the error; its record resumes at whatever address it leaves.
      break;
    }
    sl = in.in_slNext;
  }
  // Fused pairs: the first record of a pair runs both, the second stays for jumps to it.
  for (size_t i = 0; i + 1 < ain.size(); i++) {
    CVMInsn& in = ain[i];
    const CVMInsn& inNext = ain[i + 1];
    if (in.in_iLabel == VLB_GENERIC || inNext.in_iLabel == VLB_GENERIC || inNext.in_iLabel == VLB_LINK ||
        in.in_bComplex || inNext.in_bComplex) {
      continue;
    }
    // The branch tests the compare's result and jumps by a constant; the jump's offset is a
    // constant: the second record's operands need no checks of their own.
    auto Direct = [](const CVMOperand& op) { return op.op_ubForm == VOF_SIMPLE && op.op_upMask == 0; };
    const INDEX iFused = FusedCompareLabel(in.in_uwOpcode);
    if (iFused != VLB_GENERIC && (inNext.in_uwOpcode == OP_BRA_EQ || inNext.in_uwOpcode == OP_BRA_NE) &&
        in.in_aop[0].op_upMask == inNext.in_aop[0].op_upMask &&
        in.in_aop[0].op_ipOffset == inNext.in_aop[0].op_ipOffset && Direct(inNext.in_aop[1])) {
      in.in_pLabel = _apLabels[in.in_ubForm][iFused];
      in.in_ubBranchOn = inNext.in_uwOpcode == OP_BRA_EQ ? 1 : 0;
    } else if (in.in_uwOpcode == OP_ADD_L && inNext.in_uwOpcode == OP_JUMP && Direct(inNext.in_aop[0])) {
      in.in_pLabel = _apLabels[in.in_ubForm][VLB_ADD_L_JUMP];
    } else if (in.in_iLabel == VLB_POP_L && inNext.in_uwOpcode == OP_CALL_EXIT && Direct(inNext.in_aop[0])) {
      in.in_pLabel = _apLabels[in.in_ubForm][VLB_POP_L_EXIT];
    }
  }
  std::unique_ptr<CVMInsn[]> pain(new CVMInsn[ain.size()]);
  for (size_t i = 0; i < ain.size(); i++) {
    pain[i] = ain[i];
    if (pain[i].in_iLabel != VLB_LINK) {
      tr_apinAt[size_t(pain[i].in_slAddress)] = &pain[i];
    }
  }
  // Loop ends: an add-and-jump of a frame slot and a direct amount whose jump leads to a fused
  // compare-and-branch translated already (this run or an earlier one; runs never move) runs
  // all four instructions, so a `for` step and its test are one record.
  for (size_t i = 0; i + 1 < ain.size(); i++) {
    CVMInsn& in = pain[i];
    if (in.in_pLabel != _apLabels[VOS_DIRECT2][VLB_ADD_L_JUMP]) {
      continue;
    }
    const CVMInsn& inJump = pain[i + 1];
    const SLONG slOffset = vmLoad<SLONG>(inJump.in_aop[0].Direct());
    const SQUAD sqTarget = SQUAD(inJump.in_slNext) + slOffset;
    if (sqTarget < 0 || sqTarget >= tr_ctCode || tr_apinAt[size_t(sqTarget)] == nullptr) {
      continue;
    }
    CVMInsn* pinTest = tr_apinAt[size_t(sqTarget)];
    const INDEX iFused = FusedCompareLabel(pinTest->in_uwOpcode);
    if (iFused == VLB_GENERIC || pinTest->in_pLabel != _apLabels[pinTest->in_ubForm][iFused] ||
        (pinTest->in_ubForm != VOS_FRAME && pinTest->in_ubForm != VOS_DIRECT2)) {
      continue;
    }
    // Both records' frame operands (each has some) are checked at once.
    const SLONG slLow = in.in_slFrameLow < pinTest->in_slFrameLow ? in.in_slFrameLow : pinTest->in_slFrameLow;
    const SLONG slHigh = in.in_slFrameLow + (VM_STACK_SIZE - in.in_slFrameLimit);
    const SLONG slHighTest = pinTest->in_slFrameLow + (VM_STACK_SIZE - pinTest->in_slFrameLimit);
    const SLONG slSpan = (slHigh > slHighTest ? slHigh : slHighTest) - slLow;
    if (slSpan > VM_STACK_SIZE) {
      continue;
    }
    in.in_slFrameLow = slLow;
    in.in_slFrameLimit = VM_STACK_SIZE - slSpan;
    // The version is the compare's: the add's operands are the frame's and a direct third.
    in.in_pLabel = _apLabels[pinTest->in_ubForm][LoopEndLabel(pinTest->in_uwOpcode)];
    in.in_slLoopOffset = slOffset;
    in.in_pinLoopTest = pinTest;
  }
  CVMInsn* pin = &pain[0];
  tr_aRuns.push_back(std::move(pain));
  return pin;
}

void CVMTranslationSlot::Release() {
  CVMTranslation* ptr = ts_ptr;
  ts_ptr = nullptr;
  // The loop of a run may be inside it: it goes when the outermost run ends.
  if (vmGetRunDepth() > 0) {
    _aptrRetired.push_back(ptr);
  } else {
    delete ptr;
  }
}

void vmReleaseRetiredTranslations() {
  for (CVMTranslation* ptr : _aptrRetired) {
    delete ptr;
  }
  _aptrRetired.clear();
}

namespace {

// The code's translation, made anew when its sections changed since it was made.
CVMTranslation* CurrentTranslation(CScriptCode* pcode) {
  CVMTranslation* ptr = pcode->scm_tsTranslation.ts_ptr;
  if (ptr != nullptr && ptr->Matches(pcode)) {
    return ptr;
  }
  pcode->scm_tsTranslation.Drop();
  ptr = new CVMTranslation(pcode);
  pcode->scm_tsTranslation.ts_ptr = ptr;
  return ptr;
}

// The address of an operand found at run time, or null where the checking handler is needed
// (it then reports or raises as the operand's decoding does).
UBYTE* ComplexOperandSlow(const CVMTranslation* ptr, const CVMOperand& op, SLONG slBP, UBYTE* pubStack);

// The offset of p in the value stack when the block of ct bytes from there lies inside it (the
// value stack holds any kind of value: the section checks ask no more of it); otherwise a value
// above VM_STACK_SIZE - ct.
VM_INLINE uintptr_t StackOffset(const UBYTE* p, const UBYTE* pubStack) {
  return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(pubStack);
}
VM_INLINE BOOL InStack(const UBYTE* p, SQUAD ct, const UBYTE* pubStack) {
  return StackOffset(p, pubStack) <= uintptr_t(VM_STACK_SIZE - ct);
}

// The common cases inline: a local pointer into the value stack (a local array, structure or
// object) or to an object outside the machine's sections, and a member of such an object as
// 'this'. A member of an object in the value stack stays inside it, as the section checks ask.
VM_INLINE UBYTE* ComplexOperand(const CVMTranslation* ptr, const CVMOperand& op, SLONG slBP,
                                UBYTE* pubStack) {
  const SLONG slWidth = op.op_slWidth;
  if (op.op_ubForm == VOF_POINTER) {
    const SQUAD sqSlot = SQUAD(slBP) + op.op_ipOffset;
    if (sqSlot >= 0 && sqSlot <= VM_STACK_SIZE - VM_POINTER_SIZE) {
      UBYTE* p = vmLoad<UBYTE*>(pubStack + sqSlot);
      // The same object as last time (a pointer to one object), one in the value stack (a local
      // array, structure or object), or a block in the gap found last time (array elements).
      if (p == op.op_pPlainBase && p != nullptr && _vm_ctDeletedBlocks == 0) {
        return p;
      }
      if (InStack(p, slWidth, pubStack)) {
        return p;
      }
      const uintptr_t upLo = reinterpret_cast<uintptr_t>(p);
      const uintptr_t upHi = upLo + uintptr_t(slWidth > 0 ? slWidth : 1);
      if (upLo >= op.op_upPlainLo && upHi <= op.op_upPlainHi && upHi > upLo && p != nullptr &&
          _vm_ctDeletedBlocks == 0) {
        op.op_pPlainBase = p;
        return p;
      }
      if (p != nullptr && upHi > upLo && ptr->PlainGap(p, p + (upHi - upLo), op.op_upPlainLo, op.op_upPlainHi)) {
        op.op_pPlainBase = p;
        return p;
      }
    }
  } else if (op.op_ubForm == VOF_THIS) {
    const SQUAD sqSlot = SQUAD(slBP) + VM_FRAME_THIS;
    if (sqSlot >= 0 && sqSlot <= VM_STACK_SIZE - VM_POINTER_SIZE) {
      UBYTE* pThis = vmLoad<UBYTE*>(pubStack + sqSlot);
      UBYTE* p = pThis + op.op_ipOffset;
      // The same object as last time: its span passed then.
      if (pThis == op.op_pPlainBase && pThis != nullptr && _vm_ctDeletedBlocks == 0) {
        return p;
      }
      const UBYTE* pEnd = p + (slWidth > 0 ? slWidth : 1);
      // The span of the object's start and the member, as the quick test takes it.
      const uintptr_t upLo = reinterpret_cast<uintptr_t>(p < pThis ? p : pThis);
      const uintptr_t upHi = reinterpret_cast<uintptr_t>(pEnd > pThis + 1 ? pEnd : pThis + 1);
      if (upLo >= op.op_upPlainLo && upHi <= op.op_upPlainHi && upHi > upLo && pThis != nullptr &&
          _vm_ctDeletedBlocks == 0) {
        return p;
      }
      if (StackOffset(pThis, pubStack) < uintptr_t(VM_STACK_SIZE) && InStack(p, slWidth, pubStack)) {
        return p;
      }
      if (pThis != nullptr && upHi > upLo &&
          ptr->PlainGap(reinterpret_cast<const void*>(upLo), reinterpret_cast<const void*>(upHi), op.op_upPlainLo,
                        op.op_upPlainHi)) {
        op.op_pPlainBase = pThis;
        return p;
      }
    }
  }
  return ComplexOperandSlow(ptr, op, slBP, pubStack);
}

UBYTE* ComplexOperandSlow(const CVMTranslation* ptr, const CVMOperand& op, SLONG slBP, UBYTE* pubStack) {
  const UBYTE ubKind = op.op_ubKind;
  const SLONG slWidth = op.op_slWidth;
  switch (op.op_ubForm) {
    case VOF_SIMPLE: {
      if (op.op_upMask == 0) {
        return reinterpret_cast<UBYTE*>(op.op_ipOffset);
      }
      const SQUAD sq = SQUAD(slBP) + op.op_ipOffset;
      return sq >= 0 && sq <= VM_STACK_SIZE - slWidth ? pubStack + sq : nullptr;
    }
    case VOF_INDIRECT: {
      const SQUAD sqSlot = SQUAD(slBP) + op.op_ipOffset;
      if (sqSlot < 0 || sqSlot > VM_STACK_SIZE - 4) {
        return nullptr;
      }
      const SQUAD sq = SQUAD(slBP) + vmLoad<SLONG>(pubStack + sqSlot);
      return sq >= 0 && sq <= VM_STACK_SIZE - slWidth ? pubStack + sq : nullptr;
    }
    case VOF_POINTER: {
      const SQUAD sqSlot = SQUAD(slBP) + op.op_ipOffset;
      if (sqSlot < 0 || sqSlot > VM_STACK_SIZE - VM_POINTER_SIZE) {
        return nullptr;
      }
      UBYTE* p = vmLoad<UBYTE*>(pubStack + sqSlot);
      if (p == nullptr) {
        return nullptr;
      }
      // A pointer into the value stack is the common case: a local array or structure.
      const uintptr_t upInStack = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(pubStack);
      if (ubKind == VAK_VALUE && upInStack <= uintptr_t(VM_STACK_SIZE - slWidth)) {
        return p;
      }
      if (ptr->IsPlainSpan(p, p + (slWidth > 0 ? slWidth : 1))) {
        return p;
      }
      return vmTryCheckBlock(p, slWidth, ubKind, op.op_bWrite) ? p : nullptr;
    }
    case VOF_THIS: {
      const SQUAD sqSlot = SQUAD(slBP) + VM_FRAME_THIS;
      if (sqSlot < 0 || sqSlot > VM_STACK_SIZE - VM_POINTER_SIZE) {
        return nullptr;
      }
      UBYTE* pThis = vmLoad<UBYTE*>(pubStack + sqSlot);
      if (pThis == nullptr) {
        return nullptr;
      }
      UBYTE* p = pThis + op.op_ipOffset;
      const UBYTE* pEnd = p + (slWidth > 0 ? slWidth : 1);
      if (ptr->IsPlainSpan(p < pThis ? p : pThis, pEnd > pThis + 1 ? pEnd : pThis + 1)) {
        return p;
      }
      return vmTryOffsetBlock(pThis, op.op_ipOffset, slWidth, ubKind, op.op_bWrite);
    }
    case VOF_EXTERN: {
      const CStaticStackArray<CModuleLinkEntry>& amle = cdc_pmodCurrentModule->scm_amleInstanceLinks;
      if (op.op_ipOffset >= amle.sa_UsedCount) {
        return nullptr;
      }
      CDataInstance* pdi = amle.sa_Array[op.op_ipOffset].GetInstance();
      if (pdi == nullptr) {
        return nullptr;
      }
      const CDataType* pdt = pdi->di_tiType.Resolve();
      if (pdt != nullptr) {
        if (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTLATENT) {
          return nullptr;
        }
        if (slWidth > 0 && pdt->GetSize() > 0 && pdt->GetSize() < slWidth) {
          return nullptr;
        }
      }
      return static_cast<UBYTE*>(pdi->di_pAddress);
    }
    default:
      return nullptr;
  }
}

}  // namespace

// The loop's forms are written as macro bodies, laid out by hand.
// clang-format off
INDEX vmRunTranslated_t(SQUAD& ctInstructions) {
  if (_apLabels[0][VLB_GENERIC] == nullptr) {
    for (INDEX iForm = 0; iForm < VOS_COUNT; iForm++) {
      _apLabels[iForm][VLB_GENERIC] = &&L_GENERIC;
      _apLabels[iForm][VLB_LINK] = &&L_LINK;
    }
#define VM_LABEL_ADDRESSES(index, name)            \
  _apLabels[VOS_FRAME][index] = &&L_##name##_F;   \
  _apLabels[VOS_SIMPLE][index] = &&L_##name##_S;  \
  _apLabels[VOS_COMPLEX][index] = &&L_##name##_C;  \
  _apLabels[VOS_DIRECT2][index] = &&L_##name##_D;
#define VM_LABEL_ADDRESS(op, ...) VM_LABEL_ADDRESSES(VLB_##op, op)
    VM_FAST_BINARY(VM_LABEL_ADDRESS) VM_FAST_UNARY(VM_LABEL_ADDRESS) VM_FAST_UPDATE(VM_LABEL_ADDRESS)
#undef VM_LABEL_ADDRESS
#define VM_LABEL_ADDRESS_FUSED(op, ...)               \
  VM_LABEL_ADDRESSES(VLB_FUSED_##op, FUSED_##op) \
  VM_LABEL_ADDRESSES(VLB_LOOP_##op, LOOP_##op)
    VM_FUSED_COMPARE(VM_LABEL_ADDRESS_FUSED)
#undef VM_LABEL_ADDRESS_FUSED
#define VM_LABEL_ADDRESS_OTHER(name) VM_LABEL_ADDRESSES(VLB_##name, name)
    VM_FAST_OTHER(VM_LABEL_ADDRESS_OTHER)
#undef VM_LABEL_ADDRESS_OTHER
#undef VM_LABEL_ADDRESSES
  }

  INDEX iStop = VSR_ENDED;
  SQUAD ct = 0;  // instructions started, added to ctInstructions when the loop leaves
  CScriptCode* pcode = cdc_pmodCurrentModule;
  CVMTranslation* ptr = nullptr;
  UBYTE* const pubStack = _vm_pubStack;
  SLONG slSP = vm_slStackPointer;
  SLONG slBP = vm_slBasePointer;
  UBYTE* pFrame = pubStack + slBP;
  CVMInsn* pi = nullptr;
  SLONG slResume = cdc_slCurrentAddress;

// The machine's registers in and out of the loop's locals, around everything that may read or
// change them or raise.
#define VM_SYNC_OUT()              \
  do {                             \
    vm_slStackPointer = slSP;      \
    vm_slBasePointer = slBP;       \
  } while (false)
#define VM_SYNC_IN()                  \
  do {                                \
    slSP = vm_slStackPointer;         \
    slBP = vm_slBasePointer;          \
    pFrame = pubStack + slBP;         \
  } while (false)
#define VM_DISPATCH() goto* pi->in_pLabel
#define VM_NEXT(n)  \
  do {              \
    ct += (n);      \
    pi += (n);      \
    VM_DISPATCH();  \
  } while (false)
// All frame operands of the record inside the value stack, else the checking handler.
#define VM_CHECK_FRAME(pin)                                                \
  if (ULONG(slBP + (pin)->in_slFrameLow) > ULONG((pin)->in_slFrameLimit)) { \
    goto L_GENERIC;                                                        \
  }
// The address of operand i of the current record, in the instance's form (iForm).
#define VM_OPERAND(p, pin, i)                                                                           \
  UBYTE* p;                                                                                             \
  if constexpr (iForm == VOS_FRAME || (iForm == VOS_DIRECT2 && (i) != 2)) {                           \
    p = pFrame + (pin)->in_aop[i].op_ipOffset;                                                          \
  } else if constexpr (iForm == VOS_DIRECT2) {                                                          \
    p = (pin)->in_aop[i].Direct();                                                                      \
  } else if constexpr (iForm == VOS_SIMPLE) {                                                           \
    p = reinterpret_cast<UBYTE*>((reinterpret_cast<uintptr_t>(pFrame) & (pin)->in_aop[i].op_upMask) +   \
                                 uintptr_t((pin)->in_aop[i].op_ipOffset));                              \
  } else {                                                                                              \
    const CVMOperand& opC = (pin)->in_aop[i];                                                           \
    if (opC.op_ubForm == VOF_SIMPLE) {                                                                  \
      p = reinterpret_cast<UBYTE*>((reinterpret_cast<uintptr_t>(pFrame) & opC.op_upMask) +              \
                                   uintptr_t(opC.op_ipOffset));                                         \
    } else {                                                                                            \
      p = ComplexOperand(ptr, opC, slBP, pubStack);                                                          \
      if (p == nullptr) {                                                                               \
        goto L_GENERIC;                                                                                 \
      }                                                                                                 \
    }                                                                                                   \
  }
// The three versions of one pre-decoded form.
#define VM_INSTANCES(name, ...)                        \
  L_##name##_F : {                                     \
    [[maybe_unused]] constexpr INDEX iForm = VOS_FRAME; \
    __VA_ARGS__                                        \
  }                                                    \
  L_##name##_S : {                                     \
    [[maybe_unused]] constexpr INDEX iForm = VOS_SIMPLE; \
    __VA_ARGS__                                        \
  }                                                    \
  L_##name##_C : {                                     \
    [[maybe_unused]] constexpr INDEX iForm = VOS_COMPLEX; \
    __VA_ARGS__                                        \
  }                                                    \
  L_##name##_D : {                                     \
    [[maybe_unused]] constexpr INDEX iForm = VOS_DIRECT2; \
    __VA_ARGS__                                        \
  }
// Goes on at a code address: the cached record of the current one when it is the same target.
#define VM_GOTO_TARGET(sqTargetExpr, n)                 \
  do {                                                  \
    const SQUAD sqT = (sqTargetExpr);                   \
    ct += (n);                                          \
    if (sqT == pi->in_sqCachedTarget) [[likely]] {      \
      pi = pi->in_pinCachedTarget;                      \
      VM_DISPATCH();                                    \
    }                                                   \
    if (sqT < 0 || sqT >= ptr->tr_ctCode) {             \
      cdc_slModeWordPosition = pi->in_slAddress + 2;    \
      slResume = SLONG(sqT);                            \
      goto L_RESUME;                                    \
    }                                                   \
    CVMInsn* pinT = ptr->At(SLONG(sqT));                \
    pi->in_sqCachedTarget = sqT;                        \
    pi->in_pinCachedTarget = pinT;                      \
    pi = pinT;                                          \
    VM_DISPATCH();                                      \
  } while (false)
// A jump taken by the current record (a branch or a jump) to the address behind it plus an
// offset: it polls the stop requests, and a target that cannot be an address or a pending
// request leaves the instruction to its checking handler.
#define VM_JUMP_TO(sqTargetExpr, n)                                                             \
  do {                                                                                          \
    const SQUAD sqJ = (sqTargetExpr);                                                           \
    const INDEX iRequest = _vm_iStopRequest.load(std::memory_order_relaxed);                    \
    if (sqJ == pi->in_sqCachedTarget && iRequest == 0) [[likely]] {                             \
      ct += (n);                                                                                \
      pi = pi->in_pinCachedTarget;                                                              \
      VM_DISPATCH();                                                                            \
    }                                                                                           \
    if (sqJ < 0 || sqJ > 0x7FFFFFFF || iRequest != 0) {                                         \
      goto L_GENERIC;                                                                           \
    }                                                                                           \
    VM_GOTO_TARGET(sqJ, n);                                                                     \
  } while (false)

  try {
    goto L_ENTER;

  L_GENERIC:
    // The checking handler runs the instruction from its stored address.
    cdc_slCurrentAddress = pi->in_slAddress;
  L_GENERIC_HERE:
    ct++;
    VM_SYNC_OUT();
    vmExecuteInstruction_t();
    VM_SYNC_IN();
    slResume = cdc_slCurrentAddress;
    if ((vm_bHalt | vm_bYield) != 0) {
      iStop = vm_bHalt ? VSR_HALTED : VSR_YIELDED;
      goto L_EXIT;
    }
  L_ENTER:
    // The module, or the code's sections, may have changed in a call out of the machine.
    if (cdc_pmodCurrentModule != pcode || pcode == nullptr || ptr == nullptr ||
        pcode->scm_tsTranslation.ts_ptr != ptr || !ptr->Matches(pcode)) {
      pcode = cdc_pmodCurrentModule;
      if (pcode == nullptr) {
        goto L_GENERIC_HERE;  // raises: there is no code
      }
      ptr = CurrentTranslation(pcode);
    }
  L_RESUME:
    if (slResume < 0) {
      cdc_slCurrentAddress = slResume;
      goto L_GENERIC_HERE;  // raises: an address outside the code
    }
    if (slResume >= ptr->tr_ctCode) {
      cdc_slCurrentAddress = slResume;
      iStop = VSR_ENDED;
      goto L_EXIT;
    }
    pi = ptr->At(slResume);
    VM_DISPATCH();

  L_LINK:
    slResume = pi->in_slAddress;
    cdc_slModeWordPosition = pi[-1].in_slAddress + 2;
    goto L_RESUME;

    // ---- values ----
#define VM_BINARY_BODY(op, D, T, expr)        \
  VM_INSTANCES(op,                            \
    VM_CHECK_FRAME(pi);                       \
    VM_OPERAND(pDst, pi, 0);                  \
    VM_OPERAND(pA, pi, 1);                    \
    VM_OPERAND(pB, pi, 2);                    \
    const T a = vmLoad<T>(pA);                \
    const T b = vmLoad<T>(pB);                \
    vmStore<D>(pDst, D(expr));                \
    VM_NEXT(1);                               \
  )
    VM_FAST_BINARY(VM_BINARY_BODY)
#undef VM_BINARY_BODY

#define VM_UNARY_BODY(op, D, T, expr) \
  VM_INSTANCES(op,                    \
    VM_CHECK_FRAME(pi);               \
    VM_OPERAND(pDst, pi, 0);          \
    VM_OPERAND(pA, pi, 1);            \
    const T a = vmLoad<T>(pA);        \
    vmStore<D>(pDst, D(expr));        \
    VM_NEXT(1);                       \
  )
    VM_FAST_UNARY(VM_UNARY_BODY)
#undef VM_UNARY_BODY

#define VM_UPDATE_BODY(op, T, expr)   \
  VM_INSTANCES(op,                    \
    VM_CHECK_FRAME(pi);               \
    VM_OPERAND(pDst, pi, 0);          \
    VM_OPERAND(pB, pi, 1);            \
    const T b = vmLoad<T>(pB);        \
    const T a = vmLoad<T>(pDst);      \
    vmStore<T>(pDst, T(expr));        \
    VM_NEXT(1);                       \
  )
    VM_FAST_UPDATE(VM_UPDATE_BODY)
#undef VM_UPDATE_BODY

    // A compare and the branch on its result behind it (both simple), at record pi: its
    // operands are found in the form of the instance that runs it.
#define VM_COMPARE_BRANCH(T, expr, bCheckFrame)                                          \
    if constexpr (bCheckFrame) {                                                         \
      VM_CHECK_FRAME(pi);                                                                \
    }                                                                                    \
    VM_OPERAND(pDst, pi, 0);                                                             \
    VM_OPERAND(pA, pi, 1);                                                               \
    VM_OPERAND(pB, pi, 2);                                                               \
    const T a = vmLoad<T>(pA);                                                           \
    const T b = vmLoad<T>(pB);                                                           \
    const UBYTE ubCondition = (expr) ? 1 : 0;                                            \
    vmStore<SLONG>(pDst, ubCondition);                                                   \
    if (ubCondition == pi->in_ubBranchOn) {                                              \
      const SQUAD sqTarget = SQUAD(pi[1].in_slNext) + vmLoad<SLONG>(pi[1].in_aop[1].Direct()); \
      ct++;                                                                              \
      pi++;                                                                              \
      VM_JUMP_TO(sqTarget, 1);                                                           \
    }                                                                                    \
    VM_NEXT(2);
#define VM_FUSED_BODY(op, T, expr) VM_INSTANCES(FUSED_##op, VM_COMPARE_BRANCH(T, expr, true))
    VM_FUSED_COMPARE(VM_FUSED_BODY)
#undef VM_FUSED_BODY

  // The 32-bit add of an add-and-jump record (its operands in form iFormAdd), then the jump's
  // target.
#define VM_ADD_STEP(iFormAdd)                                                                \
    VM_CHECK_FRAME(pi);                                                                      \
    {                                                                                        \
      [[maybe_unused]] constexpr INDEX iFormOuter = iForm;                                   \
      {                                                                                      \
      constexpr INDEX iForm = (iFormAdd) < 0 ? iFormOuter : (iFormAdd);                      \
      VM_OPERAND(pDst, pi, 0);                                                               \
      VM_OPERAND(pA, pi, 1);                                                                 \
      VM_OPERAND(pB, pi, 2);                                                                 \
      vmStore<ULONG>(pDst, vmLoad<ULONG>(pA) + vmLoad<ULONG>(pB));                           \
      }                                                                                      \
    }                                                                                        \
    const SQUAD sqTarget = SQUAD(pi[1].in_slNext) + vmLoad<SLONG>(pi[1].in_aop[0].Direct()); \
    ct++;                                                                                    \
    pi++;
  VM_INSTANCES(ADD_L_JUMP,
    VM_ADD_STEP(-1)
    VM_JUMP_TO(sqTarget, 1);
  )
  // A loop end (in the version of its compare): the add and jump, then the compare and branch
  // at the jump's target, as long as the target is the one found at translation and no stop
  // request is pending (the jump's checking handler polls them).
#define VM_LOOP_BODY(op, T, expr)                                                            \
  VM_INSTANCES(LOOP_##op,                                                                    \
    VM_ADD_STEP(VOS_DIRECT2)                                                                 \
    if (vmLoad<SLONG>(pi->in_aop[0].Direct()) != pi[-1].in_slLoopOffset ||                   \
        _vm_iStopRequest.load(std::memory_order_relaxed) != 0) [[unlikely]] {                \
      VM_JUMP_TO(sqTarget, 1);                                                               \
    }                                                                                        \
    ct++;                                                                                    \
    pi = pi[-1].in_pinLoopTest;                                                              \
    VM_COMPARE_BRANCH(T, expr, false)                                                        \
  )
    VM_FUSED_COMPARE(VM_LOOP_BODY)
#undef VM_LOOP_BODY
#undef VM_ADD_STEP
#undef VM_COMPARE_BRANCH


    // ---- the value stack ----
  VM_INSTANCES(PUSH_L,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pA, pi, 0);
    if (slSP < 0 || slSP > VM_STACK_SIZE - 4) {
      goto L_GENERIC;
    }
    vmStore<ULONG>(pubStack + slSP, vmLoad<ULONG>(pA));
    slSP += 4;
    VM_NEXT(1);
  )
  VM_INSTANCES(PUSH_D,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pA, pi, 0);
    if (slSP < 0 || slSP > VM_STACK_SIZE - 8) {
      goto L_GENERIC;
    }
    vmStore<UQUAD>(pubStack + slSP, vmLoad<UQUAD>(pA));
    slSP += 8;
    VM_NEXT(1);
  )
  // A block pushed by value (a pointer or structure argument): a source in the value stack or
  // outside the machine's sections; the rest goes to the checking handler.
  VM_INSTANCES(PUSH_N,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pSource, pi, 0);
    VM_OPERAND(pCount, pi, 1);
    const SLONG slCount = vmLoad<SLONG>(pCount);
    if (slCount < 0 || slSP < 0 || slSP > VM_STACK_SIZE - slCount) {
      goto L_GENERIC;
    }
    if (!InStack(pSource, slCount, pubStack) &&
        (pSource == nullptr || !ptr->IsPlainSpan(pSource, pSource + (slCount > 0 ? slCount : 1)))) {
      goto L_GENERIC;
    }
    memmove(pubStack + slSP, pSource, size_t(slCount));
    slSP += slCount;
    VM_NEXT(1);
  )
  VM_INSTANCES(POP_L,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pDst, pi, 0);
    if (slSP > VM_STACK_SIZE || slSP < 4) {
      goto L_GENERIC;
    }
    slSP -= 4;
    vmStore<ULONG>(pDst, vmLoad<ULONG>(pubStack + slSP));
    VM_NEXT(1);
  )
  // A 4-byte pop of a call's result and the call's exit behind it.
  VM_INSTANCES(POP_L_EXIT,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pDst, pi, 0);
    if (slSP > VM_STACK_SIZE || slSP < 4) {
      goto L_GENERIC;
    }
    slSP -= 4;
    vmStore<ULONG>(pDst, vmLoad<ULONG>(pubStack + slSP));
    ct++;
    pi++;
    const SLONG slCount = vmLoad<UWORD>(pi->in_aop[0].Direct());
    if (slSP > VM_STACK_SIZE || slSP < slCount) {
      goto L_GENERIC;
    }
    slSP -= slCount;
    VM_NEXT(1);
  )
  VM_INSTANCES(POP_D,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pDst, pi, 0);
    if (slSP > VM_STACK_SIZE || slSP < 8) {
      goto L_GENERIC;
    }
    slSP -= 8;
    vmStore<UQUAD>(pDst, vmLoad<UQUAD>(pubStack + slSP));
    VM_NEXT(1);
  )
  VM_INSTANCES(CALL_EXIT,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pCount, pi, 0);
    const SLONG slCount = vmLoad<UWORD>(pCount);
    if (slSP > VM_STACK_SIZE || slSP < slCount) {
      goto L_GENERIC;
    }
    slSP -= slCount;
    VM_NEXT(1);
  )

    // ---- control ----
#define VM_BRANCH_BODY  \
    VM_CHECK_FRAME(pi); \
    VM_OPERAND(pCondition, pi, 0); \
    VM_OPERAND(pOffset, pi, 1); \
    const SLONG slCondition = vmLoad<SLONG>(pCondition); \
    if ((slCondition != 0) == (pi->in_uwOpcode == OP_BRA_EQ)) { \
      VM_JUMP_TO(SQUAD(pi->in_slNext) + vmLoad<SLONG>(pOffset), 1); \
    } \
    VM_NEXT(1);
  VM_INSTANCES(BRA_EQ, VM_BRANCH_BODY)
  VM_INSTANCES(BRA_NE, VM_BRANCH_BODY)
#undef VM_BRANCH_BODY
  VM_INSTANCES(JUMP,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pOffset, pi, 0);
    VM_JUMP_TO(SQUAD(pi->in_slNext) + vmLoad<SLONG>(pOffset), 1);
  )

    // ---- calls ----
  VM_INSTANCES(CALL,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pObject, pi, 0);
    VM_OPERAND(pFunction, pi, 1);
    const SLONG iFunction = vmLoad<SLONG>(pFunction);
    const CStaticStackArray<CDataInstance*>& apdi = pcode->scm_apdiInstances;
    if (iFunction < 0 || iFunction >= apdi.sa_UsedCount || apdi.sa_Array[iFunction] == nullptr ||
        slSP < 0 || slSP > VM_STACK_SIZE - VM_CALL_PUSH_SIZE) {
      goto L_GENERIC;
    }
    vmStore<UBYTE*>(pubStack + slSP, pObject);
    vmStore<SLONG>(pubStack + slSP + VM_OBJECT_SLOT, pi->in_slNext);
    slSP += VM_CALL_PUSH_SIZE;
    VM_GOTO_TARGET(apdi.sa_Array[iFunction]->di_slValue, 1);
  )
  VM_INSTANCES(CALL_VIRTUAL,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pObject, pi, 0);
    VM_OPERAND(pDtOffset, pi, 1);
    VM_OPERAND(pFunction, pi, 2);
    if (slSP < 0 || slSP > VM_STACK_SIZE - VM_CALL_PUSH_SIZE) {
      goto L_GENERIC;
    }
    // The object's class word and state, then the class function or its state's version.
    const SLONG slDtOffset = vmLoad<SLONG>(pDtOffset);
    UBYTE* pClassWord = pObject + slDtOffset;
    UBYTE* pEnd = pClassWord + VM_CURRENT_STATE_OFFSET + sizeof(SLONG);
    SLONG slTarget;
    // The class word and state pass the quick section test when the object did last time (the
    // dt offset is read again: it may be a frame operand) or lies in the value stack with them.
    if ((pObject == pi->in_pPlainObject && slDtOffset == pi->in_slPlainDtOffset && pObject != nullptr &&
         _vm_ctDeletedBlocks == 0) ||
        (StackOffset(pObject, pubStack) < uintptr_t(VM_STACK_SIZE) &&
         InStack(pClassWord, VM_CURRENT_STATE_OFFSET + SQUAD(sizeof(SLONG)), pubStack)) ||
        (ptr->IsPlainSpan(pClassWord < pObject ? pClassWord : pObject, pEnd > pObject + 1 ? pEnd : pObject + 1) &&
         (pi->in_pPlainObject = pObject, pi->in_slPlainDtOffset = slDtOffset, true))) {
      CDataType* pdtClass = vmLoad<CDataType*>(pClassWord);
      const SLONG slState = vmLoad<SLONG>(pClassWord + VM_CURRENT_STATE_OFFSET);
      const SLONG iFunction = vmLoad<SLONG>(pFunction);
      // An object without a state takes its class function: the table entry read in place.
      const CDataType_Struct* pdts = static_cast<const CDataType_Struct*>(pdtClass);
      const CDataInstance* pdiClass = nullptr;
      if (slState == VM_STATE_NONE && pdtClass != nullptr && pdtClass->GetKind() == DTT_STRUCT &&
          iFunction >= 0 && iFunction < pdts->dts_cdiVirtualFunctions.Count() &&
          (pdiClass = pdts->dts_cdiVirtualFunctions[iFunction]) != nullptr) [[likely]] {
        slTarget = pdiClass->di_slValue;
      } else if (!vmTryDispatchOnClass(pdtClass, slState, iFunction, slTarget)) {
        goto L_GENERIC;
      }
    } else if (!vmTryDispatchTarget(pObject, slDtOffset, vmLoad<SLONG>(pFunction), slTarget)) {
      goto L_GENERIC;
    }
    vmStore<UBYTE*>(pubStack + slSP, pObject);
    vmStore<SLONG>(pubStack + slSP + VM_OBJECT_SLOT, pi->in_slNext);
    slSP += VM_CALL_PUSH_SIZE;
    VM_GOTO_TARGET(slTarget, 1);
  )
  VM_INSTANCES(CALL_SUPER,
    // The class function of a module type, without a state's version: the type and its
    // function table are read at every run, since a link or a compile may change them.
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pObject, pi, 0);
    VM_OPERAND(pType, pi, 1);
    VM_OPERAND(pFunction, pi, 2);
    const SLONG iType = vmLoad<SLONG>(pType);
    const SLONG iFunction = vmLoad<SLONG>(pFunction);
    const CStaticStackArray<CDataType*>& apdt = pcode->scm_apdtTypes;
    if (iType < 0 || iType >= apdt.sa_UsedCount || slSP < 0 || slSP > VM_STACK_SIZE - VM_CALL_PUSH_SIZE) {
      goto L_GENERIC;
    }
    CDataType* pdtSuper = apdt.sa_Array[iType];
    if (pdtSuper == nullptr || pdtSuper->GetKind() != DTT_STRUCT) {
      goto L_GENERIC;
    }
    const CDataType_Struct* pdts = static_cast<const CDataType_Struct*>(pdtSuper);
    if (iFunction < 0 || iFunction >= pdts->dts_cdiVirtualFunctions.Count() ||
        pdts->dts_cdiVirtualFunctions[iFunction] == nullptr) {
      goto L_GENERIC;
    }
    vmStore<UBYTE*>(pubStack + slSP, pObject);
    vmStore<SLONG>(pubStack + slSP + VM_OBJECT_SLOT, pi->in_slNext);
    slSP += VM_CALL_PUSH_SIZE;
    VM_GOTO_TARGET(pdts->dts_cdiVirtualFunctions[iFunction]->di_slValue, 1);
  )
  VM_INSTANCES(CALL_EXTERN,
    // A native function of a linked instance, called through its adapter on the stack as it is.
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pObject, pi, 0);
    VM_OPERAND(pLink, pi, 1);
    const SLONG iLink = vmLoad<SLONG>(pLink);
    const CStaticStackArray<CModuleLinkEntry>& amle = pcode->scm_amleInstanceLinks;
    if (iLink < 0 || iLink >= amle.sa_UsedCount || slSP < 0 || slSP > VM_STACK_SIZE - VM_OBJECT_SLOT) {
      goto L_GENERIC;
    }
    const CDataInstance* pdi = amle.sa_Array[iLink].GetInstance();
    if (pdi == nullptr || (pdi->di_ulFlags & DIF_SCRIPTCODE) != 0 || pdi->di_pAddress == nullptr) {
      goto L_GENERIC;
    }
    // Only a function's address is code (its type may resolve anew by name at any time).
    if (!vmIsFunctionInstance(pdi)) {
      goto L_GENERIC;
    }
    ct++;
    vmStore<UBYTE*>(pubStack + slSP, pObject);
    slSP += VM_OBJECT_SLOT;
    VM_SYNC_OUT();
    cdc_slCurrentAddress = pi->in_slNext;
    cdc_slModeWordPosition = pi->in_slAddress + 2;
    {
      CVMCallOut co;
      reinterpret_cast<void (*)()>(pdi->di_pAddress)();
    }
    VM_SYNC_IN();
    vmPollStopRequest_t();
    if ((vm_bHalt | vm_bYield) != 0) {
      iStop = vm_bHalt ? VSR_HALTED : VSR_YIELDED;
      goto L_EXIT;
    }
    if (cdc_pmodCurrentModule != pcode || pcode->scm_tsTranslation.ts_ptr != ptr || !ptr->Matches(pcode) ||
        cdc_slCurrentAddress != pi->in_slNext) {
      slResume = cdc_slCurrentAddress;
      goto L_ENTER;
    }
    pi++;
    VM_DISPATCH();
  )
  // One string slot of the frame made or destroyed by its bytes, as the checking handler does
  // for a linked CString; any other type, count or address, and a pending stop request (which
  // the destruction's handler polls), go to the checking handler.
#define VM_STRING_SLOT_FORM(name, bDestroy)                                                          \
  VM_INSTANCES(name,                                                                                \
    if constexpr (iForm == VOS_COMPLEX) {                                                           \
      goto L_GENERIC;                                                                               \
    } else {                                                                                        \
      VM_CHECK_FRAME(pi);                                                                           \
      VM_OPERAND(pLink, pi, 1);                                                                     \
      VM_OPERAND(pCount, pi, 2);                                                                    \
      const CVMOperand& opSlot = pi->in_aop[0];                                                     \
      const SQUAD sqSlot = SQUAD(slBP) + SQUAD(opSlot.op_ipOffset);                                  \
      const SLONG iLink = vmLoad<SLONG>(pLink);                                                     \
      const CStaticStackArray<CModuleLinkEntry>& amle = pcode->scm_amleTypeLinks;                   \
      if (opSlot.op_upMask != ~uintptr_t(0) || sqSlot < 0 || sqSlot > VM_STACK_SIZE - VM_STRING_SLOT || \
          vmLoad<SLONG>(pCount) != 1 || iLink < 0 || iLink >= amle.sa_UsedCount ||                  \
          amle.sa_Array[iLink].GetType() != md_pdtCString ||                                        \
          (bDestroy && _vm_iStopRequest.load(std::memory_order_relaxed) != 0)) {                   \
        goto L_GENERIC;                                                                             \
      }                                                                                             \
      UBYTE* pSlot = pubStack + sqSlot;                                                             \
      if (bDestroy) {                                                                               \
        vmDestroyStringSlot(pSlot);                                                                 \
      } else {                                                                                      \
        memset(pSlot, 0, VM_STRING_SLOT);                                                           \
      }                                                                                             \
      VM_NEXT(1);                                                                                   \
    }                                                                                               \
  )
  VM_STRING_SLOT_FORM(CONSTRUCT_EXTERN, false)
  VM_STRING_SLOT_FORM(DESTRUCT_EXTERN, true)
#undef VM_STRING_SLOT_FORM
  VM_INSTANCES(CALL_ENTER,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pLocals, pi, 0);
    VM_OPERAND(pUnused, pi, 1);
    (void)pUnused;
    const SLONG slLocals = vmLoad<SLONG>(pLocals);
    if (_vm_iStopRequest.load(std::memory_order_relaxed) != 0 || slLocals < 0 || slSP < 0 ||
        slSP > VM_STACK_SIZE || SQUAD(slSP) + VM_BASE_POINTER_SLOT + slLocals >= VM_STACK_SIZE) {
      goto L_GENERIC;
    }
    vmStore<SLONG>(pubStack + slSP, slBP);
    slBP = slSP + VM_BASE_POINTER_SLOT;
    pFrame = pubStack + slBP;
    memset(pFrame, 0, size_t(slLocals));
    slSP = slBP + slLocals;
    VM_NEXT(1);
  )
  VM_INSTANCES(RET,
    if (slBP < VM_FRAME_LINK_SIZE || slBP > VM_STACK_SIZE) {
      goto L_GENERIC;  // the halt of the outermost frame, or a damaged base pointer
    }
    const SLONG slCallerBP = vmLoad<SLONG>(pFrame + VM_FRAME_CALLER_BP);
    const SLONG slReturn = vmLoad<SLONG>(pFrame + VM_FRAME_RETURN_ADDRESS);
    if (slCallerBP < 0 || slCallerBP > slBP || slBP + VM_FRAME_THIS < 0) {
      goto L_GENERIC;
    }
    slSP = slBP + VM_FRAME_THIS;
    slBP = slCallerBP;
    pFrame = pubStack + slBP;
    ct++;
    if (slReturn < 0 || slReturn >= ptr->tr_ctCode) {
      cdc_slModeWordPosition = pi->in_slAddress + 2;
      slResume = slReturn;
      goto L_RESUME;
    }
    pi = ptr->At(slReturn);
    VM_DISPATCH();
  )

    // ---- arrays and addresses ----
  VM_INSTANCES(ARRAY,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pDst, pi, 0);
    VM_OPERAND(pIndex, pi, 1);
    VM_OPERAND(pSize, pi, 2);
    VM_OPERAND(pHolder, pi, 3);
    const SLONG slIndex = vmLoad<SLONG>(pIndex);
    const SLONG slSize = vmLoad<SLONG>(pSize);
    UBYTE* p = vmLoad<UBYTE*>(pHolder);
    UBYTE* pElement = nullptr;
    if (slIndex >= 0) {
      pElement = reinterpret_cast<UBYTE*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(SQUAD(slIndex) * slSize));
    }
    vmStore<UBYTE*>(pDst, pElement);
    VM_NEXT(1);
  )
  VM_INSTANCES(ARRAY_CHECK,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pCount, pi, 0);
    VM_OPERAND(pIndexIn, pi, 1);
    VM_OPERAND(pIndexOut, pi, 2);
    (void)pIndexOut;
    const SLONG slIndex = vmLoad<SLONG>(pIndexIn);
    if (slIndex < 0 || slIndex >= vmLoad<SLONG>(pCount)) {
      goto L_GENERIC;  // reported by the checking handler
    }
    VM_NEXT(1);
  )
  // A member's address: the holder's pointer plus the member's offset; a null pointer is
  // reported by the checking handler.
  VM_INSTANCES(ADD_L2PTR,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pDst, pi, 0);
    VM_OPERAND(pHolder, pi, 1);
    VM_OPERAND(pOffset, pi, 2);
    UBYTE* p = vmLoad<UBYTE*>(pHolder);
    if (p == nullptr) {
      goto L_GENERIC;
    }
    vmStore<UBYTE*>(pDst, reinterpret_cast<UBYTE*>(reinterpret_cast<uintptr_t>(p) +
                                                   uintptr_t(intptr_t(vmLoad<SLONG>(pOffset)))));
    VM_NEXT(1);
  )
  // The object of a handle; a handle that does not resolve is reported by the checking handler.
  VM_INSTANCES(LEA,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pDst, pi, 0);
    VM_OPERAND(pHandle, pi, 1);
    void* p = hvHandleToPointer(vmLoad<HANDLE>(pHandle));
    if (p == nullptr) {
      goto L_GENERIC;
    }
    vmStore<void*>(pDst, p);
    VM_NEXT(1);
  )
  VM_INSTANCES(LADDR,
    VM_CHECK_FRAME(pi);
    VM_OPERAND(pDst, pi, 0);
    VM_OPERAND(pSource, pi, 1);
    vmStore<UBYTE*>(pDst, pSource);
    VM_NEXT(1);
  )

  L_EXIT:
    VM_SYNC_OUT();
  } catch (...) {
    ctInstructions += ct;
    throw;
  }
  ctInstructions += ct;
  return iStop;

#undef VM_SYNC_OUT
#undef VM_SYNC_IN
#undef VM_DISPATCH
#undef VM_NEXT
#undef VM_CHECK_FRAME
#undef VM_OPERAND
#undef VM_GOTO_TARGET
}

// clang-format on

}  // namespace DrovaneEngine

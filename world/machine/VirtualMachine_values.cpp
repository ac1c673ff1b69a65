// Opcode handlers on values: print, arithmetic, moves and conversions, arrays, comparisons,
// logic and bit operations.
#include <cstring>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/Memory.h"
#include "Core/Object.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

namespace {

// ---- Print ----

// Sends finished text verbatim to a channel; channels outside 0..5 print nothing.
void PrintOnChannel(SLONG slChannel, const CString& strText) {
  switch (slChannel) {
    case 0:
      conLogF("%1", strText);
      break;
    case 1:
      conInfoF("%1", strText);
      break;
    case 2:
      conTraceF("%1", strText);
      break;
    case 3:
      conDebugF("%1", strText);
      break;
    case 4:
      conWarningF("%1", strText);
      break;
    case 5:
      conErrorF("%1", strText);
      break;
    default:
      break;
  }
}

// Formats the value as the widened type W inside " %1 ".
template <class T, class W>
inline void PrintValue_t() {
  // The value operand comes first and the channel second, and both are fetched before the print
  // switch is tested. The handler therefore takes the same operands whether output is on or off.
  const T value = vmGet_t<T>();
  const SLONG slChannel = vmGet_t<SLONG>();
  if (!_vm_bPrintOff) {
    PrintOnChannel(slChannel, strPrintF(" %1 ", W(value)));
  }
}

}  // namespace

// The second type argument decides how the value reads in the output. Narrow integers widen to
// SLONG by their own signedness, so a byte holding 0xFF prints as 255 through vmOpPrintB and as -1
// through vmOpPrintBS. FLOAT goes out as DOUBLE.
void vmOpPrintD() { PrintValue_t<DOUBLE, DOUBLE>(); }
void vmOpPrintF() { PrintValue_t<FLOAT, DOUBLE>(); }
void vmOpPrintL() { PrintValue_t<SLONG, SLONG>(); }
void vmOpPrintW() { PrintValue_t<UWORD, SLONG>(); }
void vmOpPrintWS() { PrintValue_t<SWORD, SLONG>(); }
void vmOpPrintB() { PrintValue_t<UBYTE, SLONG>(); }
void vmOpPrintBS() { PrintValue_t<SBYTE, SLONG>(); }

// The text pointer can be null, so it is tested before it reaches the formatter. A null string
// prints a visible marker, while an empty one prints just the two spaces.
void vmOpPrintS() {
  const CVMStringOperand so = vmGetString_t<false>();
  const SLONG slChannel = vmGet_t<SLONG>();
  if (!_vm_bPrintOff) {
    const char* str = so.Chars();
    PrintOnChannel(slChannel, strPrintF(" %1 ", str != nullptr ? str : "error: NULL string"));
  }
}

void vmOpPrintID() {
  const IDENT id = vmGet_t<IDENT>();
  const SLONG slChannel = vmGet_t<SLONG>();
  if (!_vm_bPrintOff) {
    PrintOnChannel(slChannel, strPrintF("ID: %1 ", strConvertIDToString(id)));
  }
}

// Takes a channel and no value. The line break is a separate instruction because the value
// printers do not end the line themselves.
void vmOpPrintLN() {
  const SLONG slChannel = vmGet_t<SLONG>();
  if (!_vm_bPrintOff) {
    PrintOnChannel(slChannel, CString("\n"));
  }
}

// ---- Arithmetic ----

namespace {

// Operands are fetched in the order destination, left, right. Both inputs are copied to locals
// before the store, so the destination may be the same slot as either input. The cast to T cuts a
// 32-bit result to the operand width: for UWORD, 65535 + 1 gives 65536, which is stored as 0.
template <class T, class Op>
inline void Binary_t(Op op) {
  UBYTE* pDst = vmDst_t<T>();
  const T a = vmGet_t<T>();
  const T b = vmGet_t<T>();
  vmStore<T>(pDst, T(op(a, b)));
}

// The destination comes before the source, as in Binary_t, and the result is cut to T in the same
// way.
template <class T, class Op>
inline void Unary_t(Op op) {
  UBYTE* pDst = vmDst_t<T>();
  const T a = vmGet_t<T>();
  vmStore<T>(pDst, T(op(a)));
}

// dst op= amount, in place.
template <class T, class Op>
inline void Update_t(Op op) {
  // The destination is a single operand that is both read and written, so its address is fetched
  // once and the old value is loaded through it only after the amount has been fetched.
  UBYTE* pDst = vmDst_t<T>();
  const T amount = vmGet_t<T>();
  vmStore<T>(pDst, T(op(vmLoad<T>(pDst), amount)));
}

// Integer arithmetic goes through ULONG so it wraps to the width without signed overflow.
template <class T>
inline ULONG U(T v) {
  return ULONG(v);
}

// Signed division of a narrow type: in 32 bits the most negative value divided by -1 cannot
// trap, and the result is cut back to the width.
template <class T>
inline T DivSigned(T a, T b) {
  // A zero divisor gives 0 instead of trapping. For SWORD, -32768 / -1 is 32768 in 32 bits and
  // comes back as -32768 after the cut. Quotients truncate toward zero, so -7 / 2 gives -3.
  return b == 0 ? T(0) : T(SLONG(a) / SLONG(b));
}
template <class T>
inline T ModSigned(T a, T b) {
  // The remainder takes the sign of the dividend, so -7 % 3 gives -1. A zero divisor gives 0 here
  // too.
  return b == 0 ? T(0) : T(SLONG(a) % SLONG(b));
}
template <class T>
inline T DivUnsigned(T a, T b) {
  // Unsigned quotients cannot overflow, so the zero divisor is the one case to guard and the
  // operands need no widening. That lets ULONG share this template with the narrow types.
  return b == 0 ? T(0) : T(a / b);
}
template <class T>
inline T ModUnsigned(T a, T b) {
  return b == 0 ? T(0) : T(a % b);
}

}  // namespace

void vmOpAddD() {
  Binary_t<DOUBLE>([](DOUBLE a, DOUBLE b) { return a + b; });
}
void vmOpSubD() {
  Binary_t<DOUBLE>([](DOUBLE a, DOUBLE b) { return a - b; });
}
void vmOpMulD() {
  Binary_t<DOUBLE>([](DOUBLE a, DOUBLE b) { return a * b; });
}
void vmOpDivD() {
  Binary_t<DOUBLE>([](DOUBLE a, DOUBLE b) { return a / b; });
}
void vmOpNegD() {
  Unary_t<DOUBLE>([](DOUBLE a) { return -a; });
}
void vmOpAddF() {
  Binary_t<FLOAT>([](FLOAT a, FLOAT b) { return a + b; });
}
void vmOpSubF() {
  Binary_t<FLOAT>([](FLOAT a, FLOAT b) { return a - b; });
}
void vmOpMulF() {
  Binary_t<FLOAT>([](FLOAT a, FLOAT b) { return a * b; });
}
void vmOpDivF() {
  Binary_t<FLOAT>([](FLOAT a, FLOAT b) { return a / b; });
}
void vmOpNegF() {
  Unary_t<FLOAT>([](FLOAT a) { return -a; });
}

// Addition, subtraction and multiplication give the same low 32 bits for signed and unsigned
// operands, so one unsigned handler can serve both. For example 0xFFFFFFFF + 2 wraps to 1, which
// is also -1 + 2. Division and remainder differ by sign and therefore have separate LS handlers.
void vmOpAddL() {
  Binary_t<ULONG>([](ULONG a, ULONG b) { return a + b; });
}
void vmOpSubL() {
  Binary_t<ULONG>([](ULONG a, ULONG b) { return a - b; });
}
void vmOpMulL() {
  Binary_t<ULONG>([](ULONG a, ULONG b) { return a * b; });
}
void vmOpDivL() { Binary_t<ULONG>(DivUnsigned<ULONG>); }
void vmOpModL() { Binary_t<ULONG>(ModUnsigned<ULONG>); }
void vmOpIncL() {
  Update_t<ULONG>([](ULONG a, ULONG b) { return a + b; });
}
void vmOpDecL() {
  Update_t<ULONG>([](ULONG a, ULONG b) { return a - b; });
}
// DivSigned and ModSigned suit only types narrower than 32 bits: at full width -2147483648 / -1
// has no SLONG result. The 32-bit signed forms go through the mth functions instead.
void vmOpDivLS() { Binary_t<SLONG>(mthDivL); }
void vmOpModLS() { Binary_t<SLONG>(mthModL); }
// Subtracting from an unsigned zero is defined for every input. 5 becomes 0xFFFFFFFB, the bits of
// -5, and 0x80000000 stays as it is.
void vmOpNegL() {
  Unary_t<ULONG>([](ULONG a) { return 0u - a; });
}

void vmOpAddW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return U(a) + U(b); });
}
void vmOpSubW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return U(a) - U(b); });
}
// Without U the two words would be promoted to int, and 65535 * 65535 would overflow it. As ULONG
// the product is 0xFFFE0001, and the stored word is 1.
void vmOpMulW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return U(a) * U(b); });
}
void vmOpDivW() { Binary_t<UWORD>(DivUnsigned<UWORD>); }
void vmOpModW() { Binary_t<UWORD>(ModUnsigned<UWORD>); }
void vmOpIncW() {
  Update_t<UWORD>([](UWORD a, UWORD b) { return U(a) + U(b); });
}
void vmOpDecW() {
  Update_t<UWORD>([](UWORD a, UWORD b) { return U(a) - U(b); });
}
void vmOpDivWS() { Binary_t<SWORD>(DivSigned<SWORD>); }
void vmOpModWS() { Binary_t<SWORD>(ModSigned<SWORD>); }
void vmOpNegW() {
  Unary_t<UWORD>([](UWORD a) { return 0u - U(a); });
}

void vmOpAddB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) + U(b); });
}
void vmOpSubB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) - U(b); });
}
void vmOpMulB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) * U(b); });
}
void vmOpDivB() { Binary_t<UBYTE>(DivUnsigned<UBYTE>); }
void vmOpModB() { Binary_t<UBYTE>(ModUnsigned<UBYTE>); }
void vmOpIncB() {
  Update_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) + U(b); });
}
void vmOpDecB() {
  Update_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) - U(b); });
}
void vmOpDivBS() { Binary_t<SBYTE>(DivSigned<SBYTE>); }
void vmOpModBS() { Binary_t<SBYTE>(ModSigned<SBYTE>); }
void vmOpNegB() {
  Unary_t<UBYTE>([](UBYTE a) { return 0u - U(a); });
}

// Operands are destination, left, right, and all three are fetched even when the destination turns
// out not to be valid, in which case nothing is written.
void vmOpAddS() {
  const CVMStringOperand soDst = vmGetString_t<true>();
  const CVMStringOperand soLeft = vmGetString_t<false>();
  const CVMStringOperand soRight = vmGetString_t<false>();
  if (soDst.so_bValid) {
    // The joined text is made once, in a block the destination takes over.
    const char* strLeft = soLeft.Text();
    const char* strRight = soRight.Text();
    const size_t ctLeft = strlen(strLeft);
    const size_t ctRight = strlen(strRight);
    // The length limit keeps the size, with one byte added for the terminator, within SLONG. A
    // longer text, or a failed allocation, leaves pchNew null and takes the CString path below.
    char* pchNew =
        ctLeft + ctRight < 0x7FFFFFFFu ? static_cast<char*>(memMAlloc(SLONG(ctLeft + ctRight + 1))) : nullptr;
    // The joined text is built as a separate string before Assign, so the sources are no longer
    // needed when the destination changes.
    if (pchNew == nullptr) {
      const CString str = CString(strLeft) + strRight;
      soDst.Assign(str.c_str());
      return;
    }
    memcpy(pchNew, strLeft, ctLeft);
    memcpy(pchNew + ctLeft, strRight, ctRight);
    pchNew[ctLeft + ctRight] = 0;
    // The old pointer is released last, after both sources have been copied and the slot already
    // holds the new block. In s = s + t the left text may be the very block being replaced, so
    // freeing it earlier would leave memcpy reading freed memory.
    char* pchOld = vmLoad<char*>(soDst.so_pSlot);
    vmStore<char*>(soDst.so_pSlot, pchNew);
    CString strOld = CString::Adopt(pchOld);  // frees the old text
  }
}

void vmOpAddL2Ptr() {
  UBYTE* pDst = vmDst_t<UBYTE*>();
  UBYTE* p = vmGetPointer_t();
  const SLONG slOffset = vmGet_t<SLONG>();
  // A null base stays null whatever the offset. Otherwise null plus 16 would give address 16,
  // which later null tests would accept as a real pointer.
  if (p == nullptr) {
    vmStore<UBYTE*>(pDst, nullptr);
    conErrorF("%1 tried to access an invalid pointer.\n", "OP_ADD_L2PTR");
    if (dbg_bDumpStackOnError) {
      dbgDumpScriptStack();
    }
    return;
  }
  // The offset is sign-extended to pointer width before the unsigned addition, so an offset of -4
  // wraps round to p - 4 rather than moving far forward.
  vmStore<UBYTE*>(pDst,
                  reinterpret_cast<UBYTE*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(intptr_t(slOffset))));
}

// ---- Moves and conversions ----

namespace {

// dst = conv(source), dst of type D, source of type S.
template <class D, class S, class Conv>
inline void Move_t(Conv conv) {
  // The destination operand precedes the source, and the source is copied before the store, so a
  // conversion may write over its own input.
  UBYTE* pDst = vmDst_t<D>();
  const S s = vmGet_t<S>();
  vmStore<D>(pDst, D(conv(s)));
}

// Floating point to a 64-bit integer, truncating toward zero. Values without a 64-bit
// integer (NaN, infinities, beyond +-2^63) give 0x8000000000000000, as the processor's
// truncating conversion does.
inline SQUAD TruncateToSQUAD(DOUBLE d) {
  // The bounds are uneven on purpose: -2^63 has a 64-bit integer and 2^63 does not. NaN fails both
  // comparisons and so falls through to the fixed result.
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    return SQUAD(d);
  }
  return SQUAD(UQUAD(1) << 63);
}
// Keeps the low bits of the truncated value.
template <class T>
inline T TruncateLow(DOUBLE d) {
  // Going through 64 bits gives negative and large unsigned values defined results: -1.0 and
  // 4294967295.0 both become 0xFFFFFFFF as ULONG. 300.7 as UBYTE truncates to 300, 0x12C, and
  // keeps 0x2C, or 44. The out-of-range result has only its top bit set, so its low 32 bits give
  // 0.
  return T(UQUAD(TruncateToSQUAD(d)));
}

// dst string = the value as the widened type W formatted with "%1", when dst holds a string.
template <class S, class W>
inline void MoveToString_t() {
  const CVMStringOperand soDst = vmGetString_t<true>();
  const S s = vmGet_t<S>();
  // The number has already been fetched by this point, so a destination that holds no string skips
  // the assignment but not the operand.
  if (soDst.so_bValid) {
    soDst.Assign(strPrintF("%1", W(s)).c_str());
  }
}

}  // namespace

// The value moves as raw 64-bit data, with no floating-point load or store, so every bit pattern
// arrives unchanged, NaNs included. vmOpMovF2F does the same in 32 bits.
void vmOpMovD2D() {
  Move_t<UQUAD, UQUAD>([](UQUAD v) { return v; });
}
void vmOpMovD2F() {
  Move_t<FLOAT, DOUBLE>([](DOUBLE d) { return FLOAT(d); });
}
void vmOpMovD2L() { Move_t<ULONG, DOUBLE>(TruncateLow<ULONG>); }
void vmOpMovD2W() { Move_t<UWORD, DOUBLE>(TruncateLow<UWORD>); }
void vmOpMovD2B() { Move_t<UBYTE, DOUBLE>(TruncateLow<UBYTE>); }
void vmOpMovF2D() {
  Move_t<DOUBLE, FLOAT>([](FLOAT f) { return DOUBLE(f); });
}
void vmOpMovF2F() {
  Move_t<ULONG, ULONG>([](ULONG v) { return v; });
}
void vmOpMovF2L() {
  Move_t<ULONG, FLOAT>([](FLOAT f) { return TruncateLow<ULONG>(f); });
}
void vmOpMovF2W() {
  Move_t<UWORD, FLOAT>([](FLOAT f) { return TruncateLow<UWORD>(f); });
}
void vmOpMovF2B() {
  Move_t<UBYTE, FLOAT>([](FLOAT f) { return TruncateLow<UBYTE>(f); });
}
// The L source is unsigned and the LS source is signed: 0xFFFFFFFF becomes 4294967295.0 here and
// -1.0 in vmOpMovLS2D.
void vmOpMovL2D() {
  Move_t<DOUBLE, ULONG>([](ULONG v) { return DOUBLE(v); });
}
// FLOAT holds 24 significant bits, so large integers are rounded: 16777217 becomes 16777216.
void vmOpMovL2F() {
  Move_t<FLOAT, ULONG>([](ULONG v) { return FLOAT(v); });
}
void vmOpMovL2L() {
  Move_t<ULONG, ULONG>([](ULONG v) { return v; });
}
// Narrowing keeps the low bits, so 0x12345678 becomes 0x5678. Those bits are the same for signed
// and unsigned sources, which is why narrowing moves need no signed form.
void vmOpMovL2W() {
  Move_t<UWORD, ULONG>([](ULONG v) { return UWORD(v); });
}
void vmOpMovL2B() {
  Move_t<UBYTE, ULONG>([](ULONG v) { return UBYTE(v); });
}
void vmOpMovLS2D() {
  Move_t<DOUBLE, SLONG>([](SLONG v) { return DOUBLE(v); });
}
void vmOpMovLS2F() {
  Move_t<FLOAT, SLONG>([](SLONG v) { return FLOAT(v); });
}
void vmOpMovW2D() {
  Move_t<DOUBLE, UWORD>([](UWORD v) { return DOUBLE(v); });
}
void vmOpMovW2F() {
  Move_t<FLOAT, UWORD>([](UWORD v) { return FLOAT(v); });
}
void vmOpMovW2L() {
  Move_t<ULONG, UWORD>([](UWORD v) { return ULONG(v); });
}
void vmOpMovW2W() {
  Move_t<UWORD, UWORD>([](UWORD v) { return v; });
}
void vmOpMovW2B() {
  Move_t<UBYTE, UWORD>([](UWORD v) { return UBYTE(v); });
}
void vmOpMovWS2D() {
  Move_t<DOUBLE, SWORD>([](SWORD v) { return DOUBLE(v); });
}
void vmOpMovWS2F() {
  Move_t<FLOAT, SWORD>([](SWORD v) { return FLOAT(v); });
}
// The step through SLONG extends the sign: 0xFFFE, which is -2, becomes 0xFFFFFFFE. vmOpMovW2L
// fills with zeros instead and gives 0x0000FFFE.
void vmOpMovWS2L() {
  Move_t<ULONG, SWORD>([](SWORD v) { return ULONG(SLONG(v)); });
}
void vmOpMovB2D() {
  Move_t<DOUBLE, UBYTE>([](UBYTE v) { return DOUBLE(v); });
}
void vmOpMovB2F() {
  Move_t<FLOAT, UBYTE>([](UBYTE v) { return FLOAT(v); });
}
void vmOpMovB2L() {
  Move_t<ULONG, UBYTE>([](UBYTE v) { return ULONG(v); });
}
void vmOpMovB2W() {
  Move_t<UWORD, UBYTE>([](UBYTE v) { return UWORD(v); });
}
void vmOpMovB2B() {
  Move_t<UBYTE, UBYTE>([](UBYTE v) { return v; });
}
void vmOpMovBS2D() {
  Move_t<DOUBLE, SBYTE>([](SBYTE v) { return DOUBLE(v); });
}
void vmOpMovBS2F() {
  Move_t<FLOAT, SBYTE>([](SBYTE v) { return FLOAT(v); });
}
void vmOpMovBS2L() {
  Move_t<ULONG, SBYTE>([](SBYTE v) { return ULONG(SLONG(v)); });
}
void vmOpMovBS2W() {
  Move_t<UWORD, SBYTE>([](SBYTE v) { return UWORD(SWORD(v)); });
}

// A source that holds no string gives a default IDENT instead of passing its pointer to the
// converter.
void vmOpMovS2ID() {
  UBYTE* pDst = vmDst_t<IDENT>();
  const CVMStringOperand soSource = vmGetString_t<false>();
  vmStore<IDENT>(pDst, soSource.HoldsString() ? strConvertStringToID(soSource.Chars()) : IDENT());
}

// An invalid identifier assigns a null text rather than asking the converter for one.
void vmOpMovID2S() {
  const CVMStringOperand soDst = vmGetString_t<true>();
  const IDENT id = vmGet_t<IDENT>();
  if (soDst.so_bValid) {
    soDst.Assign(id.IsValid() ? strConvertIDToString(id) : nullptr);
  }
}

void vmOpMovID2ID() {
  UBYTE* pDst = vmDst_t<IDENT>();
  const IDENT id = vmGet_t<IDENT>();
  vmStore<IDENT>(pDst, id);
}

// These use the same widening as the print handlers, so a byte 0xFF becomes "255" or "-1" by its
// signedness, but without the surrounding spaces.
void vmOpMovD2S() { MoveToString_t<DOUBLE, DOUBLE>(); }
void vmOpMovF2S() { MoveToString_t<FLOAT, DOUBLE>(); }
void vmOpMovL2S() { MoveToString_t<SLONG, SLONG>(); }
void vmOpMovW2S() { MoveToString_t<UWORD, SLONG>(); }
void vmOpMovWS2S() { MoveToString_t<SWORD, SLONG>(); }
void vmOpMovB2S() { MoveToString_t<UBYTE, SLONG>(); }
void vmOpMovBS2S() { MoveToString_t<SBYTE, SLONG>(); }

// Assigning null gives up the slot's reference, if it has one, and leaves the slot null, so a
// second call on the same slot finds nothing to release.
void vmDestroySmartPointerSlot(void* pSlot) { vmAssignSmartPointerSlot(static_cast<UBYTE*>(pSlot), nullptr); }

// The slot must already hold null or a live object, since its old content is dereferenced. The new
// reference is taken before the old one is dropped, so assigning an object over itself cannot
// release its last reference midway. The slot is updated before RemRef, so whatever that call sets
// off already finds the new pointer there.
void vmAssignSmartPointerSlot(UBYTE* pSlot, CSmartObject* psoNew) {
  CSmartObject* psoOld = vmLoad<CSmartObject*>(pSlot);
  if (psoNew != nullptr) {
    psoNew->AddRef(pSlot);
  }
  vmStore<CSmartObject*>(pSlot, psoNew);
  if (psoOld != nullptr) {
    psoOld->RemRef(pSlot);
  }
}

// The source is fetched even when the slot is not valid, so both operands are taken either way.
// Its pointer is reinterpreted without adjustment, so it must be null or the address of the
// CSmartObject itself.
void vmOpMovL2SP() {
  BOOL bValid;
  UBYTE* pSlot = cdcFetch_t<VM_SMART_POINTER_SLOT, VAK_SMARTPTR, true>(bValid);
  UBYTE* p = vmGetPointer_t();
  if (bValid) {
    vmAssignSmartPointerSlot(pSlot, reinterpret_cast<CSmartObject*>(p));
  }
}

// Chars is passed on as it is, so a null source reaches Assign as null and is not turned into an
// empty text first.
void vmOpMovS() {
  const CVMStringOperand soDst = vmGetString_t<false>();
  const CVMStringOperand soSource = vmGetString_t<false>();
  if (soDst.so_bValid) {
    soDst.Assign(soSource.Chars());
  }
}

// Both blocks are checked for the full count before the first byte moves. The ranges may overlap,
// which memmove allows and memcpy would not.
void vmOpMovN() {
  BOOL bDst, bSource;
  UBYTE* pDst = vmGetAddress_t(bDst);
  UBYTE* pSource = vmGetAddress_t(bSource);
  const SLONG slCount = vmGet_t<SLONG>();
  vmCheckBlock_t(pDst, slCount, VAK_VALUE, TRUE);
  vmCheckBlock_t(pSource, slCount, VAK_VALUE, FALSE);
  // A negative count converted to size_t would become a huge length, so only positive counts copy.
  if (slCount > 0) {
    memmove(pDst, pSource, size_t(slCount));
  }
}

void vmOpStosB() {
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const ULONG ulCount = vmGet_t<ULONG>();
  const SLONG slOffset = vmGet_t<SLONG>();
  const UBYTE ub = vmGet_t<UBYTE>();
  // Code read from a file clears only the own part of one of its classes.
  const CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode->scm_bCheckThisMembers) {
    BOOL bOwnPart = FALSE;
    for (const std::pair<SLONG, SLONG>& sl : pcode->scm_aslOwnParts) {
      // Each pair holds a start and an end offset. The cleared range must begin exactly at a start
      // and may not pass that part's end: with the part (16, 48), offset 16 and count 32 match,
      // but offset 20 and count 4 do not. The sum is taken in 64 bits because offset plus count
      // can exceed 32.
      bOwnPart = bOwnPart || (slOffset == sl.first && SQUAD(slOffset) + ulCount <= SQUAD(sl.second));
    }
    if (!bOwnPart) {
      vmOperandOutsideError_t("the object's own members");
    }
  }
  UBYTE* p = vmOffsetBlock_t(pObject, slOffset, ulCount, VAK_VALUE, TRUE);
  if (ulCount > 0) {
    memset(p, ub, ulCount);
  }
}

// ---- Arrays ----

void vmOpArray() {
  // Operands are destination, index, element size and base pointer. A negative index stores null,
  // which is how an index rejected by vmOpArrayCheck shows up here.
  UBYTE* pDst = vmDst_t<UBYTE*>();
  const SLONG slIndex = vmGet_t<SLONG>();
  const SLONG slSize = vmGet_t<SLONG>();
  UBYTE* p = vmGetPointer_t();
  UBYTE* pElement = nullptr;
  if (slIndex >= 0) {
    // The product is taken in 64 bits so a large index cannot overflow: 100000 * 100000 does not
    // fit in 32. Index 3 with size 12 gives the base plus 36.
    pElement = reinterpret_cast<UBYTE*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(SQUAD(slIndex) * slSize));
  }
  vmStore<UBYTE*>(pDst, pElement);
}

// The operands are the address of the count, the index value and the address where the index is
// stored. An index in range leaves that slot untouched; with a count of 4, indices 0 to 3 pass and
// 4 is rejected.
void vmOpArrayCheck() {
  UBYTE* pCount = vmDst_t<SLONG>();
  const SLONG slIndex = vmGet_t<SLONG>();
  UBYTE* pIndex = vmDst_t<SLONG>();
  const SLONG slCount = vmLoad<SLONG>(pCount);
  if (slIndex < 0 || slIndex >= slCount) {
    // The value -1 marks the index as rejected, and a vmOpArray that reads this slot then stores
    // null instead of an element address.
    vmStore<SLONG>(pIndex, -1);
    conErrorF("%1 tried to access an aray with an out of bounds index.\n", "OP_ARRAY");
    if (dbg_bDumpStackOnError) {
      dbgDumpScriptStack();
    }
  }
}

// ---- Comparisons ----

namespace {

// The result is a 32-bit 0 or 1 whatever the operand type, so the destination needs four bytes
// even when bytes are compared. With a NaN operand only the != relation gives 1.
template <class T, class Op>
inline void Compare_t(Op op) {
  UBYTE* pDst = vmDst_t<SLONG>();
  const T a = vmGet_t<T>();
  const T b = vmGet_t<T>();
  vmStore<SLONG>(pDst, op(a, b) ? 1 : 0);
}

// Strings compare when both hold one; otherwise every relation gives 0.
template <class Op>
inline void CompareStrings_t(Op op) {
  UBYTE* pDst = vmDst_t<SLONG>();
  const CVMStringOperand soA = vmGetString_t<false>();
  const CVMStringOperand soB = vmGetString_t<false>();
  SLONG slResult = 0;
  if (soA.so_bValid && soB.so_bValid) {
    // Each relation is applied to the sign of the comparison: op receives the strCompare result
    // and tests it against 0.
    slResult = op(strCompare(soA.Text(), soB.Text())) ? 1 : 0;
  }
  vmStore<SLONG>(pDst, slResult);
}

// Identifiers order by their texts; the invalid identifier reads as the empty text.
template <class Op>
inline void CompareIdents_t(Op op) {
  UBYTE* pDst = vmDst_t<SLONG>();
  const IDENT idA = vmGet_t<IDENT>();
  const IDENT idB = vmGet_t<IDENT>();
  // The validity test comes first so that the converter is called only for valid identifiers.
  const char* strA = idA.IsValid() ? strConvertIDToString(idA) : "";
  const char* strB = idB.IsValid() ? strConvertIDToString(idB) : "";
  vmStore<SLONG>(pDst, op(strCompare(strA, strB)) ? 1 : 0);
}

// Pairs each name suffix with its operator. An entry added here makes VM_COMPARE_HANDLERS define
// another whole set of handlers.
#define VM_RELATIONS(X) X(Eq, ==) X(Ne, !=) X(Gt, >) X(Ge, >=) X(Lt, <) X(Le, <=)

}  // namespace

// X(Gt, >) defines vmOpCmpGtD, F, L, W, B and S. The integer forms are unsigned; equality needs no
// signed form because equal bits mean equal values, but ordering does: 0xFFFFFFFF > 1 holds
// unsigned and fails as -1 > 1.
#define VM_COMPARE_HANDLERS(rel, op)                              \
  void vmOpCmp##rel##D() {                                        \
    Compare_t<DOUBLE>([](DOUBLE a, DOUBLE b) { return a op b; }); \
  }                                                               \
  void vmOpCmp##rel##F() {                                        \
    Compare_t<FLOAT>([](FLOAT a, FLOAT b) { return a op b; });    \
  }                                                               \
  void vmOpCmp##rel##L() {                                        \
    Compare_t<ULONG>([](ULONG a, ULONG b) { return a op b; });    \
  }                                                               \
  void vmOpCmp##rel##W() {                                        \
    Compare_t<UWORD>([](UWORD a, UWORD b) { return a op b; });    \
  }                                                               \
  void vmOpCmp##rel##B() {                                        \
    Compare_t<UBYTE>([](UBYTE a, UBYTE b) { return a op b; });    \
  }                                                               \
  void vmOpCmp##rel##S() {                                        \
    CompareStrings_t([](INDEX i) { return i op 0; });             \
  }
VM_RELATIONS(VM_COMPARE_HANDLERS)
#undef VM_COMPARE_HANDLERS

// The signed forms and the identifier orderings exist only for the four orderings.
#define VM_ORDER_HANDLERS(rel, op)                             \
  void vmOpCmp##rel##LS() {                                    \
    Compare_t<SLONG>([](SLONG a, SLONG b) { return a op b; }); \
  }                                                            \
  void vmOpCmp##rel##WS() {                                    \
    Compare_t<SWORD>([](SWORD a, SWORD b) { return a op b; }); \
  }                                                            \
  void vmOpCmp##rel##BS() {                                    \
    Compare_t<SBYTE>([](SBYTE a, SBYTE b) { return a op b; }); \
  }                                                            \
  void vmOpCmp##rel##ID() {                                    \
    CompareIdents_t([](INDEX i) { return i op 0; });           \
  }
VM_ORDER_HANDLERS(Gt, >)
VM_ORDER_HANDLERS(Ge, >=)
VM_ORDER_HANDLERS(Lt, <)
VM_ORDER_HANDLERS(Le, <=)
#undef VM_ORDER_HANDLERS

// ---- Logic ----

void vmOpLogAndL() {
  // Both operands have been fetched before the test, so the operator does not skip the right side.
  // Any nonzero value counts as true: 2 and 4 give 1 here, while vmOpBitAndL gives 0.
  Compare_t<ULONG>([](ULONG a, ULONG b) { return a != 0 && b != 0; });
}
void vmOpLogOrL() {
  Compare_t<ULONG>([](ULONG a, ULONG b) { return a != 0 || b != 0; });
}
void vmOpLogNotL() {
  UBYTE* pDst = vmDst_t<SLONG>();
  const ULONG a = vmGet_t<ULONG>();
  vmStore<SLONG>(pDst, a == 0 ? 1 : 0);
}
// The word and byte forms store their 0 or 1 in the operand's own width through Binary_t, unlike
// the 32-bit results of Compare_t.
void vmOpLogAndW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return a != 0 && b != 0 ? 1 : 0; });
}
void vmOpLogOrW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return a != 0 || b != 0 ? 1 : 0; });
}
void vmOpLogNotW() {
  Unary_t<UWORD>([](UWORD a) { return a == 0 ? 1 : 0; });
}
void vmOpLogAndB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return a != 0 && b != 0 ? 1 : 0; });
}
void vmOpLogOrB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return a != 0 || b != 0 ? 1 : 0; });
}
void vmOpLogNotB() {
  Unary_t<UBYTE>([](UBYTE a) { return a == 0 ? 1 : 0; });
}

// ---- Bit operations ----

void vmOpBitAndL() {
  Binary_t<ULONG>([](ULONG a, ULONG b) { return a & b; });
}
void vmOpBitOrL() {
  Binary_t<ULONG>([](ULONG a, ULONG b) { return a | b; });
}
void vmOpBitXorL() {
  Binary_t<ULONG>([](ULONG a, ULONG b) { return a ^ b; });
}
void vmOpBitNotL() {
  Unary_t<ULONG>([](ULONG a) { return ~a; });
}
void vmOpBitAndW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return U(a) & U(b); });
}
void vmOpBitOrW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return U(a) | U(b); });
}
void vmOpBitXorW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return U(a) ^ U(b); });
}
// The complement is formed in 32 bits and cut back: 0x00FF becomes 0xFFFFFF00 and is stored as
// 0xFF00.
void vmOpBitNotW() {
  Unary_t<UWORD>([](UWORD a) { return ~U(a); });
}
void vmOpBitAndB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) & U(b); });
}
void vmOpBitOrB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) | U(b); });
}
void vmOpBitXorB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) ^ U(b); });
}
void vmOpBitNotB() {
  Unary_t<UBYTE>([](UBYTE a) { return ~U(a); });
}
// C++ leaves a shift by 32 or more undefined, so the count is taken modulo 32: 33 shifts by 1, and
// 32 leaves the value unchanged.
void vmOpBitShlL() {
  Binary_t<ULONG>([](ULONG a, ULONG b) { return a << (b % 32); });
}
// The operand is unsigned, so zeros enter from the left: 0x80000000 shifted by 31 gives 1.
void vmOpBitShrL() {
  Binary_t<ULONG>([](ULONG a, ULONG b) { return a >> (b % 32); });
}
// The count wraps at 32, not at the word's 16 bits. Counts 16 to 31 therefore push out every bit
// and give 0, while 32 leaves the word as it was. 0x8001 shifted by 1 is 0x10002 and is stored as
// 0x0002.
void vmOpBitShlW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return U(a) << (U(b) % 32); });
}
void vmOpBitShrW() {
  Binary_t<UWORD>([](UWORD a, UWORD b) { return U(a) >> (U(b) % 32); });
}
void vmOpBitShlB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) << (U(b) % 32); });
}
// Bytes follow the same modulo 32 rule and fill with zeros: 0x80 shifted by 7 gives 1, and by 8
// gives 0.
void vmOpBitShrB() {
  Binary_t<UBYTE>([](UBYTE a, UBYTE b) { return U(a) >> (U(b) % 32); });
}

}  // namespace DrovaneEngine

// Declarations of the script-callable math functions and the adapter of mthSinCosF.
#include "Core/Math.h"
#include "Core/MetaDeclare.h"
#include "coredecl/CoreDeclarations.h"
#include "startup/NativeCall.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

// Unpacks the three arguments from the script stack by hand, calls mthSinCosF and writes the
// results through the two pointers. Nothing is returned, because the outputs travel only through
// the reference slots.
void vmNativeStub_mthSinCosF() {
  // Argument 1 (FLOAT) lies highest, then the two references as pointer slots.
  constexpr SLONG slArguments = SLONG(sizeof(FLOAT)) + 2 * VM_POINTER_SIZE;
  // The pointer marks the upper end of the argument area, so each argument is found by subtracting
  // from it. With a 4-byte FLOAT and 8-byte slots the area is 20 bytes: fRad starts at top - 4,
  // the sine pointer at top - 12 and the cosine pointer at top - 20.
  const UBYTE* pubTop = NativeCallDetail::AdapterFrame_t(0, slArguments);
  FLOAT fRad;
  FLOAT* pfSin;
  FLOAT* pfCos;
  // The slots are packed without padding, so a pointer may sit at an address that is not aligned
  // for it. memcpy reads it correctly where a cast and dereference might not. The two pointer
  // reads also depend on VM_POINTER_SIZE matching the size of a native pointer.
  memcpy(&fRad, pubTop - sizeof(FLOAT), sizeof(fRad));
  memcpy(&pfSin, pubTop - sizeof(FLOAT) - VM_POINTER_SIZE, sizeof(pfSin));
  memcpy(&pfCos, pubTop - sizeof(FLOAT) - 2 * VM_POINTER_SIZE, sizeof(pfCos));
  // The results go to locals first, so the call always gets valid references and each output can
  // then be checked separately: one null slot does not keep the other from being stored.
  FLOAT fSin, fCos;
  mthSinCosF(fRad, fSin, fCos);
  // A reference slot is never null in compiled code; damaged code gets nothing stored.
  if (pfSin != nullptr) {
    *pfSin = fSin;
  }
  // Written second, so if both references name the same variable it ends up holding the cosine.
  if (pfCos != nullptr) {
    *pfCos = fCos;
  }
}

namespace {

// Built-in math functions: function flag DTF_MACROBUILTIN, instance flags 0, no alias.
#define CORE_MATH(fn, result, adapter, ...) \
  MD_FUNCTION(fn, result, {__VA_ARGS__}, DTF_MACROBUILTIN, 0, "", vmNativeStubAddress<&adapter>())

}  // namespace

// Registers each function under its script name with a result type, an argument list and an
// adapter. CORE_MATH takes name and adapter separately, which lets two names share one adapter.
void mdDeclareMathFunctions() {
  // The preprocessor splits the braced pair at its comma, but __VA_ARGS__ puts it back together,
  // so the list becomes {{"FLOAT", "f"}}. Further arguments are simply added as more braced pairs.
  CORE_MATH(mthAbsF, "FLOAT", mthAbsF, {"FLOAT", "f"});
  CORE_MATH(mthAbsL, "SLONG", mthAbsL, {"SLONG", "sl"});
  CORE_MATH(mthSgnF, "FLOAT", mthSgnF, {"FLOAT", "f"});
  CORE_MATH(mthSgnL, "SLONG", mthSgnL, {"SLONG", "sl"});
  CORE_MATH(mthSgnNZF, "FLOAT", mthSgnNZF, {"FLOAT", "f"});
  CORE_MATH(mthSgnNZL, "SLONG", mthSgnNZL, {"SLONG", "sl"});
  CORE_MATH(mthStepF, "FLOAT", mthStepF, {"FLOAT", "f"});
  CORE_MATH(mthStepL, "SLONG", mthStepL, {"SLONG", "sl"});
  CORE_MATH(mthFloorF, "FLOAT", mthFloorF, {"FLOAT", "f"});
  CORE_MATH(mthCeilF, "FLOAT", mthCeilF, {"FLOAT", "f"});
  CORE_MATH(mthRoundF, "FLOAT", mthRoundF, {"FLOAT", "f"});
  CORE_MATH(mthTruncF, "FLOAT", mthTruncF, {"FLOAT", "f"});
  CORE_MATH(mthMaxF, "FLOAT", mthMaxF, {"FLOAT", "f0"}, {"FLOAT", "f1"});
  CORE_MATH(mthMaxL, "SLONG", mthMaxL, {"SLONG", "sl0"}, {"SLONG", "sl1"});
  CORE_MATH(mthMinF, "FLOAT", mthMinF, {"FLOAT", "f0"}, {"FLOAT", "f1"});
  CORE_MATH(mthMinL, "SLONG", mthMinL, {"SLONG", "sl0"}, {"SLONG", "sl1"});
  CORE_MATH(mthFmodF, "FLOAT", mthFmodF, {"FLOAT", "fx"}, {"FLOAT", "fy"});
  CORE_MATH(mthWrapAngle, "FLOAT", mthWrapAngle, {"FLOAT", "f"});
  // The one-limit clamps follow the maximum's and the minimum's rules and share their adapters.
  CORE_MATH(mthClampDnF, "FLOAT", mthMaxF, {"FLOAT", "f"}, {"FLOAT", "fDnLimit"});
  // A lower limit is a maximum: a value of 3 with limit 5 gives 5, while 7 stays 7.
  CORE_MATH(mthClampDnL, "SLONG", mthMaxL, {"SLONG", "sl"}, {"SLONG", "slDnLimit"});
  // An upper limit is a minimum: a value of 7 with limit 5 gives 5, while 3 stays 3.
  CORE_MATH(mthClampUpF, "FLOAT", mthMinF, {"FLOAT", "f"}, {"FLOAT", "fUpLimit"});
  CORE_MATH(mthClampUpL, "SLONG", mthMinL, {"SLONG", "sl"}, {"SLONG", "slUpLimit"});
  // With two limits neither shared adapter fits, so these have their own. The order is value,
  // lower limit, upper limit.
  CORE_MATH(mthClampF, "FLOAT", mthClampF, {"FLOAT", "f"}, {"FLOAT", "fDnLimit"}, {"FLOAT", "fUpLimit"});
  CORE_MATH(mthClampL, "SLONG", mthClampL, {"SLONG", "sl"}, {"SLONG", "slDnLimit"}, {"SLONG", "slUpLimit"});
  CORE_MATH(mthSinF, "FLOAT", mthSinF, {"FLOAT", "fRad"});
  CORE_MATH(mthCosF, "FLOAT", mthCosF, {"FLOAT", "fRad"});
  CORE_MATH(mthTanF, "FLOAT", mthTanF, {"FLOAT", "fRad"});
  CORE_MATH(mthASinF, "FLOAT", mthASinF, {"FLOAT", "fY"});
  CORE_MATH(mthACosF, "FLOAT", mthACosF, {"FLOAT", "fX"});
  CORE_MATH(mthATanF, "FLOAT", mthATanF, {"FLOAT", "fYoX"});
  // fY comes before fX, as in the C library's atan2. Both are FLOAT, so swapped names would go
  // unnoticed by the compiler.
  CORE_MATH(mthATan2F, "FLOAT", mthATan2F, {"FLOAT", "fY"}, {"FLOAT", "fX"});
  // Declared without CORE_MATH because it needs the handwritten adapter above. The order of the
  // three arguments here must stay the order in which that adapter reads its slots.
  MD_FUNCTION(mthSinCosF, "void", {{"FLOAT", "fRad"}, {"FLOAT&", "tSin"}, {"FLOAT&", "tCos"}},
              DTF_MACROBUILTIN, 0, "", reinterpret_cast<void*>(&vmNativeStub_mthSinCosF));
  CORE_MATH(mthSqrtF, "FLOAT", mthSqrtF, {"FLOAT", "f"});
  CORE_MATH(mthSafeSqrtF, "FLOAT", mthSafeSqrtF, {"FLOAT", "f"});
  CORE_MATH(mthLogEF, "FLOAT", mthLogEF, {"FLOAT", "f"});
  CORE_MATH(mthLog10F, "FLOAT", mthLog10F, {"FLOAT", "f"});
  CORE_MATH(mthLog2F, "FLOAT", mthLog2F, {"FLOAT", "f"});
  // fA precedes f, here and in mthPowAF.
  CORE_MATH(mthLogAF, "FLOAT", mthLogAF, {"FLOAT", "fA"}, {"FLOAT", "f"});
  CORE_MATH(mthPow2F, "FLOAT", mthPow2F, {"FLOAT", "f"});
  CORE_MATH(mthPow10F, "FLOAT", mthPow10F, {"FLOAT", "f"});
  CORE_MATH(mthPowEF, "FLOAT", mthPowEF, {"FLOAT", "f"});
  CORE_MATH(mthPowAF, "FLOAT", mthPowAF, {"FLOAT", "fA"}, {"FLOAT", "f"});
  CORE_MATH(mthDegToRad, "FLOAT", mthDegToRad, {"FLOAT", "fDeg"});
  CORE_MATH(mthRadToDeg, "FLOAT", mthRadToDeg, {"FLOAT", "fRad"});
  CORE_MATH(mthStepUpF, "FLOAT", mthStepUpF, {"FLOAT", "fCur"}, {"FLOAT", "fMin"}, {"FLOAT", "fMax"});
  CORE_MATH(mthStepDownF, "FLOAT", mthStepDownF, {"FLOAT", "fCur"}, {"FLOAT", "fMin"}, {"FLOAT", "fMax"});
  // With no variadic arguments the macro produces {}, an empty argument list. The result still has
  // to be returned, so an adapter is used.
  CORE_MATH(mthRndL, "ULONG", mthRndL);
  CORE_MATH(mthRndF, "FLOAT", mthRndF);
  // Five arguments of one type: only their position tells them apart, so this list has to follow
  // the C++ parameter order.
  CORE_MATH(mthCalcRatio, "FLOAT", mthCalcRatio, {"FLOAT", "fRatio"}, {"FLOAT", "fStart"}, {"FLOAT", "fEnd"},
            {"FLOAT", "fFadeIn"}, {"FLOAT", "fFadeOut"});
}

#undef CORE_MATH

}  // namespace DrovaneEngine

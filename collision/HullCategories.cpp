// The hull category table and the mechanism part-pair bits.
#include "collision/HullCategories.h"

#include <cstring>

#include "Core/Console.h"
#include "collision/Hull.h"

namespace DrovaneEngine {

CStaticStackArray<IDENT> cld_aiCategories;
CStaticStackArray<ULONG> cld_aulCategoryDefaultFlags;
// Owned by this table and replaced whenever a category is added, so no pointer or reference into
// it may be kept across cldGetCategoryIndex.
ULONG* cld_aulCategoryPairFlags = nullptr;
CHull* cld_phuPairFirst = nullptr;
CHull* cld_phuPairSecond = nullptr;
ULONG cld_ulPairFlagsFirst = 0;
ULONG cld_ulPairFlagsSecond = 0;

namespace {

INDEX FindCategory(IDENT id) {
  for (INDEX i = 0; i < cld_aiCategories.Count(); i++) {
    if (cld_aiCategories[i] == id) {
      return i;
    }
  }
  return -1;
}

// The last category met on each side of a pair and its index: a category keeps its index
// until the table is cleared, so a pass that meets few categories seldom searches. A category
// not in the table (hulls without one) is remembered as missing while the table does not grow.
IDENT _aidMemo[2] = {_st_idInvalid, _st_idInvalid};
INDEX _aiMemo[2] = {-1, -1};
INDEX _actMemo[2] = {-1, -1};  // the table's size when a missing category was remembered

// A found index is reused without a search; a remembered -1 holds only at the same table size. A
// category missed at 5 entries is searched for again at 6.
inline INDEX FindCategoryMemo(IDENT id, INDEX iSide) {
  if (id == _aidMemo[iSide] && (_aiMemo[iSide] >= 0 || _actMemo[iSide] == cld_aiCategories.Count())) {
    return _aiMemo[iSide];
  }
  const INDEX i = FindCategory(id);
  _aidMemo[iSide] = id;
  _aiMemo[iSide] = i;
  _actMemo[iSide] = cld_aiCategories.Count();
  return i;
}

ULONG& PairEntry(INDEX iOwn, INDEX iOther) {
  // With 3 categories, own 2 toward other 0 is entry 2 * 3 + 0 = 6. The row width is the current
  // count, so the matrix must always match cld_aiCategories.
  return cld_aulCategoryPairFlags[iOwn * cld_aiCategories.Count() + iOther];
}

// The byte and bit of an unordered pair of different parts; FALSE when the pair is refused.
BOOL PartBit(const CStaticStackArray<UBYTE>& aubFlags, SLONG iPartA, SLONG iPartB, INDEX& iByte, UBYTE& ubMask) {
  if (iPartA < 0 || iPartB < 0 || iPartA == iPartB) {
    return FALSE;
  }
  const SQUAD hi = iPartA > iPartB ? iPartA : iPartB;
  const SQUAD lo = iPartA > iPartB ? iPartB : iPartA;
  // Pairs are numbered as a triangle: (1,0) is 0, (2,0) is 1, (2,1) is 2, (3,0) is 3. Parts 5 and
  // 2 in either order give 5 * 4 / 2 + 2 = 12, which is byte 1, mask 16.
  const SQUAD k = hi * (hi - 1) / 2 + lo;
  if (k / 8 >= SQUAD(aubFlags.Count())) {
    return FALSE;
  }
  iByte = INDEX(k / 8);
  ubMask = UBYTE(1u << (k % 8));
  return TRUE;
}

}  // namespace

INDEX cldGetCategoryIndex(IDENT idCategory) {
  const INDEX iFound = FindCategory(idCategory);
  if (iFound >= 0) {
    return iFound;
  }
  const INDEX ctOld = cld_aiCategories.Count();
  const INDEX ct = ctOld + 1;
  ULONG* aulNew = new ULONG[size_t(ct) * size_t(ct)];
  std::memset(aulNew, 0, sizeof(ULONG) * size_t(ct) * size_t(ct));
  // The row width changes, so entries move: going from 2 to 3 categories, [1, 0] goes from
  // position 2 to 3. The new row and column stay 0, meaning undefined.
  for (INDEX i = 0; i < ctOld; i++) {
    for (INDEX j = 0; j < ctOld; j++) {
      aulNew[i * ct + j] = cld_aulCategoryPairFlags[i * ctOld + j];
    }
  }
  delete[] cld_aulCategoryPairFlags;
  cld_aulCategoryPairFlags = aulNew;
  cld_aiCategories.Push() = idCategory;
  cld_aulCategoryDefaultFlags.Push() = 0;
  return ctOld;
}

void cldSetHullCategoryDefaultFlags(IDENT idCategory, ULONG ulFlags) {
  const INDEX i = cldGetCategoryIndex(idCategory);
  if (!(cld_aulCategoryDefaultFlags[i] & HCF_REGISTERED)) {
    cld_aulCategoryDefaultFlags[i] = ulFlags | HCF_REGISTERED;
  }
}

void cldSetHullCategoryPairFlags(IDENT idOwn, IDENT idOther, ULONG ulFlags) {
  const INDEX iOwn = cldGetCategoryIndex(idOwn);
  const INDEX iOther = cldGetCategoryIndex(idOther);
  // Both indices are fetched first, as adding a category reallocates the matrix. HCF_REGISTERED
  // keeps a deliberate HCF_COLLIDE (0) apart from an undefined entry, so it can override a
  // default.
  PairEntry(iOwn, iOther) = ulFlags | HCF_REGISTERED;
}

void cldCopyCategory(IDENT idSource, IDENT idTarget) {
  const INDEX iSource = cldGetCategoryIndex(idSource);
  const INDEX iTarget = cldGetCategoryIndex(idTarget);
  cld_aulCategoryDefaultFlags[iTarget] = cld_aulCategoryDefaultFlags[iSource];
  const INDEX ct = cld_aiCategories.Count();
  for (INDEX i = 0; i < ct; i++) {
    if (PairEntry(iTarget, i) == 0) {
      PairEntry(iTarget, i) = PairEntry(iSource, i);
    }
  }
  // This must follow the row pass: the target's entry toward itself, if still 0, is filled from
  // its entry toward the source, which the row pass may just have taken from the source's entry
  // toward itself.
  for (INDEX i = 0; i < ct; i++) {
    if (PairEntry(i, iTarget) == 0) {
      PairEntry(i, iTarget) = PairEntry(i, iSource);
    }
  }
}

void cldComputePairFlags(IDENT idA, IDENT idB) {
  const INDEX i = FindCategoryMemo(idA, 0);
  const INDEX j = FindCategoryMemo(idB, 1);
  const ULONG pab = (i >= 0 && j >= 0) ? PairEntry(i, j) : 0;
  const ULONG pba = (i >= 0 && j >= 0) ? PairEntry(j, i) : 0;
  const ULONG da = i >= 0 ? cld_aulCategoryDefaultFlags[i] : 0;
  const ULONG db = j >= 0 ? cld_aulCategoryDefaultFlags[j] : 0;
  // Each direction falls back to its own side's default independently. The result can carry
  // HCF_REGISTERED, so test single bits: a registered HCF_COLLIDE reads 8, not 0.
  cld_ulPairFlagsFirst = (pab & HCF_REGISTERED) ? pab : da;
  cld_ulPairFlagsSecond = (pba & HCF_REGISTERED) ? pba : db;
}

void cldSetCurrentPair(CHull* phuFirst, CHull* phuSecond) {
  cld_phuPairFirst = phuFirst;
  cld_phuPairSecond = phuSecond;
  // cldEmitContact reads these flags and swaps them when its first hull is the pair's second, so
  // the pair must be set before a collider emits contacts.
  cldComputePairFlags(phuFirst->hu_idCategory, phuSecond->hu_idCategory);
}

void cldClearCategories() {
  // A remembered index of 0 or more is trusted without looking at the table, so one left over
  // would point into the freed matrix.
  _aiMemo[0] = _aiMemo[1] = -1;
  _actMemo[0] = _actMemo[1] = -1;
  cld_aiCategories.Clear();
  cld_aulCategoryDefaultFlags.Clear();
  delete[] cld_aulCategoryPairFlags;
  cld_aulCategoryPairFlags = nullptr;
  cld_phuPairFirst = nullptr;
  cld_phuPairSecond = nullptr;
  cld_ulPairFlagsFirst = 0;
  cld_ulPairFlagsSecond = 0;
}

BOOL _cldIsFlagSet(CStaticStackArray<UBYTE>& aubFlags, SLONG iPartA, SLONG iPartB) {
  INDEX iByte;
  UBYTE ubMask;
  // On a refusal iByte and ubMask stay unset, so the return must come before their use.
  if (!PartBit(aubFlags, iPartA, iPartB, iByte, ubMask)) {
    return FALSE;
  }
  return (aubFlags[iByte] & ubMask) != 0;
}

void _cldSetPartFlag(CStaticStackArray<UBYTE>& aubFlags, SLONG iPartA, SLONG iPartB) {
  INDEX iByte;
  UBYTE ubMask;
  if (!PartBit(aubFlags, iPartA, iPartB, iByte, ubMask)) {
    corLogGuardBreach();
    return;
  }
  aubFlags[iByte] |= ubMask;
}

void _cldRemovePartFlag(CStaticStackArray<UBYTE>& aubFlags, SLONG iPartA, SLONG iPartB) {
  INDEX iByte;
  UBYTE ubMask;
  if (!PartBit(aubFlags, iPartA, iPartB, iByte, ubMask)) {
    corLogGuardBreach();
    return;
  }
  aubFlags[iByte] &= UBYTE(~ubMask);
}

}  // namespace DrovaneEngine

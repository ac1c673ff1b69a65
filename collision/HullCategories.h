// Hull categories and pair filters: the table of combination flags that says how hulls of two
// categories meet, and the bit table of mechanism part pairs that do not collide.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CHull;

// How a hull meets a hull of another category (bits).
enum HullCombinationFlags : ULONG {
  HCF_COLLIDE = 0,     // collide normally
  HCF_IGNORE = 1,      // the broad phase never hands the pair to a collider; rays skip the hull
  HCF_NOTIFY = 2,      // the side's owner entity is told of contacts
  HCF_PASS = 4,        // no contact is made; rays skip the hull
  HCF_REGISTERED = 8,  // the table entry is defined
};

// The category table: grows on demand, never shrinks. A category's index is its position.
extern CStaticStackArray<IDENT> cld_aiCategories;
extern CStaticStackArray<ULONG> cld_aulCategoryDefaultFlags;
// n x n entries for n categories: [own x n + other] is own's flags toward other.
extern ULONG* cld_aulCategoryPairFlags;
// The pair being collided and its effective flags (first toward second, second toward first).
extern CHull* cld_phuPairFirst;
extern CHull* cld_phuPairSecond;
extern ULONG cld_ulPairFlagsFirst;
extern ULONG cld_ulPairFlagsSecond;

// The first definition of a category's default flags stays.
void cldSetHullCategoryDefaultFlags(IDENT idCategory, ULONG ulFlags);
// One direction only; a later call overwrites.
void cldSetHullCategoryPairFlags(IDENT idOwn, IDENT idOther, ULONG ulFlags);
// The target takes the source's default, and the source's entries where its own are 0.
void cldCopyCategory(IDENT idSource, IDENT idTarget);
// The category's position, added when absent.
INDEX cldGetCategoryIndex(IDENT idCategory);
// The effective flags of a toward b and of b toward a; looks up only, adds nothing.
void cldComputePairFlags(IDENT idA, IDENT idB);
void cldSetCurrentPair(CHull* phuFirst, CHull* phuSecond);
// Empties the table (tests and engine shutdown).
void cldClearCategories();

// Mechanism part pairs, one bit per unordered pair of different parts. A part -1 (no part),
// two equal parts and a pair past the end of the table are refused: the query answers 0, the
// changes leave the table alone and report a guard breach.
BOOL _cldIsFlagSet(CStaticStackArray<UBYTE>& aubFlags, SLONG iPartA, SLONG iPartB);
void _cldSetPartFlag(CStaticStackArray<UBYTE>& aubFlags, SLONG iPartA, SLONG iPartB);
void _cldRemovePartFlag(CStaticStackArray<UBYTE>& aubFlags, SLONG iPartA, SLONG iPartB);

}  // namespace DrovaneEngine

// The replication walkers over an entity class's network descriptor.
#include "network/Replication.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "Core/Resource.h"
#include "Core/Stock.h"
#include "network/Packer.h"
#include "network/WorldNetworkHooks_local.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityNetworkDescriptor.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// These globals steer the walkers without being passed as arguments, so a caller sets them before
// a call and puts them back afterwards. The writer adds texts to the table through StringIndex,
// and the reader looks received indexes up in the same kind of table. Without a table StringIndex
// yields -1, and the reader rejects any index it would have to look up.
CStringArray* net_psaStringArray = nullptr;
CStaticStackArray<INDEX>* net_paiStringIndexes = nullptr;
BOOL net_bReadUpdateCollectStrings = FALSE;

namespace {

CDataType* _apdtWarned[64] = {};  // classes already warned of too many members
INDEX _ctWarned = 0;
// The warned list and its count are cleared together, because Descriptor searches only the first
// _ctWarned entries.
void ResetReplication() {
  net_psaStringArray = nullptr;
  net_paiStringIndexes = nullptr;
  net_bReadUpdateCollectStrings = FALSE;
  memset(_apdtWarned, 0, sizeof(_apdtWarned));
  _ctWarned = 0;
}
CResetHook _rhReplication(&ResetReplication);

// The descriptor of the object's class and the number of its members an update addresses.
CEntityNetworkDescriptor* Descriptor(CDataType* pdt, INDEX& ctMembers) {
  // The count is zeroed before the first return, so a type without an entity class or descriptor
  // gives 0. A longer member list is cut to 256: a class with 300 members sends indexes 0 to 255,
  // and members 256 to 299 are left out.
  ctMembers = 0;
  CEntityClass* pec = pdt != nullptr ? entClassOfType(pdt) : nullptr;
  CEntityNetworkDescriptor* pend = pec != nullptr ? pec->ec_pndNetwork : nullptr;
  if (pend == nullptr) return nullptr;
  ctMembers = pend->end_aemdMembers.Count();
  if (ctMembers > NET_MAX_REPLICATED_MEMBERS) {
    BOOL bWarned = FALSE;
    for (INDEX i = 0; i < _ctWarned; i++) bWarned |= _apdtWarned[i] == pdt;
    if (!bWarned) {
      if (_ctWarned < 64) _apdtWarned[_ctWarned++] = pdt;
      conWarningF("Class %1 has %2 replicated members; only the first %3 are replicated.\n",
                  pdt->GetNameText(), ctMembers, NET_MAX_REPLICATED_MEMBERS);
    }
    ctMembers = NET_MAX_REPLICATED_MEMBERS;
  }
  return pend;
}

// Members are copied with memcpy because a member may lie at an address that is not aligned for
// its type, where reading through a cast pointer would be undefined behaviour. Store does the same
// for writing.
template <class T>
T Load(const void* p) {
  T value;
  memcpy(&value, p, sizeof(T));
  return value;
}
template <class T>
void Store(void* p, const T& value) {
  memcpy(p, &value, sizeof(T));
}

CSmartObject* LoadPointer(const UBYTE* pub) { return Load<CSmartObject*>(pub); }

// A CString member is one text pointer; script classes pack their members, so it may lie at any
// address and is read and written through the string-slot functions.
static_assert(sizeof(CString) == sizeof(char*));
const char* StringOf(const UBYTE* pub) {
  const char* str = vmGetStringSlot(pub);
  return str != nullptr ? str : "";
}

// The slot takes the object: the new reference is added before the old one goes, both owned by
// the slot's address.
void AssignPointer(UBYTE* pubSlot, CSmartObject* psoNew) {
  // Assigning the object the slot already holds moves no reference. Otherwise the order matters:
  // if the old object held the last other reference to the new one, dropping it first could
  // destroy the new object before the slot owned it.
  CSmartObject* psoOld = LoadPointer(pubSlot);
  if (psoNew == psoOld) return;
  if (psoNew != nullptr) psoNew->AddRef(pubSlot);
  Store<CSmartObject*>(pubSlot, psoNew);
  if (psoOld != nullptr) psoOld->RemRef(pubSlot);
}

// The index of a text in the current string table, appended when absent; -1 without a table.
SLONG StringIndex(const char* str) {
  if (net_psaStringArray == nullptr) return -1;
  SLONG sl = -1;
  // Texts are only appended here, so an index handed out earlier keeps its text. The index is also
  // noted in net_paiStringIndexes when the text was found and not added, so two members with the
  // same text give two equal entries there.
  for (INDEX i = 0; i < net_psaStringArray->Count(); i++) {
    if (strCompareS((*net_psaStringArray)[i].c_str(), str) == 0) {
      sl = i;
      break;
    }
  }
  if (sl < 0) {
    net_psaStringArray->Push() = str;
    sl = net_psaStringArray->Count() - 1;
  }
  if (net_paiStringIndexes != nullptr) net_paiStringIndexes->Push() = sl;
  return sl;
}

CString ResourcePath(CSmartObject* pso) {
  if (pso == nullptr) return CString("");
  CResource* pres = dynamic_cast<CResource*>(static_cast<CObject*>(pso));
  return pres != nullptr ? resGetSubResourcePath(pres) : CString("");
}

BOOL Differs(const CEntityMemberDescriptor& emd, const UBYTE* pubA, const UBYTE* pubB) {
  switch (emd.emd_eType) {
    case EMT_FLOAT:
      // Floats are compared as they would be sent, so a change too small for the wire causes no
      // update: 1.0 and 1.001 scale to 256 and 256.256, and both become 256.
      return netQuantiseFloat(Load<FLOAT>(pubA)) != netQuantiseFloat(Load<FLOAT>(pubB));
    case EMT_BOOL:
    case EMT_ULONG:
    case EMT_ENUM:
    case EMT_IDENT:
    case EMT_HANDLE:
      return Load<ULONG>(pubA) != Load<ULONG>(pubB);
    case EMT_UBYTE:
      return pubA[0] != pubB[0];
    case EMT_UWORD:
      return Load<UWORD>(pubA) != Load<UWORD>(pubB);
    case EMT_RESOURCE:
      // Two resource slots count as equal only when they hold the same object. The path is built
      // later, when the member is written.
      return LoadPointer(pubA) != LoadPointer(pubB);
    case EMT_STRING:
      return strCompareS(StringOf(pubA), StringOf(pubB)) != 0;
    default:
      return FALSE;
  }
}

}  // namespace

SLONG netQuantiseFloat(FLOAT f) {
  // The NaN test comes first because NaN fails both range comparisons, and the range tests come
  // before the cast because converting an out-of-range float to an integer is undefined. For
  // example, 1.5 gives 384, 0.001 gives 0.256 and so 0, and 8388608 reaches 2147483648 and is held
  // at 0x7FFFFFFF.
  const FLOAT fScaled = f * 256.0f;
  if (std::isnan(fScaled)) return 0;
  if (fScaled >= 2147483648.0f) return 0x7FFFFFFF;
  if (fScaled <= -2147483648.0f) return SLONG(0x80000000u);
  return SLONG(std::nearbyint(fScaled));
}

void netWriteUpdateObject(CMetaPointer mpObject, CMetaPointer mpBaseline) {
  netWriteUpdateObjectForced(mpObject, mpBaseline, nullptr);
}

void netWriteUpdateObjectForced(CMetaPointer mpObject, CMetaPointer mpBaseline, const SLONG* aslDoubts) {
  pakPreparePacker();
  INDEX ctMembers;
  CEntityNetworkDescriptor* pend = Descriptor(mpObject.mp_pdtType, ctMembers);
  if (pend == nullptr || mpObject.mp_pObject == nullptr || mpBaseline.mp_pObject == nullptr) return;
  const UBYTE* pubObject = static_cast<const UBYTE*>(mpObject.mp_pObject);
  const UBYTE* pubBaseline = static_cast<const UBYTE*>(mpBaseline.mp_pObject);
  for (INDEX i = 0; i < ctMembers; i++) {
    const CEntityMemberDescriptor& emd = pend->end_aemdMembers[i];
    const UBYTE* pubA = pubObject + emd.emd_slOffset;
    // A doubt of -1 means none. Batch number 0 is a valid mark, hence the test for >= 0.
    const BOOL bForced = aslDoubts != nullptr && aslDoubts[i] >= 0;
    if (!bForced && !Differs(emd, pubA, pubBaseline + emd.emd_slOffset)) continue;
    // Descriptor capped the count, so i is at most 255 and the cast loses nothing. No type or
    // length goes with the value: the reader chooses how to read it from its own descriptor, so
    // both sides need the same members in the same order.
    pakWriteUBYTE(UBYTE(i));
    switch (emd.emd_eType) {
      case EMT_FLOAT:
        pakWriteSLONG(netQuantiseFloat(Load<FLOAT>(pubA)));
        break;
      case EMT_BOOL:
        pakWriteBOOL(Load<ULONG>(pubA) != 0);
        break;
      case EMT_UBYTE:
        pakWriteUBYTE(pubA[0]);
        break;
      case EMT_UWORD:
        pakWriteUWORD(Load<UWORD>(pubA));
        break;
      case EMT_ULONG:
      case EMT_ENUM:
        pakWriteULONG(Load<ULONG>(pubA));
        break;
      case EMT_IDENT: {
        const char* str = strConvertIDToString(Load<IDENT>(pubA));
        pakWriteStringIndex(StringIndex(str != nullptr ? str : ""));
        break;
      }
      // A pointer means nothing in another process, so the resource goes as the table index of its
      // path.
      case EMT_RESOURCE:
        pakWriteStringIndex(StringIndex(ResourcePath(LoadPointer(pubA)).c_str()));
        break;
      case EMT_STRING:
        pakWriteString(StringOf(pubA));
        break;
      case EMT_HANDLE:
        pakWriteHandleval(hvRemapHandle(Load<HANDLE>(pubA)));
        break;
      default:
        break;
    }
  }
  pakFinishPacker();
}

namespace {
// The reader; with member generals given, a value is stored only into a member that no update
// of a newer batch has set, and the member takes the batch's general number.
// In mark mode nothing is stored: each member the update carries is marked in doubt since the
// batch. Otherwise a member carried by a batch newer than its doubt is no longer in doubt.
void ReadUpdate(CMetaPointer mpObject, SLONG* aslGenerals, SLONG* aslDoubts, SLONG slGeneral,
                BOOL bMarkOnly) {
  INDEX ctMembers;
  CEntityNetworkDescriptor* pend = Descriptor(mpObject.mp_pdtType, ctMembers);
  if (pend == nullptr || mpObject.mp_pObject == nullptr || pakIsEOF()) return;
  UBYTE* pubObject = static_cast<UBYTE*>(mpObject.mp_pObject);
  const BOOL bCollectAll = net_bReadUpdateCollectStrings;
  while (!pakIsEOF()) {
    UBYTE ubIndex = 0;
    pakReadUBYTE(ubIndex);
    // ubIndex starts at 0, which is a valid member number, so a refused read has to end the loop
    // before the index is used.
    if (pakReadWasRefused()) return;
    // The size of an unknown member's value is not known, so the reader cannot skip to the next
    // pair. Members stored before this point keep their new values.
    if (ubIndex >= ctMembers) {
      conErrorF("Invalid member index %1 received in an update of %2; the rest is dropped.\n", ubIndex,
                mpObject.mp_pdtType->GetNameText());
      return;
    }
    const CEntityMemberDescriptor& emd = pend->end_aemdMembers[ubIndex];
    UBYTE* pub = pubObject + emd.emd_slOffset;
    // A member that must not be stored still has its value read, because the next index follows
    // directly after it. Example: with a general number of 9 for the member, batch 7 is read past
    // and batch 9 or 10 is stored.
    const BOOL bCollect =
        bCollectAll || bMarkOnly || (aslGenerals != nullptr && aslGenerals[ubIndex] > slGeneral);
    // Each value is read whole before it is stored; one cut off by the end is dropped.
    switch (emd.emd_eType) {
      case EMT_FLOAT: {
        SLONG sl = 0;
        pakReadSLONG(sl);
        // The factor is 1/256, the inverse of netQuantiseFloat's scale: 384 becomes 1.5 again.
        if (!bCollect && !pakReadWasRefused()) Store<FLOAT>(pub, FLOAT(sl) * 0.00390625f);
        break;
      }
      case EMT_BOOL: {
        BOOL b = FALSE;
        pakReadBOOL(b);
        if (!bCollect && !pakReadWasRefused()) Store<ULONG>(pub, b ? 1 : 0);
        break;
      }
      case EMT_UBYTE: {
        UBYTE ub = 0;
        pakReadUBYTE(ub);
        if (!bCollect && !pakReadWasRefused()) pub[0] = ub;
        break;
      }
      case EMT_UWORD: {
        UWORD uw = 0;
        pakReadUWORD(uw);
        if (!bCollect && !pakReadWasRefused()) Store<UWORD>(pub, uw);
        break;
      }
      case EMT_ULONG:
      case EMT_ENUM: {
        ULONG ul = 0;
        pakReadULONG(ul);
        if (!bCollect && !pakReadWasRefused()) Store<ULONG>(pub, ul);
        break;
      }
      case EMT_IDENT:
      case EMT_RESOURCE: {
        SLONG sl = -1;
        pakReadStringIndex(sl);
        // This leaves only the switch; the check after it then ends the whole update.
        if (pakReadWasRefused()) break;
        if (bCollect) {
          if (bCollectAll && net_paiStringIndexes != nullptr) net_paiStringIndexes->Push() = sl;
          break;
        }
        const BOOL bValid = net_psaStringArray != nullptr && sl >= 0 && sl < net_psaStringArray->Count();
        if (emd.emd_eType == EMT_IDENT) {
          if (!bValid) {
            conErrorF("Invalid string index received for an IDENT value.\n");
          } else {
            Store<IDENT>(pub, strConvertStringToID((*net_psaStringArray)[sl].c_str()));
          }
        } else if (!bValid) {
          conErrorF("Invalid string index received for a resource name value.\n");
        } else {
          const CString& strPath = (*net_psaStringArray)[sl];
          CSmartObject* pso = nullptr;
          if (strPath != "") {
            // The member's type is the smart pointer, while the resource is obtained by the type
            // it points to.
            CDataType* pdtTarget =
                emd.emd_pdtType != nullptr && emd.emd_pdtType->GetKind() == DTT_SMARTPOINTER
                    ? static_cast<CDataType_SmartPointer*>(emd.emd_pdtType)->GetTarget()
                    : nullptr;
            CResource* pres = resObtainResource(pdtTarget, 0, 1, 1, strPath.c_str(), nullptr);
            pso = pres;
          }
          AssignPointer(pub, pso);
        }
        break;
      }
      case EMT_STRING: {
        CString str;
        pakReadString(str);
        if (!bCollect && !pakReadWasRefused()) vmAssignStringSlot(pub, str.c_str());
        break;
      }
      case EMT_HANDLE: {
        ULONG ul = 0;
        pakReadHandleval(ul);
        if (!bCollect && !pakReadWasRefused()) Store<ULONG>(pub, ul);
        break;
      }
      default:
        break;
    }
    // Returning before the bookkeeping leaves the general number and the doubt of a cut-off member
    // as they were.
    if (pakReadWasRefused()) return;
    if (bMarkOnly) {
      // The newest lost batch wins, so marks may arrive in any order: 8 followed by 5 stays 8.
      if (aslDoubts != nullptr) aslDoubts[ubIndex] = std::max(aslDoubts[ubIndex], slGeneral);
      continue;
    }
    if (!bCollect && aslGenerals != nullptr) aslGenerals[ubIndex] = slGeneral;
    // With a doubt of 5, batch 7 clears it, while batches 4 and 5 leave it standing. This also
    // happens when the value itself was held back because a newer batch had set the member.
    if (!bCollectAll && aslDoubts != nullptr && aslDoubts[ubIndex] < slGeneral) aslDoubts[ubIndex] = -1;
  }
}
}  // namespace

void NetForWorld::netReadUpdateObject(CMetaPointer mpObject) { ReadUpdate(mpObject, nullptr, nullptr, 0, FALSE); }

void netReadUpdateObjectSince(CMetaPointer mpObject, SLONG* aslGenerals, SLONG* aslDoubts, SLONG slGeneral) {
  ReadUpdate(mpObject, aslGenerals, aslDoubts, slGeneral, FALSE);
}

// Nothing is written to the object, but it must still be non-null, or ReadUpdate returns before it
// marks anything.
void netMarkUpdateMembers(CMetaPointer mpObject, SLONG* aslDoubts, SLONG slGeneral) {
  ReadUpdate(mpObject, nullptr, aslDoubts, slGeneral, TRUE);
}

INDEX netCountReplicatedMembers(CDataType* pdt) {
  INDEX ctMembers;
  Descriptor(pdt, ctMembers);
  return ctMembers;
}

void NetForWorld::netCopyObject(CMetaPointer mpDst, CMetaPointer mpSrc) {
  INDEX ctMembers;
  CEntityNetworkDescriptor* pend = Descriptor(mpDst.mp_pdtType, ctMembers);
  if (pend == nullptr || mpDst.mp_pObject == nullptr || mpSrc.mp_pObject == nullptr) return;
  UBYTE* pubDst = static_cast<UBYTE*>(mpDst.mp_pObject);
  const UBYTE* pubSrc = static_cast<const UBYTE*>(mpSrc.mp_pObject);
  // The loop runs over the full member list, not the capped count, since no index is sent here.
  // Offsets come from the destination's type alone, so the source must have the same layout.
  for (INDEX i = 0; i < pend->end_aemdMembers.Count(); i++) {
    const CEntityMemberDescriptor& emd = pend->end_aemdMembers[i];
    UBYTE* pubD = pubDst + emd.emd_slOffset;
    const UBYTE* pubS = pubSrc + emd.emd_slOffset;
    switch (emd.emd_eType) {
      case EMT_UBYTE:
        pubD[0] = pubS[0];
        break;
      case EMT_UWORD:
        memcpy(pubD, pubS, 2);
        break;
      case EMT_FLOAT:
      case EMT_BOOL:
      case EMT_ULONG:
      case EMT_ENUM:
      case EMT_IDENT:
        memcpy(pubD, pubS, 4);
        break;
      case EMT_RESOURCE:
        AssignPointer(pubD, LoadPointer(pubS));
        break;
      case EMT_STRING:
        vmAssignStringSlot(pubD, vmGetStringSlot(pubS));
        break;
      case EMT_HANDLE:
        // Handles are remapped during the copy, so the destination can hold another number than
        // the source.
        Store<HANDLE>(pubD, hvRemapHandle(Load<HANDLE>(pubS)));
        break;
      default:
        break;
    }
  }
}

}  // namespace DrovaneEngine

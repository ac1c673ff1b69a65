// The serialiser's shared parts: how types are serialised, class plans, the read context with
// its fix-up, post-read and cleanup phases, the entry points and the helpers for hooks.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Memory.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "Memory_local.h"
#include "Serialise_local.h"

namespace DrovaneEngine {

namespace {
// The mutex and the list are made on first use and never deleted, so a type name can still be
// noted while static objects are being built or destroyed.
std::mutex& UnknownTypesMutex() {
  static std::mutex* pmutex = new std::mutex;
  return *pmutex;
}
std::vector<std::string>& UnknownTypes() {
  static auto* pastr = new std::vector<std::string>;
  return *pastr;
}
}  // namespace

// A linear search keeps each name once, in the order it was first met. The text is compared and
// copied as a C string, so strType must not be null.
void mdNoteUnknownType(const char* strType) {
  std::lock_guard<std::mutex> lock(UnknownTypesMutex());
  std::vector<std::string>& astr = UnknownTypes();
  if (std::find(astr.begin(), astr.end(), strType) == astr.end()) astr.push_back(strType);
}

void mdClearUnknownTypes() {
  std::lock_guard<std::mutex> lock(UnknownTypesMutex());
  UnknownTypes().clear();
}

// The names are copied while the mutex is held, so the caller owns its list and names noted later
// do not appear in it.
CStringArray mdGetUnknownTypes() {
  std::lock_guard<std::mutex> lock(UnknownTypesMutex());
  CStringArray astr;
  for (const std::string& str : UnknownTypes()) astr.Push() = str.c_str();
  return astr;
}


SLONG md_slCollectedBytes = 0;

namespace {

// Both hooks are set together by mdSetResourceHooks and cleared by ResetSerialise. While the
// resolver is null, SetExternalResource_t warns and leaves a reference to another file's resource
// unset.
MetaResourceIdentifier _pfnIdentify = nullptr;
MetaResourceResolver _pfnResolve = nullptr;

void ResetSerialise() {
  _pfnIdentify = nullptr;
  _pfnResolve = nullptr;
  md_slCollectedBytes = 0;
}
CResetHook _rhSerialise(&ResetSerialise);

// Contexts whose read phase is over and whose post-read phase has not ended: mdGetReadVersion
// may ask them from any thread.
std::mutex& LiveContextsMutex() {
  static std::mutex* pmutex = new std::mutex;  // leaked: contexts may die during static destruction
  return *pmutex;
}
std::vector<CMetaReadContext*>& LiveContexts() {
  static std::vector<CMetaReadContext*>* pa = new std::vector<CMetaReadContext*>;
  return *pa;
}
void AddLiveContext(CMetaReadContext* pctx) {
  std::lock_guard<std::mutex> lock(LiveContextsMutex());
  LiveContexts().push_back(pctx);
}
// Runs at the end of RunPostRead and again in the destructor; the second call finds nothing to
// erase. Taking the lock makes a dying context wait until a lookup in mdGetReadVersion is over, so
// a lookup cannot touch a context that is gone.
void RemLiveContext(CMetaReadContext* pctx) {
  std::lock_guard<std::mutex> lock(LiveContextsMutex());
  auto& a = LiveContexts();
  a.erase(std::remove(a.begin(), a.end(), pctx), a.end());
}

thread_local CMetaReadContext* _tl_pctxReading = nullptr;
// The innermost read hook frame of this thread. CReadHookScope links the frames into a stack, and
// mdReadInt_t, mdReadRaw_t and mdGetReadingStreamOffset work on the top one.
thread_local CReadHookScope* _tl_prhsTop = nullptr;
thread_local CCollector* _tl_pcoRunning = nullptr;
// The post-read hook running on this thread: its read, record and class.
struct CPostReadState {
  CMetaReadContext* prs_pctx = nullptr;
  // Index into the context's rc_arrRecords. Keeping the record rather than the object's address
  // lets mdGetReadVersion tell apart two objects at one address, such as an object and its
  // embedded first member.
  INDEX prs_iRecord = -1;
  CDataType* prs_pdtLevel = nullptr;
};
thread_local CPostReadState _tl_prsRunning;

// Folds ASCII letters only, so the result does not depend on the locale. Both texts must hold at
// least ct characters; FindLevel compares the lengths first.
bool KeysEqualNoCase(const char* str1, const char* str2, size_t ct) {
  for (size_t i = 0; i < ct; i++) {
    char ch1 = str1[i], ch2 = str2[i];
    if (ch1 >= 'A' && ch1 <= 'Z') ch1 = char(ch1 - 'A' + 'a');
    if (ch2 >= 'A' && ch2 <= 'Z') ch2 = char(ch2 - 'A' + 'a');
    if (ch1 != ch2) return false;
  }
  return true;
}

}  // namespace

// ---- Classification and plans ----

CDataType_Struct* serAsStruct(CDataType* pdt) {
  pdt = mdFollowTypedefs(pdt);
  return (pdt != nullptr && pdt->GetKind() == DTT_STRUCT) ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

// A part that mdGetFinalObject leaves null is filled from the static type and p, so a non-null p
// always gives back a non-null object.
CMetaPointer serFinal(CDataType* pdtStatic, void* p) {
  if (p == nullptr) return CMetaPointer();
  CMetaPointer mp = mdGetFinalObject(CMetaPointer(pdtStatic, p));
  if (mp.mp_pdtType == nullptr) mp.mp_pdtType = pdtStatic;
  if (mp.mp_pObject == nullptr) mp.mp_pObject = p;
  return mp;
}

CMetaPointer serResolveHandle(CDataType* pdtTarget, HANDLE h) {
  if (h == 0) return CMetaPointer();
  return serFinal(pdtTarget, hvHandleToPointer(h));
}

// Time may be declared as a simple type or as a struct, so Classify asks this in both cases.
// Either way the value goes out as one 64-bit integer.
static bool IsTimeType(CDataType* pdt) {
  return pdt->GetSize() == 8 && strcmp(pdt->GetNameText(), "Time") == 0;
}

// The entry goes into the map before it is filled in, so a type that leads back to itself through
// its elements finds its own entry instead of recursing without end. The map owns entries through
// unique_ptr, so returned pointers stay valid as the map grows. A typedef and its target get
// separate entries with the same st_pdt.
const CSerialType* CSerialCache::Classify(CDataType* pdtIn) {
  auto it = sc_mapTypes.find(pdtIn);
  if (it != sc_mapTypes.end()) return it->second.get();
  CSerialType* pst = new CSerialType;
  sc_mapTypes.emplace(pdtIn, std::unique_ptr<CSerialType>(pst));
  CSerialType& st = *pst;
  CDataType* pdt = mdFollowTypedefs(pdtIn);
  st.st_pdt = pdt;
  if (pdt == nullptr) return pst;
  st.st_slSize = pdt->GetSize();
  auto Number = [&](SerialNumber eNumber) {
    st.st_eKind = SRK_NUMBER;
    st.st_eNumber = eNumber;
    st.st_slMinBytes = st.st_slSize;
  };
  switch (pdt->GetKind()) {
    case DTT_SIMPLE:
      if (pdt == md_pdtSBYTE)
        Number(SN_SBYTE);
      else if (pdt == md_pdtUBYTE)
        Number(SN_UBYTE);
      else if (pdt == md_pdtSWORD)
        Number(SN_SWORD);
      else if (pdt == md_pdtUWORD)
        Number(SN_UWORD);
      else if (pdt == md_pdtSLONG)
        Number(SN_SLONG);
      else if (pdt == md_pdtULONG)
        Number(SN_ULONG);
      else if (pdt == md_pdtSQUAD || IsTimeType(pdt))
        Number(SN_SQUAD);
      else if (pdt == md_pdtFLOAT)
        Number(SN_FLOAT);
      else if (pdt == md_pdtDOUBLE)
        Number(SN_DOUBLE);
      else if (pdt == md_pdtIDENT) {
        st.st_eKind = SRK_IDENT;
        st.st_slMinBytes = 4;
      } else if (pdt == md_pdtCString) {
        st.st_eKind = SRK_CSTRING;
        st.st_slMinBytes = 4;
      } else if (pdt == md_pdtCWString) {
        st.st_eKind = SRK_CWSTRING;
        st.st_slMinBytes = 4;
      } else if (st.st_slSize > 0) {
        st.st_eKind = SRK_RAW;
        st.st_slMinBytes = st.st_slSize;
      }
      break;
    case DTT_VALUEFIELD:
      // An enum value is stored as an SLONG whatever its size in memory, so a one-byte enum still
      // needs four bytes in the file. Enums of other sizes get no kind here and are not
      // classified.
      if (st.st_slSize == 1 || st.st_slSize == 2 || st.st_slSize == 4) {
        st.st_eKind = SRK_ENUM;
        st.st_pdtvf = static_cast<CDataType_ValueField*>(pdt);
        st.st_slMinBytes = 4;
      }
      break;
    case DTT_STRUCT:
      // Must come before the general struct case: there Time would become an embedded object with
      // levels and members instead of a plain number.
      if (IsTimeType(pdt)) {
        Number(SN_SQUAD);
      } else if (pdt == md_pdtCMetaHandle) {
        st.st_eKind = SRK_METAHANDLE;
        st.st_slMinBytes = 6;
      } else if (pdt == md_pdtCMetaPointer) {
        st.st_eKind = SRK_METAPOINTER;
        st.st_slMinBytes = 6;
      } else {
        st.st_eKind = SRK_EMBEDDED;
        st.st_pdts = static_cast<CDataType_Struct*>(pdt);
        // A lower bound: the byte with the number of levels that opens every body, as BuildRawBody
        // lays it out. Each level adds at least six bytes more.
        st.st_slMinBytes = 1;
      }
      break;
    case DTT_POINTER:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE: {
      CDataType_Struct* pdtsTarget = serAsStruct(static_cast<CDataType_Targeted*>(pdt)->GetTarget());
      // A pointer or handle to anything but a struct has no object the file could number, so the
      // member keeps the default kind.
      if (pdtsTarget == nullptr) break;
      st.st_pdtTarget = pdtsTarget;
      if (pdt->GetKind() == DTT_POINTER) {
        st.st_eKind = SRK_POINTER;
        st.st_slMinBytes = 2;
      } else if (pdt->GetKind() == DTT_SMARTPOINTER) {
        st.st_eKind = SRK_SMARTPTR;
        st.st_slMinBytes = 1;
      } else {
        st.st_eKind = SRK_HANDLE;
        st.st_slMinBytes = 4;
      }
      break;
    }
    case DTT_ARRAY:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY: {
      CDataType* pdtElement = static_cast<CDataType_Container*>(pdt)->GetElementType();
      const CSerialType* pstElement = Classify(pdtElement);
      // An array can only be stored when its elements can, so an element type that is skipped
      // makes the whole array skipped too.
      if (pstElement->st_eKind == SRK_SKIP) break;
      st.st_pstElement = pstElement;
      // Counted under the element's class where it is one (Time), as the container templates do.
      st.st_pdtStorage = pdtElement != nullptr && pdtElement->GetKind() == DTT_STRUCT ? pdtElement : nullptr;
      st.st_slMinBytes = 8;
      if (pdt->GetKind() == DTT_ARRAY) {
        st.st_eKind = SRK_FIXEDARRAY;
        st.st_ctElements = static_cast<CDataType_Array*>(pdt)->GetElementsCount();
      } else {
        st.st_eKind = SRK_STATICARRAY;
      }
      break;
    }
    case DTT_CDYNAMICCONTAINER: {
      CDataType_Struct* pdtsTarget = serAsStruct(static_cast<CDataType_Container*>(pdt)->GetElementType());
      if (pdtsTarget == nullptr) break;
      st.st_eKind = SRK_DYNCONTAINER;
      st.st_pdtTarget = pdtsTarget;
      st.st_slMinBytes = 8;
      break;
    }
    default:
      break;  // references, functions, void, script states are never written
  }
  return pst;
}

// The exact key is tried first, so two members whose keys differ only in case are still told
// apart. The lower-case map is asked only when md_bLoadMiscasedTypes allows it.
const CMemberPlan* CLevelPlan::FindMember(const char* strKey, size_t ctKey) const {
  auto it = lp_mapKeys.find(std::string_view(strKey, ctKey));
  if (it != lp_mapKeys.end()) return &lp_ampMembers[size_t(it->second)];
  if (md_bLoadMiscasedTypes) {
    auto itNoCase = lp_mapKeysNoCase.find(mdLowerCase(std::string_view(strKey, ctKey)));
    if (itNoCase != lp_mapKeysNoCase.end()) return &lp_ampMembers[size_t(itNoCase->second)];
  }
  return nullptr;
}

// Looks the key up and notes the answer, also a null one, under its position in the body. With
// three members, positions 0 to 11 are kept and 12 is not. Without that limit a body with a huge
// member count would grow lp_akpSeen as far as the file asked.
const CMemberPlan* CLevelPlan::RememberMemberAt(size_t iPosition, const char* strKey, size_t ctKey) const {
  const CMemberPlan* pmp = FindMember(strKey, ctKey);
  // Positions beyond the declared members come only from damaged or foreign files: not kept.
  if (ctKey >= sizeof(CKeyAtPosition::kp_achKey) || iPosition > lp_ampMembers.size() + 8) return pmp;
  if (iPosition >= lp_akpSeen.size()) lp_akpSeen.resize(iPosition + 1);
  CKeyAtPosition& kp = lp_akpSeen[iPosition];
  memcpy(kp.kp_achKey, strKey, ctKey);
  kp.kp_ctKey = UBYTE(ctKey);
  kp.kp_pmp = pmp;
  return pmp;
}

// Builds the exact byte image of a body whose members are all plain numbers or raw values, or
// returns null when the class does not qualify. One level with a FLOAT under key "=x" gives 1 + 4
// + 2 framing bytes for the body and level and 1 + 2 + 4 for the member: 14 bytes of framing, then
// 4 of value, so rb_ctBytes is 18.
const CTypePlan::CRawBody* CTypePlan::BuildRawBody(CSerialCache& sc) const {
  // Set before any work, so that the recursive GetRawBody call for a class that embeds itself
  // ends, and so that a refusal is remembered as well as a result.
  tp_bRawBuilt = true;
  // A class with a read hook is refused, because copying the bytes straight into the object would
  // bypass the hook.
  if (tp_pdts == nullptr || (tp_pdts->GetFlags() & DTF_RAW) == 0 || tp_pfnRead != nullptr) return nullptr;
  if (tp_aplpLevels.size() > 0xFF) return nullptr;
  std::unique_ptr<CRawBody> prb(new CRawBody);
  std::vector<UBYTE> aub;  // every framing byte of the body, in order
  // Framing bytes put since the last value. The count becomes the rv_uwFraming of the next value
  // and then starts again at zero, or ends up in rb_uwTrailing; it has to fit a UWORD in both
  // places.
  size_t ctSinceValue = 0;
  auto Put = [&](const void* p, size_t ct) {
    aub.insert(aub.end(), static_cast<const UBYTE*>(p), static_cast<const UBYTE*>(p) + ct);
    ctSinceValue += ct;
  };
  // The framing exactly as the binary writer lays out a body.
  const UBYTE ctLevels = UBYTE(tp_aplpLevels.size());
  Put(&ctLevels, 1);
  size_t ctBytes = 1;
  for (const CLevelPlan* plp : tp_aplpLevels) {
    if (plp->lp_ampMembers.size() > 0xFFFF) return nullptr;
    const SLONG slVersion = plp->lp_pdts->GetVersion();
    const UWORD ctMembers = UWORD(plp->lp_ampMembers.size());
    Put(&slVersion, 4);
    Put(&ctMembers, 2);
    ctBytes += 6;
    for (const CMemberPlan& mp : plp->lp_ampMembers) {
      const SerialKind eKind = mp.mp_pst->st_eKind;
      if (mp.mp_strKey.size() > 0xFF) return nullptr;
      const UBYTE ctKey = UBYTE(mp.mp_strKey.size());
      if (eKind == SRK_EMBEDDED) {
        // An embedded raw value: its whole body, framing and values, is part of this one. (A
        // class embedding itself finds its own body not built yet: null.)
        const CTypePlan* ptpNested = sc.GetPlan(mp.mp_pst->st_pdts);
        const CRawBody* prbNested = ptpNested->GetRawBody(sc);
        if (prbNested == nullptr || prbNested->rb_ctBytes > 0xFFFFFFFFu) return nullptr;
        const ULONG ulSize = ULONG(prbNested->rb_ctBytes);
        Put(&ctKey, 1);
        Put(mp.mp_strKey.data(), ctKey);
        Put(&ulSize, 4);
        ctBytes += 5 + ctKey + prbNested->rb_ctBytes;
        const UBYTE* pubNested = prbNested->rb_aubExpected.data();
        // The nested image holds framing and value bytes in turn, so the pointer steps over each
        // value after its framing is copied. The first nested value also takes the outer framing
        // still pending: 14 outer bytes before a nested body with 14 of its own give it a framing
        // of 28.
        for (const CRawValue& rv : prbNested->rb_arvValues) {
          Put(pubNested, rv.rv_uwFraming);
          pubNested += rv.rv_uwFraming + rv.rv_uwSize;
          if (ctSinceValue > 0xFFFF) return nullptr;
          prb->rb_arvValues.push_back(
              CRawValue{UWORD(ctSinceValue), rv.rv_uwSize, mp.mp_slOffset + rv.rv_slOffset});
          ctSinceValue = 0;
        }
        // Framing after the nested body's last value, such as a level without members. It stays in
        // ctSinceValue and so counts towards the next outer value or the outer trailing part.
        Put(pubNested, prbNested->rb_uwTrailing);
        prb->rb_anNested.push_back(CRawBody::CNested{mp.mp_slOffset, ptpNested});
        // Deeper classes are listed again with their offsets added up, so each n_slOffset counts
        // from the start of the outermost object and not from the object directly around it.
        for (const CRawBody::CNested& n : prbNested->rb_anNested)
          prb->rb_anNested.push_back(CRawBody::CNested{mp.mp_slOffset + n.n_slOffset, n.n_ptp});
        prb->rb_ctNesting = std::max(prb->rb_ctNesting, prbNested->rb_ctNesting + 1);
        continue;
      }
      // Strings, references, arrays and enums need work for each value that a plain copy cannot
      // do. One such member rules out the whole class.
      if (eKind != SRK_NUMBER && eKind != SRK_RAW) return nullptr;
      const ULONG ulSize = ULONG(mp.mp_pst->st_slSize);
      Put(&ctKey, 1);
      Put(mp.mp_strKey.data(), ctKey);
      Put(&ulSize, 4);
      ctBytes += 5 + ctKey + ulSize;
      if (ctSinceValue > 0xFFFF || ulSize > 0xFFFF) return nullptr;
      prb->rb_arvValues.push_back(CRawValue{UWORD(ctSinceValue), UWORD(ulSize), mp.mp_slOffset});
      ctSinceValue = 0;
    }
  }
  if (ctSinceValue > 0xFFFF) return nullptr;
  prb->rb_uwTrailing = UWORD(ctSinceValue);
  prb->rb_ctBytes = ctBytes;
  const UBYTE* pubFraming = aub.data();
  // Spreads the collected framing out to the full body: framing bytes carry mask 0xFF, value bytes
  // are zero with mask 0. A body of the same length has the expected layout exactly when (body ^
  // expected) & mask is zero in each byte.
  for (const CRawValue& rv : prb->rb_arvValues) {
    prb->rb_aubExpected.insert(prb->rb_aubExpected.end(), pubFraming, pubFraming + rv.rv_uwFraming);
    prb->rb_aubMask.insert(prb->rb_aubMask.end(), rv.rv_uwFraming, UBYTE(0xFF));
    prb->rb_aubExpected.insert(prb->rb_aubExpected.end(), rv.rv_uwSize, UBYTE(0));
    prb->rb_aubMask.insert(prb->rb_aubMask.end(), rv.rv_uwSize, UBYTE(0));
    pubFraming += rv.rv_uwFraming;
  }
  prb->rb_aubExpected.insert(prb->rb_aubExpected.end(), pubFraming, pubFraming + prb->rb_uwTrailing);
  prb->rb_aubMask.insert(prb->rb_aubMask.end(), prb->rb_uwTrailing, UBYTE(0xFF));
  tp_prbRaw = std::move(prb);
  return tp_prbRaw.get();
}

// Returns the index of the class in the chain, or -1. All levels are compared exactly before any
// is compared without case, so a miscased match on an early level cannot hide an exact one further
// on.
INDEX CTypePlan::FindLevel(const char* strName, size_t ctName) const {
  for (size_t i = 0; i < tp_aplpLevels.size(); i++) {
    const std::string& str = tp_aplpLevels[i]->lp_strName;
    if (str.size() == ctName && memcmp(str.data(), strName, ctName) == 0) return INDEX(i);
  }
  if (md_bLoadMiscasedTypes) {
    for (size_t i = 0; i < tp_aplpLevels.size(); i++) {
      const std::string& str = tp_aplpLevels[i]->lp_strName;
      if (str.size() == ctName && KeysEqualNoCase(str.data(), strName, ctName)) return INDEX(i);
    }
  }
  return -1;
}

// The member's key (GetKey) made without a CString, whose allocation may fail and leave it empty.
static std::string MemberKey(const CDataType_StructMember& dtsm) {
  // The "=" keeps the two kinds of key apart: a member with the ID "x" has the key "x", while one
  // without an ID that is named x has the key "=x". Changing either form would make members in
  // existing files unfindable.
  const char* strID = dtsm.dtsm_strID;
  if (strID != nullptr && strID[0] != 0) return std::string(strID);
  return "=" + std::string(dtsm.dtsm_strName != nullptr ? dtsm.dtsm_strName : "");
}

// Builds the list of saved members of one class, once per cache. Members marked not to be saved,
// members of skipped kinds and repeated keys are left out, so an index into lp_ampMembers is not
// the member's index in the class.
const CLevelPlan* CSerialCache::GetLevel(CDataType_Struct* pdts) {
  auto it = sc_mapLevels.find(pdts);
  if (it != sc_mapLevels.end()) return it->second.get();
  CLevelPlan* plp = new CLevelPlan;
  sc_mapLevels.emplace(pdts, std::unique_ptr<CLevelPlan>(plp));
  plp->lp_pdts = pdts;
  plp->lp_strName = pdts->GetNameText();
  const INDEX ctMembers = pdts->GetMembersCount();
  for (INDEX i = 0; i < ctMembers; i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    const ULONG ulFlags = pdtsm->GetFlags();
    if ((ulFlags & (SMF_DONTSAVE | SMF_TEMPORARY)) != 0) continue;
    const CSerialType* pst = Classify(pdtsm->GetType());
    if (pst->st_eKind == SRK_SKIP) continue;
    MemberReadOp eReadOp = MRO_GENERAL;
    switch (pst->st_eKind) {
      case SRK_NUMBER:
      case SRK_RAW:
        eReadOp = MRO_COPY;
        break;
      case SRK_ENUM:
        // Stored as an SLONG: one of four bytes is a copy.
        if (pst->st_slSize == 4) eReadOp = MRO_COPY;
        break;
      case SRK_CSTRING:
        eReadOp = MRO_STRING;
        break;
      case SRK_HANDLE:
        eReadOp = MRO_HANDLE;
        break;
      case SRK_POINTER:
        // Only a pointer that does not own its target is a mere reference to fix up later. An
        // owned one stays with MRO_GENERAL.
        if ((ulFlags & SMF_OWNED) == 0) eReadOp = MRO_REFERENCE;
        break;
      case SRK_EMBEDDED:
        eReadOp = MRO_EMBEDDED;
        break;
      case SRK_FIXEDARRAY:
      case SRK_STATICARRAY:
        eReadOp = MRO_ARRAY;
        break;
      default:
        break;
    }
    CMemberPlan mp{pdtsm,   MemberKey(*pdtsm),         pst,    pdtsm->GetOffset(),
                   ulFlags, plp->lp_ampMembers.size(), eReadOp};
    // A key used twice in one class keeps its first member; the second is not saved.
    if (plp->lp_mapKeys.count(mp.mp_strKey) != 0) continue;
    plp->lp_mapKeys.emplace(mp.mp_strKey, INDEX(plp->lp_ampMembers.size()));
    // When two keys differ only in case, emplace leaves the first in place, so a miscased key from
    // a file goes to the member declared first.
    plp->lp_mapKeysNoCase.emplace(mdLowerCase(mp.mp_strKey), INDEX(plp->lp_ampMembers.size()));
    plp->lp_ampMembers.push_back(std::move(mp));
  }
  return plp;
}

// Joins the levels of the whole class chain with the hooks that apply to the class. A level comes
// from GetLevel and is shared by every plan whose chain contains that class.
const CTypePlan* CSerialCache::GetPlan(CDataType_Struct* pdts) {
  auto it = sc_mapPlans.find(pdts);
  if (it != sc_mapPlans.end()) return it->second.get();
  CTypePlan* ptp = new CTypePlan;
  sc_mapPlans.emplace(pdts, std::unique_ptr<CTypePlan>(ptp));
  ptp->tp_pdts = pdts;
  std::vector<CDataType_Struct*> apdtsChain;
  mdGetClassChain(pdts, apdtsChain);
  for (CDataType_Struct* pdtsLevel : apdtsChain) {
    ptp->tp_aiIdentity.push_back(INDEX(ptp->tp_aplpLevels.size()));
    ptp->tp_aplpLevels.push_back(GetLevel(pdtsLevel));
  }
  // Hooks: the nearest class of the chain whose own table has the bit.
  for (size_t i = apdtsChain.size(); i-- > 0;) {
    // The chain is walked from its end, so the most derived class is asked first, and a hook once
    // set is not replaced by that of a base. The class that supplied the hook is kept beside it
    // because the hook sees the object at that level.
    CDataType_Struct* pdtsLevel = apdtsChain[i];
    CDataTypeFunctions* pdtf = pdtsLevel->GetFunctions();
    if (pdtf == nullptr) continue;
    if (ptp->tp_pfnRead == nullptr && pdtsLevel->HasOwnGlue(MD_READ)) {
      ptp->tp_pfnRead = pdtf->dtf_pfnRead;
      ptp->tp_pdtsRead = pdtsLevel;
    }
    if (ptp->tp_pfnCollect == nullptr && pdtsLevel->HasOwnGlue(MD_COLLECT)) {
      ptp->tp_pfnCollect = pdtf->dtf_pfnCollect;
      ptp->tp_pdtsCollect = pdtsLevel;
    }
    if (ptp->tp_pfnPreWrite == nullptr && pdtsLevel->HasOwnGlue(MD_PREWRITE)) {
      ptp->tp_pfnPreWrite = pdtf->dtf_pfnPreWrite;
    }
    if (ptp->tp_pfnPostRead == nullptr && pdtsLevel->HasOwnGlue(MD_POSTREAD)) {
      ptp->tp_pfnPostRead = pdtf->dtf_pfnPostRead;
      ptp->tp_pdtsPostRead = pdtsLevel;
      // One flag for the entire cache. While it is unset, RunPostRead can skip its walk over the
      // records.
      sc_bPostReadHooks = true;
    }
  }
  return ptp;
}

// Gives an array of plain elements room for exactly ct of them without running constructors; the
// caller fills the memory. Returns false for other container kinds and for counts that are
// negative or too large.
bool serResizeSimpleArray(const CSerialType& st, void* pSlot, INDEX ct) {
  const INDEX iKind = st.st_pdt->GetKind();
  const SQUAD sqElement = st.st_pstElement->st_slSize;
  SQUAD sqAllocate = ct;
  if (iKind == DTT_CSTATICSTACKARRAY) {
    // A stack array allocates whole steps.
    const INDEX ctStep = static_cast<CStaticStackArray<UBYTE>*>(pSlot)->sa_ctAllocationStep;
    const SQUAD sqStep = ctStep >= 1 ? ctStep : 1;
    // Rounds up to whole steps: 10 elements with a step of 8 allocate (10 + 7) / 8 * 8 = 16, of
    // which sa_UsedCount reports 10. A step below 1 counts as 1.
    sqAllocate = (SQUAD(ct) + sqStep - 1) / sqStep * sqStep;
  } else if (iKind != DTT_CSTATICARRAY) {
    return false;
  }
  // The product is taken in 64 bits and must fit a positive 32-bit size. The test comes before the
  // old storage is freed, so a refused count leaves the array as it was.
  if (ct < 0 || sqElement <= 0 || sqAllocate * sqElement > 0x7FFFFFFF) return false;
  // Emptying frees the old storage; simple elements have nothing to destroy. A new object's
  // arrays have none.
  if (serArrayElements(st, pSlot) != nullptr && !mdContainerResize(st.st_pdt, pSlot, 0)) return false;
  if (ct == 0) return true;
  UBYTE* pa = static_cast<UBYTE*>(
      ctrAllocateStorage_internal(sqAllocate * sqElement, INDEX(sqAllocate), st.st_pdtStorage));
  // The container is handled as one of UBYTE because only its pointer and counts are set, which do
  // not depend on the element type. The counts are in elements, not in bytes.
  if (iKind == DTT_CSTATICARRAY) {
    CStaticArray<UBYTE>& sa = *static_cast<CStaticArray<UBYTE>*>(pSlot);
    sa.sa_Array = pa;
    sa.sa_Count = ct;
  } else {
    CStaticStackArray<UBYTE>& sa = *static_cast<CStaticStackArray<UBYTE>*>(pSlot);
    sa.sa_Array = pa;
    sa.sa_ctAllocated = INDEX(sqAllocate);
    sa.sa_UsedCount = ct;
  }
  return true;
}

// Doubles until the request fits, which keeps the copying per written byte constant on average:
// with 4096 allocated, 4000 used and 10000 more wanted, the size goes to 8192 and then 16384. When
// realloc fails the old block is still valid and still held in bb_pub, so the exception loses
// nothing.
void CByteBuffer::Expand(size_t ct) {
  size_t ctNew = bb_ctAllocated < 4096 ? 4096 : bb_ctAllocated * 2;
  while (ctNew < bb_ct + ct) ctNew *= 2;
  UBYTE* pubNew = static_cast<UBYTE*>(std::realloc(bb_pub, ctNew));
  if (pubNew == nullptr) throw CSimpleException("Out of memory while writing a file.");
  bb_pub = pubNew;
  bb_ctAllocated = ctNew;
}

// ---- Float texts ----

static std::string ShortestText(DOUBLE dAbs, bool bDouble, DOUBLE d, FLOAT f) {
  char ach[64];
  const std::chars_format fmt =
      (dAbs >= 1e-5 && dAbs < 1e16) ? std::chars_format::fixed : std::chars_format::scientific;
  // Without a precision, to_chars writes the shortest text that reads back as the same value of
  // that type. A FLOAT therefore has to go through its own overload: 0.1f gives "0.1", but widened
  // to DOUBLE it would give "0.10000000149011612".
  std::to_chars_result res =
      bDouble ? std::to_chars(ach, ach + sizeof(ach), d, fmt) : std::to_chars(ach, ach + sizeof(ach), f, fmt);
  return std::string(ach, res.ptr);
}

// Every bit pattern gets a text of its own, so a value can come back unchanged. The two usual NaNs
// are "nan" and "-nan"; another one, such as 0x7FC00001, is written with its bits as
// "nan(0x7FC00001)".
std::string serFloatToText(FLOAT f) {
  ULONG ul;
  memcpy(&ul, &f, 4);
  if (std::isnan(f)) {
    if (ul == 0x7FC00000u) return "nan";
    if (ul == 0xFFC00000u) return "-nan";
    char ach[32];
    snprintf(ach, sizeof(ach), "nan(0x%08X)", ul);
    return ach;
  }
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // Minus zero compares equal to zero, so the sign is taken from the bits.
  if (f == 0) return (ul & 0x80000000u) ? "-0" : "0";
  return ShortestText(std::fabs(DOUBLE(f)), false, 0, f);
}

std::string serDoubleToText(DOUBLE d) {
  UQUAD uq;
  memcpy(&uq, &d, 8);
  if (std::isnan(d)) {
    if (uq == 0x7FF8000000000000ull) return "nan";
    if (uq == 0xFFF8000000000000ull) return "-nan";
    char ach[40];
    snprintf(ach, sizeof(ach), "nan(0x%016llX)", static_cast<unsigned long long>(uq));
    return ach;
  }
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (d == 0) return (uq >> 63) ? "-0" : "0";
  return ShortestText(std::fabs(d), true, d, 0);
}

// ---- The read context ----

CMetaReadContext::CMetaReadContext(CStream& strm, BOOL bText)
    : rc_pstrm(&strm), rc_strFileName(strm.GetDescription()), rc_bText(bText) {}

// The context leaves the live list before its data goes away. It releases the resources it held
// but does not delete the objects it read: after a success they belong to the caller, and after a
// failure Cleanup has to run first.
CMetaReadContext::~CMetaReadContext() {
  RemLiveContext(this);
  for (CSmartObject* pso : rc_apsoHeld) pso->RemRef();
  rc_apsoHeld.clear();
}

// Always throws. A text file's message has the form "name(12) : error : reason" with the line
// number; for a binary file iLine is ignored.
void CMetaReadContext::Damaged_t(const char* strReason, INDEX iLine) const {
  if (rc_bText) {
    throw CFileException(strPrintF("%1(%2) : error : %3", rc_strFileName, iLine, strReason).c_str(),
                         rc_strFileName.c_str());
  }
  throw CFileException(strPrintF("%1: damaged file (%2).", rc_strFileName, strReason).c_str(),
                       rc_strFileName.c_str());
}

void CMetaReadContext::OutOfMemory_t() const {
  throw CFileException(strPrintF("%1: not enough memory to read the file.", rc_strFileName).c_str(),
                       rc_strFileName.c_str());
}

void CMetaReadContext::ReserveFor(SQUAD sqBytes, SQUAD sqBytesPerObject) {
  // At most a million objects' worth. An estimate above the real count costs address space
  // only (the heap keeps its top between reads, and untouched pages are never faulted in); one
  // below it copies every vector as it grows.
  const size_t ctObjects = size_t(std::min<SQUAD>(sqBytes / sqBytesPerObject, SQUAD(1) << 20));
  // Small reads reserve nothing. For others the factors follow the estimate: 1048576 bytes at 32
  // per object give 32768 objects, 65536 fix-ups and records, and 98304 versions.
  if (ctObjects < 64) return;
  rc_ampObjects.reserve(ctObjects);
  if (rc_bText) rc_ampCreated.reserve(ctObjects);
  rc_apOwnedSlots.reserve(ctObjects);
  rc_afuPending.reserve(ctObjects * 2);
  // Objects embed values (a placement, a point) that have records and versions of their own.
  rc_arrRecords.reserve(ctObjects * 2);
  rc_aVersions.reserve(ctObjects * 3);
}

CMetaPointer CMetaReadContext::CreateObject(CDataType_Struct* pdts) {
  // A class whose objects come from its own glue passes the same checks for every object of
  // one read: after the first, its glue is called straight away.
  CNewCache& nc = rc_ancNew[(reinterpret_cast<uintptr_t>(pdts) >> 4) % RC_NEW_CACHE];
  CMetaPointer mp;
  // The cache slot is chosen by the type's address, so two classes may share one. Comparing the
  // full pointer makes such a clash cost only the slower path, after which the newer class takes
  // the slot.
  if (nc.nc_pdts == pdts) {
    mp = nc.nc_pfnNew(pdts, -1);
    if (mp.mp_pObject == nullptr) {
      conErrorF("%1\n", strPrintF("Cannot create an object of data type %1.", pdts->GetName()));
      return CMetaPointer();
    }
  } else {
    if (mdIsAbstract(pdts)) {
      conWarningF("Cannot create an object of abstract data type %1 in %2; object skipped.\n",
                  pdts->GetNameText(), rc_strFileName);
      return CMetaPointer();
    }
    mp = mdNew(pdts);
    if (mp.mp_pObject == nullptr) return CMetaPointer();
    // Only a class with its own MD_NEW glue may enter the cache, since the fast path calls that
    // function directly and skips the abstract test and mdNew.
    if (mdFollowTypedefs(pdts) == pdts && pdts->GetKind() == DTT_STRUCT && pdts->HasOwnGlue(MD_NEW)) {
      nc.nc_pdts = pdts;
      nc.nc_pfnNew = pdts->GetFunctions()->dtf_pfnNew;
    }
  }
  if (mp.mp_pdtType == nullptr) mp.mp_pdtType = pdts;
  // Cleanup deletes a text read's objects from this list; for a binary read it uses rc_ampObjects
  // instead. An object created without being listed would leak when the read fails.
  if (rc_bText) rc_ampCreated.push_back(mp);
  return mp;
}

void CMetaReadContext::SetOwnedPointer(void* pSlot, CDataType* pdtTarget, CMetaPointer mpObject) {
  void*& pInSlot = *static_cast<void**>(pSlot);
  if (pInSlot != nullptr && pInSlot != mpObject.mp_pObject) {
    // The constructor made a default pointee, of any kind the slot allows; the file's replaces it.
    mdDelete(serFinal(pdtTarget, pInSlot));
  }
  pInSlot = mpObject.mp_pObject;
  // Noted so that Cleanup can null the slot before it deletes the objects. Otherwise an owner's
  // destructor would delete its child and Cleanup would delete it a second time.
  rc_apOwnedSlots.push_back(pSlot);
}

void CMetaReadContext::SetExternalResource_t(void* pSlot, FixupKind eKind, CDataType* pdtTarget,
                                             const char* strFile, INDEX iID, const char* strName) {
  if (_pfnResolve == nullptr) {
    conWarningF("%1: resource %2 of %3 cannot be resolved here; the reference stays null.\n", rc_strFileName,
                iID, strFile);
    return;
  }
  CSmartObject* pso = _pfnResolve(strFile, iID, strName);
  if (pso == nullptr) return;
  // The resolver hands over one reference per call, so a resource named three times is listed
  // three times and released three times.
  rc_apsoHeld.push_back(pso);
  // Most references of a file name a few resources (every entity its class): the last one's
  // final object and whether it fits the last member's class are kept. The read holds every
  // resource it was given, so an address names the same object until the read ends.
  CExternalFit& ef = rc_efLast;
  // Both the resource and the member's class must be the same as last time; when either differs,
  // the final object and the fit are worked out again.
  if (ef.ef_pso != pso || ef.ef_pdtTarget != pdtTarget) {
    ef.ef_mp = serFinal(pso->mdGetDataType(), pso);
    ef.ef_bFits = mdIsDerivedFrom(ef.ef_mp.mp_pdtType, pdtTarget);
    ef.ef_pso = pso;
    ef.ef_pdtTarget = pdtTarget;
  }
  const CMetaPointer mp = ef.ef_mp;
  if (!ef.ef_bFits) {
    rc_ctMismatched++;
    return;
  }
  if (eKind == FUK_SMARTPTR) {
    *static_cast<Ptr<CSmartObject>*>(pSlot) = pso;
    rc_apExternalPtrs.push_back(pSlot);
  } else if (eKind == FUK_METAPOINTER) {
    *static_cast<CMetaPointer*>(pSlot) = CMetaPointer(pdtTarget, mp.mp_pObject);
  } else {
    *static_cast<void**>(pSlot) = mp.mp_pObject;
  }
}

void CMetaReadContext::AddOwnedFixup(void* pSlot, CDataType* pdtTarget, INDEX iObject, INDEX iOwner,
                                     INDEX ctBegun, INDEX iLine) {
  // A target that is not open around the slot is refused in the fix-up, like a cycle.
  bool bOpen = false;
  for (INDEX iOpen : rc_aiOpenObjects) bOpen = bOpen || iOpen == iObject;
  // ctBegun is the number of objects begun when the slot was read, and Fixup_t refuses any target
  // at or beyond it. Storing 0 refuses every target. With 5 begun and owner 4, target 2 passes if
  // it is open; target 4 is the owner itself and is refused.
  rc_afuPending.push_back(CFixup{pSlot, pdtTarget, iObject, FUK_POINTER, iLine, iOwner, bOpen ? ctBegun : 0});
}

// Runs once all objects exist: first a pass that only checks, then one that stores. For an
// FUK_ENTRY fix-up, fu_pSlot is not an address but an index into aEntries.
void CMetaReadContext::Fixup_t(INDEX ctObjects, std::vector<CResourceEntry>& aEntries) {
  // Everything is checked before anything is stored, so a failure leaves no reference behind.
  for (const CFixup& fu : rc_afuPending) {
    // The number is held against both the count the file declares and the objects really in the
    // table. The second loop then indexes the table without further tests.
    if (fu.fu_iObject < 0 || fu.fu_iObject >= ctObjects || size_t(fu.fu_iObject) >= rc_ampObjects.size()) {
      Damaged_t(strPrintF("reference to object %1 of %2", fu.fu_iObject, ctObjects).c_str(), fu.fu_iLine);
    }
    // An owned slot shares an object read before it (a parent, an owner); one that names its
    // own object or one that comes later makes an ownership cycle no writer produces.
    if (fu.fu_ctBegun >= 0 && (fu.fu_iObject == fu.fu_iOwner || fu.fu_iObject >= fu.fu_ctBegun)) {
      Damaged_t(strPrintF("ownership cycle through object %1", fu.fu_iObject).c_str(), fu.fu_iLine);
    }
  }
  // Handles are bound in groups, in the order of their references, under one lock of the
  // handle table for each group.
  constexpr INDEX CT_HANDLE_GROUP = 256;
  void* apHandled[CT_HANDLE_GROUP];
  CDataType* apdtHandled[CT_HANDLE_GROUP];
  HANDLE* aphHandleSlots[CT_HANDLE_GROUP];
  INDEX ctHandled = 0;
  auto BindHandles = [&]() {
    HANDLE ah[CT_HANDLE_GROUP];
    hvPointersToHandles(apHandled, apdtHandled, ah, ctHandled);
    for (INDEX i = 0; i < ctHandled; i++) *aphHandleSlots[i] = ah[i];
    ctHandled = 0;
  };
  auto BindHandle = [&](HANDLE* phSlot, const CMetaPointer& mp) {
    apHandled[ctHandled] = mp.mp_pObject;
    apdtHandled[ctHandled] = mp.mp_pdtType;
    aphHandleSlots[ctHandled] = phSlot;
    // A full group is bound at once, the rest after the loop. 600 handles make groups of 256, 256
    // and 88, and without the call after the loop those last 88 slots would never be set.
    if (++ctHandled == CT_HANDLE_GROUP) BindHandles();
  };
  // The targets' entries are loaded a few fix-ups ahead: handles and references to objects
  // far back in the file scatter over the table of objects (every number was checked above).
  constexpr size_t PREFETCH_AHEAD = 8;
  const size_t ctFixups = rc_afuPending.size();
  for (size_t iFixup = 0; iFixup < ctFixups; iFixup++) {
    if (iFixup + PREFETCH_AHEAD < ctFixups)
      __builtin_prefetch(&rc_ampObjects[size_t(rc_afuPending[iFixup + PREFETCH_AHEAD].fu_iObject)]);
    const CFixup& fu = rc_afuPending[iFixup];
    const CMetaPointer mp = rc_ampObjects[size_t(fu.fu_iObject)];
    if (mp.mp_pObject == nullptr) continue;  // the target was skipped
    if (!FitsTarget(mp, fu.fu_pdtTarget)) {
      rc_ctMismatched++;
      continue;
    }
    switch (fu.fu_eKind) {
      case FUK_POINTER:
        *static_cast<void**>(fu.fu_pSlot) = mp.mp_pObject;
        break;
      case FUK_SMARTPTR:
        // Assigning through Ptr treats the target as a CSmartObject and counts a reference on it,
        // so an object of any other class must not get that far, even when it fits the declared
        // class.
        if (!mdIsDerivedFrom(mp.mp_pdtType, md_pdtCSmartObject)) {
          rc_ctMismatched++;
          break;
        }
        *static_cast<Ptr<CSmartObject>*>(fu.fu_pSlot) = static_cast<CSmartObject*>(mp.mp_pObject);
        break;
      case FUK_HANDLE:
        BindHandle(static_cast<HANDLE*>(fu.fu_pSlot), mp);
        break;
      case FUK_METAHANDLE: {
        CMetaHandle* pmh = static_cast<CMetaHandle*>(fu.fu_pSlot);
        BindHandle(&pmh->mh_hHandle, mp);
        // The type can be set at once, although the handle itself arrives only when its group is
        // bound. It is the class the member declares, not the object's own class.
        pmh->mh_pdtType = fu.fu_pdtTarget;
        break;
      }
      case FUK_METAPOINTER: {
        CMetaPointer* pmp = static_cast<CMetaPointer*>(fu.fu_pSlot);
        pmp->mp_pObject = mp.mp_pObject;
        // A member without a declared class takes the type of the object it points to, so that the
        // pointer is still typed.
        pmp->mp_pdtType = fu.fu_pdtTarget != nullptr ? fu.fu_pdtTarget : mp.mp_pdtType;
        break;
      }
      case FUK_ENTRY:
        aEntries[size_t(reinterpret_cast<intptr_t>(fu.fu_pSlot))].re_mpObject = mp;
        break;
    }
  }
  if (ctHandled > 0) BindHandles();
  rc_afuPending.clear();
  // Also counts the misfits found by SetExternalResource_t, so a file with many wrong references
  // gives one warning with the total.
  if (rc_ctMismatched > 0) {
    conWarningF("%1: %2 references did not fit their members and were cleared.\n", rc_strFileName,
                rc_ctMismatched);
  }
}

void CMetaReadContext::RunPostRead() {
  if (rc_bPostReadDone) return;
  // Set before the first hook runs, so a hook that gets back here does not start the phase again.
  rc_bPostReadDone = TRUE;
  // Saved because a hook may load another file whose own post-read phase runs on this thread.
  // Putting the state back afterwards lets the outer hook still ask for its versions.
  const CPostReadState prsOld = _tl_prsRunning;
  // Every record's plan comes from the read's cache: without a plan that has the hook, no
  // record has one.
  const size_t ctRecords = rc_sc.HasPostReadHooks() ? rc_arrRecords.size() : 0;
  for (size_t i = 0; i < ctRecords; i++) {
    const CReadRecord& rr = rc_arrRecords[i];
    if (rr.rr_ptp == nullptr || rr.rr_ptp->tp_pfnPostRead == nullptr || rr.rr_mp.mp_pObject == nullptr)
      continue;
    _tl_prsRunning = CPostReadState{this, INDEX(i), rr.rr_ptp->tp_pdtsPostRead};
    try {
      rr.rr_ptp->tp_pfnPostRead(rr.rr_mp);
    } catch (const CException& ex) {
      // A hook that throws a CException is reported and the remaining objects still get theirs.
      conErrorF("%1\n", ex.GetDescription());
    }
  }
  _tl_prsRunning = prsOld;
  RemLiveContext(this);
}

// Undoes a failed read. The order matters: the links between objects are cut first, then each
// object is deleted exactly once, and the external resources are released last.
void CMetaReadContext::Cleanup() {
  for (size_t i = rc_apExternalPtrs.size(); i-- > 0;)
    *static_cast<Ptr<CSmartObject>*>(rc_apExternalPtrs[i]) = nullptr;
  for (size_t i = rc_apOwnedSlots.size(); i-- > 0;) *static_cast<void**>(rc_apOwnedSlots[i]) = nullptr;
  // Children were created after their parents: deleting in reverse lets a child's destructor
  // still see its parent.
  const std::vector<CMetaPointer>& ampCreated = rc_bText ? rc_ampCreated : rc_ampObjects;
  for (size_t i = ampCreated.size(); i-- > 0;) mdDelete(ampCreated[i]);
  rc_ampCreated.clear();
  rc_apExternalPtrs.clear();
  rc_apOwnedSlots.clear();
  rc_arrRecords.clear();
  rc_ampObjects.clear();
  rc_afuPending.clear();
  // The held references go only after the objects are deleted, so no external resource loses the
  // read's reference while an object's destructor may still use it.
  for (CSmartObject* pso : rc_apsoHeld) pso->RemRef();
  rc_apsoHeld.clear();
}

// A record's versions form a list inside rc_aVersions, linked by index and ended by a negative
// one. The result is 0 when the file stored no version for that class.
SLONG CMetaReadContext::GetRecordVersion(INDEX iRecord, CDataType* pdtLevel) const {
  const CReadRecord& rr = rc_arrRecords[size_t(iRecord)];
  CDataType* pdt = mdFollowTypedefs(pdtLevel);
  for (INDEX i = rr.rr_iFirstVersion; i >= 0; i = rc_aVersions[size_t(i)].sv_iNext) {
    if (rc_aVersions[size_t(i)].sv_pdts == pdt) return rc_aVersions[size_t(i)].sv_slVersion;
  }
  return 0;
}

// Returns -1 when this read has no such object, and 0 when it has the object but no version for
// the class. The address map is brought up to date on demand with the records added since the last
// call. That changes the context, so mdGetReadVersion calls it under the live contexts' lock.
SLONG CMetaReadContext::FindVersion(const void* pObject, CDataType* pdtLevel) {
  for (; rc_ctMappedRecords < INDEX(rc_arrRecords.size()); rc_ctMappedRecords++) {
    const void* p = rc_arrRecords[size_t(rc_ctMappedRecords)].rr_mp.mp_pObject;
    auto it = rc_mapRecords.find(p);
    if (it == rc_mapRecords.end()) {
      rc_mapRecords.emplace(p, rc_ctMappedRecords);
    } else {
      // Keep every record of one address (an embedded first member shares its owner's).
      INDEX i = it->second;
      while (rc_arrRecords[size_t(i)].rr_iNextSameAddress >= 0)
        i = rc_arrRecords[size_t(i)].rr_iNextSameAddress;
      rc_arrRecords[size_t(i)].rr_iNextSameAddress = rc_ctMappedRecords;
    }
  }
  auto it = rc_mapRecords.find(pObject);
  if (it == rc_mapRecords.end()) return -1;
  CDataType* pdt = mdFollowTypedefs(pdtLevel);
  // Several records can share the address, so the chain is followed to the first one whose class
  // chain contains the wanted class.
  for (INDEX i = it->second; i >= 0; i = rc_arrRecords[size_t(i)].rr_iNextSameAddress) {
    const CTypePlan* ptp = rc_arrRecords[size_t(i)].rr_ptp;
    if (ptp == nullptr) continue;
    for (const CLevelPlan* plp : ptp->tp_aplpLevels) {
      if (plp->lp_pdts == pdt) return GetRecordVersion(i, pdt);
    }
  }
  return 0;
}

// ---- Thread state for hooks ----

CReadHookScope::CReadHookScope(CMetaReadContext* pctx, CObjectSource* pos, CMetaFrame* pmf)
    : rhs_pctx(pctx), rhs_pos(pos), rhs_pmf(pmf), rhs_prhsPrev(_tl_prhsTop) {
  // Scopes must end in the reverse order of their start, as automatic variables do, since each
  // destructor simply puts back the frame it found.
  _tl_prhsTop = this;
}
CReadHookScope::~CReadHookScope() { _tl_prhsTop = rhs_prhsPrev; }

// The previous context is kept, so a file read while another is being read gives the thread back
// to the outer one at its end.
CReadingScope::CReadingScope(CMetaReadContext* pctx) : rs_pctxPrev(_tl_pctxReading) {
  _tl_pctxReading = pctx;
}
CReadingScope::~CReadingScope() { _tl_pctxReading = rs_pctxPrev; }

CCollector* serGetRunningCollector() { return _tl_pcoRunning; }
void serSetRunningCollector(CCollector* pco) { _tl_pcoRunning = pco; }

MetaResourceResolver serGetResolver() { return _pfnResolve; }
MetaResourceIdentifier serGetIdentifier() { return _pfnIdentify; }

void mdSetResourceHooks(MetaResourceIdentifier pfnIdentify, MetaResourceResolver pfnResolve) {
  _pfnIdentify = pfnIdentify;
  _pfnResolve = pfnResolve;
}

// ---- Entry points ----

void mdWriteResourceEntries_t(CStream& strm, const CStaticStackArray<CResourceEntry>& aEntries, BOOL bText) {
  if (bText) {
    serWriteText_t(strm, aEntries);
  } else {
    serWriteBinary_t(strm, aEntries);
  }
}

// Meant as a probe: a stream shorter than four bytes and one that fails with a CException both
// answer FALSE instead of throwing.
BOOL mdIsGenericFileStream(CStream& strm) {
  try {
    char ach[4];
    if (strm.Peek_t(ach, 4) != 4) return FALSE;
    return memcmp(ach, "DRVB", 4) == 0 || memcmp(ach, "DRVT", 4) == 0;
  } catch (const CException&) {
    return FALSE;
  }
}

// Picks the reader by the first four bytes, reads and fixes up all objects, appends them to
// aEntries and returns the file's flags. The post-read hooks run before it returns unless pppr is
// given; then they wait for CPendingPostRead::Run.
ULONG mdReadResourceEntries_t(CStream& strm, CStaticStackArray<CResourceEntry>& aEntries,
                              CPendingPostRead* pppr) {
  const auto tmStart = std::chrono::steady_clock::now();
  const SLONG slStart = strm.GetPos_t();
  char achMagic[4] = {0, 0, 0, 0};
  // The buffer starts as zeros, so a stream of fewer than four bytes matches neither mark and is
  // refused below.
  strm.Peek_t(achMagic, 4);
  const bool bBinary = memcmp(achMagic, "DRVB", 4) == 0;
  const bool bText = memcmp(achMagic, "DRVT", 4) == 0;
  std::unique_ptr<CMetaReadContext> pctx(new CMetaReadContext(strm, bText));
  if (!bBinary && !bText) pctx->Damaged_t("not a generic resource file");
  pctx->CheckText_t(pctx->rc_strFileName);

  std::vector<CResourceEntry> aRead;
  // A text whose allocation failed would be missing from the objects, or would have sent the
  // read down a wrong path (an unknown type, a damaged record): either way the read fails as
  // out of memory.
  const SQUAD ctFailedBefore = memGetFailedAllocationCount();
  try {
    CReadingScope rs(pctx.get());
    // The new objects are counted into their types once, when the read ends or fails.
    CTypedCountsBatch tcb;
    if (bBinary) {
      serReadBinary_t(*pctx, aRead);
    } else {
      serReadText_t(*pctx, aRead);
    }
    if (memGetFailedAllocationCount() != ctFailedBefore) pctx->OutOfMemory_t();
  } catch (...) {
    // Until the entries are handed over the objects belong to this read, and the context's
    // destructor would not delete them. An allocation that failed meanwhile then takes the place
    // of the original exception, which may only have been its consequence.
    pctx->Cleanup();
    if (memGetFailedAllocationCount() != ctFailedBefore) pctx->OutOfMemory_t();
    throw;
  }
  // Moved, not copied: a copy of a name could fail after the objects are handed over.
  for (CResourceEntry& re : aRead) {
    // Entries whose object was skipped, for example one of an abstract class, are dropped, so
    // fewer may arrive than the file lists.
    if (re.re_mpObject.mp_pObject != nullptr) aEntries.Push() = std::move(re);
  }
  const ULONG ulFlags = pctx->rc_ulFlags | (bText ? RFF_TEXTFORM : 0);
  if (md_bReportReadStats) {
    const DOUBLE dMs =
        std::chrono::duration<DOUBLE, std::milli>(std::chrono::steady_clock::now() - tmStart).count();
    conLogF("%1: %2 objects, %3 bytes, %4 ms.\n", pctx->rc_strFileName, INDEX(pctx->rc_arrRecords.size()),
            strm.GetPos_t() - slStart, strArg(dMs, ".2f"));
  }
  // The objects are complete now; other threads may ask for their stored versions.
  AddLiveContext(pctx.get());
  if (pppr != nullptr) {
    // A phase still pending from an earlier read is dropped without running its hooks. From here
    // the holder owns the new context.
    delete pppr->ppr_pContext;
    pppr->ppr_pContext = pctx.release();
  } else {
    CReadingScope rs(pctx.get());
    pctx->RunPostRead();
  }
  return ulFlags;
}

// A phase that was never run is dropped: its hooks do not run, but the context still leaves the
// live list and releases its resources.
CPendingPostRead::~CPendingPostRead() { delete ppr_pContext; }

void CPendingPostRead::Run() {
  if (ppr_pContext == nullptr) return;
  {
    CReadingScope rs(ppr_pContext);
    ppr_pContext->RunPostRead();
  }
  // Deleted only after the scope above has ended, so the thread's reading pointer never refers to
  // a dead context. The null makes a second Run do nothing.
  delete ppr_pContext;
  ppr_pContext = nullptr;
}

// ---- Helpers for hooks ----

void mdReadObjectDefault_t(CMetaFrame& mf) {
  // Only in read mode is mf_pContext a CObjectSource, so the cast below depends on this test.
  if (mf.mf_iMode != MFM_READ || mf.mf_pContext == nullptr) {
    throw CSimpleException("mdReadObjectDefault_t needs the frame of a running read.");
  }
  static_cast<CObjectSource*>(mf.mf_pContext)->ReadDefault_t(mf);
}

// A file being read or in its post-read phase comes first, then the file whose post-read hook is
// running. Outside both the name is empty.
CString mdGetReadingStreamFN() {
  if (_tl_pctxReading != nullptr) return _tl_pctxReading->rc_strFileName;
  if (_tl_prsRunning.prs_pctx != nullptr) return _tl_prsRunning.prs_pctx->rc_strFileName;
  return CString("");
}

// Gives the position recorded in the innermost hook's frame, not the stream's current one, and -1
// when no read hook is running on this thread.
SLONG mdGetReadingStreamOffset() {
  if (_tl_prhsTop == nullptr) return -1;
  return SLONG(_tl_prhsTop->rhs_pmf->mf_sqStreamOffset);
}

// Hooks pass no frame; the value is taken from the innermost object being read on this thread, so
// a call outside a read hook throws.
SLONG mdReadInt_t(const char* strID) {
  if (_tl_prhsTop == nullptr) throw CSimpleException("mdReadInt_t is only for read hooks.");
  return _tl_prhsTop->rhs_pos->ReadInt_t(*_tl_prhsTop->rhs_pmf, strID);
}

void mdReadRaw_t(const char* strID, void* pData, SLONG slBytes) {
  if (_tl_prhsTop == nullptr) throw CSimpleException("mdReadRaw_t is only for read hooks.");
  _tl_prhsTop->rhs_pos->ReadRaw_t(*_tl_prhsTop->rhs_pmf, strID, pData, slBytes);
}

// Returns -1 when no running or live read knows the object, which is the case once its post-read
// phase is over. The mutex is not recursive, so nothing that FindVersion calls may add or remove a
// live context.
SLONG mdGetReadVersion(CMetaPointer mp, CDataType* pdtLevel) {
  if (mp.mp_pObject == nullptr) return -1;
  // One lock for every lookup: a context in its post-read phase may be asked from two threads.
  std::lock_guard<std::mutex> lock(LiveContextsMutex());
  // This thread's read first: its objects may still be being made.
  for (CMetaReadContext* pctx : {_tl_pctxReading, _tl_prsRunning.prs_pctx}) {
    if (pctx == nullptr) continue;
    const SLONG sl = pctx->FindVersion(mp.mp_pObject, pdtLevel);
    // Zero ends the search as well: it means that this read made the object but stored no version
    // for that class.
    if (sl >= 0) return sl;
  }
  for (CMetaReadContext* pctx : LiveContexts()) {
    const SLONG sl = pctx->FindVersion(mp.mp_pObject, pdtLevel);
    if (sl >= 0) return sl;
  }
  return -1;
}

// Answers for the object and class of the post-read hook running on this thread; elsewhere the
// result is -1. It goes straight to the record and needs no address lookup.
SLONG mdGetReadVersion() {
  const CPostReadState& prs = _tl_prsRunning;
  if (prs.prs_pctx == nullptr) return -1;
  return prs.prs_pctx->GetRecordVersion(prs.prs_iRecord, prs.prs_pdtLevel);
}

}  // namespace DrovaneEngine

// Internal declarations of the serialiser: how types are serialised (classification and class
// plans), the writer's byte buffer, the collector, and the reader's shared context.
#pragma once

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Serialise.h"
#include "MetaData_local.h"

namespace DrovaneEngine {

// Records a data type a read does not know (mdGetUnknownTypes).
void mdNoteUnknownType(const char* strType);


// How a value of a type is serialised.
enum SerialKind : UBYTE {
  SRK_SKIP = 0,      // never written: references, functions, script states, void, pointers to non-classes
  SRK_NUMBER,        // simple numbers and Time: st_eNumber, st_slSize bytes little-endian
  SRK_RAW,           // another simple type: its st_slSize bytes
  SRK_IDENT,         // str32 text
  SRK_CSTRING,       // str32
  SRK_CWSTRING,      // SLONG unit count (-1 null), UWORD units
  SRK_ENUM,          // SLONG in the file, st_slSize (1, 2 or 4) bytes in memory
  SRK_EMBEDDED,      // a body of st_pdts
  SRK_POINTER,       // T* to a class st_pdtTarget
  SRK_SMARTPTR,      // Ptr<T>
  SRK_HANDLE,        // Handle<T>
  SRK_METAHANDLE,    // CMetaHandle
  SRK_METAPOINTER,   // CMetaPointer
  SRK_FIXEDARRAY,    // "ARRY": st_ctElements of st_pstElement
  SRK_STATICARRAY,   // "STAR": CStaticArray or CStaticStackArray of st_pstElement
  SRK_DYNCONTAINER,  // "DCTR": CDynamicContainer of st_pdtTarget
};

enum SerialNumber : UBYTE {
  SN_SBYTE,
  SN_UBYTE,
  SN_SWORD,
  SN_UWORD,
  SN_SLONG,
  SN_ULONG,
  SN_SQUAD,
  SN_FLOAT,
  SN_DOUBLE
};

struct CTypePlan;
class CSerialCache;

struct CSerialType {
  SerialKind st_eKind = SRK_SKIP;
  SerialNumber st_eNumber = SN_SLONG;
  SLONG st_slSize = 0;                         // bytes of one value in memory
  CDataType* st_pdt = nullptr;                 // the type, typedefs followed
  CDataType* st_pdtTarget = nullptr;           // class of pointers, Ptr, handles, dynamic containers
  CDataType_Struct* st_pdts = nullptr;         // embedded class
  CDataType_ValueField* st_pdtvf = nullptr;    // enumeration
  const CSerialType* st_pstElement = nullptr;  // element of arrays
  CDataType* st_pdtStorage = nullptr;          // arrays: the type their storage is counted under
  INDEX st_ctElements = 0;                     // fixed arrays
  // The smallest number of bytes one value takes in the binary form (for count checks).
  SLONG st_slMinBytes = 0;
  // The plan of an embedded class, looked up on first use by the reader of one operation.
  mutable const CTypePlan* st_ptpEmbedded = nullptr;
};

// What the binary reader does with a stored member of its declared kind, decided once per
// member when its level's plan is made.
enum MemberReadOp : UBYTE {
  MRO_GENERAL = 0,  // the general value read with its checks
  MRO_COPY,         // a number or simple value: its bytes, when they have the declared size
  MRO_STRING,       // a CString
  MRO_HANDLE,       // a handle
  MRO_REFERENCE,    // a pointer that is not owned
  MRO_EMBEDDED,     // an embedded class
  MRO_ARRAY,        // a fixed array, CStaticArray or CStaticStackArray
};

// One saved member of a class level.
struct CMemberPlan {
  const CDataType_StructMember* mp_pdtsm;
  std::string mp_strKey;  // id, or "=" + code name
  const CSerialType* mp_pst;
  SLONG mp_slOffset;
  ULONG mp_ulFlags;
  size_t mp_iIndex;  // in its level's lp_ampMembers
  MemberReadOp mp_eReadOp;
};

// One class of a chain with its saved members in declaration order.
struct CLevelPlan {
  CDataType_Struct* lp_pdts = nullptr;
  std::string lp_strName;
  std::vector<CMemberPlan> lp_ampMembers;
  CNameMap<INDEX> lp_mapKeys;        // key -> index into lp_ampMembers
  CNameMap<INDEX> lp_mapKeysNoCase;  // lower-case key -> first such member
  // The saved member of a key (exact, then without case when md_bLoadMiscasedTypes); null.
  const CMemberPlan* FindMember(const char* strKey, size_t ctKey) const;
  // The same for the key stored at a position of a level. Files written under one declaration
  // store the same keys in the same order, so the key met at that position last time is
  // remembered with its member, and a repeated key costs one compare instead of a look-up.
  const CMemberPlan* FindMemberAt(size_t iPosition, const char* strKey, size_t ctKey) const {
    if (iPosition < lp_akpSeen.size()) {
      const CKeyAtPosition& kp = lp_akpSeen[iPosition];
      if (kp.kp_ctKey == ctKey && KeysEqual(kp.kp_achKey, strKey, ctKey)) return kp.kp_pmp;
    }
    return RememberMemberAt(iPosition, strKey, ctKey);
  }

 private:
  struct CKeyAtPosition {
    char kp_achKey[15];
    UBYTE kp_ctKey = 0xFF;  // 0xFF: nothing remembered (keys of 15 bytes or more are looked up)
    const CMemberPlan* kp_pmp = nullptr;
  };
  // Keys are short decimal ids: a loop beats a call to memcmp.
  static bool KeysEqual(const char* str1, const char* str2, size_t ct) {
    for (size_t i = 0; i < ct; i++) {
      if (str1[i] != str2[i]) return false;
    }
    return true;
  }
  const CMemberPlan* RememberMemberAt(size_t iPosition, const char* strKey, size_t ctKey) const;
  // Filled while reading; the plans belong to one operation on one thread.
  mutable std::vector<CKeyAtPosition> lp_akpSeen;
};

// Which members of one level a read has stored already: a file that stores a member twice
// would otherwise replace (and delete) what the first one made.
class CSeenMembers {
 public:
  // FALSE when the member was seen before.
  bool Mark(const CLevelPlan& lp, const CMemberPlan& mp) {
    const size_t i = mp.mp_iIndex;
    if (i < 64) [[likely]] {
      const UQUAD uqBit = UQUAD(1) << i;
      if ((sm_uqFirst & uqBit) != 0) return false;
      sm_uqFirst |= uqBit;
      return true;
    }
    return MarkMore(lp, i);
  }

 private:
  bool MarkMore(const CLevelPlan& lp, size_t i) {
    if (sm_abMore.size() < lp.lp_ampMembers.size()) sm_abMore.resize(lp.lp_ampMembers.size(), false);
    if (sm_abMore[i]) return false;
    sm_abMore[i] = true;
    return true;
  }
  UQUAD sm_uqFirst = 0;
  std::vector<bool> sm_abMore;
};

// A dynamic type: its chain of levels, base first, and the hooks its objects get.
struct CTypePlan {
  CDataType_Struct* tp_pdts = nullptr;
  std::vector<const CLevelPlan*> tp_aplpLevels;
  std::vector<INDEX> tp_aiIdentity;         // 0, 1, 2...: the level map of an embedded body
  CDataType_Struct* tp_pdtsRead = nullptr;  // the class whose read hook replaces the default read
  CDataTypeFunctions::FrameFunction tp_pfnRead = nullptr;
  CDataType_Struct* tp_pdtsCollect = nullptr;
  CDataTypeFunctions::FrameFunction tp_pfnCollect = nullptr;
  CDataTypeFunctions::HookFunction tp_pfnPreWrite = nullptr;
  CDataType_Struct* tp_pdtsPostRead = nullptr;
  CDataTypeFunctions::HookFunction tp_pfnPostRead = nullptr;
  // The level index of a class of the chain by name (exact, then without case when
  // md_bLoadMiscasedTypes); -1 when the chain has none.
  INDEX FindLevel(const char* strName, size_t ctName) const;

  // A raw class (DTF_RAW, without a read hook, whose saved members are all numbers or other
  // simple values of fixed size, or embedded values of such raw classes) has one binary body
  // under its declaration: the same levels, versions, member keys and sizes every time, with
  // only the values changing. Its framing is kept once, embedded bodies' framing within it, and
  // a stored body whose framing equals it is read by copying the values.
  struct CRawValue {
    UWORD rv_uwFraming;  // framing bytes ahead of the value, since the previous value
    UWORD rv_uwSize;     // bytes of the value
    SLONG rv_slOffset;   // where the value goes in the object
  };
  struct CRawBody {
    // The whole body as it must be stored, values zeroed, and the mask of its framing bytes
    // (0xFF) against its value bytes (0): compared eight bytes at a time.
    std::vector<UBYTE> rb_aubExpected;
    std::vector<UBYTE> rb_aubMask;
    std::vector<CRawValue> rb_arvValues;
    UWORD rb_uwTrailing = 0;  // framing bytes after the last value
    size_t rb_ctBytes = 0;    // the whole body
    // The embedded values, in the order the member-by-member read begins their records (an
    // embedded value's own embedded ones after it), each with its place in the object.
    struct CNested {
      SLONG n_slOffset;
      const CTypePlan* n_ptp;
    };
    std::vector<CNested> rb_anNested;
    INDEX rb_ctNesting = 0;  // levels of embedded values below the body (0: none)
  };
  // Null when the class does not qualify; built on first use (embedded classes' plans come
  // from sc, the cache this plan belongs to).
  const CRawBody* GetRawBody(CSerialCache& sc) const {
    if (tp_bRawBuilt) [[likely]]
      return tp_prbRaw.get();
    return BuildRawBody(sc);
  }

 private:
  const CRawBody* BuildRawBody(CSerialCache& sc) const;
  mutable std::unique_ptr<CRawBody> tp_prbRaw;
  mutable bool tp_bRawBuilt = false;
};

// Classifications and plans, built once per operation (the registry may change between
// operations, never during one).
class CSerialCache {
 public:
  const CSerialType* Classify(CDataType* pdt);
  const CLevelPlan* GetLevel(CDataType_Struct* pdts);
  const CTypePlan* GetPlan(CDataType_Struct* pdts);
  // Whether a plan made so far has a post-read hook.
  bool HasPostReadHooks() const { return sc_bPostReadHooks; }

 private:
  std::unordered_map<const CDataType*, std::unique_ptr<CSerialType>> sc_mapTypes;
  std::unordered_map<const CDataType*, std::unique_ptr<CLevelPlan>> sc_mapLevels;
  std::unordered_map<const CDataType*, std::unique_ptr<CTypePlan>> sc_mapPlans;
  bool sc_bPostReadHooks = false;
};

// A class of a dynamic type, or null when it is not a class.
CDataType_Struct* serAsStruct(CDataType* pdt);
// The object with its final type; empty for a null address.
CMetaPointer serFinal(CDataType* pdtStatic, void* p);
// The object a handle word refers to, with its final type; empty when it is gone.
CMetaPointer serResolveHandle(CDataType* pdtTarget, HANDLE h);

// Makes the CStaticArray or CStaticStackArray of a STAR value (elements of numbers or other
// simple values) hold ct elements, whose bytes the caller writes next: the storage is what the
// generic resize allocates, without constructing each element first. FALSE when too large.
bool serResizeSimpleArray(const CSerialType& st, void* pSlot, INDEX ct);
// The first element of an array value (fixed array, CStaticArray, CStaticStackArray or
// CDynamicContainer slot array); the elements follow at st_pstElement->st_slSize (pointer size
// for dynamic containers). Inline: the readers ask for it at every array.
inline UBYTE* serArrayElements(const CSerialType& st, void* pSlot) {
  switch (st.st_pdt->GetKind()) {
    case DTT_ARRAY:
      return static_cast<UBYTE*>(pSlot);
    case DTT_CSTATICARRAY:
      return static_cast<CStaticArray<UBYTE>*>(pSlot)->sa_Array;
    case DTT_CSTATICSTACKARRAY:
      return static_cast<CStaticStackArray<UBYTE>*>(pSlot)->sa_Array;
    case DTT_CDYNAMICCONTAINER:
      // A dynamic container is one stack array of pointers.
      static_assert(sizeof(CDynamicContainer<CObject>) == sizeof(CStaticStackArray<void*>));
      return reinterpret_cast<UBYTE*>(static_cast<CStaticStackArray<void*>*>(pSlot)->sa_Array);
    default:
      return nullptr;
  }
}

// Stores the text of ct bytes (up to a 0 byte, as CString(pch, ct) takes it) in a string slot.
// A null string, as every new object's, is made in place without a temporary and its move: a
// null CString owns nothing, so its storage is reused without running its destructor.
inline void serSetString(CString& str, const char* pch, INDEX ct) {
  if (str.IsNull()) {
    new (&str) CString(pch, ct);
  } else {
    str = CString(pch, ct);
  }
}

// The writer's growing buffer of bytes.
class CByteBuffer {
 public:
  CByteBuffer() = default;
  ~CByteBuffer() { std::free(bb_pub); }
  CByteBuffer(const CByteBuffer&) = delete;
  CByteBuffer& operator=(const CByteBuffer&) = delete;

  UBYTE* Grow(size_t ct) {
    if (bb_ct + ct > bb_ctAllocated) Expand(ct);
    UBYTE* pub = bb_pub + bb_ct;
    bb_ct += ct;
    return pub;
  }
  void Append(const void* p, size_t ct) {
    if (ct > 0) memcpy(Grow(ct), p, ct);
  }
  void Append(const char* str) { Append(str, strlen(str)); }
  void Append(const std::string& str) { Append(str.data(), str.size()); }
  void AppendChar(char ch) { *Grow(1) = UBYTE(ch); }
  template <class T>
  void Put(T value) {
    memcpy(Grow(sizeof(T)), &value, sizeof(T));
  }
  void PatchULONG(size_t iPos, ULONG ul) { memcpy(bb_pub + iPos, &ul, 4); }
  size_t Size() const { return bb_ct; }
  const UBYTE* Data() const { return bb_pub; }

 private:
  void Expand(size_t ct);
  UBYTE* bb_pub = nullptr;
  size_t bb_ct = 0;
  size_t bb_ctAllocated = 0;
};

// What a collect is for.
enum CollectMode : INDEX { COM_WRITE, COM_SIZE, COM_REFERENCES };

// Walks owned graphs depth first in writing order, numbering the objects.
class CCollector {
 public:
  CCollector(CSerialCache& sc, CollectMode eMode) : co_sc(sc), co_eMode(eMode) {}
  virtual ~CCollector() = default;

  // A root object (an entry of a file, or a root of a search): numbered and walked.
  void CollectRoot_t(CMetaPointer mp);
  // The default collect of a numbered object or an embedded value.
  void CollectBody_t(const CTypePlan& tp, void* pObject);
  // The number of an object of the collection, or -1.
  INDEX FindNumber(const void* pObject) const;

  CSerialCache& co_sc;
  CollectMode co_eMode;
  ULONG co_ulFrameFlags = 0;
  std::unordered_map<const void*, INDEX> co_mapNumbers;  // final address -> number (lookup only)
  std::vector<CMetaPointer> co_ampObjects;               // in numbering order
  std::vector<UBYTE> co_abEdited;                        // per number: marked as edited
  SQUAD co_sqBytes = 0;                                  // sizes counted by COM_SIZE

 protected:
  // A non-owned target met by the walk (references mode).
  virtual void OnReference_t(CMetaPointer /*mpTarget*/) {}
  // A smart pointer met by the walk (references mode), once for every slot that holds one: each
  // such slot holds one reference to its target.
  virtual void OnSmartPointer_t(CSmartObject* /*psoTarget*/) {}

 private:
  void CollectObject_t(CMetaPointer mpFinal, INDEX ctDepth);
  void CollectValue_t(const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth);
  void CollectLevels_t(const CTypePlan& tp, void* pObject, INDEX ctDepth);
  void CollectEmbedded_t(CDataType_Struct* pdts, void* pObject, INDEX ctDepth);
  void Reference_t(CMetaPointer mpTarget);
  INDEX co_ctDepth = 0;        // nesting of objects and embedded values at the current point
  INDEX co_ctOpenObjects = 0;  // objects being collected (256 may nest)
};

// The value of an enumeration slot of st.st_slSize bytes (4, 2 or 1), widened to SLONG, and its
// store back; both forms read and write enumerations as SLONG.
inline SLONG serGetEnumSlot(const CSerialType& st, const void* pSlot) {
  if (st.st_slSize == 4) return *static_cast<const SLONG*>(pSlot);
  if (st.st_slSize == 2) return *static_cast<const UWORD*>(pSlot);
  return *static_cast<const UBYTE*>(pSlot);
}
inline void serSetEnumSlot(const CSerialType& st, void* pSlot, SLONG sl) {
  if (st.st_slSize == 4)
    *static_cast<SLONG*>(pSlot) = sl;
  else if (st.st_slSize == 2)
    *static_cast<UWORD*>(pSlot) = UWORD(sl);
  else
    *static_cast<UBYTE*>(pSlot) = UBYTE(sl);
}

// The running collect on this thread (for mdCollectObjectDefault_t and mdMarkObjectAsEdit).
CCollector* serGetRunningCollector();
void serSetRunningCollector(CCollector* pco);

// The stored versions and helpers a read offers to its hooks. Each form derives from it for
// the objects it reads with a read hook.
class CObjectSource {
 public:
  virtual ~CObjectSource() = default;
  virtual void ReadDefault_t(CMetaFrame& mf) = 0;
  // The value of a stored member of the frame's level.
  virtual SLONG ReadInt_t(CMetaFrame& mf, const char* strID) = 0;
  virtual void ReadRaw_t(CMetaFrame& mf, const char* strID, void* pData, SLONG slBytes) = 0;
};

// How a reference that waits for the fix-up is stored.
enum FixupKind : UBYTE { FUK_POINTER, FUK_SMARTPTR, FUK_HANDLE, FUK_METAHANDLE, FUK_METAPOINTER, FUK_ENTRY };

// The state of one read, shared by both forms.
class CMetaReadContext {
 public:
  CMetaReadContext(CStream& strm, BOOL bText);
  ~CMetaReadContext();
  CMetaReadContext(const CMetaReadContext&) = delete;
  CMetaReadContext& operator=(const CMetaReadContext&) = delete;

  // A record of one object or embedded value read, in read order.
  struct CReadRecord {
    CMetaPointer rr_mp;
    const CTypePlan* rr_ptp;
    INDEX rr_iFirstVersion = -1;  // into rc_aVersions, linked through sv_iNext; -1 none
    INDEX rr_iLastVersion = -1;
    INDEX rr_iNextSameAddress = -1;
  };
  struct CFixup {
    void* fu_pSlot;           // for FUK_ENTRY: the entry index
    CDataType* fu_pdtTarget;  // the class the target must derive from
    INDEX fu_iObject;         // object number (binary) or internal index (text)
    FixupKind fu_eKind;
    INDEX fu_iLine;  // text form: the line of the reference, for messages
    // An owned slot that refers to an object read before: the object whose slot it is, and
    // the count of objects begun when the reference was read (-1: not owned).
    INDEX fu_iOwner;
    INDEX fu_ctBegun;
  };

  // Throws "<file>: damaged file (<reason>)." (binary) or the text form's error.
  [[noreturn]] void Damaged_t(const char* strReason, INDEX iLine = 0) const;
  // Throws "<file>: not enough memory to read the file.". A text whose allocation failed is
  // left null; the read ends rather than load the file without it.
  [[noreturn]] void OutOfMemory_t() const;
  void CheckText_t(const CString& str) const {
    if (str.IsNull()) OutOfMemory_t();
  }
  void CheckText_t(const CWString& wstr) const {
    if (wstr.IsNull()) OutOfMemory_t();
  }

  // Sizes the per-object bookkeeping once for a read of about sqBytes bytes that spend about
  // sqBytesPerObject bytes on each object, so that the vectors do not grow (and copy) as the
  // objects come. Only an estimate: a file with more objects grows them as before.
  void ReserveFor(SQUAD sqBytes, SQUAD sqBytesPerObject);

  // Makes a heap object of a class; null (with a warning) when the class cannot be created.
  CMetaPointer CreateObject(CDataType_Struct* pdts);
  // Starts the record of an object or embedded value; the versions follow with AddVersion.
  // Both run for every object and embedded value a read makes: inline.
  INDEX BeginRecord(CMetaPointer mp, const CTypePlan* ptp) {
    CReadRecord& rr = rc_arrRecords.emplace_back();
    rr.rr_mp = mp;
    rr.rr_ptp = ptp;
    return INDEX(rc_arrRecords.size() - 1);
  }
  [[gnu::always_inline]] void AddVersion(INDEX iRecord, CDataType_Struct* pdts, SLONG slVersion) {
    const INDEX iVersion = INDEX(rc_aVersions.size());
    rc_aVersions.push_back(CStoredVersion{pdts, slVersion, -1});
    CReadRecord& rr = rc_arrRecords[size_t(iRecord)];
    if (rr.rr_iLastVersion >= 0) {
      rc_aVersions[size_t(rr.rr_iLastVersion)].sv_iNext = iVersion;
    } else {
      rr.rr_iFirstVersion = iVersion;
    }
    rr.rr_iLastVersion = iVersion;
    if (slVersion < pdts->GetVersion()) rc_ulFlags |= RFF_OUTDATED;
  }
  struct CStoredVersion;
  // Stores a set of versions once, linked in order, for many records to share; gives the index
  // of its first entry.
  INDEX AddSharedVersions(const CStoredVersion* asv, size_t ct) {
    const INDEX iFirst = INDEX(rc_aVersions.size());
    for (size_t i = 0; i < ct; i++) {
      rc_aVersions.push_back(
          CStoredVersion{asv[i].sv_pdts, asv[i].sv_slVersion, i + 1 < ct ? iFirst + INDEX(i) + 1 : -1});
    }
    return iFirst;
  }
  // Starts the record of a value whose versions are a shared set of ct, stored once with
  // AddSharedVersions (every object of one learned framing has the same, every raw value of one
  // type its declared ones); bOutdated when one of them is older than its class. Nothing may
  // add a version to such a record: it would link into the shared set.
  INDEX BeginSharedRecord(CMetaPointer mp, const CTypePlan* ptp, INDEX iFirst, INDEX ct, bool bOutdated) {
    const INDEX iRecord = BeginRecord(mp, ptp);
    if (ct > 0) {
      CReadRecord& rr = rc_arrRecords.back();
      rr.rr_iFirstVersion = iFirst;
      rr.rr_iLastVersion = iFirst + ct - 1;
      if (bOutdated) rc_ulFlags |= RFF_OUTDATED;
    }
    return iRecord;
  }
  // Puts a new owned object into a pointer slot (deleting what the slot held) and remembers
  // the slot for a cleanup.
  // Stores a read pointee in an owned slot whose declared target is pdtTarget; a pointee the
  // constructor made there is deleted under its own dynamic type.
  void SetOwnedPointer(void* pSlot, CDataType* pdtTarget, CMetaPointer mpObject);
  // A resource of another file for a pointer or Ptr slot of the given kind.
  void SetExternalResource_t(void* pSlot, FixupKind eKind, CDataType* pdtTarget, const char* strFile,
                             INDEX iID, const char* strName);
  // Whether an object of the read may stand in a reference to pdtTarget (null: any class).
  static bool FitsTarget(const CMetaPointer& mp, CDataType* pdtTarget) {
    return pdtTarget == nullptr || pdtTarget == mp.mp_pdtType || mdIsDerivedFrom(mp.mp_pdtType, pdtTarget);
  }
  // Filled in place: a fix-up built aside and copied in is stored in pieces and loaded back
  // whole, a load that waits until every piece has left the store queue.
  void AddFixup(void* pSlot, CDataType* pdtTarget, INDEX iObject, FixupKind eKind, INDEX iLine = 0) {
    CFixup& fu = rc_afuPending.emplace_back();
    fu.fu_pSlot = pSlot;
    fu.fu_pdtTarget = pdtTarget;
    fu.fu_iObject = iObject;
    fu.fu_eKind = eKind;
    fu.fu_iLine = iLine;
    fu.fu_iOwner = -1;
    fu.fu_ctBegun = -1;
  }
  // A plain pointer whose slot nothing else of the read writes: one to an object numbered
  // before is stored now, as the fix-up would store it (an object's entry is final once it has
  // a number, and a number below the count passes every check of the fix-up); the slot is
  // still in the cache now, and far back by the fix-up. Others wait for the fix-up.
  void AddPointerFixup(void* pSlot, CDataType* pdtTarget, INDEX iObject) {
    if (iObject >= 0 && size_t(iObject) < rc_ampObjects.size()) {
      const CMetaPointer mp = rc_ampObjects[size_t(iObject)];
      if (mp.mp_pObject == nullptr) return;  // the target was skipped
      if (!FitsTarget(mp, pdtTarget)) {
        rc_ctMismatched++;
        return;
      }
      *static_cast<void**>(pSlot) = mp.mp_pObject;
      return;
    }
    AddFixup(pSlot, pdtTarget, iObject, FUK_POINTER);
  }
  // An owned slot's reference (a parent or owner pointer flagged owned): it may only name an
  // object that is still being read around it (an owner of the slot's object), never the slot's
  // own object; anything else would give one object two owners that both delete it.
  void AddOwnedFixup(void* pSlot, CDataType* pdtTarget, INDEX iObject, INDEX iOwner, INDEX ctBegun,
                     INDEX iLine = 0);

  // Phase 2: checks every reference, then stores it. ctObjects is the size of the index space.
  void Fixup_t(INDEX ctObjects, std::vector<CResourceEntry>& aEntries);
  // Phase 3: the post-read hooks in read order.
  void RunPostRead();
  // After a failure: undoes what the read stored and deletes what it created.
  void Cleanup();

  // The stored version of a level of an object of this read; 0 when the file lacked the
  // level; -1 when the object is not of this read.
  SLONG FindVersion(const void* pObject, CDataType* pdtLevel);
  SLONG GetRecordVersion(INDEX iRecord, CDataType* pdtLevel) const;
  // The object an index refers to (after phase 1).
  std::vector<CMetaPointer> rc_ampObjects;

  CStream* rc_pstrm;
  CString rc_strFileName;
  BOOL rc_bText;
  ULONG rc_ulFlags = 0;
  CSerialCache rc_sc;
  // Heap objects made by a text read, in creation order. A binary read numbers every object in
  // creation order as it makes it: its objects are those of rc_ampObjects (null: skipped).
  std::vector<CMetaPointer> rc_ampCreated;
  std::vector<CReadRecord> rc_arrRecords;
  // Stored versions of the levels of every record; a record's entries are linked, because
  // the levels of an object interleave with those of what it owns.
  struct CStoredVersion {
    CDataType_Struct* sv_pdts;
    SLONG sv_slVersion;
    INDEX sv_iNext;
  };
  std::vector<CStoredVersion> rc_aVersions;
  std::vector<void*> rc_apOwnedSlots;    // pointer slots holding new objects (cleanup)
  std::vector<void*> rc_apExternalPtrs;  // Ptr slots holding resources of other files (cleanup)
  std::vector<CFixup> rc_afuPending;
  std::vector<INDEX> rc_aiOpenObjects;     // the objects being read, outermost first
  std::vector<CSmartObject*> rc_apsoHeld;  // references the resolver gave
  INDEX rc_ctMismatched = 0;               // references whose target did not fit
  // The last resource of another file a reference named, for the member class it was read for.
  struct CExternalFit {
    CSmartObject* ef_pso = nullptr;
    CDataType* ef_pdtTarget = nullptr;
    CMetaPointer ef_mp;
    bool ef_bFits = false;
  };
  CExternalFit rc_efLast;
  BOOL rc_bPostReadDone = FALSE;

 private:
  std::unordered_map<const void*, INDEX> rc_mapRecords;  // built on the first version lookup
  // Classes whose objects this read made through their own glue, by address.
  struct CNewCache {
    CDataType_Struct* nc_pdts = nullptr;
    CDataTypeFunctions::NewFunction nc_pfnNew = nullptr;
  };
  static constexpr size_t RC_NEW_CACHE = 16;
  CNewCache rc_ancNew[RC_NEW_CACHE];
  INDEX rc_ctMappedRecords = 0;
};

// The resolver the stock installed; null when none.
MetaResourceResolver serGetResolver();
MetaResourceIdentifier serGetIdentifier();

// Reader state that read hooks reach through the helpers: which context reads on this thread
// and which object with a read hook is innermost.
struct CReadHookScope {
  CReadHookScope(CMetaReadContext* pctx, CObjectSource* pos, CMetaFrame* pmf);
  ~CReadHookScope();
  CMetaReadContext* rhs_pctx;
  CObjectSource* rhs_pos;
  CMetaFrame* rhs_pmf;
  CReadHookScope* rhs_prhsPrev;
};
// Marks the context that reads on this thread (for mdGetReadingStreamFN).
struct CReadingScope {
  explicit CReadingScope(CMetaReadContext* pctx);
  ~CReadingScope();
  CMetaReadContext* rs_pctxPrev;
};

// Whether the binary reader reads bodies by the framing it learned from an earlier body of
// their type (it gives exactly what the member-by-member read gives; tests compare the two).
extern bool ser_bLearnBinaryBodies;
// The bodies this thread's whole binary reads took by a learned framing.
extern thread_local INDEX ser_ctLearnedBodies;
// Whether the text reader crosses line ends by the bytes it learned at the same place of an
// earlier object, stores plain references to objects read before as it reads them and takes
// the writer's empty containers at once (it gives exactly what the tokenizer and the fix-up
// give; tests compare the two), and how many line ends this thread's text reads crossed so.
extern bool ser_bLearnTextLines;
extern thread_local INDEX ser_ctLearnedTextLines;
// Tests: a line end is learned away from its home in the table of learned steps, as when
// another place's step holds it.
extern bool ser_bLearnedPlacesCollide;

// The form readers and writers.
void serWriteBinary_t(CStream& strm, const CStaticStackArray<CResourceEntry>& aEntries);
void serWriteText_t(CStream& strm, const CStaticStackArray<CResourceEntry>& aEntries);
void serReadBinary_t(CMetaReadContext& ctx, std::vector<CResourceEntry>& aEntries);
void serReadText_t(CMetaReadContext& ctx, std::vector<CResourceEntry>& aEntries);

// Runs the collect for writing: pre-write hooks and numbering of every entry's graph.
void serCollectForWrite_t(CCollector& co, const CStaticStackArray<CResourceEntry>& aEntries);

// Text of floats that reads back to the same bits ("nan", "inf", shortest round trip).
std::string serFloatToText(FLOAT f);
std::string serDoubleToText(DOUBLE d);

}  // namespace DrovaneEngine

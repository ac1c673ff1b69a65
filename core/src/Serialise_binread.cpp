// The reader of the binary form ("DRVB"): every count and index checked against its record,
// objects made through their glue, members matched by (level, id), skipped data scanned so
// that object numbers and the type table stay in step.
#include <algorithm>
#include <deque>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "Serialise_local.h"

namespace DrovaneEngine {

bool ser_bLearnBinaryBodies = true;
thread_local INDEX ser_ctLearnedBodies = 0;

static void ResetLearnedBodies() { ser_bLearnBinaryBodies = true; }
static CResetHook _rhLearnedBodies(&ResetLearnedBodies);

namespace {

constexpr UWORD TYPEREF_NULL = 0;
constexpr UWORD TYPEREF_BACKREFERENCE = 0xFFFE;
constexpr UWORD TYPEREF_DEFINITION = 0xFFFF;
constexpr size_t MAX_TYPE_INDEX = 0xFFFD;

// A read position inside one record; reads never pass its end.
struct CCursor {
  const UBYTE* c_pub;
  const UBYTE* c_pubEnd;
  SQUAD Left() const { return c_pubEnd - c_pub; }
};

// The framing of the bodies of one file type, learned from a body the general read read whole.
// Files written under one declaration store, for every object of a type, the same levels,
// versions, member counts, keys and sizes of fixed-size values; only the values and the lengths
// of variable values (strings, arrays, nested objects) change. The body is kept as runs of fixed
// bytes (framing and fixed-size values), each followed by one variable value whose length ends
// the run. A later body is first checked against the framing and its variable values walked
// without any effect; only then are the operations applied, in member order, with exactly the
// effects of the general read. Any difference sends the whole body down the general read.
struct CLearnedBody {
  // Sixteen bytes of a run compared under a mask. The offset is from the run's start; a run
  // shorter than a word is compared as the word that ends with it, whose first bytes (masked
  // out) lie ahead of it, in the body or in the object record's type and length.
  typedef UQUAD UQUAD2 __attribute__((vector_size(16)));
  struct CWord {
    UQUAD2 w_uq2Expected;
    UQUAD2 w_uq2Mask;
    SLONG w_slAt;
  };
  // What the variable value after a run is, for the check ahead of the operations.
  enum VariableKind : UBYTE {
    LVK_NONE,    // the last run: the body ends with it
    LVK_STRING,  // a CString: its length must be the value's
    LVK_ARRAY,   // a fixed array or CStaticArray of numbers or simple values: count and bytes agree
    LVK_MEMBER,  // anything else (nested objects, containers, other arrays): its length only
  };
  struct CRun {
    ULONG r_ctBytes;  // fixed bytes, ending with the variable value's length (masked out)
    ULONG r_iFirstWord;
    ULONG r_ctWords;
    VariableKind r_eVariable;
    const CMemberPlan* r_pmp;  // the variable value's member
  };
  // The operations, in member order, each on a value at an offset of a run.
  enum Operation : UBYTE {
    LOP_COPY4,   // copies a number
    LOP_COPY4S,  // copies o_ulSize numbers, o_uwStride bytes apart in the run, side by side in the object
    LOP_COPY8,
    LOP_COPY,
    LOP_VERSION,    // adds the stored version of a level (o_ulSize: into lb_asvVersions)
    LOP_HANDLE,     // a handle: null or an object number for the fix-up
    LOP_REFERENCE,  // a plain pointer: null or an object number for the fix-up
    LOP_RAWRECORD,  // the records of an embedded raw body (o_uwStride of lb_arrRawRecords from
                    // o_ulSize), whose values follow as copies
    LOP_STRING,     // the variable values, which start where their run ends
    LOP_ARRAY,
    LOP_MEMBER,
  };
  struct COperation {
    Operation o_eOp;
    UBYTE o_iRun;
    UWORD o_uwStride;  // LOP_COPY4S: bytes from one number to the next in the run
    ULONG o_ulAt;      // where the value starts in its run
    SLONG o_slOffset;  // the slot in the object
    ULONG o_ulSize;    // bytes copied; for LOP_VERSION the version's index
    const void* o_p;   // the member plan (references, variable values) or the raw body's type plan
  };
  static constexpr size_t LB_MAX_RUNS = 64;
  std::vector<CWord> lb_awWords;
  std::vector<CRun> lb_arRuns;
  std::vector<COperation> lb_aoOperations;
  std::vector<CMetaReadContext::CStoredVersion> lb_asvVersions;  // each level's class and version
  // The records an embedded raw body begins, as the member-by-member read begins them (the
  // body's, then its embedded values'), each at its place in the object and with the read's
  // shared copy of its type's declared versions.
  struct CRawRecord {
    SLONG rr_slOffset;
    const CTypePlan* rr_ptp;
    INDEX rr_iFirstVersion;
    INDEX rr_ctVersions;
  };
  std::vector<CRawRecord> lb_arrRawRecords;
  // Containers stored empty ("DCTR", count 0): nothing to read into one without storage (a new
  // object's); one with storage sends the body down the general read, which empties it.
  std::vector<const CMemberPlan*> lb_apmpEmpty;
  bool lb_bRawBodies = false;       // it relies on raw loading level 2 for embedded raw bodies
  INDEX lb_ctRawNesting = 0;        // levels of embedded values inside those raw bodies
  bool lb_bOutdated = false;        // a stored version is older than its class
  bool lb_bVersionsAtOnce = false;  // the versions are added in one step, not by LOP_VERSION
  INDEX lb_iSharedVersions = -1;    // then: the read's shared copy of them, once stored
  INDEX lb_ctInUse = 0;             // bodies being applied by it (a nested body may be of its type)
  INDEX lb_ctHits = 0;
  INDEX lb_ctMisses = 0;
};

// A type of the file's table.
struct CFileType {
  std::string ft_strName;
  std::vector<std::string> ft_astrChain;
  CDataType_Struct* ft_pdts = nullptr;  // null when the reader does not know the type
  const CTypePlan* ft_ptp = nullptr;
  std::vector<INDEX> ft_aiLevels;  // stored level -> level of the plan; -1 when the chain lacks it
  bool ft_bWarned = false;
  CDataType* ft_pdtFits = nullptr;           // the last expected class the type was found to derive from
  std::unique_ptr<CLearnedBody> ft_plbBody;  // the framing learned from its bodies; null
  INDEX ft_ctLearned = 0;  // framings learned; a type whose bodies keep differing stops learning
};

// A member record of an object that has a read hook, found before the hook runs.
struct CStoredMember {
  const UBYTE* sm_pubKey;
  size_t sm_ctKey;
  CCursor sm_cValue;
  bool sm_bConsumed = false;  // decoded by the default read
  bool sm_bPeeked = false;    // read by mdReadInt_t or mdReadRaw_t
};
struct CStoredLevel {
  SLONG sl_slVersion;
  INDEX sl_iLevel;  // level of the plan; -1 when the chain lacks it
  std::vector<CStoredMember> sl_asm;
};

bool IsPlausibleNameChar(UBYTE ub) { return ub > 32 && ub < 127; }

// Whether the rb_ctBytes stored bytes at pub have the raw body's framing: every framing byte
// against the expected body, eight at a time under the mask.
[[gnu::always_inline]] inline bool RawFramingMatches(const CTypePlan::CRawBody& rb, const UBYTE* pub) {
  const UBYTE* pubExpected = rb.rb_aubExpected.data();
  const UBYTE* pubMask = rb.rb_aubMask.data();
  const size_t ctBytes = rb.rb_ctBytes;
  size_t i = 0;
  for (; i + 8 <= ctBytes; i += 8) {
    UQUAD uqStored, uqExpected, uqMask;
    memcpy(&uqStored, pub + i, 8);
    memcpy(&uqExpected, pubExpected + i, 8);
    memcpy(&uqMask, pubMask + i, 8);
    if (((uqStored ^ uqExpected) & uqMask) != 0) return false;
  }
  if (i < ctBytes && ctBytes >= 8) {
    // The last bytes as one word that ends with the body (it overlaps bytes compared above).
    i = ctBytes - 8;
    UQUAD uqStored, uqExpected, uqMask;
    memcpy(&uqStored, pub + i, 8);
    memcpy(&uqExpected, pubExpected + i, 8);
    memcpy(&uqMask, pubMask + i, 8);
    if (((uqStored ^ uqExpected) & uqMask) != 0) return false;
  } else {
    for (; i < ctBytes; i++) {
      if (((pub[i] ^ pubExpected[i]) & pubMask[i]) != 0) return false;
    }
  }
  return true;
}

// Whether a stored value of ulValue bytes at pub is an array of numbers or simple values that
// the general read takes whole without an error: tag, count and bytes agree, and a fixed array
// holds every element.
bool SimpleArrayFits(const CSerialType& st, const UBYTE* pub, ULONG ulValue) {
  if (ulValue < 8 || (memcmp(pub, "ARRY", 4) != 0 && memcmp(pub, "STAR", 4) != 0)) return false;
  ULONG ulCount;
  memcpy(&ulCount, pub + 4, 4);
  if (ulCount > 0x7FFFFFFFu) return false;
  const SQUAD sqBytes = SQUAD(ulCount) * st.st_pstElement->st_slSize;
  if (sqBytes != SQUAD(ulValue) - 8) return false;
  if (st.st_eKind == SRK_FIXEDARRAY) return INDEX(ulCount) <= st.st_ctElements;
  return sqBytes <= 0x7FFFFFFF;
}

class CBinaryReader;

// Finds the object records and type definitions inside bytes the reader skips, by their
// framing alone, so that the numbers of later objects and the type table stay in step. A value
// is taken for an object record or a body only when it fits exactly; everything else is opaque.
class CSkipScanner {
 public:
  explicit CSkipScanner(CBinaryReader& br, SQUAD sqBytes);
  // Scans one member value and applies what it found.
  void ScanValue(CCursor c);
  // Scans a body (of an object of an unknown type) that must have ctLevels levels.
  void ScanBody(CCursor c, INDEX ctLevels);
  // Scans a run of ct array elements that fill the cursor.
  void ScanElements(CCursor c, SQUAD ct);

 private:
  struct CEvent {
    bool e_bTypeDef;
    std::string e_strName;
    std::vector<std::string> e_astrChain;
  };
  bool Step() { return --ss_sqBudget >= 0; }
  bool TryObject(const UBYTE*& pub, const UBYTE* pubEnd, INDEX ctDepth);
  bool TryBody(const UBYTE*& pub, const UBYTE* pubEnd, INDEX ctLevels, INDEX ctDepth);
  bool TryStr16(const UBYTE*& pub, const UBYTE* pubEnd, std::string& str);
  void ScanValueAt(const UBYTE* pub, const UBYTE* pubEnd, INDEX ctDepth);
  bool TrySequence(const UBYTE* pub, const UBYTE* pubEnd, SQUAD ct, bool bObjects, INDEX ctDepth);
  INDEX TypeCount() const;
  INDEX ChainLengthOf(UWORD uwType) const;
  void Commit();

  CBinaryReader& ss_br;
  std::vector<CEvent> ss_aEvents;
  INDEX ss_ctTypeDefs = 0;  // type definitions among ss_aEvents
  SQUAD ss_sqBudget;
};

class CBinaryReader : public CObjectSource {
 public:
  explicit CBinaryReader(CMetaReadContext& ctx) : br_ctx(ctx) {}
  void ReadFile_t(std::vector<CResourceEntry>& aEntries);

  // CObjectSource, for objects with a read hook.
  void ReadDefault_t(CMetaFrame& mf) override;
  SLONG ReadInt_t(CMetaFrame& mf, const char* strID) override;
  void ReadRaw_t(CMetaFrame& mf, const char* strID, void* pData, SLONG slBytes) override;

  [[noreturn]] void Damaged_t(const char* strReason) const { br_ctx.Damaged_t(strReason); }

  CMetaReadContext& br_ctx;
  // Index i is type reference i + 1. A deque: bodies keep references to their type while
  // nested definitions append.
  std::deque<CFileType> br_aTypes;
  std::vector<CFileType*> br_apTypes;  // the same, indexed without the deque's arithmetic
  INDEX br_ctObjects = 0;              // object numbers handed out so far
  INDEX br_ctLearnedBodies = 0;        // bodies read by a learned framing

  // The read's shared copies of raw values' declared versions, by type plan.
  struct CRawVersions {
    const CTypePlan* rv_ptp = nullptr;
    INDEX rv_iFirst = -1;
  };
  CRawVersions br_arvRawVersions[16];
  // The first of the read's shared copy of a raw type's declared versions, stored on first use.
  INDEX RawVersionsOf(const CTypePlan& tp);

  INDEX NewObjectNumber() {
    br_ctx.rc_ampObjects.push_back(CMetaPointer());
    return br_ctObjects++;
  }
  void AddType(const std::string& strName, std::vector<std::string>&& astrChain);

 private:
  // The object an owned slot receives, or a back reference to an object read before.
  struct CObjectResult {
    CMetaPointer or_mp;
    INDEX or_iBackReference = -1;
  };
  // A hooked object's stored levels and the frame its hook got.
  struct CHookedObject {
    std::vector<CStoredLevel> ho_asl;
    const CTypePlan* ho_ptp;
    UBYTE* ho_pubObject;
    INDEX ho_ctDepth;
  };

  template <class T>
  T Get_t(CCursor& c, const char* strWhat) {
    if (c.Left() < SQUAD(sizeof(T))) Damaged_t(strPrintF("truncated %1", strWhat).c_str());
    T value;
    memcpy(&value, c.c_pub, sizeof(T));
    c.c_pub += sizeof(T);
    return value;
  }
  CCursor Take_t(CCursor& c, SQUAD sqBytes, const char* strWhat) {
    if (sqBytes < 0 || sqBytes > c.Left()) Damaged_t(strPrintF("%1 beyond its record", strWhat).c_str());
    CCursor cPart{c.c_pub, c.c_pub + sqBytes};
    c.c_pub += sqBytes;
    return cPart;
  }
  void ReadStr32_t(CCursor& c, CString& str, const char* strWhat);
  // A str32 name of a reference to another file's resource (a file or resource name): in place
  // into the buffer when it is short, as nearly every such name is, so that resolving the
  // reference makes no string; "" for a null name.
  struct CRefName {
    char rn_ach[128];
    CString rn_strLong;
  };
  const char* ReadRefName_t(CCursor& c, CRefName& rn, const char* strWhat);
  std::string ReadStr16_t(CCursor& c, const char* strWhat);
  SQUAD StreamOffset(const UBYTE* pub) const { return br_sqEntryOffset + (pub - br_pubEntry); }

  CObjectResult ReadObject_t(CCursor& c, CDataType* pdtExpected, INDEX ctDepth);
  void ReadTypeDef_t(CCursor& c);
  static bool FitsExpected(CFileType& ft, CDataType* pdtExpected);
  void ReadBody_t(CCursor& cBody, const CTypePlan& tp, const std::vector<INDEX>& aiLevels, CMetaPointer mp,
                  INDEX iNumber, INDEX ctDepth);
  // The member loop's read of a member of the level: inline in the loop, out of line for the
  // learned bodies' members that take it.
  [[gnu::always_inline]] void ReadKnownMember_t(CCursor cValue, ULONG ulValue, const CMemberPlan& mp,
                                                UBYTE* pubObject, INDEX ctDepth);
  [[gnu::noinline]] void ReadKnownMemberOutOfLine_t(CCursor cValue, ULONG ulValue, const CMemberPlan& mp,
                                                    UBYTE* pubObject, INDEX ctDepth) {
    ReadKnownMember_t(cValue, ulValue, mp, pubObject, ctDepth);
  }
  // A body by the framing learned for its type; FALSE, with nothing read or changed, when the
  // body differs from it in any way.
  bool ReadLearnedBody_t(CCursor& cBody, CFileType& ft, CMetaPointer mp, INDEX ctDepth);
  // Learns the framing of a body the general read read whole.
  void LearnBody(CFileType& ft, const UBYTE* pubBody, const UBYTE* pubEnd);
  void ReadHookedBody_t(CCursor& cBody, const CTypePlan& tp, const std::vector<INDEX>& aiLevels,
                        CMetaPointer mp, INDEX iNumber, INDEX iRecord, INDEX ctDepth);
  void ReadMember_t(CCursor cValue, const CMemberPlan& mp, UBYTE* pubObject, INDEX ctDepth);
  void ReadValue_t(CCursor& c, const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth, bool bWhole);
  void ReadOwned_t(CCursor& c, CDataType* pdtTarget, void* pSlot, INDEX ctDepth);
  void ReadReference_t(CCursor& c, CDataType* pdtTarget, void* pSlot, FixupKind eKind, bool bResources);
  void ReadEmbedded_t(CCursor& c, const CSerialType& st, void* pSlot, INDEX ctDepth);
  const CTypePlan& EmbeddedPlan(const CSerialType& st);
  bool ReadRawBody(CCursor& c, const CTypePlan& tp, void* pObject, bool bWhole, INDEX ctDepth);
  // The records (and versions) of a raw body read by copying, as the member-by-member read
  // begins them: the body's, then its embedded values'.
  void BeginRawRecords(const CTypePlan& tp, void* pObject);
  void ReadArray_t(CCursor& c, const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth, bool bWhole);
  // An array member: the member read without the general dispatch. Not inlined into the member
  // loop, whose registers the frequent members need.
  [[gnu::noinline]] void ReadArrayMember_t(CCursor cValue, const CMemberPlan& mp, void* pSlot, INDEX ctDepth);
  void ReadDynamicContainer_t(CCursor& c, const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth);
  bool ValueFits(const CSerialType& st, const CCursor& c) const;
  void Skip(CCursor c) {
    CSkipScanner ss(*this, c.Left());
    ss.ScanValue(c);
  }
  CStoredMember* FindStored(CHookedObject& ho, CDataType* pdtLevel, const char* strID);

  const UBYTE* br_pubEntry = nullptr;  // the bytes of the entry being read
  SQUAD br_sqEntryOffset = 0;          // their offset in the stream
  CHookedObject* br_phoCurrent = nullptr;
  INDEX br_iCurrentObject = -1;  // the number of the innermost object being read
  // Objects whose bodies are being read. Objects may nest 256 deep, and objects and embedded
  // values together 512 deep (the depth arguments count both).
  INDEX br_ctOpenObjects = 0;
};

// ---- The scanner ----

CSkipScanner::CSkipScanner(CBinaryReader& br, SQUAD sqBytes) : ss_br(br), ss_sqBudget(sqBytes * 16 + 4096) {}

INDEX CSkipScanner::TypeCount() const { return INDEX(ss_br.br_aTypes.size()) + ss_ctTypeDefs; }

INDEX CSkipScanner::ChainLengthOf(UWORD uwType) const {
  const INDEX iType = INDEX(uwType) - 1;
  if (iType < INDEX(ss_br.br_aTypes.size())) return INDEX(ss_br.br_aTypes[size_t(iType)].ft_astrChain.size());
  INDEX iDef = iType - INDEX(ss_br.br_aTypes.size());
  for (const CEvent& e : ss_aEvents) {
    if (e.e_bTypeDef && iDef-- == 0) return INDEX(e.e_astrChain.size());
  }
  return -1;
}

bool CSkipScanner::TryStr16(const UBYTE*& pub, const UBYTE* pubEnd, std::string& str) {
  if (pubEnd - pub < 2) return false;
  UWORD uwLength;
  memcpy(&uwLength, pub, 2);
  if (uwLength == 0 || pubEnd - pub - 2 < uwLength) return false;
  for (UWORD i = 0; i < uwLength; i++) {
    if (!IsPlausibleNameChar(pub[2 + i])) return false;
  }
  str.assign(reinterpret_cast<const char*>(pub + 2), uwLength);
  pub += 2 + uwLength;
  return true;
}

bool CSkipScanner::TryObject(const UBYTE*& pubIO, const UBYTE* pubEnd, INDEX ctDepth) {
  if (!Step() || ctDepth >= MD_MAX_NESTING) return false;
  const UBYTE* pub = pubIO;
  if (pubEnd - pub < 2) return false;
  UWORD uwType;
  memcpy(&uwType, pub, 2);
  pub += 2;
  if (uwType == TYPEREF_NULL) {
    pubIO = pub;
    return true;
  }
  if (uwType == TYPEREF_BACKREFERENCE) {
    if (pubEnd - pub < 4) return false;
    pubIO = pub + 4;
    return true;
  }
  const size_t ctEventsOld = ss_aEvents.size();
  const INDEX ctTypeDefsOld = ss_ctTypeDefs;
  INDEX ctLevels;
  if (uwType == TYPEREF_DEFINITION) {
    CEvent e{true, {}, {}};
    if (!TryStr16(pub, pubEnd, e.e_strName) || pub >= pubEnd) return false;
    const UBYTE ctChain = *pub++;
    if (ctChain == 0) return false;
    for (UBYTE i = 0; i < ctChain; i++) {
      std::string str;
      if (!TryStr16(pub, pubEnd, str)) return false;
      e.e_astrChain.push_back(std::move(str));
    }
    if (size_t(TypeCount()) >= MAX_TYPE_INDEX) return false;
    ctLevels = ctChain;
    ss_aEvents.push_back(std::move(e));
    ss_ctTypeDefs++;
  } else {
    if (uwType > TypeCount()) return false;
    ctLevels = ChainLengthOf(uwType);
  }
  ULONG ulBody = 0;
  bool bFits = pubEnd - pub >= 4;
  if (bFits) {
    memcpy(&ulBody, pub, 4);
    pub += 4;
    bFits = SQUAD(ulBody) <= pubEnd - pub;
  }
  if (bFits) {
    ss_aEvents.push_back(CEvent{false, {}, {}});
    const UBYTE* pubBody = pub;
    bFits = TryBody(pubBody, pub + ulBody, ctLevels, ctDepth + 1) && pubBody == pub + ulBody;
  }
  if (!bFits) {
    ss_aEvents.resize(ctEventsOld);
    ss_ctTypeDefs = ctTypeDefsOld;
    return false;
  }
  pubIO = pub + ulBody;
  return true;
}

bool CSkipScanner::TryBody(const UBYTE*& pubIO, const UBYTE* pubEnd, INDEX ctLevels, INDEX ctDepth) {
  if (!Step() || ctDepth >= MD_MAX_NESTING * 2) return false;
  const UBYTE* pub = pubIO;
  if (pub >= pubEnd) return false;
  const UBYTE ctStored = *pub++;
  if (ctLevels >= 0 && ctStored != ctLevels) return false;
  const size_t ctEventsOld = ss_aEvents.size();
  const INDEX ctTypeDefsOld = ss_ctTypeDefs;
  for (UBYTE iLevel = 0; iLevel < ctStored; iLevel++) {
    if (pubEnd - pub < 6) goto fail;
    UWORD ctMembers;
    memcpy(&ctMembers, pub + 4, 2);
    pub += 6;
    for (UWORD iMember = 0; iMember < ctMembers; iMember++) {
      if (!Step() || pubEnd - pub < 1) goto fail;
      const UBYTE ctKey = *pub++;
      if (ctKey == 0 || pubEnd - pub < SQUAD(ctKey) + 4) goto fail;
      for (UBYTE i = 0; i < ctKey; i++) {
        if (!IsPlausibleNameChar(pub[i])) goto fail;
      }
      pub += ctKey;
      ULONG ulValue;
      memcpy(&ulValue, pub, 4);
      pub += 4;
      if (SQUAD(ulValue) > pubEnd - pub) goto fail;
      ScanValueAt(pub, pub + ulValue, ctDepth);
      pub += ulValue;
    }
  }
  pubIO = pub;
  return true;
fail:
  ss_aEvents.resize(ctEventsOld);
  ss_ctTypeDefs = ctTypeDefsOld;
  return false;
}

bool CSkipScanner::TrySequence(const UBYTE* pub, const UBYTE* pubEnd, SQUAD ct, bool bObjects,
                               INDEX ctDepth) {
  if (ct * (bObjects ? 2 : 1) > pubEnd - pub) return false;
  const size_t ctEventsOld = ss_aEvents.size();
  const INDEX ctTypeDefsOld = ss_ctTypeDefs;
  for (SQUAD i = 0; i < ct; i++) {
    const bool bOK = bObjects ? TryObject(pub, pubEnd, ctDepth) : TryBody(pub, pubEnd, -1, ctDepth);
    if (!bOK) {
      ss_aEvents.resize(ctEventsOld);
      ss_ctTypeDefs = ctTypeDefsOld;
      return false;
    }
  }
  if (pub != pubEnd) {
    ss_aEvents.resize(ctEventsOld);
    ss_ctTypeDefs = ctTypeDefsOld;
    return false;
  }
  return true;
}

void CSkipScanner::ScanValueAt(const UBYTE* pub, const UBYTE* pubEnd, INDEX ctDepthOuter) {
  const SQUAD sqLength = pubEnd - pub;
  // Opaque: too short to hold an object record, too deep, or the budget is spent.
  const INDEX ctDepth = ctDepthOuter + 1;
  if (sqLength < 2 || ctDepth >= MD_MAX_NESTING * 2 || !Step()) return;
  if (sqLength >= 8 &&
      (memcmp(pub, "STAR", 4) == 0 || memcmp(pub, "ARRY", 4) == 0 || memcmp(pub, "DCTR", 4) == 0)) {
    ULONG ulCount;
    memcpy(&ulCount, pub + 4, 4);
    if (TrySequence(pub + 8, pubEnd, ulCount, true, ctDepth)) return;
    if (memcmp(pub, "DCTR", 4) != 0 && TrySequence(pub + 8, pubEnd, ulCount, false, ctDepth)) return;
    return;  // numbers, references or strings: nothing inside
  }
  const UBYTE* pubObject = pub;
  if (TryObject(pubObject, pubEnd, ctDepth) && pubObject == pubEnd) return;
  const size_t ctEventsOld = ss_aEvents.size();
  const INDEX ctTypeDefsOld = ss_ctTypeDefs;
  const UBYTE* pubBody = pub;
  if (TryBody(pubBody, pubEnd, -1, ctDepth) && pubBody == pubEnd) return;
  ss_aEvents.resize(ctEventsOld);
  ss_ctTypeDefs = ctTypeDefsOld;
}

void CSkipScanner::ScanValue(CCursor c) {
  ScanValueAt(c.c_pub, c.c_pubEnd, 0);
  Commit();
}

void CSkipScanner::ScanBody(CCursor c, INDEX ctLevels) {
  const UBYTE* pub = c.c_pub;
  if (!(TryBody(pub, c.c_pubEnd, ctLevels, 1) && pub == c.c_pubEnd)) {
    ss_aEvents.clear();
    ss_ctTypeDefs = 0;
  }
  Commit();
}

void CSkipScanner::ScanElements(CCursor c, SQUAD ct) {
  if (!TrySequence(c.c_pub, c.c_pubEnd, ct, true, 0)) TrySequence(c.c_pub, c.c_pubEnd, ct, false, 0);
  Commit();
}

void CSkipScanner::Commit() {
  for (CEvent& e : ss_aEvents) {
    if (e.e_bTypeDef) {
      ss_br.AddType(e.e_strName, std::move(e.e_astrChain));
    } else {
      ss_br.NewObjectNumber();
    }
  }
  ss_aEvents.clear();
  ss_ctTypeDefs = 0;
}

// ---- The reader ----

void CBinaryReader::AddType(const std::string& strName, std::vector<std::string>&& astrChain) {
  CFileType ft;
  ft.ft_strName = strName;
  ft.ft_astrChain = std::move(astrChain);
  CDataType* pdt = mdFindByName(strName.c_str());
  if (pdt == nullptr && md_bLoadMiscasedTypes) pdt = mdFindByNameNoCase(strName.c_str());
  CDataType_Struct* pdts =
      pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
  if (pdts != nullptr) {
    ft.ft_pdts = pdts;
    ft.ft_ptp = br_ctx.rc_sc.GetPlan(pdts);
    for (const std::string& strClass : ft.ft_astrChain) {
      INDEX iLevel = ft.ft_ptp->FindLevel(strClass.data(), strClass.size());
      // A class named twice is read once; the second level is skipped.
      for (INDEX iSeen : ft.ft_aiLevels) {
        if (iSeen == iLevel) iLevel = -1;
      }
      ft.ft_aiLevels.push_back(iLevel);
    }
  }
  br_aTypes.push_back(std::move(ft));
  br_apTypes.push_back(&br_aTypes.back());
}

void CBinaryReader::ReadStr32_t(CCursor& c, CString& str, const char* strWhat) {
  const SLONG sl = Get_t<SLONG>(c, strWhat);
  if (sl == -1) {
    str.Clear();
    return;
  }
  if (sl < -1 || sl > c.Left()) Damaged_t(strPrintF("%1 length %2", strWhat, sl).c_str());
  serSetString(str, reinterpret_cast<const char*>(c.c_pub), sl);
  br_ctx.CheckText_t(str);
  c.c_pub += sl;
}

const char* CBinaryReader::ReadRefName_t(CCursor& c, CRefName& rn, const char* strWhat) {
  const SLONG sl = Get_t<SLONG>(c, strWhat);
  if (sl == -1) return "";
  if (sl < -1 || sl > c.Left()) Damaged_t(strPrintF("%1 length %2", strWhat, sl).c_str());
  const char* pch = reinterpret_cast<const char*>(c.c_pub);
  c.c_pub += sl;
  if (size_t(sl) < sizeof(rn.rn_ach)) {
    memcpy(rn.rn_ach, pch, size_t(sl));
    rn.rn_ach[sl] = 0;
    return rn.rn_ach;
  }
  serSetString(rn.rn_strLong, pch, sl);
  br_ctx.CheckText_t(rn.rn_strLong);
  return rn.rn_strLong.c_str();
}

std::string CBinaryReader::ReadStr16_t(CCursor& c, const char* strWhat) {
  const UWORD uw = Get_t<UWORD>(c, strWhat);
  CCursor cText = Take_t(c, uw, strWhat);
  return std::string(reinterpret_cast<const char*>(cText.c_pub), uw);
}

void CBinaryReader::ReadFile_t(std::vector<CResourceEntry>& aEntries) {
  CStream& strm = *br_ctx.rc_pstrm;
  UBYTE aubHeader[20];
  if (strm.GetBytesLeft_t() < SLONG(sizeof(aubHeader))) Damaged_t("truncated header");
  strm.Read_t(aubHeader, sizeof(aubHeader));
  ULONG ulVersion, ctEntries;
  memcpy(&ulVersion, aubHeader + 4, 4);
  memcpy(&ctEntries, aubHeader + 16, 4);
  if (memcmp(aubHeader, "DRVB", 4) != 0) Damaged_t("magic");
  if (ulVersion != MD_BINARY_FORMAT_VERSION) Damaged_t(strPrintF("format version %1", ulVersion).c_str());
  if (memcmp(aubHeader + 12, "RFIL", 4) != 0) Damaged_t("missing RFIL");
  // An entry takes at least its id, name count, byte count and a null object.
  if (SQUAD(ctEntries) * 14 > strm.GetBytesLeft_t()) Damaged_t(strPrintF("%1 entries", ctEntries).c_str());

  std::unique_ptr<UBYTE[]> pubEntryBuffer;  // not zeroed: the bytes come from the stream
  size_t ctEntryBuffer = 0;
  for (ULONG iEntry = 0; iEntry < ctEntries; iEntry++) {
    UBYTE aubEntryHeader[8];
    if (strm.GetBytesLeft_t() < 8) Damaged_t("truncated entry");
    strm.Read_t(aubEntryHeader, 8);
    SLONG slID, slName;
    memcpy(&slID, aubEntryHeader, 4);
    memcpy(&slName, aubEntryHeader + 4, 4);
    CString strName;
    if (slName != -1) {
      if (slName < -1 || slName > strm.GetBytesLeft_t())
        Damaged_t(strPrintF("entry name length %1", slName).c_str());
      std::vector<char> achName(size_t(slName) + 1, 0);
      strm.Read_t(achName.data(), slName);
      strName = CString(achName.data(), slName);
      br_ctx.CheckText_t(strName);
    }
    ULONG ulBytes;
    if (strm.GetBytesLeft_t() < 4) Damaged_t("truncated entry");
    strm.Read_t(ulBytes);
    if (SQUAD(ulBytes) > strm.GetBytesLeft_t()) Damaged_t(strPrintF("entry of %1 bytes", ulBytes).c_str());
    br_sqEntryOffset = strm.GetPos_t();
    if (strm.GetData() != nullptr) {
      // A memory stream is read in place.
      br_pubEntry = strm.GetData() + br_sqEntryOffset;
      strm.SeekCur_t(SLONG(ulBytes));
    } else {
      if (ctEntryBuffer < ulBytes) {
        pubEntryBuffer.reset(new UBYTE[ulBytes]);
        ctEntryBuffer = ulBytes;
      }
      strm.Read_t(pubEntryBuffer.get(), SLONG(ulBytes));
      br_pubEntry = pubEntryBuffer.get();
    }
    // Objects of a binary body take about 100 to 400 bytes each: reserved for the smallest.
    if (iEntry == 0) br_ctx.ReserveFor(SQUAD(ulBytes), 96);
    CCursor c{br_pubEntry, br_pubEntry + ulBytes};
    const CObjectResult res = ReadObject_t(c, nullptr, 0);
    if (c.Left() != 0) Damaged_t("entry longer than its object");
    CResourceEntry re;
    re.re_iID = slID;
    re.re_strName = std::move(strName);
    re.re_mpObject = res.or_mp;
    if (res.or_iBackReference >= 0) {
      br_ctx.AddFixup(reinterpret_cast<void*>(intptr_t(aEntries.size())), nullptr, res.or_iBackReference,
                      FUK_ENTRY);
    }
    aEntries.push_back(std::move(re));
  }
  if (strm.GetBytesLeft_t() < 4) Damaged_t("missing END_");
  char achEnd[4];
  strm.Read_t(achEnd, 4);
  if (memcmp(achEnd, "END_", 4) != 0) Damaged_t("missing END_");
  ser_ctLearnedBodies += br_ctLearnedBodies;
  br_ctx.Fixup_t(br_ctObjects, aEntries);
}

void CBinaryReader::ReadTypeDef_t(CCursor& c) {
  if (br_aTypes.size() >= MAX_TYPE_INDEX) Damaged_t("too many types");
  const std::string strName = ReadStr16_t(c, "type name");
  const UBYTE ctChain = Get_t<UBYTE>(c, "type definition");
  if (ctChain == 0) Damaged_t(strPrintF("type %1 without classes", strName.c_str()).c_str());
  std::vector<std::string> astrChain;
  for (UBYTE i = 0; i < ctChain; i++) astrChain.push_back(ReadStr16_t(c, "class name"));
  AddType(strName, std::move(astrChain));
}

// Whether objects of a file type may be stored where pdtExpected is declared; a fit is kept,
// as the objects of one slot are mostly of one type.
bool CBinaryReader::FitsExpected(CFileType& ft, CDataType* pdtExpected) {
  if (!mdIsDerivedFrom(ft.ft_pdts, pdtExpected)) return false;
  ft.ft_pdtFits = pdtExpected;
  return true;
}

CBinaryReader::CObjectResult CBinaryReader::ReadObject_t(CCursor& c, CDataType* pdtExpected, INDEX ctDepth) {
  CObjectResult res;
  const UWORD uwType = Get_t<UWORD>(c, "object");
  if (uwType == TYPEREF_NULL) return res;
  if (uwType == TYPEREF_BACKREFERENCE) {
    const ULONG ul = Get_t<ULONG>(c, "object reference");
    if (ul == 0 || ul > 0x7FFFFFFFu) Damaged_t(strPrintF("object reference %1", ul).c_str());
    res.or_iBackReference = INDEX(ul - 1);
    return res;
  }
  if (br_ctOpenObjects >= MD_MAX_NESTING) Damaged_t("objects nest deeper than 256");
  if (ctDepth >= MD_MAX_NESTING * 2) Damaged_t("values nest too deep");
  if (uwType == TYPEREF_DEFINITION) {
    ReadTypeDef_t(c);
  } else if (uwType > br_aTypes.size()) {
    Damaged_t(strPrintF("type index %1 of %2", uwType, INDEX(br_aTypes.size())).c_str());
  }
  const INDEX iType = uwType == TYPEREF_DEFINITION ? INDEX(br_aTypes.size()) - 1 : INDEX(uwType) - 1;
  const ULONG ulBody = Get_t<ULONG>(c, "object");
  CCursor cBody = Take_t(c, ulBody, "object body");
  CFileType& ft = *br_apTypes[size_t(iType)];

  // The object's number comes before those of what its body holds; its slot is filled once. The
  // new object goes straight into its slot (a copy through the stack costs a stall).
  const INDEX iNumber = br_ctObjects++;
  CMetaPointer& mpNumbered = br_ctx.rc_ampObjects.emplace_back();
  if (ft.ft_pdts == nullptr) {
    if (!ft.ft_bWarned) {
      conWarningF("Unknown data type %1 in %2; object skipped.\n", ft.ft_strName.c_str(),
                  br_ctx.rc_strFileName);
      mdNoteUnknownType(ft.ft_strName.c_str());
      ft.ft_bWarned = true;
    }
  } else if (pdtExpected != nullptr && pdtExpected != ft.ft_pdtFits && !FitsExpected(ft, pdtExpected)) {
    if (!ft.ft_bWarned) {
      conWarningF("Data type %1 in %2 does not fit where it is stored; object skipped.\n",
                  ft.ft_strName.c_str(), br_ctx.rc_strFileName);
      ft.ft_bWarned = true;
    }
  } else {
    mpNumbered = br_ctx.CreateObject(ft.ft_pdts);
  }
  const CMetaPointer mp = mpNumbered;
  if (mp.mp_pObject == nullptr) {
    CSkipScanner ss(*this, cBody.Left());
    ss.ScanBody(cBody, INDEX(ft.ft_astrChain.size()));
    return res;
  }
  const INDEX iOuterObject = br_iCurrentObject;
  br_iCurrentObject = iNumber;
  br_ctOpenObjects++;
  br_ctx.rc_aiOpenObjects.push_back(iNumber);
  const UBYTE* pubBody = cBody.c_pub;
  const bool bLearned =
      ft.ft_plbBody != nullptr && ser_bLearnBinaryBodies && ReadLearnedBody_t(cBody, ft, mp, ctDepth + 1);
  if (!bLearned) ReadBody_t(cBody, *ft.ft_ptp, ft.ft_aiLevels, mp, iNumber, ctDepth + 1);
  br_ctx.rc_aiOpenObjects.pop_back();
  br_ctOpenObjects--;
  br_iCurrentObject = iOuterObject;
  if (cBody.Left() != 0) Damaged_t("object body longer than its levels");
  // The first bodies of a type that the general read read whole teach the framing of the rest.
  if (!bLearned && ft.ft_plbBody == nullptr && ft.ft_ctLearned < 4 && ser_bLearnBinaryBodies)
    LearnBody(ft, pubBody, cBody.c_pubEnd);
  res.or_mp = mp;
  return res;
}

void CBinaryReader::ReadBody_t(CCursor& cBody, const CTypePlan& tp, const std::vector<INDEX>& aiLevels,
                               CMetaPointer mp, INDEX iNumber, INDEX ctDepth) {
  const UBYTE* pubLevels = cBody.c_pub;
  const UBYTE ctLevels = Get_t<UBYTE>(cBody, "body");
  if (ctLevels != aiLevels.size())
    Damaged_t(strPrintF("%1 levels for %2 classes", ctLevels, INDEX(aiLevels.size())).c_str());
  const INDEX iRecord = br_ctx.BeginRecord(mp, &tp);
  if (tp.tp_pfnRead != nullptr) {
    cBody.c_pub = pubLevels;
    ReadHookedBody_t(cBody, tp, aiLevels, mp, iNumber, iRecord, ctDepth);
    return;
  }
  UBYTE* pubObject = static_cast<UBYTE*>(mp.mp_pObject);
  for (UBYTE iStored = 0; iStored < ctLevels; iStored++) {
    const SLONG slVersion = Get_t<SLONG>(cBody, "level");
    const UWORD ctMembers = Get_t<UWORD>(cBody, "level");
    if (SQUAD(ctMembers) * 6 > cBody.Left()) Damaged_t(strPrintF("%1 members", ctMembers).c_str());
    const INDEX iLevel = aiLevels[iStored];
    const CLevelPlan* plp = iLevel >= 0 ? tp.tp_aplpLevels[size_t(iLevel)] : nullptr;
    if (plp != nullptr) br_ctx.AddVersion(iRecord, plp->lp_pdts, slVersion);
    CSeenMembers sm;
    for (UWORD iMember = 0; iMember < ctMembers; iMember++) {
      // The member's framing (key length, key, value length) and value with one bounds check
      // when they fit; otherwise piece by piece, which names what is cut short.
      UBYTE ctKey = 0;
      CCursor cKey, cValue;
      ULONG ulValue = 0;
      const SQUAD sqLeft = cBody.Left();
      const UBYTE* pub = cBody.c_pub;
      bool bFits = false;
      if (sqLeft >= 5) {
        ctKey = pub[0];
        if (sqLeft - 5 >= ctKey) {
          memcpy(&ulValue, pub + 1 + ctKey, 4);
          bFits = SQUAD(ulValue) <= sqLeft - 5 - ctKey;
        }
      }
      if (bFits) {
        cKey = CCursor{pub + 1, pub + 1 + ctKey};
        cValue = CCursor{pub + 5 + ctKey, pub + 5 + ctKey + ulValue};
        cBody.c_pub = cValue.c_pubEnd;
      } else {
        ctKey = Get_t<UBYTE>(cBody, "member");
        cKey = Take_t(cBody, ctKey, "member id");
        ulValue = Get_t<ULONG>(cBody, "member");
        cValue = Take_t(cBody, ulValue, "member value");
      }
      const CMemberPlan* pmp =
          plp != nullptr ? plp->FindMemberAt(iMember, reinterpret_cast<const char*>(cKey.c_pub), ctKey)
                         : nullptr;
      if (pmp == nullptr) {
        Skip(cValue);
      } else {
        if (!sm.Mark(*plp, *pmp))
          Damaged_t(strPrintF("member \"%1\" stored twice", pmp->mp_strKey.c_str()).c_str());
        ReadKnownMember_t(cValue, ulValue, *pmp, pubObject, ctDepth);
      }
    }
  }
}

// The general read of a stored member that the level declares: the kind decided with the
// member's plan, values of other kinds and sizes through the general value read.
inline void CBinaryReader::ReadKnownMember_t(CCursor cValue, ULONG ulValue, const CMemberPlan& mp,
                                             UBYTE* pubObject, INDEX ctDepth) {
  const CSerialType& st = *mp.mp_pst;
  UBYTE* pubSlot = pubObject + mp.mp_slOffset;
  // The member's kind was decided with its plan; values of the other kinds, and values
  // whose size does not fit the declared kind, take the general read.
  CCursor c = cValue;
  switch (mp.mp_eReadOp) {
    case MRO_COPY:
      if (ulValue != ULONG(st.st_slSize)) {
        ReadMember_t(cValue, mp, pubObject, ctDepth);
        return;
      }
      // A number of the declared size: its bytes are the value (copies of a known size
      // are a move of one word).
      if (ulValue == 4) {
        memcpy(pubSlot, cValue.c_pub, 4);
      } else if (ulValue == 8) {
        memcpy(pubSlot, cValue.c_pub, 8);
      } else {
        memcpy(pubSlot, cValue.c_pub, ulValue);
      }
      return;
    case MRO_STRING:
      ReadStr32_t(c, *reinterpret_cast<CString*>(pubSlot), "string");
      break;
    case MRO_HANDLE:
      *reinterpret_cast<HANDLE*>(pubSlot) = 0;
      ReadReference_t(c, st.st_pdtTarget, pubSlot, FUK_HANDLE, false);
      break;
    case MRO_REFERENCE:
      *reinterpret_cast<void**>(pubSlot) = nullptr;
      ReadReference_t(c, st.st_pdtTarget, pubSlot, FUK_POINTER, true);
      break;
    case MRO_EMBEDDED:
      ReadEmbedded_t(c, st, pubSlot, ctDepth);
      break;
    case MRO_ARRAY:
      ReadArrayMember_t(cValue, mp, pubSlot, ctDepth);
      return;
    default:
      ReadMember_t(cValue, mp, pubObject, ctDepth);
      return;
  }
  if (c.Left() != 0)
    Damaged_t(strPrintF("member \"%1\" longer than its value", mp.mp_strKey.c_str()).c_str());
}

// Builds a learned body: the open run's expected bytes and their mask, and the operations on
// the values that end each run.
class CBodyLearner {
 public:
  explicit CBodyLearner(CLearnedBody& lb) : bl_lb(lb) {}
  // Framing bytes, compared as they are.
  void Framing(const UBYTE* pub, size_t ct) {
    bl_aubExpected.insert(bl_aubExpected.end(), pub, pub + ct);
    bl_aubMask.insert(bl_aubMask.end(), ct, UBYTE(0xFF));
  }
  // Value bytes, not compared.
  void Value(size_t ct) {
    bl_aubExpected.insert(bl_aubExpected.end(), ct, UBYTE(0));
    bl_aubMask.insert(bl_aubMask.end(), ct, UBYTE(0));
  }
  // A byte of which only the bits of the mask are compared.
  void MaskedByte(UBYTE ubExpected, UBYTE ubMask) {
    bl_aubExpected.push_back(ubExpected);
    bl_aubMask.push_back(ubMask);
  }
  size_t OpenBytes() const { return bl_aubExpected.size(); }
  // An operation on the value that starts at the open run's end.
  void AddOperation(CLearnedBody::Operation eOp, SLONG slOffset, ULONG ulSize, const void* p) {
    bl_lb.lb_aoOperations.push_back(CLearnedBody::COperation{
        eOp, UBYTE(bl_lb.lb_arRuns.size()), 0, ULONG(bl_aubExpected.size()), slOffset, ulSize, p});
  }
  // A number of ctSize bytes copied to an offset of the object.
  void Copy(size_t ctSize, SLONG slOffset) {
    // Four-byte numbers one distance apart in the run and side by side in the object (the
    // members of a placement or a point) are copied by one operation.
    if (ctSize == 4 && !bl_lb.lb_aoOperations.empty()) {
      CLearnedBody::COperation& o = bl_lb.lb_aoOperations.back();
      const bool bSingle = o.o_eOp == CLearnedBody::LOP_COPY4;
      const ULONG ctCopied = bSingle ? 1 : o.o_ulSize;
      const ULONG ulAt = ULONG(bl_aubExpected.size());
      const ULONG ulStride = bSingle ? ulAt - o.o_ulAt : o.o_uwStride;
      if ((bSingle || o.o_eOp == CLearnedBody::LOP_COPY4S) && o.o_iRun == UBYTE(bl_lb.lb_arRuns.size()) &&
          slOffset == o.o_slOffset + SLONG(4 * ctCopied) && ulStride <= 0xFFFF &&
          ulAt == o.o_ulAt + ulStride * ctCopied) {
        o.o_eOp = CLearnedBody::LOP_COPY4S;
        o.o_uwStride = UWORD(ulStride);
        o.o_ulSize = ctCopied + 1;
        Value(4);
        return;
      }
    }
    const CLearnedBody::Operation eOp = ctSize == 4   ? CLearnedBody::LOP_COPY4
                                        : ctSize == 8 ? CLearnedBody::LOP_COPY8
                                                      : CLearnedBody::LOP_COPY;
    AddOperation(eOp, slOffset, ULONG(ctSize), nullptr);
    Value(ctSize);
  }
  // Ends the open run with a variable value of a member (or the body); FALSE when the framing
  // cannot be kept.
  bool EndRun(CLearnedBody::VariableKind eVariable, const CMemberPlan* pmp);

 private:
  CLearnedBody& bl_lb;
  std::vector<UBYTE> bl_aubExpected, bl_aubMask;
  // The fewest bytes ahead of the open run: a body starts after its record's type and length.
  size_t bl_ctBefore = 6;
};

bool CBodyLearner::EndRun(CLearnedBody::VariableKind eVariable, const CMemberPlan* pmp) {
  const size_t ct = bl_aubExpected.size();
  if (ct == 0 || ct > 0x7FFFFFFF || bl_lb.lb_arRuns.size() >= CLearnedBody::LB_MAX_RUNS) return false;
  if (ct < 16 && bl_ctBefore + ct < 16) return false;
  CLearnedBody::CRun r{ULONG(ct), ULONG(bl_lb.lb_awWords.size()), 0, eVariable, pmp};
  auto AddWord = [&](SLONG slAt) {
    CLearnedBody::CWord w{{0, 0}, {0, 0}, slAt};
    for (SLONG i = 0; i < 16; i++) {
      if (slAt + i < 0) continue;
      w.w_uq2Expected[i / 8] |= UQUAD(bl_aubExpected[size_t(slAt + i)]) << (8 * (i % 8));
      w.w_uq2Mask[i / 8] |= UQUAD(bl_aubMask[size_t(slAt + i)]) << (8 * (i % 8));
    }
    if ((w.w_uq2Mask[0] | w.w_uq2Mask[1]) != 0) bl_lb.lb_awWords.push_back(w);
  };
  size_t i = 0;
  for (; i + 16 <= ct; i += 16) AddWord(SLONG(i));
  if (i < ct) AddWord(SLONG(ct) - 16);
  r.r_ctWords = ULONG(bl_lb.lb_awWords.size()) - r.r_iFirstWord;
  if (eVariable != CLearnedBody::LVK_NONE) {
    const CLearnedBody::Operation eOp = eVariable == CLearnedBody::LVK_STRING  ? CLearnedBody::LOP_STRING
                                        : eVariable == CLearnedBody::LVK_ARRAY ? CLearnedBody::LOP_ARRAY
                                                                               : CLearnedBody::LOP_MEMBER;
    AddOperation(eOp, pmp->mp_slOffset, 0, pmp);
  }
  bl_lb.lb_arRuns.push_back(r);
  bl_ctBefore += ct;
  bl_aubExpected.clear();
  bl_aubMask.clear();
  return true;
}

void CBinaryReader::LearnBody(CFileType& ft, const UBYTE* pubBody, const UBYTE* pubEnd) {
  ft.ft_ctLearned++;
  const CTypePlan& tp = *ft.ft_ptp;
  if (tp.tp_pfnRead != nullptr) return;
  std::unique_ptr<CLearnedBody> plb(new CLearnedBody);
  CLearnedBody& lb = *plb;
  CBodyLearner bl(lb);
  bool bForeignCode = false;  // a member read may run code of other classes (nested objects)

  const UBYTE* pub = pubBody;
  const UBYTE ctLevels = *pub;
  bl.Framing(pub, 1);
  pub++;
  for (UBYTE iStored = 0; iStored < ctLevels; iStored++) {
    const INDEX iLevel = ft.ft_aiLevels[iStored];
    if (iLevel < 0) return;  // a level the class lacks: its members are skipped
    const CLevelPlan& lp = *tp.tp_aplpLevels[size_t(iLevel)];
    SLONG slVersion;
    UWORD ctMembers;
    memcpy(&slVersion, pub, 4);
    memcpy(&ctMembers, pub + 4, 2);
    bl.AddOperation(CLearnedBody::LOP_VERSION, 0, ULONG(lb.lb_asvVersions.size()), nullptr);
    lb.lb_asvVersions.push_back(CMetaReadContext::CStoredVersion{lp.lp_pdts, slVersion, -1});
    if (slVersion < lp.lp_pdts->GetVersion()) lb.lb_bOutdated = true;
    bl.Framing(pub, 6);
    pub += 6;
    for (UWORD iMember = 0; iMember < ctMembers; iMember++) {
      const UBYTE ctKey = pub[0];
      ULONG ulValue;
      memcpy(&ulValue, pub + 1 + ctKey, 4);
      const CMemberPlan* pmp = lp.FindMember(reinterpret_cast<const char*>(pub + 1), ctKey);
      if (pmp == nullptr || ctKey == 0) return;  // an unknown member is skipped: not learned
      const UBYTE* pubValue = pub + 5 + ctKey;
      const CSerialType& st = *pmp->mp_pst;
      bl.Framing(pub, 1 + ctKey);
      pub = pubValue + ulValue;
      CLearnedBody::VariableKind eVariable = CLearnedBody::LVK_MEMBER;
      switch (pmp->mp_eReadOp) {
        case MRO_COPY:
          if (ulValue == ULONG(st.st_slSize)) {
            bl.Framing(pubValue - 4, 4);
            bl.Copy(ulValue, pmp->mp_slOffset);
            continue;
          }
          break;
        case MRO_HANDLE:
        case MRO_REFERENCE:
          if (ulValue == 4) {
            // An object number or null: the top bit must be clear (anything else is an error
            // or another file's resource, which the general read handles).
            bl.Framing(pubValue - 4, 4);
            bl.AddOperation(
                pmp->mp_eReadOp == MRO_HANDLE ? CLearnedBody::LOP_HANDLE : CLearnedBody::LOP_REFERENCE,
                pmp->mp_slOffset, 4, pmp);
            bl.Value(3);
            bl.MaskedByte(0, 0x80);
            continue;
          }
          bForeignCode = true;  // another file's resource goes to the resolver
          break;
        case MRO_EMBEDDED: {
          const CTypePlan& tpEmbedded = EmbeddedPlan(st);
          const CTypePlan::CRawBody* prb =
              md_bAllowRawLoading >= 2 ? tpEmbedded.GetRawBody(br_ctx.rc_sc) : nullptr;
          if (prb != nullptr && ulValue == prb->rb_ctBytes && RawFramingMatches(*prb, pubValue)) {
            // A raw body of fixed size: its framing is part of the run, its values copies.
            if (prb->rb_anNested.size() >= 0xFFFF) return;  // more records than an operation holds
            bl.Framing(pubValue - 4, 4);
            const ULONG iFirstRaw = ULONG(lb.lb_arrRawRecords.size());
            auto AddRawRecord = [&](const CTypePlan& tpRecord, SLONG slOffset) {
              lb.lb_arrRawRecords.push_back(CLearnedBody::CRawRecord{
                  slOffset, &tpRecord, RawVersionsOf(tpRecord), INDEX(tpRecord.tp_aplpLevels.size())});
            };
            AddRawRecord(tpEmbedded, pmp->mp_slOffset);
            for (const CTypePlan::CRawBody::CNested& n : prb->rb_anNested)
              AddRawRecord(*n.n_ptp, pmp->mp_slOffset + n.n_slOffset);
            bl.AddOperation(CLearnedBody::LOP_RAWRECORD, pmp->mp_slOffset, iFirstRaw, nullptr);
            lb.lb_aoOperations.back().o_uwStride = UWORD(prb->rb_anNested.size() + 1);
            const size_t iRaw = bl.OpenBytes();
            for (const CTypePlan::CRawValue& rv : prb->rb_arvValues) {
              bl.Framing(prb->rb_aubExpected.data() + (bl.OpenBytes() - iRaw), rv.rv_uwFraming);
              bl.Copy(rv.rv_uwSize, pmp->mp_slOffset + rv.rv_slOffset);
            }
            bl.Framing(prb->rb_aubExpected.data() + (bl.OpenBytes() - iRaw), prb->rb_uwTrailing);
            lb.lb_bRawBodies = true;
            lb.lb_ctRawNesting = std::max(lb.lb_ctRawNesting, prb->rb_ctNesting);
            continue;
          }
          bForeignCode = true;
          break;
        }
        case MRO_STRING:
          eVariable = CLearnedBody::LVK_STRING;
          break;
        case MRO_ARRAY:
          if (st.st_pstElement->st_eKind == SRK_NUMBER || st.st_pstElement->st_eKind == SRK_RAW) {
            eVariable = CLearnedBody::LVK_ARRAY;
          } else {
            bForeignCode = true;
          }
          break;
        default:
          if (st.st_eKind == SRK_DYNCONTAINER && ulValue == 8 && memcmp(pubValue, "DCTR\0\0\0\0", 8) == 0) {
            // An empty container: nothing to do for one without storage.
            bl.Framing(pubValue - 4, 12);
            lb.lb_apmpEmpty.push_back(pmp);
            continue;
          }
          bForeignCode = true;
          break;
      }
      bl.Value(4);
      if (!bl.EndRun(eVariable, pmp)) return;
    }
  }
  if (pub != pubEnd) return;
  if (bl.OpenBytes() != 0 && !bl.EndRun(CLearnedBody::LVK_NONE, nullptr)) return;
  if (!bForeignCode) {
    // Nothing in the body can ask for the object's versions while it is read: they are added
    // in one step.
    lb.lb_bVersionsAtOnce = true;
    std::vector<CLearnedBody::COperation>& ao = lb.lb_aoOperations;
    ao.erase(std::remove_if(
                 ao.begin(), ao.end(),
                 [](const CLearnedBody::COperation& o) { return o.o_eOp == CLearnedBody::LOP_VERSION; }),
             ao.end());
  }
  ft.ft_plbBody = std::move(plb);
}

constexpr ptrdiff_t BODY_PREFETCH_AHEAD = 1024;

bool CBinaryReader::ReadLearnedBody_t(CCursor& cBody, CFileType& ft, CMetaPointer mp, INDEX ctDepth) {
  CLearnedBody& lb = *ft.ft_plbBody;
  // First the whole framing and every variable value, without any effect.
  const UBYTE* pub = cBody.c_pub;
  const UBYTE* const pubEnd = cBody.c_pubEnd;
  // The bodies lie one after another: fetch a few bodies ahead while this one is read.
  for (const UBYTE* pubAhead = pub + BODY_PREFETCH_AHEAD; pubAhead < pubEnd + BODY_PREFETCH_AHEAD;
       pubAhead += 64)
    __builtin_prefetch(pubAhead);
  const UBYTE* apubRuns[CLearnedBody::LB_MAX_RUNS];
  const CLearnedBody::CRun* const ar = lb.lb_arRuns.data();
  const CLearnedBody::CWord* const aw = lb.lb_awWords.data();
  const size_t ctRuns = lb.lb_arRuns.size();
  // Embedded raw bodies need raw loading and their depth (the general read checks it first).
  bool bFits =
      !lb.lb_bRawBodies || (md_bAllowRawLoading >= 2 && ctDepth + lb.lb_ctRawNesting < MD_MAX_NESTING * 2);
  CLearnedBody::UQUAD2 uq2Diff = {0, 0};
  for (size_t iRun = 0; bFits && iRun < ctRuns; iRun++) {
    const CLearnedBody::CRun& r = ar[iRun];
    if (size_t(pubEnd - pub) < r.r_ctBytes) {
      bFits = false;
      break;
    }
    apubRuns[iRun] = pub;
    for (const CLearnedBody::CWord *pw = aw + r.r_iFirstWord, *pwEnd = pw + r.r_ctWords; pw != pwEnd; pw++) {
      CLearnedBody::UQUAD2 uq2;
      memcpy(&uq2, pub + pw->w_slAt, 16);
      uq2Diff |= (uq2 ^ pw->w_uq2Expected) & pw->w_uq2Mask;
    }
    pub += r.r_ctBytes;
    if (r.r_eVariable == CLearnedBody::LVK_NONE) continue;
    ULONG ulValue;
    memcpy(&ulValue, pub - 4, 4);
    if (ulValue > size_t(pubEnd - pub)) {
      bFits = false;
      break;
    }
    if (r.r_eVariable == CLearnedBody::LVK_STRING) {
      // Exactly its text, or null.
      SLONG sl = 0;
      if (ulValue >= 4) memcpy(&sl, pub, 4);
      bFits = ulValue >= 4 && (sl >= 0 ? ULONG(sl) == ulValue - 4 : sl == -1 && ulValue == 4);
    } else if (r.r_eVariable == CLearnedBody::LVK_ARRAY) {
      bFits = SimpleArrayFits(*r.r_pmp->mp_pst, pub, ulValue);
    }
    pub += ulValue;
  }
  UBYTE* pubObject = static_cast<UBYTE*>(mp.mp_pObject);
  for (const CMemberPlan* pmp : lb.lb_apmpEmpty) {
    if (serArrayElements(*pmp->mp_pst, pubObject + pmp->mp_slOffset) != nullptr) bFits = false;
  }
  if (!bFits || (uq2Diff[0] | uq2Diff[1]) != 0 || pub != pubEnd) {
    // A type whose bodies keep differing learns again from the next body the general read reads.
    if (++lb.lb_ctMisses > lb.lb_ctHits + 16 && lb.lb_ctInUse == 0) ft.ft_plbBody.reset();
    return false;
  }

  // Then the operations in member order, with the general read's effects.
  lb.lb_ctHits++;
  lb.lb_ctInUse++;
  br_ctLearnedBodies++;
  if (lb.lb_bVersionsAtOnce && lb.lb_iSharedVersions < 0)
    lb.lb_iSharedVersions = br_ctx.AddSharedVersions(lb.lb_asvVersions.data(), lb.lb_asvVersions.size());
  const INDEX iRecord = lb.lb_bVersionsAtOnce
                            ? br_ctx.BeginSharedRecord(mp, ft.ft_ptp, lb.lb_iSharedVersions,
                                                       INDEX(lb.lb_asvVersions.size()), lb.lb_bOutdated)
                            : br_ctx.BeginRecord(mp, ft.ft_ptp);
  const CLearnedBody::COperation* po = lb.lb_aoOperations.data();
  const CLearnedBody::COperation* const poEnd = po + lb.lb_aoOperations.size();
  for (; po != poEnd; po++) {
    const UBYTE* pubValue = apubRuns[po->o_iRun] + po->o_ulAt;
    UBYTE* pubSlot = pubObject + po->o_slOffset;
    switch (po->o_eOp) {
      case CLearnedBody::LOP_COPY4:
        memcpy(pubSlot, pubValue, 4);
        break;
      case CLearnedBody::LOP_COPY4S:
        for (ULONG i = 0; i < po->o_ulSize; i++) memcpy(pubSlot + 4 * i, pubValue + po->o_uwStride * i, 4);
        break;
      case CLearnedBody::LOP_COPY8:
        memcpy(pubSlot, pubValue, 8);
        break;
      case CLearnedBody::LOP_COPY:
        memcpy(pubSlot, pubValue, po->o_ulSize);
        break;
      case CLearnedBody::LOP_VERSION: {
        const CMetaReadContext::CStoredVersion& sv = lb.lb_asvVersions[po->o_ulSize];
        br_ctx.AddVersion(iRecord, sv.sv_pdts, sv.sv_slVersion);
        break;
      }
      case CLearnedBody::LOP_HANDLE:
      case CLearnedBody::LOP_REFERENCE: {
        ULONG ul;
        memcpy(&ul, pubValue, 4);
        const bool bHandle = po->o_eOp == CLearnedBody::LOP_HANDLE;
        if (bHandle) {
          *reinterpret_cast<HANDLE*>(pubSlot) = 0;
        } else {
          *reinterpret_cast<void**>(pubSlot) = nullptr;
        }
        if (ul != 0) {
          CDataType* pdtTarget = static_cast<const CMemberPlan*>(po->o_p)->mp_pst->st_pdtTarget;
          if (bHandle) {
            br_ctx.AddFixup(pubSlot, pdtTarget, INDEX(ul - 1), FUK_HANDLE);
          } else {
            br_ctx.AddPointerFixup(pubSlot, pdtTarget, INDEX(ul - 1));
          }
        }
        break;
      }
      case CLearnedBody::LOP_RAWRECORD: {
        const CLearnedBody::CRawRecord* prr = lb.lb_arrRawRecords.data() + po->o_ulSize;
        for (const CLearnedBody::CRawRecord* const prrEnd = prr + po->o_uwStride; prr != prrEnd; prr++) {
          br_ctx.BeginSharedRecord(CMetaPointer(prr->rr_ptp->tp_pdts, pubObject + prr->rr_slOffset),
                                   prr->rr_ptp, prr->rr_iFirstVersion, prr->rr_ctVersions, false);
        }
        break;
      }
      case CLearnedBody::LOP_STRING: {
        SLONG sl;
        memcpy(&sl, pubValue, 4);
        CString& str = *reinterpret_cast<CString*>(pubSlot);
        if (sl == -1) {
          str.Clear();
        } else {
          serSetString(str, reinterpret_cast<const char*>(pubValue + 4), sl);
          br_ctx.CheckText_t(str);
        }
        break;
      }
      case CLearnedBody::LOP_ARRAY: {
        const CSerialType& st = *static_cast<const CMemberPlan*>(po->o_p)->mp_pst;
        ULONG ulCount;
        memcpy(&ulCount, pubValue + 4, 4);
        if (st.st_eKind == SRK_STATICARRAY && !serResizeSimpleArray(st, pubSlot, INDEX(ulCount)))
          Damaged_t(strPrintF("array of %1 elements", ulCount).c_str());
        if (ulCount > 0)
          memcpy(serArrayElements(st, pubSlot), pubValue + 8,
                 size_t(ulCount) * size_t(st.st_pstElement->st_slSize));
        break;
      }
      case CLearnedBody::LOP_MEMBER: {
        ULONG ulValue;
        memcpy(&ulValue, pubValue - 4, 4);
        ReadKnownMemberOutOfLine_t(CCursor{pubValue, pubValue + ulValue}, ulValue,
                                   *static_cast<const CMemberPlan*>(po->o_p), pubObject, ctDepth);
        break;
      }
    }
  }
  lb.lb_ctInUse--;
  cBody.c_pub = pubEnd;
  return true;
}

void CBinaryReader::ReadHookedBody_t(CCursor& cBody, const CTypePlan& tp, const std::vector<INDEX>& aiLevels,
                                     CMetaPointer mp, INDEX iNumber, INDEX iRecord, INDEX ctDepth) {
  const UBYTE* pubLevels = cBody.c_pub;
  const UBYTE ctLevels = Get_t<UBYTE>(cBody, "body");
  CHookedObject ho;
  ho.ho_ptp = &tp;
  ho.ho_pubObject = static_cast<UBYTE*>(mp.mp_pObject);
  ho.ho_ctDepth = ctDepth;
  // The framing first, so that the hook may ask for members by id in any order.
  for (UBYTE iStored = 0; iStored < ctLevels; iStored++) {
    CStoredLevel sl;
    sl.sl_slVersion = Get_t<SLONG>(cBody, "level");
    const UWORD ctMembers = Get_t<UWORD>(cBody, "level");
    if (SQUAD(ctMembers) * 6 > cBody.Left()) Damaged_t(strPrintF("%1 members", ctMembers).c_str());
    sl.sl_iLevel = aiLevels[iStored];
    if (sl.sl_iLevel >= 0)
      br_ctx.AddVersion(iRecord, tp.tp_aplpLevels[size_t(sl.sl_iLevel)]->lp_pdts, sl.sl_slVersion);
    for (UWORD iMember = 0; iMember < ctMembers; iMember++) {
      CStoredMember sm;
      sm.sm_ctKey = Get_t<UBYTE>(cBody, "member");
      sm.sm_pubKey = Take_t(cBody, SQUAD(sm.sm_ctKey), "member id").c_pub;
      const ULONG ulValue = Get_t<ULONG>(cBody, "member");
      sm.sm_cValue = Take_t(cBody, ulValue, "member value");
      sl.sl_asm.push_back(sm);
    }
    ho.ho_asl.push_back(std::move(sl));
  }
  CMetaFrame mf;
  mf.mf_pstrm = br_ctx.rc_pstrm;
  mf.mf_iMode = MFM_READ;
  mf.mf_iObject = iNumber;
  mf.mf_mpObject = mp;
  mf.mf_pdtLevel = tp.tp_pdtsRead;
  mf.mf_slVersion = br_ctx.GetRecordVersion(iRecord, tp.tp_pdtsRead);
  mf.mf_strFileName = br_ctx.rc_strFileName;
  mf.mf_sqStreamOffset = StreamOffset(pubLevels);
  mf.mf_pContext = static_cast<CObjectSource*>(this);
  CHookedObject* phoOld = br_phoCurrent;
  {
    CReadHookScope rhs(&br_ctx, this, &mf);
    br_phoCurrent = &ho;
    try {
      tp.tp_pfnRead(mp, mf);
    } catch (...) {
      br_phoCurrent = phoOld;
      throw;
    }
  }
  br_phoCurrent = phoOld;
  // What the hook left unread may still hold object records that take numbers.
  for (CStoredLevel& sl : ho.ho_asl) {
    for (CStoredMember& sm : sl.sl_asm) {
      if (!sm.sm_bConsumed && !sm.sm_bPeeked) Skip(sm.sm_cValue);
    }
  }
}

void CBinaryReader::ReadDefault_t(CMetaFrame& mf) {
  CHookedObject* pho = br_phoCurrent;
  if (pho == nullptr || mf.mf_mpObject.mp_pObject != pho->ho_pubObject) {
    throw CSimpleException("mdReadObjectDefault_t called for another object than the one being read.");
  }
  for (CStoredLevel& sl : pho->ho_asl) {
    const CLevelPlan* plp = sl.sl_iLevel >= 0 ? pho->ho_ptp->tp_aplpLevels[size_t(sl.sl_iLevel)] : nullptr;
    CSeenMembers smSeen;
    for (CStoredMember& sm : sl.sl_asm) {
      const CMemberPlan* pmp = plp != nullptr
                                   ? plp->FindMember(reinterpret_cast<const char*>(sm.sm_pubKey), sm.sm_ctKey)
                                   : nullptr;
      if (pmp != nullptr && !smSeen.Mark(*plp, *pmp)) {
        Damaged_t(strPrintF("member \"%1\" stored twice", pmp->mp_strKey.c_str()).c_str());
      }
      if (sm.sm_bConsumed) continue;
      sm.sm_bConsumed = true;
      if (pmp == nullptr) {
        Skip(sm.sm_cValue);
      } else {
        ReadMember_t(sm.sm_cValue, *pmp, pho->ho_pubObject, pho->ho_ctDepth);
      }
    }
  }
}

CStoredMember* CBinaryReader::FindStored(CHookedObject& ho, CDataType* pdtLevel, const char* strID) {
  const size_t ctID = strlen(strID);
  for (CStoredLevel& sl : ho.ho_asl) {
    if (sl.sl_iLevel < 0 || ho.ho_ptp->tp_aplpLevels[size_t(sl.sl_iLevel)]->lp_pdts != pdtLevel) continue;
    for (CStoredMember& sm : sl.sl_asm) {
      if (sm.sm_ctKey == ctID && memcmp(sm.sm_pubKey, strID, ctID) == 0) return &sm;
    }
  }
  return nullptr;
}

SLONG CBinaryReader::ReadInt_t(CMetaFrame& mf, const char* strID) {
  CStoredMember* psm = br_phoCurrent != nullptr ? FindStored(*br_phoCurrent, mf.mf_pdtLevel, strID) : nullptr;
  if (psm == nullptr || psm->sm_cValue.Left() < 1) {
    throw CFileException(strPrintF("%1: member \"%2\" is missing.", br_ctx.rc_strFileName, strID).c_str(),
                         br_ctx.rc_strFileName.c_str());
  }
  psm->sm_bPeeked = true;
  const SQUAD ct = psm->sm_cValue.Left();
  const UBYTE* pub = psm->sm_cValue.c_pub;
  // 1, 2 and 4 byte integers are widened by their sign; longer ones give their low 32 bits.
  if (ct == 1) return SBYTE(pub[0]);
  if (ct == 2) {
    SWORD sw;
    memcpy(&sw, pub, 2);
    return sw;
  }
  if (ct < 4) {
    throw CFileException(strPrintF("%1: member \"%2\" is too short.", br_ctx.rc_strFileName, strID).c_str(),
                         br_ctx.rc_strFileName.c_str());
  }
  SLONG sl;
  memcpy(&sl, pub, 4);
  return sl;
}

void CBinaryReader::ReadRaw_t(CMetaFrame& mf, const char* strID, void* pData, SLONG slBytes) {
  CStoredMember* psm = br_phoCurrent != nullptr ? FindStored(*br_phoCurrent, mf.mf_pdtLevel, strID) : nullptr;
  if (psm == nullptr) {
    throw CFileException(strPrintF("%1: member \"%2\" is missing.", br_ctx.rc_strFileName, strID).c_str(),
                         br_ctx.rc_strFileName.c_str());
  }
  if (slBytes < 0 || psm->sm_cValue.Left() < slBytes) {
    throw CFileException(
        strPrintF("%1: member \"%2\" is shorter than %3 bytes.", br_ctx.rc_strFileName, strID, slBytes)
            .c_str(),
        br_ctx.rc_strFileName.c_str());
  }
  psm->sm_bPeeked = true;
  if (slBytes > 0) memcpy(pData, psm->sm_cValue.c_pub, size_t(slBytes));
}

// Whether a stored value can be the declared member's; a member whose kind changed is skipped
// and keeps its constructed value.
bool CBinaryReader::ValueFits(const CSerialType& st, const CCursor& c) const {
  switch (st.st_eKind) {
    case SRK_NUMBER:
    case SRK_RAW:
      return c.Left() == st.st_slSize;
    case SRK_ENUM:
      return c.Left() == 4;
    case SRK_FIXEDARRAY:
    case SRK_STATICARRAY:
      return c.Left() >= 8 && (memcmp(c.c_pub, "ARRY", 4) == 0 || memcmp(c.c_pub, "STAR", 4) == 0);
    case SRK_DYNCONTAINER:
      return c.Left() >= 8 && memcmp(c.c_pub, "DCTR", 4) == 0;
    default:
      return true;
  }
}

void CBinaryReader::ReadMember_t(CCursor cValue, const CMemberPlan& mp, UBYTE* pubObject, INDEX ctDepth) {
  if (!ValueFits(*mp.mp_pst, cValue)) {
    Skip(cValue);
    return;
  }
  ReadValue_t(cValue, *mp.mp_pst, pubObject + mp.mp_slOffset, mp.mp_ulFlags, ctDepth, true);
  if (cValue.Left() != 0)
    Damaged_t(strPrintF("member \"%1\" longer than its value", mp.mp_strKey.c_str()).c_str());
}

void CBinaryReader::ReadArrayMember_t(CCursor cValue, const CMemberPlan& mp, void* pSlot, INDEX ctDepth) {
  // Stored as another kind: skipped, the array keeps its constructed value.
  if (!ValueFits(*mp.mp_pst, cValue)) {
    Skip(cValue);
    return;
  }
  ReadArray_t(cValue, *mp.mp_pst, pSlot, mp.mp_ulFlags, ctDepth, true);
  if (cValue.Left() != 0)
    Damaged_t(strPrintF("member \"%1\" longer than its value", mp.mp_strKey.c_str()).c_str());
}

void CBinaryReader::ReadOwned_t(CCursor& c, CDataType* pdtTarget, void* pSlot, INDEX ctDepth) {
  const CObjectResult res = ReadObject_t(c, pdtTarget, ctDepth);
  if (res.or_iBackReference >= 0) {
    br_ctx.AddOwnedFixup(pSlot, pdtTarget, res.or_iBackReference, br_iCurrentObject, br_ctObjects);
    return;
  }
  if (res.or_mp.mp_pObject == nullptr) {
    void*& p = *static_cast<void**>(pSlot);
    if (p != nullptr) mdDelete(serFinal(pdtTarget, p));
    p = nullptr;
    return;
  }
  br_ctx.SetOwnedPointer(pSlot, pdtTarget, res.or_mp);
}

void CBinaryReader::ReadReference_t(CCursor& c, CDataType* pdtTarget, void* pSlot, FixupKind eKind,
                                    bool bResources) {
  const ULONG ul = Get_t<ULONG>(c, "reference");
  if (ul == 0) return;  // null: the slot was cleared by the caller
  if (ul == 0xFFFFFFFFu) {
    if (!bResources) Damaged_t("a handle to another file");
    CRefName rnFile, rnName;
    const char* strFile = ReadRefName_t(c, rnFile, "file name");
    const SLONG slID = Get_t<SLONG>(c, "resource id");
    const char* strName = ReadRefName_t(c, rnName, "resource name");
    if (pdtTarget != nullptr) br_ctx.SetExternalResource_t(pSlot, eKind, pdtTarget, strFile, slID, strName);
    return;
  }
  if (ul > 0x7FFFFFFFu) Damaged_t(strPrintF("object reference %1", ul).c_str());
  if (pdtTarget != nullptr) br_ctx.AddFixup(pSlot, pdtTarget, INDEX(ul - 1), eKind);
}

INDEX CBinaryReader::RawVersionsOf(const CTypePlan& tp) {
  // A raw body is read only at the declared versions: every raw value of a type shares them.
  CRawVersions& rv =
      br_arvRawVersions[(reinterpret_cast<uintptr_t>(&tp) >> 4) % std::size(br_arvRawVersions)];
  if (rv.rv_ptp != &tp) {
    std::vector<CMetaReadContext::CStoredVersion> asv;
    for (const CLevelPlan* plp : tp.tp_aplpLevels)
      asv.push_back(CMetaReadContext::CStoredVersion{plp->lp_pdts, plp->lp_pdts->GetVersion(), -1});
    rv.rv_ptp = &tp;
    rv.rv_iFirst = br_ctx.AddSharedVersions(asv.data(), asv.size());
  }
  return rv.rv_iFirst;
}

void CBinaryReader::BeginRawRecords(const CTypePlan& tp, void* pObject) {
  auto Begin = [&](const CTypePlan& tpRecord, void* p) {
    br_ctx.BeginSharedRecord(CMetaPointer(tpRecord.tp_pdts, p), &tpRecord, RawVersionsOf(tpRecord),
                             INDEX(tpRecord.tp_aplpLevels.size()), false);
  };
  Begin(tp, pObject);
  for (const CTypePlan::CRawBody::CNested& n : tp.GetRawBody(br_ctx.rc_sc)->rb_anNested)
    Begin(*n.n_ptp, static_cast<UBYTE*>(pObject) + n.n_slOffset);
}

// With md_bAllowRawLoading 2, a body of a raw class whose stored framing (levels, versions,
// member keys and sizes) equals the declaration's is read by copying its values into place;
// what it records is what the member-by-member read records. FALSE, with nothing read, when
// the body is stored otherwise.
bool CBinaryReader::ReadRawBody(CCursor& c, const CTypePlan& tp, void* pObject, bool bWhole, INDEX ctDepth) {
  if (md_bAllowRawLoading < 2) return false;
  const CTypePlan::CRawBody* prb = tp.GetRawBody(br_ctx.rc_sc);
  if (prb == nullptr) return false;
  // The embedded values' own depth checks first (the member-by-member read fails there).
  if (ctDepth + prb->rb_ctNesting >= MD_MAX_NESTING * 2) return false;
  const size_t ctLeft = size_t(c.Left());
  if (bWhole ? ctLeft != prb->rb_ctBytes : ctLeft < prb->rb_ctBytes) return false;
  if (!RawFramingMatches(*prb, c.c_pub)) return false;
  BeginRawRecords(tp, pObject);
  UBYTE* pubObject = static_cast<UBYTE*>(pObject);
  const UBYTE* pub = c.c_pub;
  for (const CTypePlan::CRawValue& rv : prb->rb_arvValues) {
    pub += rv.rv_uwFraming;
    UBYTE* pubSlot = pubObject + rv.rv_slOffset;
    if (rv.rv_uwSize == 4) {
      memcpy(pubSlot, pub, 4);
    } else if (rv.rv_uwSize == 8) {
      memcpy(pubSlot, pub, 8);
    } else {
      memcpy(pubSlot, pub, rv.rv_uwSize);
    }
    pub += rv.rv_uwSize;
  }
  c.c_pub += prb->rb_ctBytes;
  return true;
}

const CTypePlan& CBinaryReader::EmbeddedPlan(const CSerialType& st) {
  if (st.st_ptpEmbedded == nullptr) st.st_ptpEmbedded = br_ctx.rc_sc.GetPlan(st.st_pdts);
  return *st.st_ptpEmbedded;
}

void CBinaryReader::ReadEmbedded_t(CCursor& c, const CSerialType& st, void* pSlot, INDEX ctDepth) {
  if (ctDepth >= MD_MAX_NESTING * 2) Damaged_t("values nest too deep");
  CDataType_Struct* pdts = st.st_pdts;
  const CTypePlan& tp = EmbeddedPlan(st);
  if (ReadRawBody(c, tp, pSlot, true, ctDepth)) return;
  if (c.Left() < 1) Damaged_t("truncated body");
  // An embedded body names no classes: its levels are the declared chain's, by position. A
  // chain that changed since the file was written keeps the constructed value.
  const size_t ctStored = *c.c_pub;
  if (ctStored != tp.tp_aplpLevels.size()) {
    Skip(c);
    c.c_pub = c.c_pubEnd;
    return;
  }
  ReadBody_t(c, tp, tp.tp_aiIdentity, CMetaPointer(pdts, pSlot), -1, ctDepth + 1);
}

void CBinaryReader::ReadArray_t(CCursor& c, const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth,
                                bool bWhole) {
  if (c.Left() < 8 || (memcmp(c.c_pub, "ARRY", 4) != 0 && memcmp(c.c_pub, "STAR", 4) != 0))
    Damaged_t("array chunk");
  c.c_pub += 4;
  const ULONG ulCount = Get_t<ULONG>(c, "array");
  const CSerialType& stElement = *st.st_pstElement;
  const SQUAD sqMin = SQUAD(ulCount) * stElement.st_slMinBytes;
  if (ulCount > 0x7FFFFFFFu || sqMin > c.Left())
    Damaged_t(strPrintF("array of %1 beyond its record", ulCount).c_str());
  INDEX ctRead = INDEX(ulCount);
  if (st.st_eKind == SRK_FIXEDARRAY) {
    if (ctRead > st.st_ctElements) ctRead = st.st_ctElements;
  } else {
    // The memory for the elements stays in proportion to the bytes that describe them.
    const SQUAD sqMemory = SQUAD(ulCount) * stElement.st_slSize;
    if (sqMemory > 0x7FFFFFFF || sqMemory > SQUAD(c.Left()) * 64 + (1 << 20)) {
      Damaged_t(strPrintF("array of %1 elements", ulCount).c_str());
    }
  }
  const bool bSimple = stElement.st_eKind == SRK_NUMBER || stElement.st_eKind == SRK_RAW;
  if (bSimple && SQUAD(ulCount) * stElement.st_slSize > c.Left()) Damaged_t("array beyond its record");
  if (st.st_eKind == SRK_STATICARRAY) {
    // Simple elements get their storage without being constructed first: the block copy
    // below sets every byte of them.
    const bool bResized =
        bSimple ? serResizeSimpleArray(st, pSlot, ctRead) : bool(mdContainerResize(st.st_pdt, pSlot, ctRead));
    if (!bResized) Damaged_t(strPrintF("array of %1 elements", ulCount).c_str());
  }
  UBYTE* pubElements = serArrayElements(st, pSlot);
  const size_t sizeElement = size_t(stElement.st_slSize);
  if (bSimple) {
    // Packed little-endian elements are the memory layout on this machine, so one block copy
    // is every element converted, whatever md_bAllowRawLoading says (it selects speed only).
    if (ctRead > 0) memcpy(pubElements, c.c_pub, size_t(ctRead) * sizeElement);
    c.c_pub += size_t(ulCount) * sizeElement;
    return;
  }
  for (INDEX i = 0; i < ctRead; i++) {
    ReadValue_t(c, stElement, pubElements + size_t(i) * sizeElement, ulFlags, ctDepth, false);
  }
  if (ctRead < INDEX(ulCount)) {
    // More elements than the fixed array holds now: the rest is skipped.
    if (!bWhole) Damaged_t("fixed array count");
    CSkipScanner ss(*this, c.Left());
    ss.ScanElements(c, SQUAD(ulCount) - ctRead);
    c.c_pub = c.c_pubEnd;
  }
}

void CBinaryReader::ReadDynamicContainer_t(CCursor& c, const CSerialType& st, void* pSlot, ULONG ulFlags,
                                           INDEX ctDepth) {
  if (c.Left() < 8 || memcmp(c.c_pub, "DCTR", 4) != 0) Damaged_t("container chunk");
  c.c_pub += 4;
  const ULONG ulCount = Get_t<ULONG>(c, "container");
  const bool bOwned = (ulFlags & SMF_OWNED) != 0;
  if (ulCount > 0x7FFFFFFFu || SQUAD(ulCount) * (bOwned ? 2 : 4) > c.Left()) {
    Damaged_t(strPrintF("container of %1 beyond its record", ulCount).c_str());
  }
  // Owned pointees the container held before go, as the file replaces them (a container
  // without storage, as a new object's, holds none).
  if (bOwned && serArrayElements(st, pSlot) != nullptr) {
    const INDEX ctOld = mdContainerCount(st.st_pdt, pSlot);
    for (INDEX i = 0; i < ctOld; i++) {
      void** pp = static_cast<void**>(mdContainerElement(st.st_pdt, pSlot, i));
      if (pp != nullptr && *pp != nullptr) mdDelete(serFinal(st.st_pdtTarget, *pp));
    }
  }
  // An empty container that stays empty (the common case of a new object) needs no resize.
  const bool bEmpty = ulCount == 0 && serArrayElements(st, pSlot) == nullptr;
  if (!bEmpty && !mdContainerResize(st.st_pdt, pSlot, INDEX(ulCount))) Damaged_t("container size");
  void** apSlots = reinterpret_cast<void**>(serArrayElements(st, pSlot));
  for (ULONG i = 0; i < ulCount; i++) {
    void* pElementSlot = apSlots + i;
    if (bOwned) {
      ReadOwned_t(c, st.st_pdtTarget, pElementSlot, ctDepth);
    } else {
      ReadReference_t(c, st.st_pdtTarget, pElementSlot, FUK_POINTER, true);
    }
  }
}

void CBinaryReader::ReadValue_t(CCursor& c, const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth,
                                bool bWhole) {
  switch (st.st_eKind) {
    case SRK_NUMBER:
    case SRK_RAW: {
      const CCursor cValue = Take_t(c, st.st_slSize, "value");
      memcpy(pSlot, cValue.c_pub, size_t(st.st_slSize));
      break;
    }
    case SRK_IDENT: {
      CString str;
      ReadStr32_t(c, str, "identifier");
      *static_cast<IDENT*>(pSlot) = strConvertStringToID(str.c_str());
      break;
    }
    case SRK_CSTRING:
      ReadStr32_t(c, *static_cast<CString*>(pSlot), "string");
      break;
    case SRK_CWSTRING: {
      const SLONG ct = Get_t<SLONG>(c, "string");
      CWString& wstr = *static_cast<CWString*>(pSlot);
      if (ct == -1) {
        wstr.Clear();
        break;
      }
      if (ct < -1 || SQUAD(ct) * 2 > c.Left()) Damaged_t(strPrintF("string length %1", ct).c_str());
      std::vector<UWORD> auw(size_t(ct) + 1, 0);
      memcpy(auw.data(), c.c_pub, size_t(ct) * 2);
      c.c_pub += size_t(ct) * 2;
      wstr = CWString(auw.data(), ct);
      br_ctx.CheckText_t(wstr);
      break;
    }
    case SRK_ENUM: {
      serSetEnumSlot(st, pSlot, Get_t<SLONG>(c, "enumeration"));
      break;
    }
    case SRK_EMBEDDED:
      if (bWhole) {
        ReadEmbedded_t(c, st, pSlot, ctDepth);
      } else {
        // An element: its body must be read, whatever the chain.
        if (ctDepth >= MD_MAX_NESTING * 2) Damaged_t("values nest too deep");
        const CTypePlan& tp = EmbeddedPlan(st);
        if (ReadRawBody(c, tp, pSlot, false, ctDepth)) break;
        if (c.Left() < 1 || *c.c_pub != tp.tp_aplpLevels.size()) Damaged_t("element levels");
        ReadBody_t(c, tp, tp.tp_aiIdentity, CMetaPointer(st.st_pdts, pSlot), -1, ctDepth + 1);
      }
      break;
    case SRK_POINTER:
      if ((ulFlags & SMF_OWNED) != 0) {
        ReadOwned_t(c, st.st_pdtTarget, pSlot, ctDepth);
      } else {
        *static_cast<void**>(pSlot) = nullptr;
        ReadReference_t(c, st.st_pdtTarget, pSlot, FUK_POINTER, true);
      }
      break;
    case SRK_SMARTPTR: {
      const UBYTE ubForm = Get_t<UBYTE>(c, "Ptr");
      *static_cast<Ptr<CSmartObject>*>(pSlot) = nullptr;
      if (ubForm == 1) {
        const ULONG ul = Get_t<ULONG>(c, "Ptr");
        if (ul > 0x7FFFFFFFu) Damaged_t(strPrintF("object reference %1", ul).c_str());
        br_ctx.AddFixup(pSlot, st.st_pdtTarget, INDEX(ul), FUK_SMARTPTR);
      } else if (ubForm == 2) {
        CRefName rnFile, rnName;
        const char* strFile = ReadRefName_t(c, rnFile, "file name");
        const SLONG slID = Get_t<SLONG>(c, "resource id");
        const char* strName = ReadRefName_t(c, rnName, "resource name");
        br_ctx.SetExternalResource_t(pSlot, FUK_SMARTPTR, st.st_pdtTarget, strFile, slID, strName);
      } else if (ubForm != 0) {
        Damaged_t(strPrintF("Ptr form %1", ubForm).c_str());
      }
      break;
    }
    case SRK_HANDLE:
      *static_cast<HANDLE*>(pSlot) = 0;
      ReadReference_t(c, st.st_pdtTarget, pSlot, FUK_HANDLE, false);
      break;
    case SRK_METAHANDLE:
    case SRK_METAPOINTER: {
      const std::string strType = ReadStr16_t(c, "type name");
      CDataType* pdtStored = strType.empty() ? nullptr : serAsStruct(mdFindByName(strType.c_str()));
      const bool bHandle = st.st_eKind == SRK_METAHANDLE;
      if (bHandle) {
        *static_cast<CMetaHandle*>(pSlot) = CMetaHandle();
      } else {
        *static_cast<CMetaPointer*>(pSlot) = CMetaPointer();
      }
      ReadReference_t(c, pdtStored, pSlot, bHandle ? FUK_METAHANDLE : FUK_METAPOINTER, !bHandle);
      break;
    }
    case SRK_FIXEDARRAY:
    case SRK_STATICARRAY:
      ReadArray_t(c, st, pSlot, ulFlags, ctDepth, bWhole);
      break;
    case SRK_DYNCONTAINER:
      ReadDynamicContainer_t(c, st, pSlot, ulFlags, ctDepth);
      break;
    case SRK_SKIP:
      break;
  }
}

}  // namespace

void serReadBinary_t(CMetaReadContext& ctx, std::vector<CResourceEntry>& aEntries) {
  CBinaryReader br(ctx);
  br.ReadFile_t(aEntries);
}

}  // namespace DrovaneEngine

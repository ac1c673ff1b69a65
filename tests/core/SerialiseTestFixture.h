// Declared classes shared by the serialisation tests: a polymorphic node with a member of every
// kind, a derived class with hooks, an aspect-like tree with owned back pointers, resources, a
// legacy class with a read hook, and a chain shaped like a texture for the "STAR" probe.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"

namespace DrovaneEngine {
namespace sertest {

// The values leave a gap between 1 and 5, so an enumerator's value is not its position in the
// list. The table in DeclareTestTypes repeats these numbers as literals and has to change with
// them.
enum SerTestColor : SLONG { STC_RED = 0, STC_GREEN = 1, STC_BLUE = 5 };
constexpr ULONG STF_A = 0x1, STF_B = 0x2, STF_C = 0x10;

// The type comes from the object itself, so a derived object held through a base pointer is
// deleted as what it really is. Null does nothing, which lets the destructors below call this
// without a test.
inline void DeleteObject(CObject* p) {
  if (p != nullptr) mdDelete(CMetaPointer(p->mdGetDataType(), p));
}
// Creates the object through the type registry, so T must already be declared by DeclareTestTypes.
// The caller owns the result and gives it back through DeleteObject or, for a smart object,
// through its reference count.
template <class T>
T* NewObject() {
  return static_cast<T*>(mdNew_t(mdGetDataTypeOf<T>()).mp_pObject);
}

struct CSerTestPoint {
  MD_DECLARE_CLASS(CSerTestPoint)
  FLOAT pt_fX = 0;
  FLOAT pt_fY = 0;
  FLOAT pt_fZ = 0;
};

// A resource that other files may hold; deleted through the registry like everything else.
class CSerTestResource : public CSmartObject {
  MD_DECLARE_CLASS(CSerTestResource)
 public:
  CString rs_strName;
  void DeleteSelf() override { mdDelete(CMetaPointer(mdGetDataType(), this)); }
};

class CSerTestNode : public CObject {
  MD_DECLARE_CLASS(CSerTestNode)
 public:
  // Frees just the two members marked as owned; nd_pnOther, nd_cnRefs and nd_apnFixed are left
  // alone. Each child's destructor does the same for its own children, so a node may have only one
  // owner: reached by two owning paths, it would be deleted twice.
  ~CSerTestNode() override {
    DeleteObject(nd_pnChild);
    for (INDEX i = 0; i < nd_cnOwned.Count(); i++) DeleteObject(nd_cnOwned.Pointer(i));
  }
  SLONG nd_slValue = 0;
  CString nd_strName;
  CSerTestNode* nd_pnChild = nullptr;  // owned
  CSerTestNode* nd_pnOther = nullptr;
  Handle<CSerTestNode> nd_hOther;
  CSerTestPoint nd_ptPos;
  SerTestColor nd_eColor = STC_RED;
  ULONG nd_ulFlags = 0;
  CStaticArray<SLONG> nd_aslValues;
  CStaticStackArray<CSerTestPoint> nd_aptPoints;
  CDynamicContainer<CSerTestNode> nd_cnOwned;  // owned
  CDynamicContainer<CSerTestNode> nd_cnRefs;
  FLOAT nd_fValue = 0;
  DOUBLE nd_dValue = 0;
  IDENT nd_idName;
  CWString nd_wstrText;
  UBYTE nd_aubFixed[8] = {};
  CStaticArray<UBYTE> nd_aubBlob;
  SQUAD nd_sqBig = 0;
  Ptr<CSerTestResource> nd_pResource;
  CSerTestResource* nd_presExternal = nullptr;
  SLONG nd_slTemporary = 0;
  SLONG nd_slNotSaved = 0;
  SLONG nd_slNoID = 0;
  CMetaHandle nd_mhOther;
  SWORD nd_swSmall = 0;
  UWORD nd_uwSmall = 0;
  SBYTE nd_sbTiny = 0;
  ULONG nd_ulBig = 0;
  BOOL nd_bFlag = FALSE;
  CStaticArray<CString> nd_astrNames;
  // Plain references like nd_pnOther: the destructor does not delete them, so the nodes need
  // another owner.
  CSerTestNode* nd_apnFixed[2] = {nullptr, nullptr};
};

// Hooks record what they saw, in the order they ran.
struct CHookLog {
  std::vector<std::string> hl_astrPostRead;  // "<name>:<stored version>"
  INDEX hl_ctPreWrite = 0;
};
// One log for the whole process, since a static in an inline function is shared by every file that
// includes this. The fixture assigns a fresh log before each test, so entries do not carry over.
inline CHookLog& HookLog() {
  static CHookLog hl;
  return hl;
}

class CSerTestDerived : public CSerTestNode {
  MD_DECLARE_CLASS(CSerTestDerived)
 public:
  FLOAT dr_fExtra = 0;  // id "1", like the base's first member: keys are per level
  CStaticStackArray<SLONG> dr_aslMore;
  // Uses nd_strName, a member of the base level, so the base has to be read before this runs. A
  // node named "a" stored at version 2 logs "a:2".
  void mdPostRead() {
    HookLog().hl_astrPostRead.push_back(std::string(nd_strName.c_str()) + ":" +
                                        std::to_string(mdGetReadVersion()));
  }
  void mdPreWrite() { HookLog().hl_ctPreWrite++; }
};

// Parent, first child, next sibling and owner are all owned, as an aspect tree declares them;
// only children and siblings are deleted with their holder.
class CSerTestAspect : public CObject {
  MD_DECLARE_CLASS(CSerTestAspect)
 public:
  // The parent is left out although it is declared as owned: it is usually the one running this
  // deletion, and deleting it here would come back round. With children A then B under P, P
  // deletes A and A deletes B, so the recursion goes as deep as the sibling list is long.
  ~CSerTestAspect() override {
    DeleteObject(as_pasFirstChild);
    DeleteObject(as_pasNextSibling);
  }
  CSerTestAspect* as_pasParent = nullptr;
  CSerTestAspect* as_pasFirstChild = nullptr;
  CSerTestAspect* as_pasNextSibling = nullptr;
  SLONG as_slTag = 0;
};

// An object whose members change between writing and reading (the tests edit its description).
class CSerTestShape : public CObject {
  MD_DECLARE_CLASS(CSerTestShape)
 public:
  ~CSerTestShape() override { DeleteObject(sh_pnOwned); }
  SLONG sh_slA = 0;
  CSerTestNode* sh_pnOwned = nullptr;  // owned
  SLONG sh_slC = 0;
  // Not deleted by the destructor, unlike sh_pnOwned, so the node needs another owner.
  CSerTestNode* sh_pnLater = nullptr;
  // DeclareTestTypes declares no member for this field, so a default read with that description
  // leaves it at 77.
  SLONG sh_slD = 77;  // constructed value
};

// Reads old versions through its read hook (members "Type", "Size", "Data" of version 1).
class CSerTestLegacy : public CObject {
  MD_DECLARE_CLASS(CSerTestLegacy)
 public:
  SLONG lg_slType = 0;
  SLONG lg_slSize = 0;
  SQUAD lg_sqData = 0;
  // Stays at -1 until the read hook runs, which tells an object that was never read from one read
  // at any real version.
  SLONG lg_slSeenVersion = -1;
  CString lg_strSeenFile;
  // The version and file name are noted before any member is read, so they are set whichever
  // branch follows. Neither is a declared member.
  void mdRead_t(CMetaFrame& mf) {
    lg_slSeenVersion = mf.GetVersion();
    lg_strSeenFile = mdGetReadingStreamFN();
    if (mf.GetVersion() < 2) {
      // Old data is fetched by member name instead of through the description. Only the low byte
      // of the type is kept: a stored 0x105 becomes 5.
      lg_slType = mdReadInt_t("Type") & 0xFF;
      lg_slSize = mdReadInt_t("Size");
      // Copies 8 raw bytes straight into the field, so the count must stay equal to the size of
      // lg_sqData.
      mdReadRaw_t("Data", &lg_sqData, 8);
    } else {
      mdReadObjectDefault_t(mf);
    }
  }
};

// A chain shaped like a static texture: four memberless levels, then four 4-byte members and
// the content array "18".
class CSerProbeResource : public CSmartObject {
  MD_DECLARE_CLASS(CSerProbeResource)
 public:
  void DeleteSelf() override { mdDelete(CMetaPointer(mdGetDataType(), this)); }
};
class CSerProbeTexture : public CSerProbeResource {
  MD_DECLARE_CLASS(CSerProbeTexture)
};
class CSerProbeBaseTexture : public CSerProbeTexture {
  MD_DECLARE_CLASS(CSerProbeBaseTexture)
 public:
  SLONG bt_slWidth = 0;
  SLONG bt_slHeight = 0;
  ULONG bt_ulFormat = 0;
  ULONG bt_ulFlags = 0;
  CStaticArray<UBYTE> bt_aubContent;
  // Not a declared member, so it is not stored; it is filled in by the read hook and is -1 until
  // then.
  SLONG bt_slContentOffset = -1;
  void mdRead_t(CMetaFrame& mf) {
    // Must be taken before the default read, which moves the stream on through the member data.
    bt_slContentOffset = mdGetReadingStreamOffset();
    mdReadObjectDefault_t(mf);
  }
};
class CSerProbeStaticTexture : public CSerProbeBaseTexture {
  MD_DECLARE_CLASS(CSerProbeStaticTexture)
};

class CSerTestAbstract : public CObject {
  MD_DECLARE_CLASS(CSerTestAbstract)
};

// Adds to the collected bytes, as a class with a buffer of its own does.
class CSerTestBuffer : public CObject {
  MD_DECLARE_CLASS(CSerTestBuffer)
 public:
  ~CSerTestBuffer() override { DeleteObject(bf_pnChild); }
  SLONG bf_slBytes = 0;
  CSerTestNode* bf_pnChild = nullptr;  // owned
  // Lets the default collection handle the declared members, bf_pnChild among them, then adds this
  // object's own bytes to the running total. It adds and does not assign: a total of 100 with
  // bf_slBytes at 40 becomes 140.
  void mdCollect_t(CMetaFrame& mf) {
    mdCollectObjectDefault_t(mf);
    md_slCollectedBytes += bf_slBytes;
  }
};

// Runs its body once per process, though every SetUp calls it. The declarations therefore have to
// outlast corResetForTests, and a test that edits a description cannot count on this function to
// put it back. Each class comes after the one it names as its base.
inline void DeclareTestTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("SerialiseTest");
  MD_ENUM("SerTestColor", MD_PLAIN,
          {{0, "STC_RED", "Red"}, {1, "STC_GREEN", "Green"}, {5, "STC_BLUE", "Blue"}});
  // A flag set holds a combination of bits: 0x12 is STF_B with STF_C. The literals repeat the STF_
  // constants.
  MD_ENUM("SerTestFlags", MD_FLAGSET, {{1, "STF_A", "A"}, {2, "STF_B", "B"}, {0x10, "STF_C", "C"}});

  MD_BEGIN_CLASS(CSerTestPoint, "CSerTestPoint", 1, "", DTF_RAW);
  MD_MEMBER(pt_fX, "FLOAT", "X", "1", 0);
  MD_MEMBER(pt_fY, "FLOAT", "Y", "2", 0);
  MD_MEMBER(pt_fZ, "FLOAT", "Z", "3", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CSerTestResource, "CSerTestResource", 1, "CSmartObject", 0);
  MD_MEMBER(rs_strName, "CString", "Name", "1", 0);
  MD_END_CLASS();

  // The number after the name is the class version, the one a read hook can compare against.
  MD_BEGIN_CLASS(CSerTestNode, "CSerTestNode", 3, "CObject", 0);
  // The fourth argument is the member's id, its key within this class level. Two members of one
  // class must not share an id, while a derived class may start again at "1".
  MD_MEMBER(nd_slValue, "SLONG", "Value", "1", 0);
  MD_MEMBER(nd_strName, "CString", "Name", "2", 0);
  // SMF_OWNED has to agree with the destructor, which deletes this child and the contents of
  // nd_cnOwned.
  MD_MEMBER(nd_pnChild, "CSerTestNode*", "Child", "3", SMF_OWNED);
  MD_MEMBER(nd_pnOther, "CSerTestNode*", "Other", "4", 0);
  MD_MEMBER(nd_hOther, "Handle<CSerTestNode>", "Other handle", "5", 0);
  MD_MEMBER(nd_ptPos, "CSerTestPoint", "Position", "6", 0);
  MD_MEMBER(nd_eColor, "SerTestColor", "Color", "7", 0);
  MD_MEMBER(nd_ulFlags, "SerTestFlags", "Flags", "8", 0);
  MD_MEMBER(nd_aslValues, "CStaticArray<SLONG>", "Values", "9", 0);
  MD_MEMBER(nd_aptPoints, "CStaticStackArray<CSerTestPoint>", "Points", "10", 0);
  MD_MEMBER(nd_cnOwned, "CDynamicContainer<CSerTestNode>", "Owned", "11", SMF_OWNED);
  MD_MEMBER(nd_cnRefs, "CDynamicContainer<CSerTestNode>", "Refs", "12", 0);
  MD_MEMBER(nd_fValue, "FLOAT", "Float", "13", 0);
  MD_MEMBER(nd_dValue, "DOUBLE", "Double", "14", 0);
  MD_MEMBER(nd_idName, "IDENT", "Ident", "15", 0);
  MD_MEMBER(nd_wstrText, "CWString", "Wide", "16", 0);
  MD_MEMBER(nd_aubFixed, "UBYTE[8]", "Fixed bytes", "17", 0);
  MD_MEMBER(nd_aubBlob, "CStaticArray<UBYTE>", "Blob", "18", 0);
  // Ids need not be consecutive; this one follows "18" directly.
  MD_MEMBER(nd_sqBig, "SQUAD", "Big", "20", 0);
  MD_MEMBER(nd_pResource, "Ptr<CSerTestResource>", "Resource", "21", 0);
  MD_MEMBER(nd_presExternal, "CSerTestResource*", "External", "22", 0);
  MD_MEMBER(nd_slTemporary, "SLONG", "Temporary", "23", SMF_TEMPORARY);
  MD_MEMBER(nd_slNotSaved, "SLONG", "Not saved", "24", SMF_DONTSAVE);
  MD_MEMBER(nd_slNoID, "SLONG", "No id", "", 0);
  MD_MEMBER(nd_mhOther, "CMetaHandle", "Meta handle", "25", 0);
  MD_MEMBER(nd_swSmall, "SWORD", "", "26", 0);
  MD_MEMBER(nd_uwSmall, "UWORD", "", "27", 0);
  MD_MEMBER(nd_sbTiny, "SBYTE", "", "28", 0);
  MD_MEMBER(nd_ulBig, "ULONG", "", "29", 0);
  MD_MEMBER(nd_bFlag, "BOOL", "", "30", 0);
  MD_MEMBER(nd_astrNames, "CStaticArray<CString>", "Names", "31", 0);
  MD_MEMBER(nd_apnFixed, "CSerTestNode*[2]", "Fixed refs", "32", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CSerTestDerived, "CSerTestDerived", 2, "CSerTestNode", 0);
  MD_MEMBER(dr_fExtra, "FLOAT", "Extra", "1", 0);
  MD_MEMBER(dr_aslMore, "CStaticStackArray<SLONG>", "More", "2", 0);
  // The hook methods are plain member functions, so these lines are what connects them to reading
  // and writing.
  MD_HOOK(MD_POSTREAD, &CSerTestDerived::mdPostRead);
  MD_HOOK(MD_PREWRITE, &CSerTestDerived::mdPreWrite);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CSerTestAspect, "CSerTestAspect", 1, "CObject", 0);
  MD_MEMBER(as_pasParent, "CSerTestAspect*", "Parent", "1", SMF_OWNED);
  MD_MEMBER(as_pasFirstChild, "CSerTestAspect*", "First child", "2", SMF_OWNED);
  MD_MEMBER(as_pasNextSibling, "CSerTestAspect*", "Next sibling", "3", SMF_OWNED);
  MD_MEMBER(as_slTag, "SLONG", "Tag", "4", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CSerTestShape, "CSerTestShape", 1, "CObject", 0);
  MD_MEMBER(sh_slA, "SLONG", "A", "1", 0);
  MD_MEMBER(sh_pnOwned, "CSerTestNode*", "Owned", "2", SMF_OWNED);
  MD_MEMBER(sh_slC, "SLONG", "C", "3", 0);
  MD_MEMBER(sh_pnLater, "CSerTestNode*", "Later", "5", 0);
  MD_END_CLASS();

  // At version 2, objects written with this description take the default branch of mdRead_t; only
  // data stored at a lower version goes through the reads by name.
  MD_BEGIN_CLASS(CSerTestLegacy, "CSerTestLegacy", 2, "CObject", 0);
  MD_MEMBER(lg_slType, "SLONG", "Type", "1", 0);
  MD_MEMBER(lg_slSize, "SLONG", "Size", "2", 0);
  MD_MEMBER(lg_sqData, "SQUAD", "Data", "3", 0);
  MD_HOOK(MD_READ, &CSerTestLegacy::mdRead_t);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CSerProbeResource, "CSerProbeResource", 1, "CSmartObject", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSerProbeTexture, "CSerProbeTexture", 1, "CSerProbeResource", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSerProbeBaseTexture, "CSerProbeBaseTexture", 6, "CSerProbeTexture", 0);
  MD_MEMBER(bt_slWidth, "SLONG", "Width", "1", 0);
  MD_MEMBER(bt_slHeight, "SLONG", "Height", "2", 0);
  MD_MEMBER(bt_ulFormat, "ULONG", "Format", "4", 0);
  MD_MEMBER(bt_ulFlags, "ULONG", "Flags", "6", 0);
  MD_MEMBER(bt_aubContent, "CStaticArray<UBYTE>", "Content", "18", 0);
  MD_HOOK(MD_READ, &CSerProbeBaseTexture::mdRead_t);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSerProbeStaticTexture, "CSerProbeStaticTexture", 1, "CSerProbeBaseTexture", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CSerTestAbstract, "CSerTestAbstract", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CSerTestBuffer, "CSerTestBuffer", 1, "CObject", 0);
  MD_MEMBER(bf_slBytes, "SLONG", "Bytes", "1", 0);
  MD_MEMBER(bf_pnChild, "CSerTestNode*", "Child", "2", SMF_OWNED);
  MD_HOOK(MD_COLLECT, &CSerTestBuffer::mdCollect_t);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

// An unchecked cast: the caller must know that the type is a struct. Null stays null.
inline CDataType_Struct* StructOf(CDataType* pdt) { return static_cast<CDataType_Struct*>(pdt); }

// Resources "of another file" for the fake resolver: (file, id, name) -> object.
struct CFakeStock {
  struct CEntry {
    std::string fe_strFile;
    INDEX fe_iID;
    std::string fe_strName;
    CSerTestResource* fe_pres;
  };
  std::vector<CEntry> fs_aEntries;
  INDEX fs_ctResolved = 0;

  // The stock takes one reference, and the returned pointer is borrowed: it stays valid until
  // Clear unless the caller adds a reference. Adding the same file, id and name twice keeps both
  // entries, but FakeResolve finds only the first.
  CSerTestResource* Add(const char* strFile, INDEX iID, const char* strName) {
    CSerTestResource* pres = NewObject<CSerTestResource>();
    pres->rs_strName = strName;
    pres->AddRef();
    fs_aEntries.push_back(CEntry{strFile, iID, strName, pres});
    return pres;
  }
  // Drops just the stock's own reference, so an object still held elsewhere survives.
  // fs_ctResolved keeps its count.
  void Clear() {
    for (CEntry& e : fs_aEntries) e.fe_pres->RemRef();
    fs_aEntries.clear();
  }
};
// The resource hooks are free functions with no context argument, so they reach the current
// fixture's stock through this pointer. It is null outside a test, and both hooks then report
// nothing found.
inline CFakeStock*& FakeStock() {
  static CFakeStock* pfs = nullptr;
  return pfs;
}
// Matches by address alone. On FALSE the three outputs are left untouched.
inline BOOL FakeIdentify(CMetaPointer mp, CString& strFile, INDEX& iID, CString& strName) {
  if (FakeStock() == nullptr) return FALSE;
  for (const CFakeStock::CEntry& e : FakeStock()->fs_aEntries) {
    if (e.fe_pres == mp.mp_pObject) {
      strFile = e.fe_strFile.c_str();
      iID = e.fe_iID;
      strName = e.fe_strName.c_str();
      return TRUE;
    }
  }
  return FALSE;
}
// File, id and name must all match, and the strings are compared by content, so they must not be
// null. A hit is counted and returned with a reference of its own, on top of the one the stock
// holds; a miss changes nothing.
inline CSmartObject* FakeResolve(const char* strFile, INDEX iID, const char* strName) {
  if (FakeStock() == nullptr) return nullptr;
  for (const CFakeStock::CEntry& e : FakeStock()->fs_aEntries) {
    if (e.fe_strFile == strFile && e.fe_iID == iID && e.fe_strName == strName) {
      FakeStock()->fs_ctResolved++;
      e.fe_pres->AddRef();
      return e.fe_pres;
    }
  }
  return nullptr;
}

// Frees what a read returned, as a resource file would: smart objects by their last reference.
inline void FreeEntries(CStaticStackArray<CResourceEntry>& aEntries) {
  std::vector<CSmartObject*> apsoHeld;
  for (INDEX i = 0; i < aEntries.Count(); i++) {
    CMetaPointer mp = aEntries[i].re_mpObject;
    if (mp.mp_pObject != nullptr && mdIsDerivedFrom(mp.mp_pdtType, mdFindByName("CSmartObject"))) {
      CSmartObject* pso = static_cast<CSmartObject*>(static_cast<CObject*>(mp.mp_pObject));
      // Holding every smart object first keeps it alive while the plain objects are deleted below.
      // Say node N and resource R are both listed and N has the only reference to R: R goes from 1
      // to 2, deleting N brings it to 1, and the last loop frees it.
      pso->AddRef();
      apsoHeld.push_back(pso);
    }
  }
  // A plain object must be listed once, and not beside an object that owns it, or it would be
  // deleted twice.
  for (INDEX i = 0; i < aEntries.Count(); i++) {
    CMetaPointer mp = aEntries[i].re_mpObject;
    if (mp.mp_pObject != nullptr && !mdIsDerivedFrom(mp.mp_pdtType, mdFindByName("CSmartObject")))
      mdDelete(mp);
  }
  for (CSmartObject* pso : apsoHeld) pso->RemRef();
  aEntries.Clear();
}

// The length is passed explicitly, so zero bytes inside the data are kept.
inline std::string StreamBytes(const CStream& strm) {
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

inline std::string WriteEntries(const CStaticStackArray<CResourceEntry>& aEntries, BOOL bText) {
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aEntries, bText);
  return StreamBytes(strm);
}

inline ULONG ReadEntries(const std::string& strBytes, CStaticStackArray<CResourceEntry>& aEntries,
                         CPendingPostRead* pppr = nullptr) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  // Back to the start, since writing left the position at the end of the data.
  strm.SeekBeg_t(0);
  return mdReadResourceEntries_t(strm, aEntries, pppr);
}

// The type is taken from the object, so the entry records the derived class even though a CObject
// pointer is passed. No reference is added, and pobj must not be null.
inline void AddEntry(CStaticStackArray<CResourceEntry>& aEntries, CObject* pobj, INDEX iID = -1,
                     const char* strName = "") {
  CResourceEntry& re = aEntries.Push();
  re.re_iID = iID;
  re.re_strName = strName;
  re.re_mpObject = CMetaPointer(pobj->mdGetDataType(), pobj);
}

// What every serialisation test starts from: the test types declared, an empty hook log and a
// fake stock answering the reader's resource hooks; and what it ends with: the stock emptied and
// every facility reset.
class CSerialiseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first, so that it cannot undo the hooks installed further down.
    corResetForTests();
    DeclareTestTypes();
    HookLog() = CHookLog();
    FakeStock() = &m_fs;
    mdSetResourceHooks(&FakeIdentify, &FakeResolve);
  }
  void TearDown() override {
    // The stock is emptied before the reset because dropping a last reference deletes the object
    // through the type registry. The pointer is cleared next, as m_fs is destroyed with the
    // fixture.
    m_fs.Clear();
    FakeStock() = nullptr;
    corResetForTests();
  }

  // The test framework builds a new fixture for each test, so the stock starts empty and its
  // resolve count at 0.
  CFakeStock m_fs;
};

}  // namespace sertest
}  // namespace DrovaneEngine

// Tests of the generic serialisation: round trips of a declared graph in both forms, versions
// and hooks, members that come and go, resources of other files, collect and references.
#include <charconv>
#include <cmath>
#include <map>
#include <random>

#include "Core/Reset.h"
#include "SerialiseTestFixture.h"

using namespace DrovaneEngine;
using namespace DrovaneEngine::sertest;

namespace {

// The fixture keeps two lists of entries: m_aEntries with the objects a test builds and m_aRead
// with what comes back. A typical test calls BuildGraph, turns m_aEntries into a string with
// WriteEntries, reads that string into m_aRead and calls ExpectSameGraph, which compares the two
// lists object by object. The remaining members are borrowed pointers that BuildGraph fills in, so
// the helpers mean something only after it has run.
class SerialiseTest : public CSerialiseFixture {
 protected:
  // Both graphs may point to m_presShared, which came from m_fs, so they are released before the
  // base fixture's own TearDown runs.
  void TearDown() override {
    FreeEntries(m_aEntries);
    FreeEntries(m_aRead);
    CSerialiseFixture::TearDown();
  }

  // A graph with a member of every kind: a derived root that owns a child chain and a container
  // of nodes, references forward and backward, handles, a resource of this file and two of
  // another file, and values at the edges of their ranges.
  void BuildGraph() {
    m_presShared = m_fs.Add("Content/Shared.res", 3, "Brick");
    // This resource becomes an entry of its own at the end of BuildGraph, so a pointer to it stays
    // inside the file. The shared one is not an entry and has to be found again through m_fs when
    // the file is read.
    m_presLocal = NewObject<CSerTestResource>();
    m_presLocal->rs_strName = "local";

    m_pdrRoot = NewObject<CSerTestDerived>();
    CSerTestDerived& dr = *m_pdrRoot;
    // Written as a subtraction because 2147483648 alone does not fit an int, so the lower limit
    // cannot be spelled as one negated literal.
    dr.nd_slValue = -2147483647 - 1;
    // Quote, line feed, tab and backslash are the characters that would end or break a quoted
    // text, so the text form has to escape them for this name to come back.
    dr.nd_strName = "root \"quoted\"\n\ttab\\";
    dr.dr_fExtra = 0.1f;
    dr.dr_aslMore.Push() = 5;
    dr.dr_aslMore.Push() = -6;
    dr.nd_ptPos.pt_fX = 1.5f;
    // A negative zero compares equal to a positive one with ==, which is why ExpectSameNode
    // compares the points with memcmp. A lost sign would otherwise go unnoticed.
    dr.nd_ptPos.pt_fY = -0.0f;
    dr.nd_ptPos.pt_fZ = 3e-39f;  // a denormal
    dr.nd_eColor = STC_BLUE;
    dr.nd_ulFlags = STF_A | STF_C;
    dr.nd_aslValues.New(3);
    dr.nd_aslValues[0] = 1;
    dr.nd_aslValues[1] = 0x7FFFFFFF;
    dr.nd_aslValues[2] = -1;
    for (INDEX i = 0; i < 3; i++) {
      CSerTestPoint& pt = dr.nd_aptPoints.Push();
      pt.pt_fX = FLOAT(i);
      pt.pt_fY = FLOAT(i) * 0.5f;
    }
    // A quiet NaN with the extra bits 0x123 in its mantissa. It is copied in as bits, and later
    // compared as bits, because a NaN is not equal even to itself. Both forms must bring back the
    // extra bits and not just some NaN.
    ULONG ulNan = 0x7FC00123u;
    memcpy(&dr.nd_fValue, &ulNan, 4);
    dr.nd_dValue = -1e300;
    dr.nd_idName = strConvertStringToID("SerialiseTestIdent");
    // 0xD800 is half of a surrogate pair standing alone, so this text has no valid UTF-8 spelling
    // and the text form must carry the unit some other way. The length 4 leaves the closing zero
    // out of the text.
    const UWORD auwText[] = {'h', 'i', 0x263A, 0xD800, 0};
    dr.nd_wstrText = CWString(auwText, 4);
    for (INDEX i = 0; i < 8; i++) dr.nd_aubFixed[i] = UBYTE(0xF8 + i);
    dr.nd_aubBlob.New(70);
    // The product wraps at 256, for example 36 * 7 = 252 and then 37 * 7 = 259, stored as 3. The
    // text form writes 32 bytes to a line, so 70 bytes make two full lines and a rest of 6.
    for (INDEX i = 0; i < 70; i++) dr.nd_aubBlob[i] = UBYTE(i * 7);
    dr.nd_sqBig = -0x123456789ABCDEFLL;
    dr.nd_pResource = m_presLocal;
    dr.nd_presExternal = m_presShared;
    // This value and the next are nonzero so that the zeros ExpectSameNode asks for prove that
    // they were left out of the file. nd_slNoID, by contrast, must come back as 13.
    dr.nd_slTemporary = 11;
    dr.nd_slNotSaved = 12;
    dr.nd_slNoID = 13;
    // The narrow and unsigned members get values at a limit of their type, so a conversion through
    // the wrong width or sign changes them: -32768 or 65535 in 16 bits, -128 in 8, 0xFFFFFFFF in
    // 32.
    dr.nd_swSmall = -32768;
    dr.nd_uwSmall = 65535;
    dr.nd_sbTiny = -128;
    dr.nd_ulBig = 0xFFFFFFFFu;
    dr.nd_bFlag = 3;  // a BOOL keeps its whole word
    dr.nd_astrNames.New(3);
    dr.nd_astrNames[0] = "a";
    dr.nd_astrNames[2] = "";  // [1] stays a null string

    // A chain of owned children; the last one refers back to the root.
    CSerTestNode* pnParent = m_pdrRoot;
    // Each new node is hung under the one before it, so the root owns child0, child0 owns child1
    // and child1 owns child2, with the values 100, 101 and 102. m_apnChain[i] is therefore the
    // node at depth i below the root.
    for (INDEX i = 0; i < 3; i++) {
      CSerTestNode* pn = NewObject<CSerTestNode>();
      pn->nd_slValue = 100 + i;
      pn->nd_strName = CString("child") + strFromIndex(i);
      pnParent->nd_pnChild = pn;
      m_apnChain.push_back(pn);
      pnParent = pn;
    }
    // The way back to the root uses a plain reference and a handle, not nd_pnChild. Ownership must
    // stay a tree: a cycle of owners has no object from which writing or deleting could start.
    m_apnChain.back()->nd_pnOther = m_pdrRoot;
    m_apnChain.back()->nd_hOther = Handle<CSerTestNode>(m_pdrRoot);
    // Owned container elements; one of them is a derived node with its own hook.
    for (INDEX i = 0; i < 2; i++) {
      // The second element is of the derived type although the container holds nodes. The file has
      // to store the object's own type, which ExpectSameNode checks through mdGetDataType, and its
      // hooks add a second entry to the hook log.
      CSerTestNode* pn = i == 0 ? NewObject<CSerTestNode>() : NewObject<CSerTestDerived>();
      pn->nd_slValue = 200 + i;
      pn->nd_strName = CString("owned") + strFromIndex(i);
      dr.nd_cnOwned.Add(pn);
      m_apnOwned.push_back(pn);
    }
    // An empty place in the owning container counts as an element, so the container has three
    // elements and the null must come back at index 2.
    dr.nd_cnOwned.Add(nullptr);
    // References forward (to the second entry), sideways and through a handle.
    m_pnSecond = NewObject<CSerTestNode>();
    m_pnSecond->nd_strName = "second";
    m_pnSecond->nd_pnOther = m_apnOwned[0];
    // The root is the first entry and m_pnSecond the second, so while the root is being read its
    // target does not exist yet. The reader has to complete this reference later.
    dr.nd_pnOther = m_pnSecond;
    dr.nd_hOther = Handle<CSerTestNode>(m_apnChain[1]);
    dr.nd_mhOther = CMetaHandle(m_pnSecond, mdGetDataTypeOf<CSerTestNode>());
    // The three references lead to a chain node, to the second entry and to the derived owned
    // node, so the container mixes targets met before it, after it and at other depths of the
    // graph. Their order is checked by ExpectSameReferences.
    dr.nd_cnRefs.Add(m_apnChain[2]);
    dr.nd_cnRefs.Add(m_pnSecond);
    dr.nd_cnRefs.Add(m_apnOwned[1]);
    dr.nd_apnFixed[0] = m_apnOwned[1];
    // A second use of the external resource, from an object deeper in the graph and through the
    // other kind of resource member. Both uses must lead to the same object after reading.
    m_apnOwned[1]->nd_pResource = m_presShared;

    // The order and the numbers matter: ExpectSameGraph expects the root first with -1, then 7
    // named "Second", then 8. The chain and the owned nodes are not entries, since the root owns
    // them and they travel with it.
    AddEntry(m_aEntries, m_pdrRoot, -1, "");
    AddEntry(m_aEntries, m_pnSecond, 7, "Second");
    AddEntry(m_aEntries, m_presLocal, 8, "Local");
  }

  // Finds the object of the read graph that corresponds to one of the built graph.
  void ExpectSameNode(const CSerTestNode& nOrig, const CSerTestNode& nRead,
                      std::map<const void*, const void*>& map) {
    // The pair is recorded before the descent into owned objects. Once the recursion has covered
    // both node entries, the map holds each node of the built graph, which ExpectSameReferences
    // needs to translate pointers in either direction.
    map[&nOrig] = &nRead;
    EXPECT_EQ(nRead.mdGetDataType(), nOrig.mdGetDataType());
    EXPECT_EQ(nRead.nd_slValue, nOrig.nd_slValue);
    EXPECT_STREQ(nRead.nd_strName.c_str(), nOrig.nd_strName.c_str());
    // The null state is compared separately because c_str() alone may not tell a text that was
    // never set from an empty one.
    EXPECT_EQ(nRead.nd_strName.IsNull(), nOrig.nd_strName.IsNull());
    EXPECT_EQ(memcmp(&nRead.nd_ptPos, &nOrig.nd_ptPos, sizeof(CSerTestPoint)), 0);
    EXPECT_EQ(nRead.nd_eColor, nOrig.nd_eColor);
    EXPECT_EQ(nRead.nd_ulFlags, nOrig.nd_ulFlags);
    // An ASSERT leaves just this call of the function when it fails. That is enough to keep the
    // loops after it from indexing an array that came back too short.
    ASSERT_EQ(nRead.nd_aslValues.Count(), nOrig.nd_aslValues.Count());
    for (INDEX i = 0; i < nOrig.nd_aslValues.Count(); i++)
      EXPECT_EQ(nRead.nd_aslValues[i], nOrig.nd_aslValues[i]);
    ASSERT_EQ(nRead.nd_aptPoints.Count(), nOrig.nd_aptPoints.Count());
    for (INDEX i = 0; i < nOrig.nd_aptPoints.Count(); i++) {
      EXPECT_EQ(memcmp(&nRead.nd_aptPoints[i], &nOrig.nd_aptPoints[i], sizeof(CSerTestPoint)), 0);
    }
    // Bits are compared instead of values, because BuildGraph stores a NaN here, and EXPECT_EQ on
    // a NaN fails even for a perfect copy.
    EXPECT_EQ(memcmp(&nRead.nd_fValue, &nOrig.nd_fValue, 4), 0);
    EXPECT_EQ(memcmp(&nRead.nd_dValue, &nOrig.nd_dValue, 8), 0);
    EXPECT_EQ(nRead.nd_idName, nOrig.nd_idName);
    EXPECT_TRUE(nRead.nd_wstrText == nOrig.nd_wstrText);
    EXPECT_EQ(memcmp(nRead.nd_aubFixed, nOrig.nd_aubFixed, 8), 0);
    ASSERT_EQ(nRead.nd_aubBlob.Count(), nOrig.nd_aubBlob.Count());
    for (INDEX i = 0; i < nOrig.nd_aubBlob.Count(); i++) EXPECT_EQ(nRead.nd_aubBlob[i], nOrig.nd_aubBlob[i]);
    EXPECT_EQ(nRead.nd_sqBig, nOrig.nd_sqBig);
    EXPECT_EQ(nRead.nd_slTemporary, 0);  // neither written nor read
    EXPECT_EQ(nRead.nd_slNotSaved, 0);
    EXPECT_EQ(nRead.nd_slNoID, nOrig.nd_slNoID);
    EXPECT_EQ(nRead.nd_swSmall, nOrig.nd_swSmall);
    EXPECT_EQ(nRead.nd_uwSmall, nOrig.nd_uwSmall);
    EXPECT_EQ(nRead.nd_sbTiny, nOrig.nd_sbTiny);
    EXPECT_EQ(nRead.nd_ulBig, nOrig.nd_ulBig);
    EXPECT_EQ(nRead.nd_bFlag, nOrig.nd_bFlag);
    ASSERT_EQ(nRead.nd_astrNames.Count(), nOrig.nd_astrNames.Count());
    for (INDEX i = 0; i < nOrig.nd_astrNames.Count(); i++) {
      EXPECT_EQ(nRead.nd_astrNames[i].IsNull(), nOrig.nd_astrNames[i].IsNull());
      EXPECT_STREQ(nRead.nd_astrNames[i].c_str(), nOrig.nd_astrNames[i].c_str());
    }
    // Null must match null before the recursion dereferences the read child. The owned container
    // below follows the same rule for each of its elements.
    ASSERT_EQ(nRead.nd_pnChild == nullptr, nOrig.nd_pnChild == nullptr);
    if (nOrig.nd_pnChild != nullptr) ExpectSameNode(*nOrig.nd_pnChild, *nRead.nd_pnChild, map);
    ASSERT_EQ(nRead.nd_cnOwned.Count(), nOrig.nd_cnOwned.Count());
    for (INDEX i = 0; i < nOrig.nd_cnOwned.Count(); i++) {
      ASSERT_EQ(nRead.nd_cnOwned.Pointer(i) == nullptr, nOrig.nd_cnOwned.Pointer(i) == nullptr);
      if (nOrig.nd_cnOwned.Pointer(i) != nullptr)
        ExpectSameNode(*nOrig.nd_cnOwned.Pointer(i), *nRead.nd_cnOwned.Pointer(i), map);
    }
    // The members of the derived class are compared just for objects that have them. The cast of
    // the read object is to a reference, so an object that came back as a plain node raises
    // std::bad_cast here instead of being read past its end.
    const CSerTestDerived* pdrOrig = dynamic_cast<const CSerTestDerived*>(&nOrig);
    if (pdrOrig != nullptr) {
      const CSerTestDerived& drRead = dynamic_cast<const CSerTestDerived&>(nRead);
      EXPECT_EQ(drRead.dr_fExtra, pdrOrig->dr_fExtra);
      ASSERT_EQ(drRead.dr_aslMore.Count(), pdrOrig->dr_aslMore.Count());
      for (INDEX i = 0; i < pdrOrig->dr_aslMore.Count(); i++)
        EXPECT_EQ(drRead.dr_aslMore[i], pdrOrig->dr_aslMore[i]);
    }
  }
  // References of the read graph must lead to the read objects that correspond to the targets.
  void ExpectSameReferences(const CSerTestNode& nOrig, const CSerTestNode& nRead,
                            std::map<const void*, const void*>& map) {
    // Translates a pointer of the built graph into the one expected in the read graph. Null stays
    // null, a node such as child1 gives its copy, and m_presShared, which was never entered in the
    // map, gives itself. The map must be complete before the first call, since references also
    // lead forward.
    auto Mapped = [&](const void* p) -> const void* {
      if (p == nullptr) return nullptr;
      auto it = map.find(p);
      return it != map.end() ? it->second : p;  // outside the file: the same object
    };
    EXPECT_EQ(nRead.nd_pnOther, Mapped(nOrig.nd_pnOther));
    EXPECT_EQ(static_cast<CSerTestNode*>(nRead.nd_hOther),
              Mapped(static_cast<CSerTestNode*>(nOrig.nd_hOther)));
    EXPECT_EQ(nRead.nd_mhOther.GetPointer(), Mapped(nOrig.nd_mhOther.GetPointer()));
    // A meta handle carries a type beside its pointer, so the right address with the wrong type
    // would still be a failure.
    EXPECT_EQ(nRead.nd_mhOther.mh_pdtType, nOrig.nd_mhOther.mh_pdtType);
    EXPECT_EQ(static_cast<const void*>(nRead.nd_pResource.Get()), Mapped(nOrig.nd_pResource.Get()));
    EXPECT_EQ(static_cast<const void*>(nRead.nd_presExternal), Mapped(nOrig.nd_presExternal));
    ASSERT_EQ(nRead.nd_cnRefs.Count(), nOrig.nd_cnRefs.Count());
    for (INDEX i = 0; i < nOrig.nd_cnRefs.Count(); i++)
      EXPECT_EQ(nRead.nd_cnRefs.Pointer(i), Mapped(nOrig.nd_cnRefs.Pointer(i)));
    for (INDEX i = 0; i < 2; i++) EXPECT_EQ(nRead.nd_apnFixed[i], Mapped(nOrig.nd_apnFixed[i]));
    if (nOrig.nd_pnChild != nullptr) ExpectSameReferences(*nOrig.nd_pnChild, *nRead.nd_pnChild, map);
    for (INDEX i = 0; i < nOrig.nd_cnOwned.Count(); i++) {
      if (nOrig.nd_cnOwned.Pointer(i) != nullptr)
        ExpectSameReferences(*nOrig.nd_cnOwned.Pointer(i), *nRead.nd_cnOwned.Pointer(i), map);
    }
  }
  // Works in two passes. ExpectSameNode first walks both node entries along their owners and fills
  // the map, and just then are references compared. In a single pass the root's reference to the
  // second entry would be looked up before that entry had been recorded.
  void ExpectSameGraph() {
    ASSERT_EQ(m_aRead.Count(), 3);
    EXPECT_EQ(m_aRead[0].re_iID, -1);
    EXPECT_STREQ(m_aRead[1].re_strName.c_str(), "Second");
    EXPECT_EQ(m_aRead[1].re_iID, 7);
    EXPECT_EQ(m_aRead[2].re_iID, 8);
    std::map<const void*, const void*> map;
    // The stored pointer is untyped and is taken back as a CObject first. The step down from
    // CObject to the node type is then an ordinary class cast that accounts for any offset between
    // the two.
    const CSerTestNode& nRoot =
        *static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
    const CSerTestNode& nSecond =
        *static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[1].re_mpObject.mp_pObject));
    const CSerTestResource& resLocal =
        *static_cast<CSerTestResource*>(static_cast<CObject*>(m_aRead[2].re_mpObject.mp_pObject));
    ExpectSameNode(*m_pdrRoot, nRoot, map);
    ExpectSameNode(*m_pnSecond, nSecond, map);
    // ExpectSameNode deals with nodes alone, so the local resource is entered by hand. Without
    // this line Mapped would take it for an outside object and expect the read graph to point into
    // the built one.
    map[m_presLocal] = &resLocal;
    EXPECT_STREQ(resLocal.rs_strName.c_str(), "local");
    ExpectSameReferences(*m_pdrRoot, nRoot, map);
    ExpectSameReferences(*m_pnSecond, nSecond, map);
  }

  CStaticStackArray<CResourceEntry> m_aEntries;
  // Filled by ReadEntries. Tests that read more than once release the earlier entries with
  // FreeEntries before they fill it again.
  CStaticStackArray<CResourceEntry> m_aRead;
  // The root and m_pnSecond and m_presLocal below belong to the entries in m_aEntries. They are
  // kept for direct access and must not be deleted on their own.
  CSerTestDerived* m_pdrRoot = nullptr;
  CSerTestNode* m_pnSecond = nullptr;
  CSerTestResource* m_presLocal = nullptr;
  // Obtained from m_fs and not an entry of this file, so FreeEntries is not given it.
  CSerTestResource* m_presShared = nullptr;
  // The children in order of depth, from the root's own child to the last one, which refers back
  // to the root.
  std::vector<CSerTestNode*> m_apnChain;
  // unused
  std::vector<CSerTestNode*> m_apnOwned;
};

// The parameter chooses the form to write: FALSE for binary, TRUE for text. Reading takes no such
// argument, because the reader recognises the form by the start of the data and reports it in
// RFF_TEXTFORM.
class SerialiseFormTest : public SerialiseTest, public ::testing::WithParamInterface<BOOL> {};

// Equal objects alone would not show a difference that the comparison does not look at, so the
// read graph is written again and must give the same bytes. This also requires that object numbers
// and type definitions come out in the same order for a graph built by the reader.
TEST_P(SerialiseFormTest, GraphRoundTripsToEqualObjectsAndIdenticalBytes) {
  BuildGraph();
  const std::string strFirst = WriteEntries(m_aEntries, GetParam());
  EXPECT_EQ(HookLog().hl_ctPreWrite, 2);  // the root and the derived owned node
  const ULONG ulFlags = ReadEntries(strFirst, m_aRead);
  EXPECT_EQ(ulFlags & RFF_OUTDATED, 0u);
  EXPECT_EQ((ulFlags & RFF_TEXTFORM) != 0, GetParam() != 0);
  ExpectSameGraph();
  EXPECT_EQ(m_fs.fs_ctResolved, 2);
  // The source is now m_aRead, so each pointer that is followed belongs to the read graph.
  const std::string strSecond = WriteEntries(m_aRead, GetParam());
  EXPECT_EQ(strSecond, strFirst);
}

// The other form carries the same content: binary -> text -> binary gives the first bytes.
TEST_P(SerialiseFormTest, OtherFormCarriesTheSameContent) {
  BuildGraph();
  const std::string strFirst = WriteEntries(m_aEntries, GetParam());
  ReadEntries(strFirst, m_aRead);
  const std::string strOther = WriteEntries(m_aRead, !GetParam());
  // The first read graph has done its work as the source of strOther. The list is emptied so that
  // ExpectSameGraph sees the graph from the other form, which it compares with the built one and
  // not with the step in between.
  FreeEntries(m_aRead);
  ReadEntries(strOther, m_aRead);
  ExpectSameGraph();
  EXPECT_EQ(WriteEntries(m_aRead, GetParam()), strFirst);
}

TEST_P(SerialiseFormTest, PostReadHooksRunInReadOrderParentsFirst) {
  BuildGraph();
  // Replaces the name full of quotes and line ends, since the hook logs the object's name and the
  // stored version as "name:version".
  m_pdrRoot->nd_strName = "root";
  const std::string str = WriteEntries(m_aEntries, GetParam());
  ReadEntries(str, m_aRead);
  // Just the root and owned1 are of the derived type with the hook, so two lines are expected,
  // although the graph holds more nodes. The root comes first because the owned node is read as
  // part of it.
  ASSERT_EQ(HookLog().hl_astrPostRead.size(), 2u);
  EXPECT_EQ(HookLog().hl_astrPostRead[0], "root:2");
  EXPECT_EQ(HookLog().hl_astrPostRead[1], "owned1:2");
}

TEST_P(SerialiseFormTest, OlderVersionLoadsAndItsPostReadHookSeesTheStoredVersion) {
  BuildGraph();
  m_pdrRoot->nd_strName = "root";
  CDataType* pdtDerived = mdGetDataTypeOf<CSerTestDerived>();
  // The declared version belongs to the shared type object, not to this test's data. It is lowered
  // for writing and raised again before reading, so the file says 1 where the program says 2, and
  // that makes the file outdated.
  pdtDerived->SetVersion(1);
  const std::string str = WriteEntries(m_aEntries, GetParam());
  pdtDerived->SetVersion(2);
  // Passing this object to ReadEntries holds back the hooks until Run is called. The stored
  // versions can be asked for in between, which the next lines use.
  CPendingPostRead ppr;
  const ULONG ulFlags = ReadEntries(str, m_aRead, &ppr);
  EXPECT_NE(ulFlags & RFF_OUTDATED, 0u);
  // The hooks wait; the stored versions are there for anyone to ask until they have run.
  EXPECT_TRUE(HookLog().hl_astrPostRead.empty());
  const CMetaPointer mpRoot = m_aRead[0].re_mpObject;
  // The answer depends on the class level asked about. The derived level was stored as 1, the node
  // level below it as 3, and a class that is not a level of this object gives 0. After Run the
  // same question gives -1.
  EXPECT_EQ(mdGetReadVersion(mpRoot, pdtDerived), 1);
  EXPECT_EQ(mdGetReadVersion(mpRoot, mdGetDataTypeOf<CSerTestNode>()), 3);
  EXPECT_EQ(mdGetReadVersion(mpRoot, mdGetDataTypeOf<CSerTestAspect>()), 0);
  ppr.Run();
  ASSERT_EQ(HookLog().hl_astrPostRead.size(), 2u);
  EXPECT_EQ(HookLog().hl_astrPostRead[0], "root:1");
  EXPECT_EQ(mdGetReadVersion(mpRoot, pdtDerived), -1);  // the read is over
  EXPECT_EQ(mdGetReadVersion(), -1);
}

TEST_P(SerialiseFormTest, ReferencesOutsideTheFileAreWrittenAsNullWithOneWarning) {
  CSerTestNode* pnOutside = NewObject<CSerTestNode>();
  CSerTestNode* pn = NewObject<CSerTestNode>();
  // Three ways lead to the outside node: a pointer, a container element and a handle. The warning
  // counts the first two, hence the "2" expected in its text.
  pn->nd_pnOther = pnOutside;
  pn->nd_cnRefs.Add(pnOutside);
  pn->nd_hOther = Handle<CSerTestNode>(pnOutside);  // handles go quietly
  AddEntry(m_aEntries, pn);
  // The capture encloses just the write, so the count of one line is not disturbed by anything the
  // reader might print.
  conBeginCapture();
  const std::string str = WriteEntries(m_aEntries, GetParam());
  CStringArray astrLines = conEndCapture();
  ASSERT_EQ(astrLines.Count(), 1);
  EXPECT_NE(strstr(astrLines[0].c_str(), "2 references to objects outside the file were not saved."),
            nullptr);
  ReadEntries(str, m_aRead);
  const CSerTestNode& nRead =
      *static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  EXPECT_EQ(nRead.nd_pnOther, nullptr);
  // The lost element leaves a null in its place, so the container keeps its count and the
  // positions of its other elements.
  EXPECT_EQ(nRead.nd_cnRefs.Count(), 1);
  EXPECT_EQ(nRead.nd_cnRefs.Pointer(0), nullptr);
  EXPECT_TRUE(nRead.nd_hOther.IsNull());
  // No entry owns this node, so TearDown would not release it and the test does so itself.
  DeleteObject(pnOutside);
}

// Owned parents, first children, next siblings and owners of an aspect tree point back up:
// each object is written once and the back pointers become references to it.
TEST_P(SerialiseFormTest, OwnedBackPointersOfATreeRoundTrip) {
  CSerTestAspect* pasRoot = NewObject<CSerTestAspect>();
  pasRoot->as_slTag = 1;
  CSerTestAspect* pasPrev = nullptr;
  // Just the first child hangs directly under the root, and the others follow as siblings with the
  // tags 10, 11 and 12. Each of them points to the root as its parent, so the writer meets the
  // root again while it is still in the middle of writing it.
  for (INDEX i = 0; i < 3; i++) {
    CSerTestAspect* pas = NewObject<CSerTestAspect>();
    pas->as_slTag = 10 + i;
    pas->as_pasParent = pasRoot;
    if (pasPrev == nullptr) {
      pasRoot->as_pasFirstChild = pas;
    } else {
      pasPrev->as_pasNextSibling = pas;
    }
    pasPrev = pas;
  }
  AddEntry(m_aEntries, pasRoot);
  const std::string str = WriteEntries(m_aEntries, GetParam());
  ReadEntries(str, m_aRead);
  const CSerTestAspect* pasRead =
      static_cast<CSerTestAspect*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  EXPECT_EQ(pasRead->as_slTag, 1);
  INDEX ct = 0;
  // The walk follows the siblings and counts them, so ct is both the expected tag offset and the
  // proof that the list ends after three. An extra or missing link shows in the count.
  for (const CSerTestAspect* pas = pasRead->as_pasFirstChild; pas != nullptr;
       pas = pas->as_pasNextSibling, ct++) {
    EXPECT_EQ(pas->as_slTag, 10 + ct);
    EXPECT_EQ(pas->as_pasParent, pasRead);
  }
  EXPECT_EQ(ct, 3);
  EXPECT_EQ(WriteEntries(m_aRead, GetParam()), str);
}

// Members and levels come and go between writing and reading. The skipped member holds an owned
// object whose type is defined inside it; a later reference must still find its target.
TEST_P(SerialiseFormTest, UnknownMemberIsSkippedAndMissingMemberKeepsItsValue) {
  // The test plays two programs with different declarations by editing this type's member list
  // between writing and reading. The list is shared by the whole process, so the order of write,
  // edit, read and restore must be kept.
  CDataType_Struct* pdts = StructOf(mdGetDataTypeOf<CSerTestShape>());
  CSerTestShape* psh = NewObject<CSerTestShape>();
  psh->sh_slA = 1;
  psh->sh_pnOwned = NewObject<CSerTestNode>();
  // The nodes under sh_pnOwned are the first of their type in the file, so the type definition and
  // two object numbers lie inside the part that the reader will skip. The entry pnLater uses that
  // same type, so skipping must still take note of both.
  psh->sh_pnOwned->nd_pnChild = NewObject<CSerTestNode>();
  psh->sh_slC = 3;
  psh->sh_slD = 4;  // not declared while writing
  CSerTestNode* pnLater = NewObject<CSerTestNode>();
  pnLater->nd_strName = "later";
  psh->sh_pnLater = pnLater;
  AddEntry(m_aEntries, psh);
  AddEntry(m_aEntries, pnLater);
  const std::string str = WriteEntries(m_aEntries, GetParam());

  // The reader's declaration: "2" is gone, "4" is new.
  std::vector<CDataType_StructMember> adtsmOld;
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) adtsmOld.push_back(*pdts->GetMember(i));
  pdts->ClearMembers();
  for (const CDataType_StructMember& dtsm : adtsmOld) {
    if (strcmp(dtsm.GetID(), "2") != 0) pdts->AddMember(dtsm);
  }
  // The new member is declared by hand, so its place in the object is worked out here as a
  // distance in bytes, measured on the object that was just written.
  const SLONG slOffsetD =
      SLONG(reinterpret_cast<const UBYTE*>(&psh->sh_slD) - reinterpret_cast<const UBYTE*>(psh));
  pdts->AddMember(CDataType_StructMember(CTypeID("SLONG"), "D", "sh_slD", "4", slOffsetD, 0));
  ReadEntries(str, m_aRead);
  // The declaration is restored before the first ASSERT. A failing ASSERT leaves the test at once,
  // and later tests would then run with the edited member list.
  pdts->ClearMembers();
  for (const CDataType_StructMember& dtsm : adtsmOld) pdts->AddMember(dtsm);

  ASSERT_EQ(m_aRead.Count(), 2);
  const CSerTestShape& shRead =
      *static_cast<CSerTestShape*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  EXPECT_EQ(shRead.sh_slA, 1);
  EXPECT_EQ(shRead.sh_pnOwned, nullptr);
  EXPECT_EQ(shRead.sh_slC, 3);
  // The file holds no member "4", so the field keeps what a new object has, 77. The 4 set on the
  // written object must not appear, because that member was not declared during writing.
  EXPECT_EQ(shRead.sh_slD, 77);
  EXPECT_EQ(static_cast<const void*>(shRead.sh_pnLater), m_aRead[1].re_mpObject.mp_pObject);
  EXPECT_STREQ(static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[1].re_mpObject.mp_pObject))
                   ->nd_strName.c_str(),
               "later");
}

// An object of a type the reader does not know is skipped with a warning, also inside a
// container; what it owned does not disturb the numbers of later objects.
TEST_P(SerialiseFormTest, UnknownTypeIsSkippedWithAWarning) {
  CSerTestNode* pn = NewObject<CSerTestNode>();
  CSerTestAspect* pasGone = NewObject<CSerTestAspect>();
  CSerTestAspect* pasChild = NewObject<CSerTestAspect>();
  // The skipped entry is a small tree with a pointer back up, so it uses two object numbers and
  // contains a reference to itself. Neither may upset the numbering of the objects that follow.
  pasGone->as_pasFirstChild = pasChild;
  pasChild->as_pasParent = pasGone;
  CSerTestShape* psh = NewObject<CSerTestShape>();
  psh->sh_slA = 5;
  CSerTestNode* pnInShape = NewObject<CSerTestNode>();
  psh->sh_pnOwned = pnInShape;
  pnInShape->nd_strName = "kept";
  pn->nd_cnOwned.Add(NewObject<CSerTestNode>());
  AddEntry(m_aEntries, pasGone);
  AddEntry(m_aEntries, pn);
  AddEntry(m_aEntries, psh);
  // The target lies in the third entry, behind both skipped objects. Had they not been counted,
  // this number would lead to the wrong object or to none.
  pn->nd_pnOther = pnInShape;  // a reference past the skipped objects
  const std::string str = WriteEntries(m_aEntries, GetParam());

  CDataType* pdtAspect = mdGetDataTypeOf<CSerTestAspect>();
  // Removing the type makes it unknown to the reader alone, since the file is already written. It
  // is registered again before the first ASSERT, so that an early exit cannot leave it missing for
  // other tests.
  mdUnregister(pdtAspect);
  conBeginCapture();
  ReadEntries(str, m_aRead);
  CStringArray astrLines = conEndCapture();
  mdRegister(pdtAspect);
  ASSERT_GE(astrLines.Count(), 1);
  EXPECT_NE(
      strstr(astrLines[0].c_str(), "Unknown data type CSerTestAspect in memory stream; object skipped."),
      nullptr)
      << astrLines[0].c_str();
  ASSERT_EQ(m_aRead.Count(), 2);  // the skipped root's entry goes
  const CSerTestNode& nRead =
      *static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  const CSerTestShape& shRead =
      *static_cast<CSerTestShape*>(static_cast<CObject*>(m_aRead[1].re_mpObject.mp_pObject));
  EXPECT_EQ(shRead.sh_slA, 5);
  ASSERT_NE(shRead.sh_pnOwned, nullptr);
  EXPECT_EQ(nRead.nd_pnOther, shRead.sh_pnOwned);
  EXPECT_STREQ(shRead.sh_pnOwned->nd_strName.c_str(), "kept");
}

TEST_P(SerialiseFormTest, ReadHookReadsOldMembersByIdAndSeesTheStoredVersion) {
  CDataType_Struct* pdts = StructOf(mdGetDataTypeOf<CSerTestLegacy>());
  // Copies of the current members serve as templates for the old ones. Just the IDs differ, while
  // offsets and types stay the same, so one object can be written under both declarations.
  std::vector<CDataType_StructMember> adtsmNew;
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) adtsmNew.push_back(*pdts->GetMember(i));
  // Version 1 stored the same fields under the names "Type", "Size" and "Data".
  pdts->ClearMembers();
  // The order must match that of the declared members, because each old ID is paired with a member
  // by its index.
  const char* astrOldIDs[] = {"Type", "Size", "Data"};
  for (INDEX i = 0; i < 3; i++) {
    CDataType_StructMember dtsm = adtsmNew[size_t(i)];
    dtsm.dtsm_strID = astrOldIDs[i];
    pdts->AddMember(dtsm);
  }
  pdts->SetVersion(1);
  CSerTestLegacy* plg = NewObject<CSerTestLegacy>();
  plg->lg_slType = 0x1234;
  plg->lg_slSize = 99;
  plg->lg_sqData = 0x0102030405060708LL;
  AddEntry(m_aEntries, plg);
  const std::string strOld = WriteEntries(m_aEntries, GetParam());
  pdts->ClearMembers();
  for (const CDataType_StructMember& dtsm : adtsmNew) pdts->AddMember(dtsm);
  // The second file is written with the current declaration and version from the same object. The
  // two strings then differ in how the values were stored and not in what they were.
  pdts->SetVersion(2);
  const std::string strNew = WriteEntries(m_aEntries, GetParam());

  EXPECT_NE(ReadEntries(strOld, m_aRead) & RFF_OUTDATED, 0u);
  const CSerTestLegacy& lgOld =
      *static_cast<CSerTestLegacy*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  EXPECT_EQ(lgOld.lg_slSeenVersion, 1);
  EXPECT_STREQ(lgOld.lg_strSeenFile.c_str(), "memory stream");
  // The hook recorded the file name while the read was going on. Outside a read there is no
  // current stream, so the same question gives an empty text.
  EXPECT_STREQ(mdGetReadingStreamFN().c_str(), "");  // nothing is being read now
  // For version 1 the hook keeps just the low byte, so 0x1234 becomes 0x34. The same value in the
  // version 2 file comes back whole, which shows that the hook acted on the stored version.
  EXPECT_EQ(lgOld.lg_slType, 0x34);
  EXPECT_EQ(lgOld.lg_slSize, 99);
  EXPECT_EQ(lgOld.lg_sqData, 0x0102030405060708LL);
  FreeEntries(m_aRead);
  ReadEntries(strNew, m_aRead);
  const CSerTestLegacy& lgNew =
      *static_cast<CSerTestLegacy*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  EXPECT_EQ(lgNew.lg_slSeenVersion, 2);
  EXPECT_EQ(lgNew.lg_slType, 0x1234);
}

// The suite runs once for each form, with the suffix Binary or Text in the test name. It also
// covers the parameterised tests defined further down, since GoogleTest joins tests and values
// when it registers them and not in source order.
INSTANTIATE_TEST_SUITE_P(BothForms, SerialiseFormTest, ::testing::Values(FALSE, TRUE),
                         [](const ::testing::TestParamInfo<BOOL>& info) {
                           return info.param ? "Text" : "Binary";
                         });

// Type names written in another case load only while md_bLoadMiscasedTypes is set.
TEST_P(SerialiseFormTest, MiscasedTypeNamesLoadOnlyWhenAllowed) {
  CSerTestShape* psh = NewObject<CSerTestShape>();
  psh->sh_slA = 9;
  AddEntry(m_aEntries, psh);
  std::string str = WriteEntries(m_aEntries, GetParam());
  for (const char* strName : {"CSerTestShape", "CObject"}) {
    // Just the first letter changes, so the name keeps its length. That matters in the binary
    // form, where names have a length in front and objects are framed by their sizes. The search
    // is exact in case, so a name that has been replaced is not found again.
    const std::string strLower = std::string("c") + (strName + 1);
    for (size_t i = str.find(strName); i != std::string::npos; i = str.find(strName, i + 1)) {
      str.replace(i, strLower.size(), strLower);
    }
  }
  // The setting is shared by the process, so its old value is kept and put back after the second
  // read, before the ASSERT that could leave the test.
  const BOOL bOld = md_bLoadMiscasedTypes;
  md_bLoadMiscasedTypes = FALSE;
  conBeginCapture();
  ReadEntries(str, m_aRead);
  conEndCapture();
  // With a name that does not match, the object is skipped as an unknown type and its entry goes
  // with it. The capture around the read keeps the warning off the console.
  EXPECT_EQ(m_aRead.Count(), 0);
  md_bLoadMiscasedTypes = TRUE;
  ReadEntries(str, m_aRead);
  md_bLoadMiscasedTypes = bOld;
  ASSERT_EQ(m_aRead.Count(), 1);
  EXPECT_EQ(static_cast<CSerTestShape*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject))->sh_slA, 9);
}

// The raw-loading setting selects speed only: every value reads the same.
// An empty text and no text are different values; each form keeps them apart, for both string
// kinds.
TEST_P(SerialiseFormTest, EmptyAndNullTextsStayApart) {
  CSerTestNode* pnEmpty = NewObject<CSerTestNode>();
  pnEmpty->nd_strName = "";
  // A pointer to a closing zero with length 0 makes a wide text that is empty but set. The second
  // node's texts are never assigned and so stand for no text.
  const UWORD uwEnd = 0;
  pnEmpty->nd_wstrText = CWString(&uwEnd, 0);
  CSerTestNode* pnNull = NewObject<CSerTestNode>();
  AddEntry(m_aEntries, pnEmpty);
  AddEntry(m_aEntries, pnNull);
  ReadEntries(WriteEntries(m_aEntries, GetParam()), m_aRead);
  ASSERT_EQ(m_aRead.Count(), 2);
  const CSerTestNode& nEmpty =
      *static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  const CSerTestNode& nNull =
      *static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[1].re_mpObject.mp_pObject));
  EXPECT_FALSE(nEmpty.nd_strName.IsNull());
  EXPECT_FALSE(nEmpty.nd_wstrText.IsNull());
  EXPECT_TRUE(nNull.nd_strName.IsNull());
  EXPECT_TRUE(nNull.nd_wstrText.IsNull());
}

TEST_F(SerialiseTest, RawLoadingSettingChangesNoResult) {
  BuildGraph();
  const std::string str = WriteEntries(m_aEntries, FALSE);
  const BOOL bOld = md_bAllowRawLoading;
  // Each setting reads the same binary string, and each result is written back and compared with
  // it. One comparison of bytes thus covers the whole graph, including the NaN and the other edge
  // values.
  for (BOOL bRaw : {0, 1, 2}) {
    md_bAllowRawLoading = bRaw;
    ReadEntries(str, m_aRead);
    EXPECT_EQ(WriteEntries(m_aRead, FALSE), str) << bRaw;
    FreeEntries(m_aRead);
  }
  md_bAllowRawLoading = bOld;
}

// The binary layout pinned byte by byte for a small object.
TEST_F(SerialiseTest, BinaryLayoutOfASmallFile) {
  CSerTestShape* psh = NewObject<CSerTestShape>();
  psh->sh_slA = 0x11223344;
  AddEntry(m_aEntries, psh, 5, "N");
  const std::string str = WriteEntries(m_aEntries, FALSE);
  // The lengths are given explicitly throughout, since a std::string made from a plain literal
  // would stop at its first zero byte. The count is 4 + 4 + 4 + 4 + 4 = 20.
  std::string strExpected("DRVB\1\0\0\0\0\0\0\0RFIL\1\0\0\0", 20);
  strExpected += std::string("\5\0\0\0\1\0\0\0N", 9);  // id 5, name "N"
  std::string strObject("\xFF\xFF", 2);                // a type definition follows
  // A two-byte length stands before each name, so 0x0D is 13 for CSerTestShape and 7 is for
  // CObject. The object's type comes first, then the number of its levels, 2, and their names from
  // the base class down. That is 15 + 1 + 9 + 15 = 40 bytes.
  strObject += std::string("\x0D\0CSerTestShape\2\7\0CObject\x0D\0CSerTestShape", 40);
  // The body begins with the number of levels that follow. Each level then gives four bytes of
  // version and two bytes of member count before its members.
  std::string strBody("\2", 1);
  strBody += std::string("\1\0\0\0\0\0", 6);  // CObject: version 1, no members
  strBody += std::string("\1\0\0\0\4\0", 6);  // CSerTestShape: version 1, four members
  // A member is a one-byte ID length, the ID, a four-byte size and the value: 1 + 1 + 4 + 4 = 10
  // bytes. The literal is split because "\1" followed directly by the digit 1 would be read as the
  // single octal character \11. The number 0x11223344 is stored with its low byte first.
  strBody += std::string(
      "\1"
      "1"
      "\4\0\0\0\x44\x33\x22\x11",
      10);
  // An owned pointer stores a two-byte type index in place of the object, and zero there means
  // null. The size is therefore 2, where the plain reference in member "5" takes 4.
  strBody += std::string(
      "\1"
      "2"
      "\2\0\0\0\0\0",
      8);  // null owned object
  strBody += std::string(
      "\1"
      "3"
      "\4\0\0\0\0\0\0\0",
      10);
  strBody += std::string(
      "\1"
      "5"
      "\4\0\0\0\0\0\0\0",
      10);  // null reference
  // The body comes to 1 + 6 + 6 + 10 + 8 + 10 + 10 = 51 bytes. With the type mark, the 40 bytes of
  // names and this size field the object takes 2 + 40 + 4 + 51 = 97.
  const ULONG ulBody = ULONG(strBody.size());
  strObject += std::string(reinterpret_cast<const char*>(&ulBody), 4) + strBody;
  const ULONG ulObject = ULONG(strObject.size());
  strExpected += std::string(reinterpret_cast<const char*>(&ulObject), 4) + strObject + "END_";
  EXPECT_EQ(str, strExpected);
}

TEST_F(SerialiseTest, TextFormReadsCommentsAndHandWrittenValues) {
  // The text departs from the writer's style on purpose. Member IDs stand in no particular order,
  // flags are joined by name, object numbers start at 7, and member 4 refers to object 9 before
  // member 11 defines it. A member without an ID is addressed by its name, as "=nd_slNoID".
  const char* strText =
      "DRVT 1 // hand-written\n"
      "{\n"
      "  resource -1 \"\" = CSerTestNode #7 {\n"
      "    level CSerTestNode 3 {\n"
      "      2 = \"a\\x41\\u263a\";  /* a comment */\n"
      "      7 = STC_GREEN;\n"
      "      8 = STF_A|STF_C;\n"
      "      13 = 0.5;\n"
      "      1 = 0x10;\n"
      "      4 = @9;\n"
      "      \"=nd_slNoID\" = -3;\n"
      "      11 = DCTR [ CSerTestNode #9 { } null ];\n"
      "    }\n"
      "  };\n"
      "}\n";
  ReadEntries(strText, m_aRead);
  const CSerTestNode& n =
      *static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  EXPECT_STREQ(n.nd_strName.c_str(), "aA\xE2\x98\xBA");
  EXPECT_EQ(n.nd_eColor, STC_GREEN);
  EXPECT_EQ(n.nd_ulFlags, STF_A | STF_C);
  EXPECT_EQ(n.nd_fValue, 0.5f);
  EXPECT_EQ(n.nd_slValue, 16);
  EXPECT_EQ(n.nd_slNoID, -3);
  ASSERT_EQ(n.nd_cnOwned.Count(), 2);
  EXPECT_EQ(n.nd_pnOther, n.nd_cnOwned.Pointer(0));
  EXPECT_EQ(n.nd_cnOwned.Pointer(1), nullptr);
}

// Any run of spaces, tabs, line ends and comments may stand between two tokens and after the
// last one, however short the rest of the text is.
TEST_F(SerialiseTest, TextFormReadsAnySpacingBetweenTokensAndAtTheEnd) {
  // Each entry has to separate two tokens by itself. Some contain no blank next to the token, such
  // as the comment that starts right after it, and one comment holds a quote that must not open a
  // string.
  const char* astrSpacing[] = {
      " ",        "  ",     "\t",   " \t\r\n ",      "\r\n", "\n          \n", "  // c\n      ",
      "/* a\n*/", " /**/ ", "//\n", "\n /* \" */ \t"};
  const char* astrTails[] = {"", "\n", "   ", "\t \r\n  ", "  // end", "\n/* end */", "\n        \n\n"};
  // The tokens of one small valid file. Nothing is added inside a token, so the blank in "a b"
  // belongs to the value and must survive whatever spacing is used around it.
  const char* astrTokens[] = {
      "{", "resource", "-1", "\"\"", "=", "CSerTestNode", "#0", "{",  "level", "CSerTestNode", "3", "{", "2",
      "=", "\"a b\"",  ";",  "1",    "=", "-42",          ";",  "13", "=",     "0.25",         ";", "}", "}",
      ";", "}"};
  // All pairs of the 11 spacings and 7 tails are tried, which makes 77 texts. The tail follows the
  // spacing after the last brace, so the end of the text is met in different states and at
  // different distances from a token.
  for (const char* strSpacing : astrSpacing) {
    for (const char* strTail : astrTails) {
      std::string strText = "DRVT 1\n";
      for (const char* strToken : astrTokens) strText += std::string(strToken) + strSpacing;
      strText += strTail;
      SCOPED_TRACE(strText);
      CStaticStackArray<CResourceEntry> aRead;
      ReadEntries(strText, aRead);
      ASSERT_EQ(aRead.Count(), 1);
      const CSerTestNode& n =
          *static_cast<CSerTestNode*>(static_cast<CObject*>(aRead[0].re_mpObject.mp_pObject));
      EXPECT_STREQ(n.nd_strName.c_str(), "a b");
      EXPECT_EQ(n.nd_slValue, -42);
      EXPECT_EQ(n.nd_fValue, 0.25f);
      // The entries are local to one round, out of reach of TearDown, so their objects are deleted
      // here.
      for (INDEX i = 0; i < aRead.Count(); i++) mdDelete(aRead[i].re_mpObject);
    }
  }
}

// Byte runs as people and other tools write them: any case, any split into groups and lines.
TEST_F(SerialiseTest, TextBytesReadInAnyGrouping) {
  struct CBytesCase {
    const char* bc_strBytes;
    std::vector<UBYTE> bc_aub;
  };
  // The cases are an empty list, a single byte, one run of 32 digits in mixed case, and groups of
  // uneven length that a line end divides. A blank between two pairs has no meaning, so "0203" and
  // "02 03" are the same bytes.
  const CBytesCase abc[] = {
      {"", {}},
      {"0a", {0x0A}},
      {"00112233445566778899aAbBcCdDeEfF",
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
      {"01 0203\n      040506070809 0A0b0C0d0E0f10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  // Member 18 is the byte array nd_aubBlob. The head and the tail form a complete file on one
  // line, so the bytes placed between them are the one thing that varies.
  const std::string strHead =
      "DRVT 1 { resource -1 \"\" = CSerTestNode #0 { level CSerTestNode 3 { 18 = bytes [ ";
  const std::string strTail = " ]; } }; }";
  for (const CBytesCase& bc : abc) {
    SCOPED_TRACE(bc.bc_strBytes);
    CStaticStackArray<CResourceEntry> aRead;
    ReadEntries(strHead + bc.bc_strBytes + strTail, aRead);
    const CSerTestNode& n =
        *static_cast<CSerTestNode*>(static_cast<CObject*>(aRead[0].re_mpObject.mp_pObject));
    ASSERT_EQ(size_t(n.nd_aubBlob.Count()), bc.bc_aub.size());
    for (size_t i = 0; i < bc.bc_aub.size(); i++) EXPECT_EQ(n.nd_aubBlob[INDEX(i)], bc.bc_aub[i]) << i;
    for (INDEX i = 0; i < aRead.Count(); i++) mdDelete(aRead[i].re_mpObject);
  }
  // Long runs of either case, split at any pair by a space or a line end (the blocks of sixteen
  // and thirty-two digits meet every split and every end), and a byte that is no digit at any
  // place of the run.
  std::string strRun;
  std::vector<UBYTE> aubRun;
  // Builds 35 bytes as 70 digits, enough for two blocks of thirty-two and a rest. The values wrap
  // at 256, so i = 7 gives 270 - 256 = 14, written "0e". Every third byte uses capital letters, so
  // both cases occur within a block.
  for (int i = 0; i < 35; i++) {
    const UBYTE ub = UBYTE(i * 37 + 11);
    const char* const strDigits = i % 3 == 0 ? "0123456789ABCDEF" : "0123456789abcdef";
    strRun += strDigits[ub >> 4];
    strRun += strDigits[ub & 15];
    aubRun.push_back(ub);
  }
  // Returns the error text of a failed read, or an empty string after a good one, and then aub
  // holds the bytes. The loops below can thus expect success or a certain error with the same
  // call.
  auto ReadBlob = [&](const std::string& strBytes, std::vector<UBYTE>& aub) -> std::string {
    CStaticStackArray<CResourceEntry> aRead;
    try {
      ReadEntries(strHead + strBytes + strTail, aRead);
    } catch (const CFileException& ex) {
      return ex.GetDescription();
    }
    const CSerTestNode& n =
        *static_cast<CSerTestNode*>(static_cast<CObject*>(aRead[0].re_mpObject.mp_pObject));
    for (INDEX i = 0; i < n.nd_aubBlob.Count(); i++) aub.push_back(n.nd_aubBlob[i]);
    for (INDEX i = 0; i < aRead.Count(); i++) mdDelete(aRead[i].re_mpObject);
    return "";
  };
  for (size_t ctDigits = 0; ctDigits <= strRun.size(); ctDigits += 2) {
    for (const char* strSplit : {"", " ", "\n        "}) {
      // Split positions move by two digits so that no pair is torn apart. With the empty split
      // every position would give the same text, so the step of ctDigits + 2 ends that loop after
      // its first round.
      for (size_t iSplit = 0; iSplit <= ctDigits; iSplit += strSplit[0] == 0 ? ctDigits + 2 : 2) {
        const std::string strBytes =
            strRun.substr(0, iSplit) + strSplit + strRun.substr(iSplit, ctDigits - iSplit);
        SCOPED_TRACE(strBytes);
        std::vector<UBYTE> aub;
        ASSERT_EQ(ReadBlob(strBytes, aub), "");
        EXPECT_EQ(aub, std::vector<UBYTE>(aubRun.begin(), aubRun.begin() + ptrdiff_t(ctDigits / 2)));
      }
    }
  }
  // Each of the 70 positions is damaged in turn. The characters lie just outside the digit ranges,
  // as '/' and ':' do around 0 to 9, '@' and 'G' around A to F, and '`' and 'g' around a to f.
  // \xC6 and \xB0 are 'F' and '0' with the top bit set, which a test that ignores that bit would
  // accept. A blank leaves a digit without its partner.
  for (size_t iBad = 0; iBad < strRun.size(); iBad++) {
    for (const char chBad : {'g', 'G', '/', ':', '`', '@', '\xC6', '\xB0', ' '}) {
      std::string strBytes = strRun;
      strBytes[iBad] = chBad;
      SCOPED_TRACE(strBytes);
      std::vector<UBYTE> aub;
      EXPECT_NE(ReadBlob(strBytes, aub).find("bad hexadecimal bytes"), std::string::npos);
    }
  }
  // A pair split by a space, an odd digit at the end, and a stray letter inside a group.
  for (const char* strBad : {"0011223 3 44", "0011223", "001122g3445566"}) {
    SCOPED_TRACE(strBad);
    CStaticStackArray<CResourceEntry> aRead;
    try {
      ReadEntries(strHead + strBad + strTail, aRead);
      ADD_FAILURE() << "accepted";
    } catch (const CFileException& ex) {
      EXPECT_NE(strstr(ex.GetDescription(), "bad hexadecimal bytes"), nullptr) << ex.GetDescription();
    }
    // A read that fails must not hand over entries that are half filled.
    EXPECT_EQ(aRead.Count(), 0);
  }
}

// A byte line of any length, as a hand edit or another program leaves it (one line of all the
// digits): every length around the reader's blocks reads whole, nothing written past them.
TEST_F(SerialiseTest, TextByteLinesOfAnyLengthReadWhole) {
  const std::string strHead =
      "DRVT 1 { resource -1 \"\" = CSerTestNode #0 { level CSerTestNode 3 { 18 = bytes [ ";
  const std::string strTail = " ]; } }; }";
  // Each length from 1 to 600 bytes is tried, then steps of 97 up to 1085. The dense part meets
  // each possible remainder after the reader's blocks, and the sparse part shows that long lines
  // work the same way.
  for (size_t ctBytes = 1; ctBytes <= 1100; ctBytes += ctBytes < 600 ? 1 : 97) {
    std::string strLine;
    std::vector<UBYTE> aubLine;
    for (size_t i = 0; i < ctBytes; i++) {
      const UBYTE ub = UBYTE(i * 29 + 7);
      // The high digit is lower case and the low one upper case, so case changes inside a pair.
      // For i = 8 the byte is 8 * 29 + 7 = 239, written "eF".
      strLine += "0123456789abcdef"[ub >> 4];
      strLine += "0123456789ABCDEF"[ub & 15];
      aubLine.push_back(ub);
    }
    SCOPED_TRACE(ctBytes);
    CStaticStackArray<CResourceEntry> aRead;
    ReadEntries(strHead + strLine + strTail, aRead);
    ASSERT_EQ(aRead.Count(), 1);
    const CSerTestNode& n =
        *static_cast<CSerTestNode*>(static_cast<CObject*>(aRead[0].re_mpObject.mp_pObject));
    std::vector<UBYTE> aub;
    for (INDEX i = 0; i < n.nd_aubBlob.Count(); i++) aub.push_back(n.nd_aubBlob[i]);
    EXPECT_EQ(aub, aubLine);
    for (INDEX i = 0; i < aRead.Count(); i++) mdDelete(aRead[i].re_mpObject);
  }
}

// Integer arrays on one line as hand-written: signs, leading zeros, the limits of the element,
// and numbers out of its range wherever they stand.
TEST_F(SerialiseTest, TextIntegerArraysKeepTheirLimits) {
  const std::string strHead = "DRVT 1 { resource -1 \"\" = CSerTestNode #0 { level CSerTestNode 3 { ";
  const std::string strTail = " } }; }";
  {
    CStaticStackArray<CResourceEntry> aRead;
    // Leading zeros do not make a number octal or too long: 007 is 7, and the last number has far
    // more digits than an SLONG can need but its value is 12. Both limits of SLONG are in range,
    // and so are 0 and 255 for the byte array of member 17.
    ReadEntries(strHead + "9 = STAR [ 7 -2 007 -0 -2147483648 2147483647 0x10 000000000000000000012 ];" +
                    " 17 = ARRY [ 0 255 ];" + strTail,
                aRead);
    const CSerTestNode& n =
        *static_cast<CSerTestNode*>(static_cast<CObject*>(aRead[0].re_mpObject.mp_pObject));
    const SLONG aslExpected[] = {7, -2, 7, 0, -0x7FFFFFFF - 1, 0x7FFFFFFF, 16, 12};
    ASSERT_EQ(n.nd_aslValues.Count(), 8);
    for (INDEX i = 0; i < 8; i++) EXPECT_EQ(n.nd_aslValues[i], aslExpected[i]) << i;
    EXPECT_EQ(n.nd_aubFixed[0], 0);
    EXPECT_EQ(n.nd_aubFixed[1], 255);
    for (INDEX i = 0; i < aRead.Count(); i++) mdDelete(aRead[i].re_mpObject);
  }
  // Every length of digits, and numbers of many digits as single members.
  {
    std::string strValues;
    std::vector<SLONG> aslExpected;
    SQUAD sq = 0;
    // The numbers are 1, 12, 123 and so on up to 123456789, each followed by its negative.
    // Eighteen values thus cover each length from one to nine digits, with and without a sign.
    for (INDEX i = 1; i <= 9; i++) {
      sq = sq * 10 + i;
      aslExpected.push_back(SLONG(sq));
      aslExpected.push_back(-SLONG(sq));
      strValues += " " + std::to_string(sq) + " -" + std::to_string(sq);
    }
    CStaticStackArray<CResourceEntry> aRead;
    // The single members go through the wider types: member 20 gets the lowest 64-bit integer, and
    // member 14 a decimal with sixteen significant digits, which a DOUBLE has to reproduce.
    ReadEntries(strHead + "9 = STAR [" + strValues +
                    " ]; 20 = -9223372036854775808; 14 = 12345678.87654321;" + strTail,
                aRead);
    const CSerTestNode& n =
        *static_cast<CSerTestNode*>(static_cast<CObject*>(aRead[0].re_mpObject.mp_pObject));
    ASSERT_EQ(size_t(n.nd_aslValues.Count()), aslExpected.size());
    for (size_t i = 0; i < aslExpected.size(); i++) EXPECT_EQ(n.nd_aslValues[INDEX(i)], aslExpected[i]) << i;
    EXPECT_EQ(n.nd_sqBig, -0x7FFFFFFFFFFFFFFFll - 1);
    EXPECT_EQ(n.nd_dValue, 12345678.87654321);
    for (INDEX i = 0; i < aRead.Count(); i++) mdDelete(aRead[i].re_mpObject);
  }
  struct CBadCase {
    const char* bc_strMember;
    const char* bc_strError;
  };
  // The bad number stands at different places, so the limits must hold for each element and not
  // just for the first. The values are one past a limit of the element type, past 32 bits and past
  // 64 bits. The last of these must be noticed as too large and not wrap round to a small number.
  const CBadCase abc[] = {
      {"9 = STAR [ 1 2147483648 ];", "number 2147483648 out of range"},
      {"9 = STAR [ 1 2 -2147483649 3 ];", "number -2147483649 out of range"},
      {"9 = STAR [ 1 123456789012345678 ];", "number 123456789012345678 out of range"},
      {"9 = STAR [ 1 99999999999999999999 ];", "out of range"},
      {"17 = ARRY [ 1 2 256 ];", "number 256 out of range"},
      {"17 = ARRY [ 1 -1 ];", "number -1 out of range"},
  };
  for (const CBadCase& bc : abc) {
    SCOPED_TRACE(bc.bc_strMember);
    CStaticStackArray<CResourceEntry> aRead;
    try {
      ReadEntries(strHead + bc.bc_strMember + strTail, aRead);
      ADD_FAILURE() << "accepted";
    } catch (const CFileException& ex) {
      EXPECT_NE(strstr(ex.GetDescription(), bc.bc_strError), nullptr) << ex.GetDescription();
    }
    EXPECT_EQ(aRead.Count(), 0);
  }
}

// Integer arrays in the writer's lines with numbers of every length (leading zeros, signs,
// values beyond the element's range) at every position of a line: the values as their texts
// spell them, or the error of the first one out of range, on its line.
TEST_F(SerialiseTest, TextIntegerArrayLinesReadAsTheirNumbers) {
  // The seed is fixed, so a case that fails comes back on the next run, and SCOPED_TRACE prints
  // its text.
  std::mt19937_64 rng(31);
  for (INDEX iCase = 0; iCase < 400; iCase++) {
    std::string strText =
        "DRVT 1\n{\n  resource -1 null = CSerTestNode #0 {\n    level CSerTestNode 3 {\n      9 = STAR [";
    std::vector<SLONG> aslExpected;
    std::string strError;
    INDEX iLine = 5;
    const INDEX ctLines = 1 + INDEX(rng() % 4);
    for (INDEX iArrayLine = 0; iArrayLine < ctLines; iArrayLine++) {
      strText += "\n" + std::string(size_t(rng() % 12), ' ');
      iLine++;
      const INDEX ct = 1 + INDEX(rng() % 24);
      for (INDEX i = 0; i < ct; i++) {
        if (i > 0) strText += ' ';
        const bool bNegative = rng() % 3 == 0;
        // One number in five may have up to 20 digits, the others up to 7. Most lines therefore
        // hold ordinary numbers, with a few that leave the range at a random place.
        const size_t ctDigits = 1 + size_t(rng() % (rng() % 5 == 0 ? 20 : 7));
        std::string strDigits;
        // The first digit is forced to zero three times out of four, so leading zeros are common,
        // and a number may consist of nothing but zeros.
        for (size_t j = 0; j < ctDigits; j++)
          strDigits += char('0' + (j == 0 && rng() % 4 != 0 ? 0 : rng() % 10));
        const std::string strNumber = (bNegative ? "-" : "") + strDigits;
        strText += strNumber;
        // The value, or out of range when it leaves SLONG's limits.
        const size_t iSignificant = std::min(strDigits.find_first_not_of('0'), strDigits.size());
        const std::string strValue = strDigits.substr(iSignificant);
        // More than ten significant digits are out of range for an SLONG in any case. They are
        // replaced by 2 to the power of 40, which fails the range check with either sign and
        // spares std::stoll a number it could not hold.
        const SQUAD sq =
            strValue.size() > 10 ? SQUAD(1) << 40 : (strValue.empty() ? 0 : std::stoll(strValue));
        const SQUAD sqSigned = bNegative ? -sq : sq;
        if (sqSigned < -0x7FFFFFFFll - 1 || sqSigned > 0x7FFFFFFF) {
          // The reader stops at the first bad number, so later ones do not change the expected
          // error. The message repeats the number as it was spelled, with its sign and leading
          // zeros.
          if (strError.empty()) {
            strError = "memory stream(" + std::to_string(iLine) + ") : error : number " + strNumber +
                       " out of range";
          }
        } else {
          aslExpected.push_back(SLONG(sqSigned));
        }
      }
    }
    strText += "\n      ];  // nd_aslValues\n    }\n  };\n}\n";
    SCOPED_TRACE(strText);
    CStaticStackArray<CResourceEntry> aRead;
    try {
      ReadEntries(strText, aRead);
      // Reached when the read succeeded, which is right just for a text without a number out of
      // range. In the other case the catch below compares the whole message, file name and line
      // included.
      ASSERT_EQ(strError, "");
      const CSerTestNode& n =
          *static_cast<CSerTestNode*>(static_cast<CObject*>(aRead[0].re_mpObject.mp_pObject));
      ASSERT_EQ(size_t(n.nd_aslValues.Count()), aslExpected.size());
      for (size_t i = 0; i < aslExpected.size(); i++)
        EXPECT_EQ(n.nd_aslValues[INDEX(i)], aslExpected[i]) << i;
    } catch (const CFileException& ex) {
      EXPECT_EQ(ex.GetDescription(), strError);
    }
    FreeEntries(aRead);
  }
}

TEST_F(SerialiseTest, TextErrorsNameFileAndLine) {
  // The member without a value is on the fifth line, and the message must name that line even
  // though the text breaks off right after it.
  const char* strText =
      "DRVT 1\n{\n  resource -1 \"\" = CSerTestNode #0 {\n    level CSerTestNode 3 {\n      1 = ;\n";
  try {
    ReadEntries(strText, m_aRead);
    FAIL();
  } catch (const CFileException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "memory stream(5) : error : value expected");
  }
}

// Member, level and object lines that differ from the writer's form in one detail each read as
// the general reader reads them: the same values (compared as the writer puts them back), the
// same errors on the same lines, and the lines after them counted alike.
TEST_F(SerialiseTest, TextLinesInEveryShapeReadAlike) {
  // Says which of three lines in the small file is replaced by the case's own text: the member
  // line, the header of the node's level or the header of the object.
  enum LinePart { LP_MEMBER, LP_LEVEL, LP_OBJECT };
  struct CShapeCase {
    LinePart sc_ePart;
    const char* sc_strLine;     // in place of the writer's line of that part
    const char* sc_strWritten;  // the member line the read object is written back with
    const char* sc_strError;    // or the error it gives instead
    INDEX sc_ctMoreLines = 0;   // line ends the line holds besides its own
    // Allows names in another case while this one text is read, as in the pairs of cases that show
    // the same line with and without it.
    BOOL sc_bMiscased = FALSE;
  };
  const char* const strOK = nullptr;
  // A case expects either a written line or an error, never both. Where sc_strWritten differs from
  // the input it records what the reader made of it: 0x2A comes back as 42, a float given for an
  // integer leaves the member at its old value, and a level or key that is not known leaves the
  // defaults in place.
  const CShapeCase asc[] = {
      // Numbers.
      {LP_MEMBER, "1 = 42;  // nd_slValue", "1 = 42;  // nd_slValue", strOK},
      {LP_MEMBER, "1 =  42;  // nd_slValue", "1 = 42;", strOK},
      {LP_MEMBER, "1=42;", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 42 ;", "1 = 42;", strOK},
      {LP_MEMBER, "1\t=\t42;\t// nd_slValue", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 42;  // nd_slValue\r", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 42;\r", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 42;", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 42; /* a */ // b", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 42;  /* a\n b */", "1 = 42;", strOK, 1},
      {LP_MEMBER, "1 = 42;  // a\n  // b", "1 = 42;", strOK, 1},
      {LP_MEMBER, "1 = /* a */ 42;", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 42 /* a */;", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 42 // a\n;", "1 = 42;", strOK, 1},
      {LP_MEMBER, "1 = 42; 2 = \"b\";", "2 = \"b\";", strOK},
      {LP_MEMBER, "1 = -42;", "1 = -42;", strOK},
      {LP_MEMBER, "1 = -0;", "1 = 0;", strOK},
      {LP_MEMBER, "1 = 0042;", "1 = 42;", strOK},
      {LP_MEMBER, "1 = 0x2A;", "1 = 42;", strOK},
      {LP_MEMBER, "1 = -0x2a;", "1 = -42;", strOK},
      {LP_MEMBER, "1 = 4.2e1;", "1 = 0;", strOK},  // a float for an integer: the member keeps its value
      {LP_MEMBER, "1 = +42;", nullptr, "memory stream(6) : error : unexpected character 0x2B"},
      {LP_MEMBER, "1 = 42x;", nullptr, "memory stream(6) : error : bad number"},
      {LP_MEMBER, "1 = 4 2;", nullptr, "memory stream(6) : error : \";\" expected"},
      {LP_MEMBER, "1 = 42", nullptr, "memory stream(7) : error : \";\" expected"},
      {LP_MEMBER, "1 = 42:", nullptr, "memory stream(6) : error : bad number"},
      {LP_MEMBER, "1 = ;", nullptr, "memory stream(6) : error : value expected"},
      {LP_MEMBER, "1 = 2147483647;", "1 = 2147483647;", strOK},
      {LP_MEMBER, "1 = 2147483648;", nullptr, "memory stream(6) : error : number 2147483648 out of range"},
      {LP_MEMBER, "1 = -2147483649;", nullptr, "memory stream(6) : error : number -2147483649 out of range"},
      {LP_MEMBER, "1 = 123456789012345678901;", nullptr,
       "memory stream(6) : error : number 123456789012345678901 out of range"},
      {LP_MEMBER, "28 = -129;", nullptr, "memory stream(6) : error : number -129 out of range"},
      {LP_MEMBER, "27 = 65535;", "27 = 65535;", strOK},
      {LP_MEMBER, "29 = 4294967295;", "29 = 4294967295;", strOK},
      {LP_MEMBER, "20 = -9223372036854775808;", "20 = -9223372036854775808;", strOK},
      {LP_MEMBER, "20 = 9223372036854775808;", nullptr,
       "memory stream(6) : error : number 9223372036854775808 out of range"},
      {LP_MEMBER, "13 = 0.1;", "13 = 0.1;", strOK},
      {LP_MEMBER, "13 = -1.5;", "13 = -1.5;", strOK},
      {LP_MEMBER, "13 = -0;", "13 = -0;", strOK},
      {LP_MEMBER, "13 = 42;", "13 = 42;", strOK},
      {LP_MEMBER, "13 = 4.2e1;", "13 = 42;", strOK},
      {LP_MEMBER, "13 = 1.5E-3;", "13 = 0.0015;", strOK},
      {LP_MEMBER, "13 = 0.33333334;", "13 = 0.33333334;", strOK},
      {LP_MEMBER, "13 = 0.333333343267;", "13 = 0.33333334;", strOK},
      // Halfway between two floats, and just above: ties go to the even one.
      {LP_MEMBER, "13 = 16777217;", "13 = 16777216;", strOK},
      {LP_MEMBER, "13 = 16777217.000001;", "13 = 16777218;", strOK},
      {LP_MEMBER, "13 = 1.00000005960464477539062500001;", "13 = 1.0000001;", strOK},
      {LP_MEMBER, "13 = 1.0000000596046447753906250;", "13 = 1;", strOK},
      {LP_MEMBER, "13 = 3.4028236e38;", "13 = inf;", strOK},
      {LP_MEMBER, "13 = 1e-50;", "13 = 0;", strOK},
      {LP_MEMBER, "13 = 1.;", "13 = 1;", strOK},
      {LP_MEMBER, "13 = 1e;", nullptr, "memory stream(6) : error : bad number 1e"},
      {LP_MEMBER, "13 = 0x10;", nullptr, "memory stream(6) : error : hexadecimal number for a float"},
      {LP_MEMBER, "13 = nan;", "13 = nan;", strOK},
      {LP_MEMBER, "13 = -inf;", "13 = -inf;", strOK},
      {LP_MEMBER, "14 = 0.1;", "14 = 0.1;", strOK},
      {LP_MEMBER, "14 = 0.14285714285714285;", "14 = 0.14285714285714285;", strOK},
      {LP_MEMBER, "14 = 9007199254740993;", "14 = 9007199254740992;", strOK},
      {LP_MEMBER, "14 = 123456.0000000000000000000001;", "14 = 123456;", strOK},
      {LP_MEMBER, "14 = 1e400;", "14 = inf;", strOK},
      // Texts.
      {LP_MEMBER, "2 = \"abc\";  // nd_strName", "2 = \"abc\";", strOK},
      {LP_MEMBER, "2 = \"a\\\"b\\\\c\\x41\\u00e9\";", "2 = \"a\\\"b\\\\cA\xC3\xA9\";", strOK},
      {LP_MEMBER, "2 = \"\";", "2 = \"\";", strOK},
      {LP_MEMBER, "2 = null;", "2 = null;", strOK},
      {LP_MEMBER, "2 = \"a;b\" ;", "2 = \"a;b\";", strOK},
      {LP_MEMBER, "2 = \"a//b\";", "2 = \"a//b\";", strOK},
      {LP_MEMBER, "2 = 5;", "2 = null;", strOK},
      {LP_MEMBER, "2 = nullx;", "2 = null;", strOK},
      {LP_MEMBER, "2 = \"ab\ncd\";", nullptr, "memory stream(6) : error : line feed inside a string"},
      {LP_MEMBER, "2 = \"ab\" \"cd\";", nullptr, "memory stream(6) : error : \";\" expected"},
      {LP_MEMBER, "2 = \"ab", nullptr, "memory stream(6) : error : line feed inside a string"},
      // References.
      {LP_MEMBER, "4 = @0;", "4 = @0;", strOK},
      {LP_MEMBER, "4 = @ 0;", "4 = @0;", strOK},
      {LP_MEMBER, "4 = @00;", "4 = @0;", strOK},
      {LP_MEMBER, "4 = @0x0;", "4 = @0;", strOK},
      {LP_MEMBER, "4 = null;", "4 = null;", strOK},
      {LP_MEMBER, "4 = @7;", nullptr, "memory stream(6) : error : reference to undefined object @7"},
      {LP_MEMBER, "4 = @-1;", nullptr, "memory stream(6) : error : reference to undefined object @-1"},
      {LP_MEMBER, "4 = @;", nullptr, "memory stream(6) : error : object number expected"},
      {LP_MEMBER, "4 = @99999999999999999999;", nullptr,
       "memory stream(6) : error : number 99999999999999999999 out of range"},
      {LP_MEMBER, "3 = @0;", nullptr, "memory stream(6) : error : ownership cycle through object 0"},
      {LP_MEMBER, "5 = @0;", "5 = @0;", strOK},
      {LP_MEMBER, "5 = null;", "5 = null;", strOK},
      {LP_MEMBER, "5 = @0 ;", "5 = @0;", strOK},
      // Keys.
      {LP_MEMBER, "01 = 42;", "1 = 0;", strOK},
      {LP_MEMBER, "99 = 42;", "1 = 0;", strOK},
      {LP_MEMBER, "\"=nd_slNoID\" = 42;", "\"=nd_slNoID\" = 42;", strOK},
      {LP_MEMBER, "\"=ND_SLNOID\" = 42;", "\"=nd_slNoID\" = 0;", strOK},
      {LP_MEMBER, "\"=ND_SLNOID\" = 42;", "\"=nd_slNoID\" = 42;", strOK, 0, TRUE},
      {LP_MEMBER, "\"=nd_slValue\" = 42;", "1 = 0;", strOK},
      {LP_MEMBER, "30 = 7;", nullptr, "memory stream(7) : error : member \"30\" given twice"},
      {LP_MEMBER, "1 = 42;\n      1 = 43;", nullptr, "memory stream(7) : error : member \"1\" given twice",
       1},
      {LP_MEMBER, "1 = 4;\n      13 = 2.5;\n      2 = \"c\";", "13 = 2.5;", strOK, 2},
      // Arrays and bytes on one line and over several.
      {LP_MEMBER, "9 = STAR [ 1 -2 3 ];", "9 = STAR [\n        1 -2 3\n      ];", strOK},
      {LP_MEMBER, "9 = STAR [\r\n 1\t2 /* x */ 3 // y\n ];", "9 = STAR [\n        1 2 3\n      ];", strOK, 2},
      {LP_MEMBER, "9 = STAR [ 1 2.5 ];", "9 = STAR [\n        1 0\n      ];", strOK},
      {LP_MEMBER, "9 = STAR [ 1 2147483648 ];", nullptr,
       "memory stream(6) : error : number 2147483648 out of range"},
      {LP_MEMBER, "9 = STAR [\n  1\n  2147483648 ];", nullptr,
       "memory stream(8) : error : number 2147483648 out of range", 2},
      {LP_MEMBER, "9 = STAR [\n        1 -2 3\n        -0 0x10\n      ];",
       "9 = STAR [\n        1 -2 3 0 16\n      ];", strOK, 3},
      {LP_MEMBER, "9 = STAR [\n        1 2\n        3 4]; ", "9 = STAR [\n        1 2 3 4\n      ];", strOK,
       2},
      {LP_MEMBER, "9 = STAR [\n        1 2\n        3 2147483648\n      ];", nullptr,
       "memory stream(8) : error : number 2147483648 out of range", 3},
      {LP_MEMBER, "9 = STAR [\n        1 123456789012345678901\n      ];", nullptr,
       "memory stream(7) : error : number 123456789012345678901 out of range", 2},
      {LP_MEMBER, "9 = STAR [\n        1 2\n      ] 5;", nullptr, "memory stream(8) : error : \";\" expected",
       2},
      {LP_MEMBER, "9 = STAR [\n        1 2.5\n      ];", "9 = STAR [\n        1 0\n      ];", strOK, 2},
      {LP_MEMBER, "9 = STAR [\n        1 2 \n      ];", "9 = STAR [\n        1 2\n      ];", strOK, 2},
      {LP_MEMBER, "9 = STAR [\n        1 2 // c\n      ];", "9 = STAR [\n        1 2\n      ];", strOK, 2},
      {LP_MEMBER, "9 = STAR [\n        1 2\n      ]; 9 = STAR [ ];", nullptr,
       "memory stream(8) : error : member \"9\" given twice", 2},
      {LP_MEMBER, "9 = STAR [\n        -2147483648 2147483647 0\n      ];",
       "9 = STAR [\n        -2147483648 2147483647 0\n      ];", strOK, 2},
      // A fixed array takes its first elements; those beyond it are not checked.
      {LP_MEMBER, "17 = ARRY [\n        1 2 3 4 5 6 7 255 256 -1\n      ];",
       "17 = bytes [\n        01020304050607ff\n      ];", strOK, 2},
      {LP_MEMBER, "17 = ARRY [\n        255 0\n      ];", "17 = bytes [\n        ff00000000000000\n      ];",
       strOK, 2},
      {LP_MEMBER, "17 = ARRY [\n        1 2 256\n      ];", nullptr,
       "memory stream(7) : error : number 256 out of range", 2},
      {LP_MEMBER, "17 = ARRY [\n        1\n        -1\n      ];", nullptr,
       "memory stream(8) : error : number -1 out of range", 3},
      {LP_MEMBER, "18 = bytes [ 0a0B\r\n   0c ];", "18 = bytes [\n        0a0b0c\n      ];", strOK, 1},
      {LP_MEMBER, "18 = bytes [\n  0a0b\n  0c\n  ];", "18 = bytes [\n        0a0b0c\n      ];", strOK, 3},
      {LP_MEMBER, "18 = bytes [\n  0a0b\n  0c0 ];", nullptr,
       "memory stream(8) : error : bad hexadecimal bytes", 2},
      {LP_MEMBER, "18 = bytes [\n  0a0b\n  0 c\n  ];", nullptr,
       "memory stream(8) : error : bad hexadecimal bytes", 3},
      {LP_MEMBER, "18 = bytes [\n  /* c\n */ 0a ];", "18 = bytes [\n        0a\n      ];", strOK, 2},
      {LP_MEMBER, "18 = bytes [\n \t0a\n ];", "18 = bytes [\n        0a\n      ];", strOK, 2},
      {LP_MEMBER, "18 = bytes [\n  /* c", nullptr, "memory stream(7) : error : unterminated comment", 1},
      {LP_MEMBER, "18 = bytes [\n  0a0b\n  0c // d\n  ];", "18 = bytes [\n        0a0b0c\n      ];", strOK,
       3},
      {LP_MEMBER,
       "18 = bytes [\n  000102030405060708090a0b0c0d0e0f\n  101112131415161718191a1b1c1d1e1f\n  20 ];",
       "18 = bytes [\n        000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n        20\n "
       "     ];",
       strOK, 3},
      {LP_MEMBER, "18 = bytes [\n  0001020304050607\n\n  08 ];",
       "18 = bytes [\n        000102030405060708\n      ];", strOK, 3},
      {LP_MEMBER, "6 = {\n  level CSerTestPoint 1 { 1 = 2.5; }\n  };", "    1 = 2.5;  // pt_fX", strOK, 2},
      {LP_MEMBER, "6 = { level CSerTestPoint 1 { 2 = 3e0; } };", "    2 = 3;  // pt_fY", strOK},
      // Level headers.
      {LP_LEVEL, "level CSerTestNode 3 {", "1 = 0;", strOK},
      {LP_LEVEL, "level CSerTestNode 3{", "1 = 0;", strOK},
      {LP_LEVEL, "level\tCSerTestNode  03 { // c", "1 = 0;", strOK},
      {LP_LEVEL, "level CSerTestNode 3 { 1 = 42;", "1 = 42;", strOK},
      {LP_LEVEL, "level CSerTestNode 3 {\r", "1 = 0;", strOK},
      {LP_LEVEL, "level CSerTestNode -1 {", "1 = 0;", strOK},
      {LP_LEVEL, "level cSerTestNode 3 {", "2 = null;", strOK},
      {LP_LEVEL, "level CSerTestNodeX 3 {", "2 = null;", strOK},
      {LP_LEVEL, "level CSerTestNode: 3 {", "2 = null;", strOK},
      {LP_LEVEL, "level CSerTestNod 3 {", "2 = null;", strOK},
      {LP_LEVEL, "level CObject 1 {", "2 = null;", strOK},  // a level named twice is read once
      {LP_LEVEL, "level cSerTestNode 3 {", "2 = \"b\";", strOK, 0, TRUE},
      {LP_LEVEL, "level CSerTestNode 3 { }", nullptr,
       "memory stream(6) : error : \"level\" or \"}\" expected"},
      {LP_LEVEL, "level CSerTestNode 2147483648 {", nullptr,
       "memory stream(5) : error : class version out of range"},
      {LP_LEVEL, "level CSerTestNode x {", nullptr, "memory stream(5) : error : class version expected"},
      {LP_LEVEL, "level 3 {", nullptr, "memory stream(5) : error : class name expected"},
      {LP_LEVEL, "level CSerTestNode 3 [", nullptr, "memory stream(5) : error : \"{\" expected"},
      {LP_LEVEL, "levels CSerTestNode 3 {", nullptr,
       "memory stream(5) : error : \"level\" or \"}\" expected"},
      // Object headers.
      {LP_OBJECT, "resource -1 null = CSerTestNode #0 {", "1 = 0;", strOK},
      {LP_OBJECT, "resource -1 null = CSerTestNode#0{", "1 = 0;", strOK},
      {LP_OBJECT, "resource -1 null = CSerTestNode # 00 { /* c */", "1 = 0;", strOK},
      {LP_OBJECT, "resource -1 null = CSerTestNode #0 {\r", "1 = 0;", strOK},
      {LP_OBJECT, "resource -1 null = CSerTestNode #0x0 {", "1 = 0;", strOK},
      {LP_OBJECT, "resource -1 null = cSerTestNode #0 {", "1 = 0;", strOK, 0, TRUE},
      {LP_OBJECT, "resource -1 null = CSerTestNode #-1 {", nullptr,
       "memory stream(3) : error : negative object number"},
      {LP_OBJECT, "resource -1 null = CSerTestNode #x {", nullptr,
       "memory stream(3) : error : object number expected"},
      {LP_OBJECT, "resource -1 null = CSerTestNode #0 [", nullptr,
       "memory stream(3) : error : \"{\" expected"},
  };
  for (const CShapeCase& sc : asc) {
    SCOPED_TRACE(sc.sc_strLine);
    // Lines 3, 5 and 6 are the object's header, the level's and the member line; a member line
    // follows, and a line with an error shows how the lines were counted.
    auto Text = [&](const char* strLastLine) {
      return std::string("DRVT 1\n{\n  ") +
             (sc.sc_ePart == LP_OBJECT ? sc.sc_strLine : "resource -1 null = CSerTestNode #0 {") +
             "\n    level CObject 1 { }\n    " +
             (sc.sc_ePart == LP_LEVEL ? sc.sc_strLine : "level CSerTestNode 3 {") + "\n      " +
             (sc.sc_ePart == LP_MEMBER ? sc.sc_strLine : "2 = \"b\";  // nd_strName") +
             "\n      30 = 1;  // nd_bFlag\n" + strLastLine + "    }\n  };\n}\n";
    };
    md_bLoadMiscasedTypes = sc.sc_bMiscased;
    CStaticStackArray<CResourceEntry> aRead;
    try {
      ReadEntries(Text(""), aRead);
      if (sc.sc_strError != nullptr) ADD_FAILURE() << "accepted";
    } catch (const CFileException& ex) {
      if (sc.sc_strError == nullptr) {
        ADD_FAILURE() << ex.GetDescription();
      } else {
        EXPECT_STREQ(ex.GetDescription(), sc.sc_strError);
      }
    }
    // A line that reads well is checked twice: by what the writer makes of the object, and then by
    // reading the text again with a wrong line at its end.
    if (sc.sc_strError == nullptr && aRead.Count() == 1) {
      const std::string strWritten = WriteEntries(aRead, TRUE);
      // The search starts at a line end and six blanks, the writer's indentation for a member, and
      // does not look at what follows. A case may therefore leave out the trailing comment with
      // the member's name. Members of the embedded point stand deeper, which is why their cases
      // begin with four more blanks.
      EXPECT_NE(strWritten.find(std::string("\n      ") + sc.sc_strWritten), std::string::npos) << strWritten;
      FreeEntries(aRead);
      try {
        // The second number without a semicolon is an error that names its line. That line is
        // number 8 in the frame, plus the line ends within the case's own text. It must be
        // reported even where the level is one the reader skips, so skipped members are still
        // parsed and counted.
        ReadEntries(Text("      26 = 1 2;  // nd_swSmall\n"), aRead);
        ADD_FAILURE() << "accepted";
      } catch (const CFileException& ex) {
        EXPECT_STREQ(ex.GetDescription(),
                     strPrintF("memory stream(%1) : error : \";\" expected", 8 + sc.sc_ctMoreLines).c_str());
      }
    }
    FreeEntries(aRead);
    // Put back after each case, so that a case without the flag is again read with exact names.
    md_bLoadMiscasedTypes = FALSE;
  }
}

// Decimals of every length read into FLOAT and DOUBLE members give exactly what std::from_chars
// gives for the same text (correctly rounded): the shortest texts of floats and doubles, of
// points halfway between two floats, and digit strings with the point anywhere.
TEST_F(SerialiseTest, TextDecimalsReadCorrectlyRounded) {
  std::mt19937_64 rng(24);
  std::vector<std::string> astrTexts;
  // std::to_chars without a precision gives the shortest text that reads back to the same value.
  // It writes no closing zero, so the string is made from the returned end pointer.
  auto Shortest = [](auto value) {
    char ach[64];
    return std::string(ach, std::to_chars(ach, ach + sizeof(ach), value).ptr);
  };
  for (INDEX i = 0; i < 3000; i++) {
    // A whole number below 2 to the power of 24, scaled by a power of two from -40 to 19, is
    // exactly a FLOAT, so its shortest text has one right answer.
    const FLOAT f = std::ldexp(FLOAT(rng() % (1u << 24)), INDEX(rng() % 60) - 40);
    astrTexts.push_back(Shortest(f));
    // The point halfway to the next float, as the shortest text of that double.
    const DOUBLE dHalf = (DOUBLE(f) + DOUBLE(std::nextafter(f, 1e30f))) / 2;
    astrTexts.push_back(Shortest(dHalf));
    astrTexts.push_back(Shortest(std::ldexp(DOUBLE(rng() % (1ull << 53)), INDEX(rng() % 100) - 70)));
    std::string strDigits = std::to_string(rng() % 10000000000000000000ull);
    strDigits = strDigits.substr(0, size_t(rng() % strDigits.size()) + 1);
    // The point may fall at any place. With the digits 12345, position 2 gives 12.345, position 5
    // leaves a whole number, and position 0 puts "0." and up to 24 zeros in front, so the digits
    // that count begin far behind the point.
    const size_t iPoint = size_t(rng() % (strDigits.size() + 1));
    if (iPoint > 0 && iPoint < strDigits.size()) strDigits.insert(iPoint, ".");
    if (iPoint == 0) strDigits = "0." + std::string(size_t(rng() % 25), '0') + strDigits;
    astrTexts.push_back((rng() % 2 != 0 ? "-" : "") + strDigits);
  }
  // Digits beyond a double's 53 bits: points exactly halfway between two doubles or two floats
  // (ties go to the even one), and just beside them, with every count of zeros after the point.
  for (const char* str : {"9007199254740993", "9007199254740995", "4503599627370497.5", "4503599627370498.5",
                          "72057594037927944", "72057594037927960", "16777217", "16777219",
                          "4503599627370497.499", "4503599627370497.501", "0.14285714285714285",
                          "9999999999999999999", "1844674407370955161.5", "0.9999999999999999999"}) {
    for (const char* strZeros : {"", ".0", ".00", ".000", ".00000000000", ".0000000001"}) {
      std::string strText = str;
      // A text that already has a point takes just the zeros, without the point in front of them,
      // since a second point would not be a number.
      if (strZeros[0] != 0 && strText.find('.') != std::string::npos) {
        strText += strZeros + 1;
      } else {
        strText += strZeros;
      }
      astrTexts.push_back(strText);
      astrTexts.push_back("-" + strText);
    }
  }
  std::string strText =
      "DRVT 1\n{\n  resource -1 null = CSerTestNode #0 {\n    level CSerTestNode 3 {\n"
      "      11 = DCTR [\n";
  // All texts go into one file as owned nodes, which is much quicker than a read for each. Object
  // number 0 is the root, so the nodes count from 1. Each text is given to a FLOAT and to a DOUBLE
  // member, as the two round differently.
  for (size_t i = 0; i < astrTexts.size(); i++) {
    strText += "        CSerTestNode #" + std::to_string(i + 1) + " {\n          level CSerTestNode 3 {\n" +
               "            13 = " + astrTexts[i] + ";  // nd_fValue\n            14 = " + astrTexts[i] +
               ";  // nd_dValue\n          }\n        }\n";
  }
  strText += "      ];  // nd_cnOwned\n    }\n  };\n}\n";
  ReadEntries(strText, m_aRead);
  const CSerTestNode& nRoot =
      *static_cast<CSerTestNode*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  ASSERT_EQ(size_t(nRoot.nd_cnOwned.Count()), astrTexts.size());
  for (size_t i = 0; i < astrTexts.size(); i++) {
    const std::string& str = astrTexts[i];
    FLOAT fExpected = 0;
    DOUBLE dExpected = 0;
    ASSERT_EQ(std::from_chars(str.data(), str.data() + str.size(), fExpected).ec, std::errc()) << str;
    ASSERT_EQ(std::from_chars(str.data(), str.data() + str.size(), dExpected).ec, std::errc()) << str;
    const CSerTestNode& n = *nRoot.nd_cnOwned.Pointer(INDEX(i));
    // Bits are compared so that a lost minus sign on a zero would also be found.
    EXPECT_EQ(memcmp(&n.nd_fValue, &fExpected, 4), 0) << str << " " << n.nd_fValue << " " << fExpected;
    EXPECT_EQ(memcmp(&n.nd_dValue, &dExpected, 8), 0) << str << " " << n.nd_dValue << " " << dExpected;
  }
}

// A member line cut short anywhere at the very end of the text gives the error the general
// reader gives there, on its line.
TEST_F(SerialiseTest, TextMemberLinesCutAtTheEndReadAlike) {
  const std::string strHead =
      "DRVT 1\n{\n  resource -1 null = CSerTestNode #0 {\n    level CSerTestNode 3 {\n      ";
  struct CCutCase {
    const char* cc_strLine;
    const char* cc_strError;
  };
  // The expected error tells how far the reader got. After "1 =" it wants a value, after "1 = 4" a
  // semicolon, and after "1 = 42;" the member is complete and the next ID or the closing brace is
  // missing.
  const CCutCase acc[] = {
      {"1", "memory stream(5) : error : \"=\" expected"},
      {"1 ", "memory stream(5) : error : \"=\" expected"},
      {"1 =", "memory stream(5) : error : value expected"},
      {"1 = ", "memory stream(5) : error : value expected"},
      {"1 = 4", "memory stream(5) : error : \";\" expected"},
      {"1 = -", "memory stream(5) : error : bad number"},
      {"13 = 0.", "memory stream(5) : error : \";\" expected"},
      {"1 = 42;", "memory stream(5) : error : member id expected"},
      {"1 = 42; ", "memory stream(5) : error : member id expected"},
      {"1 = 42;  //", "memory stream(5) : error : member id expected"},
      {"1 = 42;  // nd_slValue", "memory stream(5) : error : member id expected"},
      {"1 = 42;  // nd_slValue\n", "memory stream(6) : error : member id expected"},
      {"1 = 42;  // nd_slValue\n   ", "memory stream(6) : error : member id expected"},
      {"1 = 42;  // nd_slValue\n      2", "memory stream(6) : error : \"=\" expected"},
      {"2 = \"ab", "memory stream(5) : error : unterminated string"},
      {"2 = \"ab\\", "memory stream(5) : error : unterminated string"},
      {"2 = \"ab\"", "memory stream(5) : error : \";\" expected"},
      {"2 = nul", "memory stream(5) : error : \";\" expected"},
      {"2 = null", "memory stream(5) : error : \";\" expected"},
      {"4 = @", "memory stream(5) : error : object number expected"},
      {"4 = @1", "memory stream(5) : error : \";\" expected"},
      {"4 = @1;", "memory stream(5) : error : member id expected"},
      {"9 = STAR [ 1 2", "memory stream(5) : error : value expected"},
      {"18 = bytes [ 0a", "memory stream(5) : error : unterminated bytes"},
      {"18 = bytes [\n        0a0b", "memory stream(6) : error : unterminated bytes"},
      {"18 = bytes [\n        000102030405060708090a0b0c0d0e0f",
       "memory stream(6) : error : unterminated bytes"},
      {"9 = STAR [\n        1 2", "memory stream(6) : error : value expected"},
      {"9 = STAR [\n        1 ", "memory stream(6) : error : value expected"},
      {"9 = STAR [\n        1 -", "memory stream(6) : error : value expected"},
      {"9 = STAR [\n        1 2\n      ]", "memory stream(7) : error : \";\" expected"},
      {"1 = 42;  /* open", "memory stream(5) : error : unterminated comment"},
  };
  for (const CCutCase& cc : acc) {
    SCOPED_TRACE(cc.cc_strLine);
    CStaticStackArray<CResourceEntry> aRead;
    try {
      ReadEntries(strHead + cc.cc_strLine, aRead);
      ADD_FAILURE() << "accepted";
    } catch (const CFileException& ex) {
      EXPECT_STREQ(ex.GetDescription(), cc.cc_strError);
    }
    EXPECT_EQ(aRead.Count(), 0);
  }
}

// A chain shaped like a static texture puts its content array 78 bytes after the offset that
// the read hook records, inside the first 128 bytes that the reload probe searches.
TEST_F(SerialiseTest, ProbeFindsTheContentArrayAt78BytesFromTheRecordedOffset) {
  CSerProbeStaticTexture* ptex = NewObject<CSerProbeStaticTexture>();
  ptex->bt_slWidth = 4;
  ptex->bt_slHeight = 4;
  ptex->bt_aubContent.New(64);
  AddEntry(m_aEntries, ptex);
  const std::string str = WriteEntries(m_aEntries, FALSE);
  CStream strm;
  strm.OpenMemory();
  // With seven bytes in front, a recorded offset that was counted from the start of the file would
  // be seven too small in this stream. The probe below seeks by the recorded value, so it has to
  // be a position in the stream.
  strm.Write_t("padding", 7);  // the file need not start at offset 0 of its stream
  strm.Write_t(str.data(), SLONG(str.size()));
  strm.SeekBeg_t(7);
  mdReadResourceEntries_t(strm, m_aRead);
  const CSerProbeBaseTexture& tex =
      *static_cast<CSerProbeBaseTexture*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  ASSERT_GT(tex.bt_slContentOffset, 7);
  EXPECT_EQ(tex.bt_aubContent.Count(), 64);
  strm.SeekBeg_t(tex.bt_slContentOffset);
  char ach[128];
  const SLONG ct = strm.Peek_t(ach, 128);
  ASSERT_EQ(ct, 128);
  const std::string strWindow(ach, 128);
  // The whole window of 128 bytes is taken as a string of fixed length, since it contains zeros. A
  // change to the binary layout or to the declared members moves the array's tag and makes this
  // number wrong.
  EXPECT_EQ(strWindow.find("STAR"), 78u);
  EXPECT_EQ(UBYTE(ach[0]), 6);  // the level count of the six classes
}

TEST_F(SerialiseTest, FindReferencesReportsTargetsOnceOneLevelOrWalked) {
  CSerTestNode* pnA = NewObject<CSerTestNode>();
  CSerTestNode* pnB = NewObject<CSerTestNode>();
  CSerTestNode* pnC = NewObject<CSerTestNode>();
  pnA->nd_pnChild = NewObject<CSerTestNode>();
  // B can be reached from A in three ways: through the child that A owns, through the container
  // and through the handle. It must still be reported once, and the child is not reported at all
  // because it belongs to the root.
  pnA->nd_pnChild->nd_pnOther = pnB;  // what the root owns refers too
  pnA->nd_cnRefs.Add(pnB);
  pnA->nd_hOther = Handle<CSerTestNode>(pnB);
  pnB->nd_pnOther = pnC;
  // The container is given the address of mpA, so mpA has to stay alive while both searches run.
  CMetaPointer mpA(pnA->mdGetDataType(), pnA);
  CDynamicContainer<CMetaPointer> cmpRoots;
  cmpRoots.Add(&mpA);
  CStaticStackArray<CMetaPointer> ampOne, ampAll;
  // With MDFR_ONELEVEL the search ends at what the root and its owned objects refer to, so it
  // finds B. Without it the search continues from B and adds C behind it.
  mdFindReferences(cmpRoots, ampOne, MDFR_ONELEVEL);
  mdFindReferences(cmpRoots, ampAll, 0);
  ASSERT_EQ(ampOne.Count(), 1);
  EXPECT_EQ(ampOne[0].mp_pObject, static_cast<void*>(pnB));
  ASSERT_EQ(ampAll.Count(), 2);
  EXPECT_EQ(ampAll[1].mp_pObject, static_cast<void*>(pnC));
  EXPECT_EQ(ampAll[1].mp_pdtType, mdGetDataTypeOf<CSerTestNode>());
  DeleteObject(pnA);
  DeleteObject(pnB);
  DeleteObject(pnC);
}

TEST_F(SerialiseTest, ResourceSizeSumsObjectsStorageAndHookBytes) {
  CSerTestBuffer* pbf = NewObject<CSerTestBuffer>();
  pbf->bf_slBytes = 1000;
  pbf->bf_pnChild = NewObject<CSerTestNode>();
  pbf->bf_pnChild->nd_aslValues.New(10);
  pbf->bf_pnChild->nd_strName = "abc";
  // The sum is made of both objects, ten array elements of 4 bytes, the text "abc" with its
  // closing zero as 4 bytes, and the 1000 bytes that the buffer's hook reports.
  // md_slCollectedBytes holds that last part by itself.
  const SLONG slExpected = SLONG(sizeof(CSerTestBuffer) + sizeof(CSerTestNode)) + 10 * 4 + 4 + 1000;
  EXPECT_EQ(mdGetResourceSize_t(pbf), slExpected);
  EXPECT_EQ(md_slCollectedBytes, 1000);
  DeleteObject(pbf);
}

TEST_F(SerialiseTest, StreamTestRecognisesBothMagics) {
  // Two texts begin with a full magic, one differs in its fourth letter and one ends before it.
  // The check must also leave the stream at its start, so that the caller can go on to read the
  // file from there.
  for (const char* str : {"DRVB....", "DRVT 1", "DRVX", "DR"}) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(str, strLen(str));
    strm.SeekBeg_t(0);
    EXPECT_EQ(mdIsGenericFileStream(strm) != 0, strncmp(str, "DRVB", 4) == 0 || strncmp(str, "DRVT", 4) == 0)
        << str;
    EXPECT_EQ(strm.GetPos_t(), 0);
  }
}

}  // namespace

namespace {

// Raw values made of raw values: a placement of a rotation (itself raw) and numbers, in an
// object and in an array of it.
struct CSerNestRotation {
  MD_DECLARE_CLASS(CSerNestRotation)
  FLOAT ro_fA = 0, ro_fB = 0;
};
// The rotation is embedded by value, so it has no object number of its own but still has a stored
// version, which the test asks for separately from the placement's.
struct CSerNestPlacement {
  MD_DECLARE_CLASS(CSerNestPlacement)
  CSerNestRotation pl_ro;
  FLOAT pl_fX = 0;
  SLONG pl_slY = 0;
};
// Holds placements both directly and in an array, so that the embedded and the array path of
// reading are covered by one object. The number after them shows whether reading goes on at the
// right place behind an array of varying length.
class CSerNestHolder : public CObject {
  MD_DECLARE_CLASS(CSerNestHolder)
 public:
  CSerNestPlacement nh_pl;
  CStaticStackArray<CSerNestPlacement> nh_apl;
  SLONG nh_sl = 0;
};

// The types are registered with the process and not with a test, so the static flag keeps a
// repeated run from declaring them twice. The test that uses them must call this first.
void DeclareNestTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("SerialiseNestTest");
  // Inner types are declared before the types that name them: rotation, then placement, then
  // holder. The rotation is at version 2 so that the test can write files with version 1 and have
  // them count as outdated.
  MD_BEGIN_CLASS(CSerNestRotation, "CSerNestRotation", 2, "", DTF_RAW);
  MD_MEMBER(ro_fA, "FLOAT", "A", "1", 0);
  MD_MEMBER(ro_fB, "FLOAT", "B", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSerNestPlacement, "CSerNestPlacement", 1, "", DTF_RAW);
  MD_MEMBER(pl_ro, "CSerNestRotation", "Rotation", "1", 0);
  MD_MEMBER(pl_fX, "FLOAT", "X", "2", 0);
  MD_MEMBER(pl_slY, "SLONG", "Y", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSerNestHolder, "CSerNestHolder", 1, "CObject", 0);
  MD_MEMBER(nh_pl, "CSerNestPlacement", "Placement", "1", 0);
  MD_MEMBER(nh_apl, "CStaticStackArray<CSerNestPlacement>", "Placements", "2", 0);
  MD_MEMBER(nh_sl, "SLONG", "Number", "3", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

// Raw values that embed raw values read by copying under raw loading 2 exactly as member by
// member: the same values, the same stored versions of every embedded value (the placement's
// and its rotation's), in objects read by the learned framing too; and a file whose rotations
// were written at an older version reads the general way, outdated, at every setting.
TEST_F(SerialiseTest, RawValuesOfRawValuesReadAsMemberByMember) {
  DeclareNestTypes();
  CDataType* pdtRotation = mdGetDataTypeOf<CSerNestRotation>();
  CDataType* pdtPlacement = mdGetDataTypeOf<CSerNestPlacement>();
  // Object i gets i array elements, so the four objects have arrays of 0 to 3 placements. An empty
  // array is among them, and no two objects of the same type have the same size in the file.
  for (INDEX i = 0; i < 4; i++) {
    CSerNestHolder* pnh = NewObject<CSerNestHolder>();
    pnh->nh_pl.pl_ro.ro_fA = FLOAT(i) + 0.25f;
    pnh->nh_pl.pl_ro.ro_fB = -FLOAT(i);
    pnh->nh_pl.pl_fX = FLOAT(i) * 3.0f;
    pnh->nh_pl.pl_slY = -7 - i;
    for (INDEX j = 0; j < i; j++) {
      CSerNestPlacement& pl = pnh->nh_apl.Push();
      pl.pl_ro.ro_fA = FLOAT(j);
      pl.pl_slY = j * 100;
    }
    pnh->nh_sl = i;
    AddEntry(m_aEntries, pnh);
  }
  for (SLONG slStoredRotation : {2, 1}) {
    // The version is changed for the time of the write alone. In the first round the file agrees
    // with the declaration, and in the second its rotations say 1 while the program is back at 2.
    pdtRotation->SetVersion(slStoredRotation);
    const std::string str = WriteEntries(m_aEntries, FALSE);
    pdtRotation->SetVersion(2);
    const BOOL bOld = md_bAllowRawLoading;
    std::string strFirstRewrite;
    for (BOOL bRaw : {0, 2}) {
      md_bAllowRawLoading = bRaw;
      // Keeps the read open, so that the stored versions can still be asked for in the loop below.
      // They are gone once Run has been called.
      CPendingPostRead ppr;
      const ULONG ulFlags = ReadEntries(str, m_aRead, &ppr);
      EXPECT_EQ((ulFlags & RFF_OUTDATED) != 0, slStoredRotation == 1) << bRaw;
      ASSERT_EQ(m_aRead.Count(), 4);
      for (INDEX i = 0; i < 4; i++) {
        CSerNestHolder& nh =
            *static_cast<CSerNestHolder*>(static_cast<CObject*>(m_aRead[i].re_mpObject.mp_pObject));
        EXPECT_EQ(mdGetReadVersion(CMetaPointer(pdtPlacement, &nh.nh_pl), pdtPlacement), 1) << bRaw << i;
        // Copying a placement as one block must not lose the version of the rotation inside it.
        // The answer has to be the stored one, 2 or 1, for the direct member as well as for each
        // array element.
        EXPECT_EQ(mdGetReadVersion(CMetaPointer(pdtRotation, &nh.nh_pl.pl_ro), pdtRotation), slStoredRotation)
            << bRaw << i;
        ASSERT_EQ(nh.nh_apl.Count(), i);
        for (INDEX j = 0; j < i; j++) {
          EXPECT_EQ(mdGetReadVersion(CMetaPointer(pdtRotation, &nh.nh_apl[j].pl_ro), pdtRotation),
                    slStoredRotation)
              << bRaw << i << j;
          EXPECT_EQ(nh.nh_apl[j].pl_slY, j * 100);
        }
      }
      ppr.Run();
      const std::string strRewrite = WriteEntries(m_aRead, FALSE);
      // Setting 0 reads member by member and comes first, so its rewritten bytes are the measure
      // for setting 2.
      if (bRaw == 0) strFirstRewrite = strRewrite;
      EXPECT_EQ(strRewrite, strFirstRewrite) << bRaw;
      // The comparison with the file itself holds just for the current version. A file written
      // with rotation version 1 is rewritten with version 2, so its bytes differ even though the
      // values are the same.
      if (slStoredRotation == 2) {
        EXPECT_EQ(strRewrite, str) << bRaw;
      }
      FreeEntries(m_aRead);
    }
    md_bAllowRawLoading = bOld;
  }
}

}  // namespace

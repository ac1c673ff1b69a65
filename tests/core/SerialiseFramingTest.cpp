// The binary reader reads later bodies of a type by the framing it learned from an earlier one,
// and the text reader crosses line ends by the bytes it learned at the same place of an earlier
// object. That must never change a result: files whose later objects differ from the first in
// one detail read exactly as with the learning switched off (the objects, their numbering and
// references, flags, warnings, post-read hooks, errors and their lines).
#include <algorithm>
#include <functional>
#include <random>

#include "Core/Reset.h"
#include "SerialiseTestFixture.h"
#include "core/src/Serialise_local.h"

using namespace DrovaneEngine;
using namespace DrovaneEngine::sertest;

namespace {

template <class T>
std::string Le(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}
std::string Str16(const char* str) { return Le(UWORD(strlen(str))) + str; }
std::string Str32(const std::string& str) { return Le(SLONG(str.size())) + str; }
// A member record: key, value length, value.
std::string Member(const char* strKey, const std::string& strValue) {
  return Le(UBYTE(strlen(strKey))) + strKey + Le(ULONG(strValue.size())) + strValue;
}
std::string Level(SLONG slVersion, const std::vector<std::string>& astrMembers) {
  std::string str = Le(slVersion) + Le(UWORD(astrMembers.size()));
  for (const std::string& strMember : astrMembers) str += strMember;
  return str;
}
// An object record of type uwType (a definition when strDefinition is given) with its levels.
std::string Object(UWORD uwType, const std::string& strDefinition,
                   const std::vector<std::string>& astrLevels) {
  std::string strBody = Le(UBYTE(astrLevels.size()));
  for (const std::string& strLevel : astrLevels) strBody += strLevel;
  return (strDefinition.empty() ? Le(uwType) : Le(UWORD(0xFFFF)) + strDefinition) +
         Le(ULONG(strBody.size())) + strBody;
}
std::string Definition(const char* strName, std::initializer_list<const char*> astrChain) {
  std::string str = Str16(strName) + Le(UBYTE(astrChain.size()));
  for (const char* strClass : astrChain) str += Str16(strClass);
  return str;
}
std::string Array(const char* strTag, ULONG ctStored, const std::string& strElements) {
  return std::string(strTag) + Le(ctStored) + strElements;
}
// A raw CSerTestPoint body with its members "1".."ctMembers".
std::string Point(FLOAT f, INDEX ctMembers = 3) {
  std::vector<std::string> astr;
  for (INDEX i = 1; i <= ctMembers; i++)
    astr.push_back(Member(std::to_string(i).c_str(), Le(FLOAT(f * FLOAT(i)))));
  return Le(UBYTE(1)) + Level(1, astr);
}

// What one child differs in from the others.
enum Change {
  CH_NONE,
  CH_OLDER_VERSION,      // the derived level of version 1 (outdated)
  CH_NEWER_VERSION,      // the node level of version 9
  CH_MISSING_MEMBER,     // "13" is not stored: the constructed value stays
  CH_EXTRA_MEMBER,       // "20" is stored as well
  CH_UNKNOWN_MEMBER,     // "99", holding an object record that takes a number
  CH_MEMBER_ORDER,       // "13" and "14" change places
  CH_MISCASED_KEY,       // "Float" instead of "13" (not the key: skipped)
  CH_VALUE_LENGTH,       // "1" as two bytes: skipped, the constructed value stays
  CH_STRING_AT_LIMIT,    // the name's length is one beyond its bytes
  CH_STRING_SHORT,       // the name's length is one short of its bytes
  CH_STRING_NULL,        // a null name
  CH_STRING_NEGATIVE,    // a length of -5
  CH_STRING_EMPTY,       // an empty name
  CH_ARRAY_BEYOND,       // "9" counts more elements than its bytes hold
  CH_ARRAY_SHORT,        // "9" counts fewer elements than its bytes
  CH_ARRAY_EMPTY,        // "9" without elements
  CH_ARRAY_OTHER_KIND,   // "9" stored as a container: skipped
  CH_FIXED_ARRAY_MORE,   // "17" with 10 of its 8 bytes
  CH_NESTED_LONGER,      // the owned child has one more member
  CH_NESTED_NULL,        // no owned child: the later numbers move
  CH_NESTED_DAMAGED,     // the owned child's body is cut short
  CH_MEMBER_TWICE,       // "13" twice
  CH_LEVEL_COUNT,        // two levels for three classes
  CH_BODY_LONGER,        // a byte after the last level
  CH_REFERENCE_TOP_BIT,  // object reference 0x80000001
  CH_REFERENCE_RANGE,    // a reference beyond the file's objects
  CH_REFERENCE_OTHER,    // a resource of another file where a node is declared
  CH_HANDLE_OTHER,       // a handle to another file
  CH_RAW_FRAMING,        // the point with two members: read member by member
  CH_RAW_SIZE,           // the point's "1" as a DOUBLE
  CH_CONTAINER_FULL,     // "11" owns one node
  CH_TYPE_NOT_FITTING,   // the child is of a class the container cannot hold
  CH_UNKNOWN_TYPE,       // the child is of a type the reader does not know
};

struct CChangeCase {
  Change cc_eChange;
  const char* cc_strName;
};
const CChangeCase _accCases[] = {
    {CH_NONE, "none"},
    {CH_OLDER_VERSION, "older version"},
    {CH_NEWER_VERSION, "newer version"},
    {CH_MISSING_MEMBER, "missing member"},
    {CH_EXTRA_MEMBER, "extra member"},
    {CH_UNKNOWN_MEMBER, "unknown member"},
    {CH_MEMBER_ORDER, "member order"},
    {CH_MISCASED_KEY, "miscased key"},
    {CH_VALUE_LENGTH, "value length"},
    {CH_STRING_AT_LIMIT, "string past its bytes"},
    {CH_STRING_SHORT, "string short of its bytes"},
    {CH_STRING_NULL, "null string"},
    {CH_STRING_NEGATIVE, "negative string length"},
    {CH_STRING_EMPTY, "empty string"},
    {CH_ARRAY_BEYOND, "array count beyond the record"},
    {CH_ARRAY_SHORT, "array count short"},
    {CH_ARRAY_EMPTY, "empty array"},
    {CH_ARRAY_OTHER_KIND, "array stored as a container"},
    {CH_FIXED_ARRAY_MORE, "fixed array with more elements"},
    {CH_NESTED_LONGER, "longer nested object"},
    {CH_NESTED_NULL, "no nested object"},
    {CH_NESTED_DAMAGED, "damaged nested object"},
    {CH_MEMBER_TWICE, "member stored twice"},
    {CH_LEVEL_COUNT, "level count"},
    {CH_BODY_LONGER, "body longer than its levels"},
    {CH_REFERENCE_TOP_BIT, "reference with the top bit"},
    {CH_REFERENCE_RANGE, "reference beyond the objects"},
    {CH_REFERENCE_OTHER, "reference to another file"},
    {CH_HANDLE_OTHER, "handle to another file"},
    {CH_RAW_FRAMING, "raw body framing"},
    {CH_RAW_SIZE, "raw body value size"},
    {CH_CONTAINER_FULL, "container not empty"},
    {CH_TYPE_NOT_FITTING, "type that does not fit"},
    {CH_UNKNOWN_TYPE, "unknown type"},
};

constexpr INDEX CT_CHILDREN = 5;

// The owned node of a child: type 1 (CSerTestNode) with its value.
std::string NestedNode(INDEX iChild, Change ch) {
  std::vector<std::string> astr = {Member("1", Le(SLONG(100 + iChild)))};
  if (ch == CH_NESTED_LONGER) astr.push_back(Member("13", Le(FLOAT(0.5f))));
  std::string str = Object(1, "", {Level(1, {}), Level(3, astr)});
  if (ch == CH_NESTED_DAMAGED) {
    // The body's length stays; its last member's value length grows past it.
    str[str.size() - 5] = char(9);
  }
  return str;
}

// How every child of a file is stored.
enum Shape {
  SH_NESTED,         // with an owned node of its own
  SH_FLAT,           // without (nothing in its body runs other code: versions are added at once)
  SH_REMOVED_LEVEL,  // flat, with a level of a class the chain no longer has
};

// Child iChild of the root's container: a CSerTestDerived (type 2) with members of every kind
// the learned framing has an operation for. Without changes, child i is object 1 + 2i and its
// owned node 2 + 2i (1 + i without nodes); "4" refers to the child before, "5" to the root.
std::string Child(INDEX iChild, Change ch, Shape sh) {
  const bool bNested = sh == SH_NESTED;
  if (ch == CH_TYPE_NOT_FITTING) {
    return Object(0, Definition("CSerTestAspect", {"CObject", "CSerTestAspect"}),
                  {Level(1, {}), Level(1, {Member("4", Le(SLONG(7)))})});
  }
  if (ch == CH_UNKNOWN_TYPE) {
    return Object(0, Definition("CSerTestGone", {"CObject", "CSerTestGone"}),
                  {Level(1, {}), Level(1, {Member("1", Object(1, "", {Level(1, {}), Level(3, {})}))})});
  }
  const std::string strName = "child" + std::to_string(iChild);
  std::string strNameValue = Str32(strName);
  if (ch == CH_STRING_AT_LIMIT) strNameValue = Le(SLONG(strName.size() + 1)) + strName;
  if (ch == CH_STRING_SHORT) strNameValue = Le(SLONG(strName.size() - 1)) + strName;
  if (ch == CH_STRING_NULL) strNameValue = Le(SLONG(-1));
  if (ch == CH_STRING_NEGATIVE) strNameValue = Le(SLONG(-5));
  if (ch == CH_STRING_EMPTY) strNameValue = Le(SLONG(0));
  std::string strValues = Array("STAR", 2, Le(SLONG(iChild)) + Le(SLONG(-iChild)));
  if (ch == CH_ARRAY_BEYOND) strValues = Array("STAR", 3, Le(SLONG(iChild)) + Le(SLONG(-iChild)));
  if (ch == CH_ARRAY_SHORT) strValues = Array("STAR", 1, Le(SLONG(iChild)) + Le(SLONG(-iChild)));
  if (ch == CH_ARRAY_EMPTY) strValues = Array("STAR", 0, "");
  if (ch == CH_ARRAY_OTHER_KIND) strValues = Array("DCTR", 0, "");
  const std::string strFixed = ch == CH_FIXED_ARRAY_MORE
                                   ? Array("ARRY", 10, std::string(10, char(iChild + 1)))
                                   : Array("ARRY", 8, std::string(8, char(iChild + 1)));
  ULONG ulOther = iChild == 0 ? 0 : ULONG(1 + (bNested ? 2 : 1) * (iChild - 1)) + 1;
  if (ch == CH_REFERENCE_TOP_BIT) ulOther = 0x80000001u;
  if (ch == CH_REFERENCE_RANGE) ulOther = 1000;
  std::string strOther = Le(ulOther);
  if (ch == CH_REFERENCE_OTHER)
    strOther = Le(ULONG(0xFFFFFFFFu)) + Str32("Content/Shared.res") + Le(SLONG(3)) + Str32("Brick");
  const std::string strHandle = ch == CH_HANDLE_OTHER ? Le(ULONG(0xFFFFFFFFu)) : Le(ULONG(1));
  std::string strPoint = Point(FLOAT(iChild), ch == CH_RAW_FRAMING ? 2 : 3);
  if (ch == CH_RAW_SIZE) strPoint = Le(UBYTE(1)) + Level(1, {Member("1", Le(DOUBLE(iChild)))});
  std::string strOwned = Array("DCTR", 0, "");
  if (ch == CH_CONTAINER_FULL)
    strOwned = Array("DCTR", 1, Object(1, "", {Level(1, {}), Level(3, {Member("1", Le(SLONG(55)))})}));

  std::vector<std::string> astrNode;
  astrNode.push_back(ch == CH_VALUE_LENGTH ? Member("1", Le(SWORD(3))) : Member("1", Le(SLONG(iChild * 10))));
  astrNode.push_back(Member("2", strNameValue));
  if (bNested || ch == CH_NESTED_LONGER || ch == CH_NESTED_DAMAGED) {
    astrNode.push_back(Member("3", NestedNode(iChild, ch)));
  } else if (ch == CH_NESTED_NULL) {
    astrNode.push_back(Member("3", Le(UWORD(0))));
  }
  astrNode.push_back(Member("4", strOther));
  astrNode.push_back(Member("5", strHandle));
  astrNode.push_back(Member("6", strPoint));
  astrNode.push_back(Member("9", strValues));
  astrNode.push_back(Member("17", strFixed));
  astrNode.push_back(Member("11", strOwned));
  if (ch == CH_UNKNOWN_MEMBER) astrNode.push_back(Member("99", NestedNode(50, CH_NONE)));
  const std::string strFloat =
      Member(ch == CH_MISCASED_KEY ? "Float" : "13", Le(FLOAT(FLOAT(iChild) + 0.25f)));
  const std::string strDouble = Member("14", Le(DOUBLE(iChild) / 3));
  if (ch == CH_MEMBER_ORDER) {
    astrNode.push_back(strDouble);
    astrNode.push_back(strFloat);
  } else {
    if (ch != CH_MISSING_MEMBER) astrNode.push_back(strFloat);
    if (ch == CH_MEMBER_TWICE) astrNode.push_back(strFloat);
    astrNode.push_back(strDouble);
  }
  if (ch == CH_EXTRA_MEMBER) astrNode.push_back(Member("20", Le(SQUAD(-iChild))));
  const std::string strDerived =
      Level(ch == CH_OLDER_VERSION ? 1 : 2,
            {Member("1", Le(FLOAT(FLOAT(iChild) * 2))), Member("2", Array("STAR", 1, Le(SLONG(iChild))))});
  std::vector<std::string> astrLevels = {Level(1, {}), Level(ch == CH_NEWER_VERSION ? 9 : 3, astrNode)};
  if (ch != CH_LEVEL_COUNT) astrLevels.push_back(strDerived);
  if (sh == SH_REMOVED_LEVEL)
    astrLevels.insert(astrLevels.begin() + 1, Level(1, {Member("1", Le(SLONG(5)))}));
  std::string strDefinition;
  if (iChild == 0) {
    strDefinition =
        sh == SH_REMOVED_LEVEL
            ? Definition("CSerTestDerived", {"CObject", "CSerTestRemoved", "CSerTestNode", "CSerTestDerived"})
            : Definition("CSerTestDerived", {"CObject", "CSerTestNode", "CSerTestDerived"});
  }
  std::string str = Object(2, strDefinition, astrLevels);
  if (ch == CH_BODY_LONGER) {
    // One byte more in the body, counted in its length.
    const size_t iLength = 2 + strDefinition.size();
    ULONG ulBody;
    memcpy(&ulBody, &str[iLength], 4);
    ulBody++;
    memcpy(&str[iLength], &ulBody, 4);
    str += char(0);
  }
  return str;
}

// A file of one entry for each object record.
std::string EntriesFile(const std::vector<std::string>& astrObjects) {
  std::string str =
      std::string("DRVB") + Le(ULONG(1)) + Le(ULONG(0)) + "RFIL" + Le(ULONG(astrObjects.size()));
  for (const std::string& strObject : astrObjects) {
    str += Le(SLONG(-1)) + Le(SLONG(0)) + Le(ULONG(strObject.size())) + strObject;
  }
  return str + "END_";
}

// A file of one root node (type 1) owning ctChildren children; child iChanged has the change.
std::string ChildrenFile(INDEX iChanged, Change ch, Shape sh = SH_NESTED, INDEX ctChildren = CT_CHILDREN) {
  std::string strChildren;
  for (INDEX i = 0; i < ctChildren; i++) strChildren += Child(i, i == iChanged ? ch : CH_NONE, sh);
  return EntriesFile(
      {Object(0, Definition("CSerTestNode", {"CObject", "CSerTestNode"}),
              {Level(1, {}), Level(3, {Member("2", Str32("root")),
                                       Member("11", Array("DCTR", ULONG(ctChildren), strChildren))})})});
}

// Everything a read shows.
struct CReadOutcome {
  std::string ro_strError;
  ULONG ro_ulFlags = 0;
  std::vector<std::string> ro_astrConsole;
  std::vector<std::string> ro_astrPostRead;
  std::string ro_strObjects;  // what was read, written in the text form
  INDEX ro_ctLearned = 0;     // bodies read by a learned framing, line ends crossed by learned bytes
};

class SerialiseFramingTest : public CSerialiseFixture {
 protected:
  void SetUp() override {
    CSerialiseFixture::SetUp();
    m_fs.Add("Content/Shared.res", 3, "Brick");
  }

  // bAway: the text's line ends are learned away from their homes in the reader's table, as
  // where another place's step holds the home.
  static CReadOutcome Read(const std::string& str, bool bLearned, bool bAway = false) {
    ser_bLearnBinaryBodies = bLearned;
    ser_bLearnTextLines = bLearned;
    ser_bLearnedPlacesCollide = bAway;
    HookLog() = CHookLog();
    const INDEX ctLearnedBefore = ser_ctLearnedBodies + ser_ctLearnedTextLines;
    CReadOutcome ro;
    CStaticStackArray<CResourceEntry> aEntries;
    conBeginCapture();
    md_bReportReadStats = TRUE;
    try {
      ro.ro_ulFlags = ReadEntries(str, aEntries);
    } catch (const CException& ex) {
      ro.ro_strError = ex.GetDescription();
    }
    CStringArray astrLines = conEndCapture();
    md_bReportReadStats = FALSE;
    for (INDEX i = 0; i < astrLines.Count(); i++) {
      // The statistics line counts the records (objects and embedded values); its time differs.
      std::string strLine = astrLines[i].c_str();
      const size_t iTime = strLine.find(" bytes, ");
      if (iTime != std::string::npos) strLine.resize(iTime);
      ro.ro_astrConsole.push_back(strLine);
    }
    ro.ro_astrPostRead = HookLog().hl_astrPostRead;
    ro.ro_ctLearned = ser_ctLearnedBodies + ser_ctLearnedTextLines - ctLearnedBefore;
    if (ro.ro_strError.empty()) ro.ro_strObjects = WriteEntries(aEntries, TRUE);
    FreeEntries(aEntries);
    ser_bLearnBinaryBodies = true;
    ser_bLearnTextLines = true;
    ser_bLearnedPlacesCollide = false;
    return ro;
  }
  // The read with learned framings must show exactly what the read without them shows.
  static CReadOutcome ExpectSameOutcome(const std::string& str, const std::string& strWhat) {
    const CReadOutcome roGeneral = Read(str, false);
    const CReadOutcome roLearned = Read(str, true);
    EXPECT_EQ(roGeneral.ro_ctLearned, 0) << strWhat;
    EXPECT_EQ(roLearned.ro_strError, roGeneral.ro_strError) << strWhat;
    EXPECT_EQ(roLearned.ro_ulFlags, roGeneral.ro_ulFlags) << strWhat;
    EXPECT_EQ(roLearned.ro_astrConsole, roGeneral.ro_astrConsole) << strWhat;
    EXPECT_EQ(roLearned.ro_astrPostRead, roGeneral.ro_astrPostRead) << strWhat;
    EXPECT_EQ(roLearned.ro_strObjects, roGeneral.ro_strObjects) << strWhat;
    // Line ends learned away from their homes are found there and give the same.
    const CReadOutcome roAway = Read(str, true, true);
    EXPECT_EQ(roAway.ro_strError, roGeneral.ro_strError) << strWhat << " (learned away)";
    EXPECT_EQ(roAway.ro_ulFlags, roGeneral.ro_ulFlags) << strWhat << " (learned away)";
    EXPECT_EQ(roAway.ro_astrConsole, roGeneral.ro_astrConsole) << strWhat << " (learned away)";
    EXPECT_EQ(roAway.ro_astrPostRead, roGeneral.ro_astrPostRead) << strWhat << " (learned away)";
    EXPECT_EQ(roAway.ro_strObjects, roGeneral.ro_strObjects) << strWhat << " (learned away)";
    EXPECT_GE(roAway.ro_ctLearned, roLearned.ro_ctLearned / 2) << strWhat << " (learned away)";
    return roLearned;
  }
  // A graph of ctNodes nodes with every member kind, whose values change from one to the next
  // (null and empty texts, arrays of other lengths, nested and shared objects, resources of
  // another file), written in one of the forms.
  std::string WriteMixedGraph(INDEX ctNodes, BOOL bText) {
    CSerTestResource* presShared = m_fs.fs_aEntries[0].fe_pres;
    CSerTestNode* pnRoot = NewObject<CSerTestNode>();
    std::vector<CSerTestNode*> apn;
    for (INDEX i = 0; i < ctNodes; i++) {
      CSerTestNode* pn = i % 7 == 3 ? NewObject<CSerTestDerived>() : NewObject<CSerTestNode>();
      pn->nd_slValue = i;
      if (i % 5 != 0)
        pn->nd_strName = (i % 5 == 1 ? std::string() : std::string(size_t(i), 'a' + char(i % 26))).c_str();
      pn->nd_eColor = i % 2 == 0 ? STC_GREEN : STC_BLUE;
      pn->nd_aslValues.New(i % 4);
      for (INDEX j = 0; j < i % 4; j++) pn->nd_aslValues[j] = i * j;
      for (INDEX j = 0; j < i % 3; j++) pn->nd_aptPoints.Push().pt_fX = FLOAT(j);
      pn->nd_idName = strConvertStringToID(i % 2 == 0 ? "even" : "odd");
      const UWORD auwWide[] = {'w', 'i', 'd', 'e', 0};
      if (i % 3 == 0) pn->nd_wstrText = CWString(auwWide, 4);
      pn->nd_aubFixed[i % 8] = UBYTE(i);
      pn->nd_aubBlob.New(i % 6);
      if (i % 4 == 1) pn->nd_pnChild = NewObject<CSerTestNode>();
      if (i % 4 == 2) pn->nd_cnOwned.Add(NewObject<CSerTestNode>());
      if (i % 3 == 1) pn->nd_pResource = presShared;
      if (i % 6 == 5) pn->nd_presExternal = presShared;
      if (!apn.empty()) {
        pn->nd_pnOther = apn[size_t(i * 7) % apn.size()];
        pn->nd_hOther = Handle<CSerTestNode>(apn[size_t(i * 3) % apn.size()]);
        pn->nd_cnRefs.Add(apn.back());
        pn->nd_apnFixed[i % 2] = apn.front();
        pn->nd_mhOther = CMetaHandle(apn.back(), mdGetDataTypeOf<CSerTestNode>());
      }
      if (i % 4 == 0) pn->nd_astrNames.New(2);
      pnRoot->nd_cnOwned.Add(pn);
      apn.push_back(pn);
    }
    CStaticStackArray<CResourceEntry> aEntries;
    AddEntry(aEntries, pnRoot);
    const std::string strFile = WriteEntries(aEntries, bText);
    FreeEntries(aEntries);
    return strFile;
  }
};

TEST_F(SerialiseFramingTest, BodiesThatDifferInOneDetailReadAsWithoutTheLearnedFraming) {
  const BOOL bOldRaw = md_bAllowRawLoading;
  for (const BOOL bRaw : {BOOL(2), BOOL(0)}) {
    md_bAllowRawLoading = bRaw;
    for (const Shape sh : {SH_NESTED, SH_FLAT, SH_REMOVED_LEVEL}) {
      for (const CChangeCase& cc : _accCases) {
        // The first child teaches the framing, or is the one that differs.
        for (INDEX iChanged : {0, 1, 3}) {
          // A first object of another type defines another type where the others refer to theirs.
          if (iChanged == 0 && (cc.cc_eChange == CH_TYPE_NOT_FITTING || cc.cc_eChange == CH_UNKNOWN_TYPE))
            continue;
          const std::string strWhat = std::string(cc.cc_strName) + " in child " + std::to_string(iChanged) +
                                      ", shape " + std::to_string(sh) + ", raw loading " +
                                      std::to_string(bRaw);
          const CReadOutcome ro = ExpectSameOutcome(ChildrenFile(iChanged, cc.cc_eChange, sh), strWhat);
          // The children after the first that are stored like it take the learned framing.
          if (ro.ro_strError.empty() && iChanged > 0 && sh != SH_REMOVED_LEVEL) {
            EXPECT_GE(ro.ro_ctLearned, CT_CHILDREN - 2) << strWhat;
          }
        }
      }
    }
  }
  md_bAllowRawLoading = bOldRaw;

  // The cases read as their names say: the table is not a set of files that all fail alike.
  const CReadOutcome roNone = Read(ChildrenFile(1, CH_NONE), true);
  EXPECT_EQ(roNone.ro_strError, "");
  EXPECT_EQ(roNone.ro_ulFlags, 0u);
  EXPECT_EQ(roNone.ro_ctLearned, CT_CHILDREN - 1 + CT_CHILDREN - 1);  // children and their nodes
  ASSERT_EQ(roNone.ro_astrPostRead.size(), size_t(CT_CHILDREN));
  EXPECT_EQ(roNone.ro_astrPostRead[1], "child1:2");
  const CReadOutcome roFlat = Read(ChildrenFile(1, CH_NONE, SH_FLAT), true);
  EXPECT_EQ(roFlat.ro_ctLearned, CT_CHILDREN - 1);
  EXPECT_EQ(roFlat.ro_astrPostRead, roNone.ro_astrPostRead);
  // Bodies with a level the class lacks are read member by member.
  EXPECT_EQ(Read(ChildrenFile(1, CH_NONE, SH_REMOVED_LEVEL), true).ro_ctLearned, 0);
  EXPECT_EQ(Read(ChildrenFile(1, CH_OLDER_VERSION), true).ro_ulFlags & RFF_OUTDATED, RFF_OUTDATED);
  EXPECT_EQ(Read(ChildrenFile(2, CH_OLDER_VERSION), true).ro_astrPostRead[2], "child2:1");
  EXPECT_NE(Read(ChildrenFile(2, CH_MEMBER_TWICE), true).ro_strError.find("member \"13\" stored twice"),
            std::string::npos);
  EXPECT_NE(Read(ChildrenFile(2, CH_STRING_AT_LIMIT), true).ro_strError.find("string length 7"),
            std::string::npos);
  EXPECT_NE(Read(ChildrenFile(2, CH_ARRAY_BEYOND), true).ro_strError.find("array of 3 beyond its record"),
            std::string::npos);
  EXPECT_NE(Read(ChildrenFile(2, CH_HANDLE_OTHER), true).ro_strError.find("a handle to another file"),
            std::string::npos);
  EXPECT_EQ(Read(ChildrenFile(2, CH_UNKNOWN_MEMBER), true).ro_strError, "");
}

TEST_F(SerialiseFramingTest, ATypeWhoseFirstBodyDiffersFromTheRestLearnsAgain) {
  // The first child has a member the other 40 lack: after some misses the framing is learned
  // again from one of the others, which then take it.
  const CReadOutcome ro = ExpectSameOutcome(ChildrenFile(0, CH_EXTRA_MEMBER, SH_FLAT, 41), "relearned");
  EXPECT_EQ(ro.ro_strError, "");
  EXPECT_GE(ro.ro_ctLearned, 20);
  EXPECT_LT(ro.ro_ctLearned, 40);
}

TEST_F(SerialiseFramingTest, ObjectsWithAReadHookAreReadByTheirHook) {
  // Version 1 of the legacy class, which its read hook reads by member id.
  std::vector<std::string> astrObjects;
  for (INDEX i = 0; i < 6; i++) {
    const std::string strDefinition =
        i == 0 ? Definition("CSerTestLegacy", {"CObject", "CSerTestLegacy"}) : "";
    astrObjects.push_back(Object(
        1, strDefinition,
        {Level(1, {}), Level(1, {Member("Type", Le(SLONG(0x100 + i))), Member("Size", Le(SLONG(7000 + i))),
                                 Member("Data", Le(SQUAD(i)))})}));
  }
  const CReadOutcome ro = ExpectSameOutcome(EntriesFile(astrObjects), "legacy");
  EXPECT_EQ(ro.ro_strError, "");
  EXPECT_EQ(ro.ro_ctLearned, 0);
  EXPECT_NE(ro.ro_strObjects.find("7005"), std::string::npos) << ro.ro_strObjects;
}

TEST_F(SerialiseFramingTest, RandomDamageToLaterBodiesReadsAsWithoutTheLearnedFraming) {
  // Bytes of the third child and after flipped: by then the framing is learned, and each damaged
  // body is checked against it.
  const std::string strFile = ChildrenFile(-1, CH_NONE);
  const size_t iFrom = strFile.find("child2") - 40;
  std::mt19937 rng(24);
  INDEX ctRead = 0;
  for (INDEX iCase = 0; iCase < 400; iCase++) {
    std::string str = strFile;
    const INDEX ctFlips = 1 + INDEX(rng() % 3);
    for (INDEX i = 0; i < ctFlips; i++) {
      const size_t iPos = iFrom + rng() % (str.size() - 4 - iFrom);
      str[iPos] = char(UBYTE(str[iPos]) ^ UBYTE(1u << (rng() % 8)));
    }
    const CReadOutcome ro = ExpectSameOutcome(str, "case " + std::to_string(iCase));
    if (ro.ro_strError.empty()) ctRead++;
  }
  // Some of the damaged files still load (values changed, members skipped).
  EXPECT_GT(ctRead, 0);
}

// A graph the writer made reads alike with and without the learned framings.
TEST_F(SerialiseFramingTest, WrittenGraphsReadAsWithoutTheLearnedFraming) {
  const CReadOutcome ro = ExpectSameOutcome(WriteMixedGraph(40, FALSE), "written graph");
  EXPECT_EQ(ro.ro_strError, "");
  EXPECT_GT(ro.ro_ctLearned, 20);
}

// References of learned bodies to objects read before them are stored as they are read; they
// must end as the fix-up after the read ends them: to an object of another class (cleared and
// counted), to the object itself, to an owner still open, to a skipped object (null), and
// beside references to later objects.
TEST_F(SerialiseFramingTest, ReferencesToObjectsReadBeforeReadAsWithoutTheLearnedFraming) {
  // Object numbers: the aspect 0, the root 1, children 0..4 are 2..6, child 5 (of an unknown
  // type) 7 and the object inside it 8, children 6 and 7 are 9 and 10.
  const ULONG aulOther[] = {10, 0, 4, 2, 1, 0, 7, 10};  // object numbers "4" names; 0 below: aspect
  const bool abNull[] = {false, false, false, false, false, true, false, false};
  std::string strChildren;
  for (INDEX i = 0; i < 8; i++) {
    std::string strChild = Child(i, i == 5 ? CH_UNKNOWN_TYPE : CH_NONE, SH_FLAT);
    if (i != 5) {
      // The children's type is the file's third here; their handle names the root.
      if (i > 0) strChild.replace(0, 2, Le(UWORD(3)));
      auto SetReference = [&](const char* strKey, ULONG ul) {
        const std::string strRecord = Le(UBYTE(1)) + strKey + Le(ULONG(4));
        const size_t iAt = strChild.find(strRecord);
        ASSERT_NE(iAt, std::string::npos);
        strChild.replace(iAt + strRecord.size(), 4, Le(ul));
      };
      SetReference("4", abNull[i] ? 0 : aulOther[i] + 1);
      SetReference("5", 2);
    }
    strChildren += strChild;
  }
  const std::string strAspect = Object(0, Definition("CSerTestAspect", {"CObject", "CSerTestAspect"}),
                                       {Level(1, {}), Level(1, {Member("4", Le(SLONG(7)))})});
  const std::string strRoot = Object(
      0, Definition("CSerTestNode", {"CObject", "CSerTestNode"}),
      {Level(1, {}), Level(3, {Member("2", Str32("root")), Member("11", Array("DCTR", 8, strChildren))})});
  const CReadOutcome ro =
      ExpectSameOutcome(EntriesFile({strAspect, strRoot}), "references to objects read before");
  EXPECT_EQ(ro.ro_strError, "");
  EXPECT_GE(ro.ro_ctLearned, 5);
  const bool bWarned =
      std::any_of(ro.ro_astrConsole.begin(), ro.ro_astrConsole.end(), [](const std::string& str) {
        return str.find("1 references did not fit their members") != std::string::npos;
      });
  EXPECT_TRUE(bWarned);
}

// Plain references of text to objects read before are stored as they are read; they must end
// as the fix-up after the read ends them. Each child names one target, in the writer's line and
// in a spacing of its own, in a pointer, a fixed array of pointers and a container of
// references: an object of another class (cleared and counted), the child itself, its open
// owner, a skipped object (null), an earlier child, a later child, null; and the same beside a
// handle to an earlier child, with a member given twice, and with a handle to an undefined
// number.
TEST_F(SerialiseFramingTest, TextReferencesToObjectsReadBeforeReadAsWithoutStoringThemEarly) {
  // Numbers: the aspect 0, the root 1, the children 2..8, the skipped child 5.
  const char* const astrTargets[] = {"@0", "@2", "@1", "@5", "@3", "@8", "null"};
  auto Text = [&](const char* strForm, const std::string& strExtra) {
    std::string str =
        "DRVT 1\n{\n"
        "  resource -1 \"\" = CSerTestAspect #0 {\n"
        "    level CObject 1 { }\n"
        "    level CSerTestAspect 1 {\n"
        "      4 = 7;  // as_slTag\n"
        "    }\n"
        "  };\n"
        "  resource 1 \"\" = CSerTestNode #1 {\n"
        "    level CObject 1 { }\n"
        "    level CSerTestNode 3 {\n"
        "      2 = \"root\";  // nd_strName\n"
        "      11 = DCTR [\n";
    for (INDEX i = 0; i < 7; i++) {
      const std::string strTarget = astrTargets[i];
      const std::string strNumber = std::to_string(i + 2);
      str +=
          "        " + std::string(i == 3 ? "CSerTestUnknown" : "CSerTestNode") + " #" + strNumber + " {\n";
      str += "          level CObject 1 { }\n";
      str += "          level CSerTestNode 3 {\n";
      str += "            1 = " + strNumber + ";  // nd_slValue\n";
      std::string strValue = strForm;
      strValue.replace(strValue.find('T'), 1, strTarget);
      str += "            " + strValue + "\n";
      if (i == 4) str += strExtra;
      str += "            32 = ARRY [ " + strTarget + " @2 ];  // nd_apnFixed\n";
      str += "            12 = DCTR [ @2 " + strTarget + " ];  // nd_cnRefs\n";
      str += "          }\n";
      str += "        }\n";
    }
    str += "      ];  // nd_cnOwned\n    }\n  };\n}\n";
    return str;
  };
  const char* const astrForms[] = {"4 = T;  // nd_pnOther", "4 =T ;", "4 = T ;  // nd_pnOther"};
  struct CExtra {
    const char* ex_strLines;
    const char* ex_strError;  // a part of the error, or "" for none
  };
  const CExtra aex[] = {{"", ""},
                        {"            5 = @3;\n", ""},
                        {"            4 = @3;\n", "given twice"},
                        {"            5 = @77;\n", "reference to undefined object @77"}};
  for (const char* strForm : astrForms) {
    for (const CExtra& ex : aex) {
      const std::string strWhat = std::string("form \"") + strForm + "\", extra \"" + ex.ex_strLines + "\"";
      const CReadOutcome ro = ExpectSameOutcome(Text(strForm, ex.ex_strLines), strWhat);
      EXPECT_EQ(ro.ro_strError.empty(), *ex.ex_strError == 0) << strWhat << ": " << ro.ro_strError;
      EXPECT_NE(ro.ro_strError.find(ex.ex_strError), std::string::npos) << strWhat << ": " << ro.ro_strError;
      // The aspect named in each of the three slots.
      const bool bWarned =
          std::any_of(ro.ro_astrConsole.begin(), ro.ro_astrConsole.end(), [](const std::string& str) {
            return str.find("3 references did not fit their members") != std::string::npos;
          });
      EXPECT_EQ(bWarned, *ex.ex_strError == 0) << strWhat;
    }
  }
}

// An empty container as the writer puts it (" [ ];") is taken at once; every form that differs
// from it in one detail, and the text cut inside it, reads as the general reader reads it.
TEST_F(SerialiseFramingTest, TextEmptyContainersThatDifferInOneDetailReadAsTheGeneralReaderReadsThem) {
  auto Text = [](const std::string& strOwned, const std::string& strRefs) {
    return "DRVT 1\n{\n"
           "  resource -1 \"\" = CSerTestNode #0 {\n"
           "    level CObject 1 { }\n"
           "    level CSerTestNode 3 {\n"
           "      1 = 5;  // nd_slValue\n"
           "      11 = DCTR" +
           strOwned +
           "  // nd_cnOwned\n"
           "      12 = DCTR" +
           strRefs +
           "  // nd_cnRefs\n"
           "      13 = 0.5;  // nd_fValue\n"
           "    }\n"
           "  };\n"
           "}\n";
  };
  const char* const astrForms[] = {" [ ];",   " [  ];",   " [ ] ;",     " [];",    " [\n];",
                                   "[ ];",    " [ ]",     " [ ];;",     " [ ]  ;", " [ ]/**/;",
                                   " [ ] ];", " [ @0 ];", " [ null ];", " [ ]\n;", " ( ];",
                                   " [ );",   " [ ]:",    " [ ]x",      " [ ];x;", " [ ]\r\n;"};
  INDEX ctRead = 0;
  for (const char* strForm : astrForms) {
    for (INDEX iMember = 0; iMember < 2; iMember++) {
      const std::string str = iMember == 0 ? Text(strForm, " [ ];") : Text(" [ ];", strForm);
      const std::string strWhat =
          std::string("\"") + strForm + "\" in member " + std::to_string(11 + iMember);
      const CReadOutcome ro = ExpectSameOutcome(str, strWhat);
      if (ro.ro_strError.empty()) ctRead++;
      // Cut in the container, at the ";" and after it.
      const size_t iAt = str.find(strForm, str.find(iMember == 0 ? "11 = DCTR" : "12 = DCTR")) + 1;
      for (size_t ct = 0; ct <= strlen(strForm) + 1; ct++) {
        ExpectSameOutcome(str.substr(0, iAt + ct), strWhat + ", cut after " + std::to_string(ct) + " bytes");
      }
    }
  }
  EXPECT_GT(ctRead, 8);
  EXPECT_LT(ctRead, 40);
}

// One resource of another file named by many objects, in a member whose class it fits and in
// one whose class it does not: each reference is checked against its own member.
TEST_F(SerialiseFramingTest, AResourceOfAnotherFileFitsOneMemberAndNotTheOther) {
  const std::string strShared =
      Le(ULONG(0xFFFFFFFFu)) + Str32("Content/Shared.res") + Le(SLONG(3)) + Str32("Brick");
  std::vector<std::string> astrObjects;
  for (INDEX i = 0; i < 6; i++) {
    const std::string strDefinition = i == 0 ? Definition("CSerTestNode", {"CObject", "CSerTestNode"}) : "";
    std::vector<std::string> astrMembers = {Member("1", Le(SLONG(i))), Member("22", strShared)};
    // "4" is a node pointer: the resource does not fit it.
    if (i % 2 == 1) astrMembers.push_back(Member("4", strShared));
    astrObjects.push_back(Object(1, strDefinition, {Level(1, {}), Level(3, astrMembers)}));
  }
  const CReadOutcome ro = ExpectSameOutcome(EntriesFile(astrObjects), "a resource in two members");
  EXPECT_EQ(ro.ro_strError, "");
  const bool bWarned =
      std::any_of(ro.ro_astrConsole.begin(), ro.ro_astrConsole.end(), [](const std::string& str) {
        return str.find("3 references did not fit their members") != std::string::npos;
      });
  EXPECT_TRUE(bWarned);
  // Every object keeps the resource in the member it fits.
  size_t ctShared = 0;
  for (size_t i = ro.ro_strObjects.find("Shared.res"); i != std::string::npos;
       i = ro.ro_strObjects.find("Shared.res", i + 1))
    ctShared++;
  EXPECT_EQ(ctShared, 6u) << ro.ro_strObjects;
}

// The text the writer made reads alike with and without the learned line ends, and the nodes
// after the first cross many of their line ends by the learned bytes (the others are the lines
// whose next token is a string, an array's values, and the values read through the tree).
TEST_F(SerialiseFramingTest, WrittenTextReadsAsWithoutTheLearnedLineEnds) {
  const std::string strText = WriteMixedGraph(40, TRUE);
  const CReadOutcome ro = ExpectSameOutcome(strText, "written text");
  EXPECT_EQ(ro.ro_strError, "");
  const INDEX ctLines = INDEX(std::count(strText.begin(), strText.end(), '\n'));
  EXPECT_GT(ro.ro_ctLearned, ctLines / 5);
  EXPECT_LT(ro.ro_ctLearned, ctLines);
}

// One change at one line end of a later node (spacing, comments, line ends, the next token and
// the line after it, the text cut there): the read shows what the reader without the learned
// line ends shows, errors and their lines included.
TEST_F(SerialiseFramingTest, TextLineEndsThatDifferInOneDetailReadAsWithoutTheLearnedOnes) {
  const std::string strText = WriteMixedGraph(12, TRUE);
  // Where the next token starts after the line feed at p, and where it ends.
  auto TokenStart = [](const std::string& str, size_t p) {
    size_t i = p + 1;
    while (i < str.size() && (str[i] == ' ' || str[i] == '\t')) i++;
    return i;
  };
  auto TokenEnd = [](const std::string& str, size_t i) {
    while (i < str.size() && str[i] != ' ' && str[i] != '\n' && str[i] != ';') i++;
    return i;
  };
  struct CLineChange {
    const char* lc_strName;
    // Changes the text at the line feed at p; FALSE when the change does not apply there.
    std::function<bool(std::string&, size_t)> lc_fnChange;
  };
  const CLineChange alc[] = {
      {"deeper indentation", [](std::string& str, size_t p) { return str.insert(p + 1, " "), true; }},
      {"shallower indentation",
       [](std::string& str, size_t p) { return str[p + 1] == ' ' && (str.erase(p + 1, 1), true); }},
      {"tab in the indentation",
       [](std::string& str, size_t p) { return str[p + 1] == ' ' && (str[p + 1] = '\t', true); }},
      {"CRLF", [](std::string& str, size_t p) { return str.insert(p, "\r"), true; }},
      {"blank line", [](std::string& str, size_t p) { return str.insert(p + 1, "\n"), true; }},
      {"no comment",
       [](std::string& str, size_t p) {
         const size_t iComment = str.rfind("  //", p);
         const size_t iLine = str.rfind('\n', p - 1);
         return iComment != std::string::npos && iComment > iLine &&
                (str.erase(iComment, p - iComment), true);
       }},
      {"longer line", [](std::string& str, size_t p) { return str.insert(p, "x"), true; }},
      {"shorter line", [](std::string& str, size_t p) { return str.erase(p - 1, 1), true; }},
      {"block comment before the token",
       [&](std::string& str, size_t p) { return str.insert(TokenStart(str, p), "/* \n */ "), true; }},
      {"line comment before the token",
       [&](std::string& str, size_t p) { return str.insert(TokenStart(str, p), "// c\n  "), true; }},
      {"digit before the token",
       [&](std::string& str, size_t p) { return str.insert(TokenStart(str, p), "0"), true; }},
      {"digit inside the token",
       [&](std::string& str, size_t p) { return str.insert(TokenStart(str, p) + 1, "7"), true; }},
      {"token glued to the next",
       [&](std::string& str, size_t p) {
         const size_t iEnd = TokenEnd(str, TokenStart(str, p));
         return iEnd < str.size() && str[iEnd] == ' ' && (str.erase(iEnd, 1), true);
       }},
      {"line feed after the token",
       [&](std::string& str, size_t p) {
         const size_t iEnd = TokenEnd(str, TokenStart(str, p));
         return iEnd < str.size() && str[iEnd] == ' ' && (str[iEnd] = '\n', true);
       }},
      {"letter after the token",
       [&](std::string& str, size_t p) {
         const size_t iEnd = TokenEnd(str, TokenStart(str, p));
         return iEnd + 1 < str.size() && (str.insert(iEnd + 1, "X"), true);
       }},
      {"other last digit on the next line",
       [](std::string& str, size_t p) {
         const size_t iNext = str.find('\n', p + 1);
         for (size_t i = iNext == std::string::npos ? str.size() : iNext; i-- > p + 1;) {
           if (str[i] >= '0' && str[i] <= '9') return str[i] = char('0' + (str[i] - '0' + 1) % 10), true;
         }
         return false;
       }},
      {"cut after the token",
       [&](std::string& str, size_t p) { return str.resize(TokenEnd(str, TokenStart(str, p))), true; }},
      {"cut before the token",
       [&](std::string& str, size_t p) { return str.resize(TokenStart(str, p)), true; }},
  };
  // The writer's text, and the same with a blank line after every line (the learned line ends
  // then cross two line feeds each).
  std::string strBlankLines;
  for (const char ch : strText) strBlankLines += ch == '\n' ? std::string("\n\n") : std::string(1, ch);
  for (const std::string* pstrText : {&strText, static_cast<const std::string*>(&strBlankLines)}) {
    const std::string& strBase = *pstrText;
    // The line ends of the last nodes: every place there was learned at the nodes before.
    const size_t iFrom = strBase.size() * 3 / 5, iTo = strBase.size() * 7 / 10;
    INDEX ctCases = 0, ctRead = 0;
    for (size_t p = strBase.find('\n', iFrom); p < iTo; p = strBase.find('\n', p + 1)) {
      const INDEX iLine = 1 + INDEX(std::count(strBase.begin(), strBase.begin() + ptrdiff_t(p), '\n'));
      for (const CLineChange& lc : alc) {
        std::string str = strBase;
        if (!lc.lc_fnChange(str, p)) continue;
        const CReadOutcome ro = ExpectSameOutcome(
            str, std::string(lc.lc_strName) + " at the end of line " + std::to_string(iLine));
        ctCases++;
        if (ro.ro_strError.empty()) ctRead++;
      }
    }
    // The changes are not all errors, and the unchanged text takes the learned line ends.
    EXPECT_GT(ctCases, 500);
    EXPECT_GT(ctRead, ctCases / 4);
    EXPECT_GT(Read(strBase, true).ro_ctLearned, 150);
  }
}

// Bytes of the later nodes changed at random (a bit flipped, a byte of the grammar put in, a
// byte taken out) read as without the learned line ends.
TEST_F(SerialiseFramingTest, RandomDamageToLaterTextReadsAsWithoutTheLearnedLineEnds) {
  const std::string strText = WriteMixedGraph(12, TRUE);
  const size_t iFrom = strText.size() / 2;
  std::mt19937 rng(24);
  static const char achPut[] = " \n\t\r/*{}[]0123456789;=#@\"-.xlevl";
  INDEX ctRead = 0;
  for (INDEX iCase = 0; iCase < 400; iCase++) {
    std::string str = strText;
    const INDEX ctChanges = 1 + INDEX(rng() % 3);
    for (INDEX i = 0; i < ctChanges; i++) {
      const size_t iPos = iFrom + rng() % (str.size() - iFrom);
      switch (rng() % 3) {
        case 0:
          str[iPos] = char(UBYTE(str[iPos]) ^ UBYTE(1u << (rng() % 8)));
          break;
        case 1:
          str.insert(iPos, 1, achPut[rng() % (sizeof(achPut) - 1)]);
          break;
        default:
          str.erase(iPos, 1);
          break;
      }
    }
    const CReadOutcome ro = ExpectSameOutcome(str, "case " + std::to_string(iCase));
    if (ro.ro_strError.empty()) ctRead++;
  }
  EXPECT_GT(ctRead, 0);
}

// A text whose line ends differ at every other node (the indentation of every other line one
// deeper) learns its places again until it gives them up, and reads alike throughout.
TEST_F(SerialiseFramingTest, TextWhoseLineEndsKeepDifferingReadsAsWithoutTheLearnedOnes) {
  const std::string strText = WriteMixedGraph(60, TRUE);
  std::string str;
  INDEX iLine = 0;
  for (const char ch : strText) {
    str += ch;
    if (ch == '\n' && iLine++ % 2 == 1) str += ' ';
  }
  const CReadOutcome ro = ExpectSameOutcome(str, "alternating indentation");
  EXPECT_EQ(ro.ro_strError, "");
}

}  // namespace

// Damaged and hostile files for both forms of the generic serialisation: every one throws a
// CFileException, deletes what it made and leaves the registry as it was; random mutations of
// a valid file never crash.
#include <algorithm>
#include <random>

#include "Core/Memory.h"
#include "Core/Reset.h"
#include "SerialiseTestFixture.h"
#include "tests/support/FailSwitch.h"

using namespace DrovaneEngine;
using namespace DrovaneEngine::sertest;

namespace {

// Little-endian bytes for hand-made binary files.
class CBin {
 public:
  template <class T>
  CBin& Put(T value) {
    b_str.append(reinterpret_cast<const char*>(&value), sizeof(T));
    return *this;
  }
  CBin& Raw(const std::string& str) {
    b_str += str;
    return *this;
  }
  CBin& Str8(const char* str) { return Put(UBYTE(strlen(str))).Raw(str); }
  CBin& Str16(const char* str) { return Put(UWORD(strlen(str))).Raw(str); }
  CBin& Str32(const char* str) { return Put(SLONG(strlen(str))).Raw(str); }
  size_t Reserve() {
    const size_t i = b_str.size();
    Put(ULONG(0));
    return i;
  }
  void Patch(size_t i) {
    const ULONG ul = ULONG(b_str.size() - i - 4);
    memcpy(&b_str[i], &ul, 4);
  }
  std::string b_str;
};

// The head of a file of ctEntries entries.
CBin FileHead(ULONG ctEntries) {
  CBin bin;
  bin.Raw("DRVB").Put(ULONG(1)).Put(ULONG(0)).Raw("RFIL").Put(ctEntries);
  return bin;
}
// A CSerTestNode record whose type is defined here (bDefine) or is type 1, with one member of
// its own level given as raw value bytes.
void NodeRecord(CBin& bin, bool bDefine, const std::vector<std::pair<const char*, std::string>>& aMembers) {
  if (bDefine) {
    bin.Put(UWORD(0xFFFF)).Str16("CSerTestNode").Put(UBYTE(2)).Str16("CObject").Str16("CSerTestNode");
  } else {
    bin.Put(UWORD(1));
  }
  const size_t iBody = bin.Reserve();
  bin.Put(UBYTE(2)).Put(SLONG(1)).Put(UWORD(0));  // CObject
  bin.Put(SLONG(3)).Put(UWORD(aMembers.size()));  // CSerTestNode
  for (const auto& pr : aMembers) bin.Str8(pr.first).Put(ULONG(pr.second.size())).Raw(pr.second);
  bin.Patch(iBody);
}
void NodeRecord(CBin& bin, bool bDefine, const char* strMember, const std::string& strValue) {
  if (strMember == nullptr) {
    NodeRecord(bin, bDefine, {});
  } else {
    NodeRecord(bin, bDefine, {{strMember, strValue}});
  }
}
void Entry(CBin& bin, const std::string& strObject) {
  bin.Put(SLONG(-1)).Str32("").Put(ULONG(strObject.size())).Raw(strObject);
}
std::string Object(bool bDefine, const char* strMember, const std::string& strValue) {
  CBin bin;
  NodeRecord(bin, bDefine, strMember, strValue);
  return bin.b_str;
}
std::string Bytes(std::initializer_list<int> ai) {
  std::string str;
  for (int i : ai) str += char(i);
  return str;
}

class SerialiseDamageTest : public CSerialiseFixture {
 protected:
  void TearDown() override {
    FreeEntries(m_aEntries);
    CSerialiseFixture::TearDown();
  }

  struct CRegistryState {
    ULONG rs_ulGeneration;
    INDEX rs_ctNamed;
    std::vector<SLONG> rs_actObjects;
    bool operator==(const CRegistryState& rs) const {
      return rs_ulGeneration == rs.rs_ulGeneration && rs_ctNamed == rs.rs_ctNamed &&
             rs_actObjects == rs.rs_actObjects;
    }
  };
  static CRegistryState RegistryState() {
    CRegistryState rs{mdGetRegistryGeneration(), mdGetAllNamedTypes().Count(), {}};
    for (CDataType* pdt : {mdGetDataTypeOf<CSerTestNode>(), mdGetDataTypeOf<CSerTestDerived>(),
                           mdGetDataTypeOf<CSerTestResource>(), mdGetDataTypeOf<CSerTestShape>()}) {
      rs.rs_actObjects.push_back(pdt->dt_ctObjects.load());
      rs.rs_actObjects.push_back(pdt->dt_ctArrays.load());
    }
    return rs;
  }

  // The read must throw a CFileException whose text contains strExpected, and change nothing.
  void ExpectDamaged(const std::string& strBytes, const char* strExpected = "") {
    const CRegistryState rsBefore = RegistryState();
    CStaticStackArray<CResourceEntry> aRead;
    bool bThrown = false;
    try {
      ReadEntries(strBytes, aRead);
    } catch (const CFileException& ex) {
      bThrown = true;
      EXPECT_NE(strstr(ex.GetDescription(), strExpected), nullptr) << ex.GetDescription();
      EXPECT_STREQ(ex.GetFileName(), "memory stream");
    }
    EXPECT_TRUE(bThrown) << "accepted: expected \"" << strExpected << "\"";
    EXPECT_EQ(aRead.Count(), 0);
    FreeEntries(aRead);
    EXPECT_TRUE(RegistryState() == rsBefore);
  }

  // A graph that uses every record kind.
  void BuildGraph() {
    CSerTestResource* presShared = m_fs.Add("Content/Shared.res", 3, "Brick");
    CSerTestResource* presLocal = NewObject<CSerTestResource>();
    CSerTestDerived* pdr = NewObject<CSerTestDerived>();
    pdr->nd_strName = "root";
    pdr->nd_aslValues.New(4);
    pdr->nd_aptPoints.Push().pt_fX = 2;
    pdr->nd_aubBlob.New(40);
    pdr->nd_wstrText = CWString(reinterpret_cast<const UWORD*>(u"wide"), 4);
    pdr->nd_idName = strConvertStringToID("DamageIdent");
    pdr->dr_aslMore.Push() = 3;
    CSerTestNode* pnChild = NewObject<CSerTestNode>();
    pnChild->nd_pnChild = NewObject<CSerTestNode>();
    pnChild->nd_pnOther = pdr;
    pdr->nd_pnChild = pnChild;
    pdr->nd_cnOwned.Add(NewObject<CSerTestNode>());
    pdr->nd_cnOwned.Add(NewObject<CSerTestDerived>());
    pdr->nd_cnRefs.Add(pnChild->nd_pnChild);
    pdr->nd_hOther = Handle<CSerTestNode>(pnChild);
    pdr->nd_mhOther = CMetaHandle(pnChild, mdGetDataTypeOf<CSerTestNode>());
    pdr->nd_pResource = presLocal;
    pdr->nd_presExternal = presShared;
    pdr->nd_astrNames.New(2);
    pdr->nd_astrNames[0] = "x";
    pdr->nd_apnFixed[1] = pnChild;
    CSerTestAspect* pasRoot = NewObject<CSerTestAspect>();
    pasRoot->as_pasFirstChild = NewObject<CSerTestAspect>();
    pasRoot->as_pasFirstChild->as_pasParent = pasRoot;
    AddEntry(m_aEntries, pdr, -1, "");
    AddEntry(m_aEntries, presLocal, 1, "Local");
    AddEntry(m_aEntries, pasRoot, 2, "Aspects");
  }

  CStaticStackArray<CResourceEntry> m_aEntries;
};

TEST_F(SerialiseDamageTest, BinaryTruncatedAtEveryByteThrows) {
  BuildGraph();
  const std::string str = WriteEntries(m_aEntries, FALSE);
  ASSERT_GT(str.size(), 500u);
  for (size_t ct = 0; ct < str.size(); ct++) {
    SCOPED_TRACE(ct);
    ExpectDamaged(str.substr(0, ct));
  }
}

TEST_F(SerialiseDamageTest, TextTruncatedAnywhereThrows) {
  BuildGraph();
  const std::string str = WriteEntries(m_aEntries, TRUE);
  const size_t iLastBrace = str.rfind('}');
  for (size_t ct = 0; ct < iLastBrace; ct += 5) {
    SCOPED_TRACE(ct);
    ExpectDamaged(str.substr(0, ct));
  }
}

TEST_F(SerialiseDamageTest, BinaryWrongCountsThrow) {
  BuildGraph();
  const std::string str = WriteEntries(m_aEntries, FALSE);
  auto Patched = [&](size_t iPos, ULONG ul) {
    std::string strPatched = str;
    memcpy(&strPatched[iPos], &ul, 4);
    return strPatched;
  };
  ULONG ulEntryBytes;
  memcpy(&ulEntryBytes, &str[28], 4);
  const size_t iStar = str.find("STAR");
  const size_t iDctr = str.find("DCTR");
  ASSERT_NE(iStar, std::string::npos);
  ASSERT_NE(iDctr, std::string::npos);
  ExpectDamaged(Patched(16, 0x7FFFFFFF), "entries");
  ExpectDamaged(Patched(16, 4));
  ExpectDamaged(Patched(28, ulEntryBytes + 1));
  ExpectDamaged(Patched(28, ulEntryBytes - 1));
  ExpectDamaged(Patched(28, 0xFFFFFFF0u), "entry of");
  ExpectDamaged(Patched(iStar + 4, 0xFFFFFFF0u), "array");
  ExpectDamaged(Patched(iStar + 4, 0x00100000u), "array");
  ExpectDamaged(Patched(iDctr + 4, 0x7FFFFFF0u), "container");
  ExpectDamaged(Patched(iDctr + 4, 0xFFFFFFFFu), "container");
}

struct CBinaryCase {
  const char* bc_strName;
  std::string bc_strFile;
  const char* bc_strReason;
};

TEST_F(SerialiseDamageTest, HandMadeBinaryFilesThrow) {
  std::vector<CBinaryCase> abc;
  auto OneEntry = [](const std::string& strObject) {
    CBin bin = FileHead(1);
    Entry(bin, strObject);
    bin.Raw("END_");
    return bin.b_str;
  };
  abc.push_back(
      {"magic", std::string("DRVX\1\0\0\0\0\0\0\0RFIL\0\0\0\0END_", 24), "not a generic resource file"});
  {
    CBin bin;
    bin.Raw("DRVB").Put(ULONG(2)).Put(ULONG(0)).Raw("RFIL").Put(ULONG(0)).Raw("END_");
    abc.push_back({"version", bin.b_str, "format version 2"});
  }
  {
    CBin bin = FileHead(0);
    abc.push_back({"no END_", bin.b_str, "missing END_"});
  }
  abc.push_back({"type index", OneEntry(Bytes({5, 0, 0, 0, 0, 0})), "type index 5 of 0"});
  abc.push_back({"zero back reference", OneEntry(Bytes({0xFE, 0xFF, 0, 0, 0, 0})), "object reference 0"});
  {
    std::string strObject = Bytes({0xFF, 0xFF});
    strObject += Bytes({3, 0}) + "Foo" + Bytes({0});
    abc.push_back({"type without classes", OneEntry(strObject), "without classes"});
  }
  {
    // A reference to object 100 of a file of one object.
    abc.push_back({"reference index", OneEntry(Object(true, "4", Bytes({101, 0, 0, 0}))),
                   "reference to object 100 of 1"});
  }
  {
    // The child slot owns the object itself.
    abc.push_back(
        {"owns itself", OneEntry(Object(true, "3", Bytes({0xFE, 0xFF, 1, 0, 0, 0}))), "ownership cycle"});
  }
  {
    // The child slot owns an object that is only read later.
    CBin bin = FileHead(2);
    Entry(bin, Object(true, "3", Bytes({0xFE, 0xFF, 2, 0, 0, 0})));
    Entry(bin, Object(false, nullptr, ""));
    bin.Raw("END_");
    abc.push_back({"owns a later object", bin.b_str, "ownership cycle"});
  }
  {
    std::string strObject = Object(true, nullptr, "");
    strObject[strObject.size() - 13] = 1;  // the level count
    abc.push_back({"level count", OneEntry(strObject), "levels for 2 classes"});
  }
  abc.push_back(
      {"string length", OneEntry(Object(true, "2", Bytes({0xFE, 0xFF, 0xFF, 0xFF}))), "string length -2"});
  abc.push_back({"string beyond", OneEntry(Object(true, "2", Bytes({9, 0, 0, 0, 'a'}))), "string length 9"});
  abc.push_back(
      {"array count", OneEntry(Object(true, "9", "STAR" + Bytes({0, 0, 0, 0x10}))), "array of 268435456"});
  abc.push_back({"Ptr form", OneEntry(Object(true, "21", Bytes({7}))), "Ptr form 7"});
  abc.push_back({"handle to a file", OneEntry(Object(true, "5", Bytes({0xFF, 0xFF, 0xFF, 0xFF}))),
                 "handle to another file"});
  {
    // A member that claims more bytes than its body has.
    std::string strObject = Object(true, "1", Bytes({1, 0, 0, 0}));
    strObject[strObject.size() - 8] = 0x40;
    abc.push_back({"member beyond body", OneEntry(strObject), "member value beyond its record"});
  }
  {
    // The child slot twice: the second would replace what the first made.
    CBin binObject;
    NodeRecord(binObject, true, {{"3", Object(false, nullptr, "")}, {"3", Object(false, nullptr, "")}});
    abc.push_back({"member twice", OneEntry(binObject.b_str), "member \"3\" stored twice"});
  }
  {
    // Owned children nested 300 deep.
    std::string strObject = Object(false, nullptr, "");
    for (INDEX i = 0; i < 299; i++) strObject = Object(i == 298, "3", strObject);
    abc.push_back({"nesting", OneEntry(strObject), "objects nest deeper than 256"});
  }
  for (const CBinaryCase& bc : abc) {
    SCOPED_TRACE(bc.bc_strName);
    ExpectDamaged(bc.bc_strFile, bc.bc_strReason);
  }
}

// A type that fits one owned slot (a node in a node's child) is skipped, with a warning, where
// it does not fit (a node as an aspect's child), also when it fitted before in the same file.
TEST_F(SerialiseDamageTest, AnObjectOfAnotherClassThanItsSlotIsSkippedAfterFittingElsewhere) {
  CBin bin = FileHead(2);
  Entry(bin, Object(true, "3", Object(false, nullptr, "")));
  CBin binAspect;
  binAspect.Put(UWORD(0xFFFF)).Str16("CSerTestAspect").Put(UBYTE(2)).Str16("CObject").Str16("CSerTestAspect");
  const size_t iBody = binAspect.Reserve();
  binAspect.Put(UBYTE(2)).Put(SLONG(1)).Put(UWORD(0));  // CObject
  binAspect.Put(SLONG(1)).Put(UWORD(2));                // CSerTestAspect
  const std::string strNode = Object(false, nullptr, "");
  binAspect.Str8("2").Put(ULONG(strNode.size())).Raw(strNode);  // the first child: a node
  binAspect.Str8("4").Put(ULONG(4)).Put(SLONG(7));
  binAspect.Patch(iBody);
  Entry(bin, binAspect.b_str);
  bin.Raw("END_");

  CStaticStackArray<CResourceEntry> aEntries;
  conBeginCapture();
  ReadEntries(bin.b_str, aEntries);
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(aEntries.Count(), 2);
  const CSerTestNode* pn = static_cast<const CSerTestNode*>(aEntries[0].re_mpObject.mp_pObject);
  ASSERT_NE(pn->nd_pnChild, nullptr);
  EXPECT_EQ(pn->nd_pnChild->mdGetDataType(), mdGetDataTypeOf<CSerTestNode>());
  ASSERT_EQ(aEntries[1].re_mpObject.mp_pdtType, mdGetDataTypeOf<CSerTestAspect>());
  const CSerTestAspect* pas = static_cast<const CSerTestAspect*>(aEntries[1].re_mpObject.mp_pObject);
  EXPECT_EQ(pas->as_pasFirstChild, nullptr);
  EXPECT_EQ(pas->as_slTag, 7);
  bool bWarned = false;
  for (INDEX i = 0; i < astr.Count(); i++) {
    bWarned = bWarned || strFindSubstrS(astr[i], "Data type CSerTestNode in ") != -1;
  }
  EXPECT_TRUE(bWarned);
  FreeEntries(aEntries);
}

TEST_F(SerialiseDamageTest, NestingOf256IsAcceptedAndWrittenBack) {
  std::string strObject = Object(false, nullptr, "");
  for (INDEX i = 0; i < 255; i++) strObject = Object(i == 254, "3", strObject);
  CBin bin = FileHead(1);
  Entry(bin, strObject);
  bin.Raw("END_");
  ReadEntries(bin.b_str, m_aEntries);
  ASSERT_EQ(m_aEntries.Count(), 1);
  const std::string strAgain = WriteEntries(m_aEntries, FALSE);
  CStaticStackArray<CResourceEntry> aRead;
  ReadEntries(strAgain, aRead);
  EXPECT_EQ(aRead.Count(), 1);
  FreeEntries(aRead);
  // One more level is refused by the writer as well.
  CSerTestNode* pn = static_cast<CSerTestNode*>(static_cast<CObject*>(m_aEntries[0].re_mpObject.mp_pObject));
  while (pn->nd_pnChild != nullptr) pn = pn->nd_pnChild;
  pn->nd_pnChild = NewObject<CSerTestNode>();
  CStream strm;
  strm.OpenMemory();
  EXPECT_THROW(mdWriteResourceEntries_t(strm, m_aEntries, FALSE), CException);
}

TEST_F(SerialiseDamageTest, HandMadeTextFilesThrow) {
  const char* strHead = "DRVT 1\n{\n  resource -1 \"\" = CSerTestNode #0 {\n    level CSerTestNode 3 {\n";
  const char* strTail = "    }\n  };\n}\n";
  struct CTextCase {
    const char* tc_strMembers;
    const char* tc_strReason;
  };
  const CTextCase atc[] = {
      {"      4 = @5;\n", "reference to undefined object @5"},
      {"      3 = CSerTestNode #0 { };\n", "object #0 defined twice"},
      {"      3 = @0;\n", "ownership cycle"},
      // Owned slots may point back only at an object still open around them (a parent): a
      // finished sibling would get two owners that both delete it.
      {"      11 = DCTR [ CSerTestNode #1 { } @1 ];\n", "ownership cycle"},
      {"      3 = CSerTestNode #1 { };\n      11 = DCTR [ @1 ];\n", "ownership cycle"},
      {"      28 = 200;\n", "number 200 out of range"},
      {"      1 = 99999999999999999999;\n", "out of range"},
      {"      2 = \"abc;\n", "line feed inside a string"},
      {"      2 = \"a\\qb\";\n", "unknown escape"},
      {"      2 = \"a\\x4\";\n", "bad \\x escape"},
      {"      1 = 5\n", "\";\" expected"},
      {"      17 = bytes [ 0 ];\n", "bad hexadecimal bytes"},
      {"      1 = 12ab;\n", "bad number"},
      {"      1 = $;\n", "unexpected character"},
      {"      /* open comment\n", "unterminated comment"},
      {"      1 = res(\"a\", 1);\n", "\",\" expected"},
      {"      3 = null;\n      3 = CSerTestNode #1 { };\n", "member \"3\" given twice"},
  };
  for (const CTextCase& tc : atc) {
    SCOPED_TRACE(tc.tc_strMembers);
    ExpectDamaged(std::string(strHead) + tc.tc_strMembers + strTail, tc.tc_strReason);
  }
  ExpectDamaged("DRVT 2 { }", "format version 2");
  ExpectDamaged("DRVT 1 { } }", "text after the end");
  ExpectDamaged("DRVT 1 { resource -1 \"\" = 5; }", "object expected");
  // Owned children nested 300 deep.
  std::string strNested = "null";
  for (INDEX i = 299; i >= 0; i--) {
    strNested = "CSerTestNode #" + std::to_string(i) + " { level CSerTestNode 3 { 3 = " + strNested + "; } }";
  }
  ExpectDamaged("DRVT 1 { resource -1 \"\" = " + strNested + "; }", "objects nest deeper than 256");
}

// Errors name the line they are on, counted across comments, line ends of either kind and
// long strings.
TEST_F(SerialiseDamageTest, TextErrorsNameTheirLineAcrossCommentsAndSpacing) {
  const std::string strHead =
      "DRVT 1\r\n{ /* one\n two\n */ resource -1 \"\" = CSerTestNode #0 { // three\n"
      "  level CSerTestNode 3 {  \n\n"
      "      1 = 7;  // a comment that runs on past a few words\r\n";
  struct CLineCase {
    const char* lc_strMembers;
    const char* lc_strExpected;
  };
  const CLineCase alc[] = {
      {"\t\t2 = \"abc;\n", "memory stream(8) : error : line feed inside a string"},
      {"/**/13 = 12ab;\n", "memory stream(8) : error : bad number"},
      {"  //\n  //\n  13 = -x;\n", "memory stream(10) : error : bad number"},
      {"\n\n  13 = 5 /* open\n\n", "memory stream(10) : error : unterminated comment"},
      {"  2 = \"open", "memory stream(8) : error : unterminated string"},
      {"  2 = \"a\\\"b\\q\";", "memory stream(8) : error : unknown escape \\q"},
  };
  for (const CLineCase& lc : alc) {
    SCOPED_TRACE(lc.lc_strMembers);
    ExpectDamaged(strHead + lc.lc_strMembers, lc.lc_strExpected);
  }
}

// References may point forward, so an undefined one is found only when the text has ended;
// the error still names the line of the reference, and what was made before it is deleted.
TEST_F(SerialiseDamageTest, TextReferenceToAnUndefinedObjectNamesItsLine) {
  ExpectDamaged(
      "DRVT 1\n{\n"
      "  resource -1 \"\" = CSerTestNode #0 {\n"
      "    level CSerTestNode 3 {\n"
      "      4 = @7;\n"  // line 5: forward, to an object that never comes
      "      11 = DCTR [ CSerTestNode #1 { } CSerTestNode #2 { } ];\n"
      "    }\n  };\n"
      "  resource 1 \"\" = @2;\n"  // line 9: backward, fine
      "}\n",
      "memory stream(5) : error : reference to undefined object @7");
  ExpectDamaged(
      "DRVT 1\n{\n"
      "  resource -1 \"\" = @3;\n"  // line 3: the entry itself
      "  resource 1 \"\" = CSerTestNode #0 { };\n"
      "}\n",
      "memory stream(3) : error : reference to undefined object @3");
}

// Random mutations of a valid file give a file that loads or a CFileException, never a crash
// or another kind of error, and leave nothing behind.
TEST_F(SerialiseDamageTest, RandomMutationsNeverCrash) {
  BuildGraph();
  const std::string strBinary = WriteEntries(m_aEntries, FALSE);
  const std::string strText = WriteEntries(m_aEntries, TRUE);
  std::mt19937 rng(12345);
  const char achText[] = "{}[]@#;=\"0123456789-|\\ /*nulbytesSTARCSerTestNode";
  INDEX ctLoaded = 0;
  conBeginCapture();  // unknown types and mismatches warn; the output is not the point
  for (INDEX i = 0; i < 3000; i++) {
    const bool bText = i % 3 == 2;
    std::string str = bText ? strText : strBinary;
    const INDEX ctMutations = 1 + INDEX(rng() % 4);
    for (INDEX j = 0; j < ctMutations; j++) {
      const size_t iPos = rng() % str.size();
      str[iPos] = bText ? achText[rng() % (sizeof(achText) - 1)] : char(rng() & 0xFF);
    }
    const CRegistryState rsBefore = RegistryState();
    CStaticStackArray<CResourceEntry> aRead;
    try {
      ReadEntries(str, aRead);
      ctLoaded++;
    } catch (const CFileException&) {
      EXPECT_EQ(aRead.Count(), 0);
    }
    FreeEntries(aRead);
    ASSERT_TRUE(RegistryState() == rsBefore) << "mutation " << i;
  }
  conEndCapture();
  // Most mutations of a binary file hit bytes whose change is not damage (values).
  EXPECT_GT(ctLoaded, 0);
}

TEST_F(SerialiseDamageTest, ReadsFailCleanlyAtEveryAllocation) {
  BuildGraph();
  for (const BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteEntries(m_aEntries, bText);
    bool bRead = false;
    INDEX ctFailed = 0;
    for (SQUAD ctFailAt = 1; !bRead && ctFailAt < 5000; ctFailAt++) {
      SCOPED_TRACE(ctFailAt);
      const CRegistryState rsBefore = RegistryState();
      CStaticStackArray<CResourceEntry> aRead;
      bool bThrown = false;
      memSetFailAfter(ctFailAt);
      try {
        ReadEntries(str, aRead);
      } catch (const CException& ex) {
        bThrown = true;
        EXPECT_STRNE(ex.GetDescription(), "");
      }
      const bool bFired = FailSwitchFired(ctFailAt);
      if (bThrown) {
        ctFailed++;
        // A failed read made nothing and keeps nothing.
        EXPECT_TRUE(bFired) << "a read failed without an allocation failure";
        EXPECT_EQ(aRead.Count(), 0);
        ASSERT_TRUE(RegistryState() == rsBefore);
      } else {
        // A read that went through holds exactly what was written.
        const std::string strBack = WriteEntries(aRead, bText);
        const auto itDiff = std::mismatch(strBack.begin(), strBack.end(), str.begin(), str.end());
        EXPECT_TRUE(strBack == str) << "written back differently from byte " << (itDiff.second - str.begin());
        bRead = !bFired;
        FreeEntries(aRead);
        EXPECT_TRUE(RegistryState() == rsBefore);
      }
    }
    EXPECT_TRUE(bRead);
    EXPECT_GT(ctFailed, 0);
  }
}

// Raw loading selects speed only: every one-byte change of a file, in values and framing
// alike, reads at level 2 exactly as at level 0 (the same error, or the same objects and
// flags), and leaves nothing behind.
TEST_F(SerialiseDamageTest, DamagedFilesReadTheSameAtEveryRawLoadingLevel) {
  BuildGraph();
  const std::string strFile = WriteEntries(m_aEntries, FALSE);
  const BOOL bOldRaw = md_bAllowRawLoading;
  // What a read gives: the error, or the flags and the objects written back.
  auto Outcome = [&](const std::string& str, BOOL bRaw) {
    md_bAllowRawLoading = bRaw;
    const CRegistryState rsBefore = RegistryState();
    CStaticStackArray<CResourceEntry> aRead;
    std::string strOutcome;
    try {
      const ULONG ulFlags = ReadEntries(str, aRead);
      strOutcome = "flags " + std::to_string(ulFlags) + ": " + WriteEntries(aRead, FALSE);
    } catch (const CFileException& ex) {
      strOutcome = std::string("error: ") + ex.GetDescription();
    }
    FreeEntries(aRead);
    EXPECT_TRUE(RegistryState() == rsBefore);
    return strOutcome;
  };
  conBeginCapture();
  INDEX ctLoaded = 0;
  for (const UBYTE ubFlip : {UBYTE(0x01), UBYTE(0x80)}) {
    for (size_t iPos = 0; iPos < strFile.size(); iPos++) {
      std::string str = strFile;
      str[iPos] = char(UBYTE(str[iPos]) ^ ubFlip);
      const std::string strAtZero = Outcome(str, 0);
      ASSERT_EQ(Outcome(str, 2), strAtZero) << "byte " << iPos << " ^ " << INDEX(ubFlip);
      if (strAtZero.compare(0, 6, "error:") != 0) ctLoaded++;
    }
  }
  conEndCapture();
  md_bAllowRawLoading = bOldRaw;
  EXPECT_GT(ctLoaded, 0);
}

}  // namespace

// The collision domain and its hulls in files: what is declared (and what is not owned), a
// domain and its hulls written in both forms and read back pairing in the same order, older
// files without the domain's members or the hulls' serial numbers, and damaged or hostile files
// (bad subdivisions and sizes, NaN placements, part indices past the table, repeated and dead
// list entries, damaged bytes) read with warnings or errors and no crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/Console.h"
#include "Core/Debug.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionMeshSettings.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "collision/CollisionDeclarationUnits.h"
#include "tests/world/WorldTestSupport.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

// A cube of its own half size around its absolute position.
class CTstFileHull : public CHull {
  MD_DECLARE_CLASS(CTstFileHull)
 public:
  // The box follows the absolute placement, so a hull at x = 3 with the default half size spans 2
  // to 4.
  Box3f GetAbsBoundingBox() override {
    const Vector3f& v = as_qvAbsPlacement.v;
    return Box3f{v.x - fh_fHalf, v.y - fh_fHalf, v.z - fh_fHalf, v.x + fh_fHalf, v.y + fh_fHalf, v.z + fh_fHalf};
  }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  FLOAT fh_fHalf = 1.0f;
};

// Written and read together: the hulls (owned) and the domain that lists them.
class CTstCollisionScene {
  MD_DECLARE_CLASS(CTstCollisionScene)
 public:
  CTstCollisionScene() = default;
  // The destructor frees the hulls and the domain, so a copy would free them a second time.
  CTstCollisionScene(const CTstCollisionScene&) = delete;
  CTstCollisionScene& operator=(const CTstCollisionScene&) = delete;
  ~CTstCollisionScene() {
    // The hulls go first and leave the domain while it still exists. The domain pointer may be
    // null, as after a read of a damaged file.
    for (INDEX i = 0; i < cs_chuHulls.Count(); i++) delete cs_chuHulls[i];
    delete cs_pcdDomain;
  }
  CDynamicContainer<CTstFileHull> cs_chuHulls;  // owned
  CCollisionDomain* cs_pcdDomain = nullptr;     // owned
};

// Each SetUp calls this. The engine's classes come first, since the test hull names CHull as its
// base, and the early return keeps the two test classes from being declared twice.
void DeclareForFileTests() {
  mdDeclareCollisionDomain();
  mdDeclareCollisionGrid();
  mdDeclareHull();
  mdDeclareCollisionMeshSettings();
  if (mdIsDeclared(CTstFileHull::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CTstFileHull, "CTstFileHull", 1, "CHull", 0);
    MD_MEMBER(fh_fHalf, "FLOAT", "", "1", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstCollisionScene, "CTstCollisionScene", 1, "", 0);
    // The scene is the owner here: its lists write and free the hulls, while the domain refers to
    // the same hulls without owning them.
    MD_MEMBER(cs_chuHulls, "CDynamicContainer<CTstFileHull>", "", "1", SMF_OWNED);
    MD_MEMBER(cs_pcdDomain, "CCollisionDomain*", "", "2", SMF_OWNED);
    MD_END_CLASS();
  }
}

// Stand-ins for bodies: only their addresses matter here.
struct CTstBody {
  ULONG ulFlags = 0;
};
// No flags for any body, so each one counts as dynamic. The argument is not read.
ULONG TstBodyFlags(CBody*) { return 0; }

std::vector<std::pair<ULONG, ULONG>> _aSerials;
// Records each call by serial number, because a scene that was read back has other addresses than
// the one that was saved. Overlap is not checked, so the list is what the broad phase delivered.
void RecordingCollider(CHull* a, CHull* b) { _aSerials.push_back({a->hu_ulSerial, b->hu_ulSerial}); }

std::string Captured() {
  const CStringArray astr = conEndCapture();
  std::string str;
  for (INDEX i = 0; i < astr.Count(); i++) str += astr[i].c_str();
  return str;
}

class CldDomainFileTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    wldtest::CWorldTest::SetUp();
    DeclareForFileTests();
    cldClearColliders();
    cldClearCategories();
    cldRegisterCollider(CTstFileHull::md_pdtDataType, CTstFileHull::md_pdtDataType, &RecordingCollider);
    // Kept before the hook is replaced, so that TearDown can put the whole record back.
    m_cphKept = cld_cphPhysics;
    cld_cphPhysics.cph_pfnGetBodyFlags = &TstBodyFlags;
    cld_bUseCollisionGrid = TRUE;
    _aSerials.clear();
  }
  void TearDown() override {
    cldClearColliders();
    cldClearCategories();
    cld_cphPhysics = m_cphKept;
    // Guard breaches are counted globally; clearing them keeps those raised here out of other
    // tests.
    corResetGuardBreaches();
    wldtest::CWorldTest::TearDown();
  }

  // A scene of hulls crowded around the origin, each with a body of its own, a few of them
  // active in an order unlike their serial numbers'.
  CTstCollisionScene* BuildScene() {
    CTstCollisionScene* ps = new CTstCollisionScene;
    ps->cs_pcdDomain = new CCollisionDomain;
    ps->cs_pcdDomain->cd_pcgCollisionGrid->Initialize(12, 4096.0f);
    for (INDEX i = 0; i < 12; i++) {
      CTstFileHull* phu = new CTstFileHull;
      // Hulls stand one unit apart in rows of four: hull 7 is at x = 3, z = 1. With a half size of
      // 1 they overlap or touch up to two units away. The placement is set before the hull joins
      // the domain.
      phu->SetRelPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(i % 4), 0.0f, FLOAT(i / 4)}});
      phu->SetBody(reinterpret_cast<CBody*>(&m_abo[i]));
      phu->hu_idCategory = strConvertStringToID(i % 2 ? "Odd" : "Even");
      ps->cs_chuHulls.Add(phu);
      ps->cs_pcdDomain->AddHull(phu);
    }
    // Serials are handed out from 1 in the order of joining, so the active list reads 8, 3, 12, 1,
    // 6. A reader that sorted the list or lost its order would change the pair sequence.
    for (INDEX i : {7, 2, 11, 0, 5}) ps->cs_chuHulls[i]->Activate();
    return ps;
  }
  // Runs one pass and returns a copy of its sequence, so a later call can empty the shared list.
  std::vector<std::pair<ULONG, ULONG>> Pairs(CCollisionDomain* pcd) {
    _aSerials.clear();
    pcd->FindCollisions();
    return _aSerials;
  }
  static std::string Write(CTstCollisionScene* ps, BOOL bText) {
    CStaticStackArray<CResourceEntry> aEntries;
    aEntries.Push().re_mpObject = CMetaPointer(CTstCollisionScene::md_pdtDataType, ps);
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aEntries, bText);
    // The position after writing is the size of the file, so it has to be taken before going back
    // to the start.
    const SLONG slSize = strm.GetPos_t();
    strm.SeekBeg_t(0);
    std::string str(size_t(slSize), '\0');
    strm.Read_t(str.data(), slSize);
    return str;
  }
  // The scene read from the bytes; null with the error when the file is refused.
  static CTstCollisionScene* Read(const std::string& str, std::string* pstrError) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aEntries;
    // A refusal arrives as an exception; it becomes a null result with the error text, so the
    // callers can treat it as a valid outcome.
    try {
      mdReadResourceEntries_t(strm, aEntries);
    } catch (const CException& e) {
      *pstrError = e.GetDescription();
      return nullptr;
    }
    CTstCollisionScene* ps = nullptr;
    for (INDEX i = 0; i < aEntries.Count(); i++) {
      // The first scene found is returned and becomes the caller's. Damaged data may hold further
      // entries, and those are freed here.
      if (aEntries[i].re_mpObject.mp_pdtType == CTstCollisionScene::md_pdtDataType && ps == nullptr) {
        ps = static_cast<CTstCollisionScene*>(aEntries[i].re_mpObject.mp_pObject);
      } else {
        mdDelete(aEntries[i].re_mpObject);
      }
    }
    return ps;
  }
  // What any domain must hold after a read, however damaged the file was.
  static void ExpectSound(CCollisionDomain* pcd) {
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_NE(pcd->cd_pcgCollisionGrid, nullptr);
    EXPECT_FALSE(pcd->cd_bProcessingCollisions);
    EXPECT_GE(pcd->cd_pcgCollisionGrid->cgd_iGridLevels, 0);
    EXPECT_LE(pcd->cd_pcgCollisionGrid->cgd_iGridLevels, CCollisionGrid::CGD_MAX_LEVELS);
    std::set<ULONG> setSerials;
    for (INDEX i = 0; i < pcd->cd_chuHulls.Count(); i++) {
      CHull* phu = pcd->cd_chuHulls[i];
      ASSERT_NE(phu, nullptr);
      // Zero is no serial number, and each number must be unique and below the domain's next one.
      // The order within a pair depends on them, and a hull added later must not repeat one.
      EXPECT_NE(phu->hu_ulSerial, 0u);
      EXPECT_LT(phu->hu_ulSerial, pcd->cd_ulNextSerial);
      EXPECT_TRUE(setSerials.insert(phu->hu_ulSerial).second) << "serial " << phu->hu_ulSerial << " twice";
      EXPECT_EQ(phu->hu_pcdDomain, pcd);
      EXPECT_TRUE(phu->as_ulFlags & ASF_ADDEDTODOMAIN);
    }
    std::set<CHull*> setActive;
    for (INDEX i = 0; i < pcd->cd_chuActiveHulls.Count(); i++) {
      CHull* phu = pcd->cd_chuActiveHulls[i];
      // Outside a pass the active list holds no nulls, no inactive hulls and no hull twice.
      ASSERT_NE(phu, nullptr);
      EXPECT_TRUE(phu->as_ulFlags & ASF_ACTIVE);
      EXPECT_TRUE(setActive.insert(phu).second);
    }
  }

  // Bodies are not in the files: the mechanism code gives them to the hulls it made again.
  void GiveBodies(CTstCollisionScene* ps) {
    // The limit of 12 is the size of m_abo; a damaged file may list more hulls than that.
    for (INDEX i = 0; i < ps->cs_chuHulls.Count() && i < 12; i++) {
      ps->cs_chuHulls[i]->SetBody(reinterpret_cast<CBody*>(&m_abo[i]));
    }
  }

  CTstBody m_abo[12];
  CCollisionPhysicsHooks m_cphKept;
};

// The text form with every member line of the given name ("12;  // cgd_iGridLevels") given
// another value.
std::string WithValues(const std::string& str, const std::string& strName, const std::string& strValue) {
  std::istringstream is(str);
  std::string strLine, strOut;
  // The whole ending of the line is compared, so asking for "x" does not touch a member whose name
  // just ends in x.
  const std::string strTail = ";  // " + strName;
  while (std::getline(is, strLine)) {
    const size_t iEq = strLine.find(" = ");
    if (iEq != std::string::npos && strLine.size() >= strTail.size() &&
        strLine.compare(strLine.size() - strTail.size(), strTail.size(), strTail) == 0) {
      // Keeps the text up to and including the first " = ", three characters long. With 99 for
      // cgd_iGridLevels, "1 = 12;  // cgd_iGridLevels" becomes "1 = 99;  // cgd_iGridLevels".
      strLine = strLine.substr(0, iEq + 3) + strValue + strTail;
    }
    strOut += strLine + "\n";
  }
  return strOut;
}
// The text with the lines of that member left out.
std::string WithoutMember(const std::string& str, const std::string& strName) {
  std::istringstream is(str);
  std::string strLine, strOut;
  while (std::getline(is, strLine)) {
    // Drops a line that carries the name after its comment mark, so this suits members written on
    // a single line.
    if (strLine.find("// " + strName) == std::string::npos) strOut += strLine + "\n";
  }
  return strOut;
}
// The text from the first strBegin through the next strEnd replaced.
std::string WithBlock(const std::string& str, const std::string& strBegin, const std::string& strEnd,
                      const std::string& strWith) {
  // If either mark is missing the text comes back unchanged; the tests check that their edit made
  // a difference.
  const size_t i0 = str.find(strBegin);
  if (i0 == std::string::npos) return str;
  // The search starts at strBegin itself, so both marks may be the same text; then just that mark
  // is replaced, which serves to insert something after it.
  const size_t i1 = str.find(strEnd, i0);
  if (i1 == std::string::npos) return str;
  return str.substr(0, i0) + strWith + str.substr(i1 + strEnd.size());
}

// The type must be a struct type, as the cast is not checked. Callers test the result for null.
const CDataType_StructMember* Member(CDataType* pdt, const char* strName) {
  return static_cast<CDataType_Struct*>(pdt)->FindMemberByName(strName);
}

TEST_F(CldDomainFileTest, DeclarationsLeaveTheHullsToTheirOwners) {
  struct {
    CDataType* pdt;
    const char* strMember;
    ULONG ulFlags;
  } aCases[] = {
      {CCollisionDomain::md_pdtDataType, "cd_chuHulls", SMF_DONTCOPY},
      {CCollisionDomain::md_pdtDataType, "cd_pcgCollisionGrid", SMF_DONTCOPY | SMF_OWNED},
      {CCollisionDomain::md_pdtDataType, "cd_chuActiveHulls", SMF_DONTCOPY},
      {CCollisionDomain::md_pdtDataType, "cd_bProcessingCollisions", 0},
      {CCollisionGrid::md_pdtDataType, "cgd_iGridLevels", 0},
      {CCollisionGrid::md_pdtDataType, "cgd_fGridWorldSize", 0},
      {CCollisionGrid::md_pdtDataType, "cgd_agndNodes", SMF_TEMPORARY},
      {CHull::md_pdtDataType, "hu_idCategory", 0},
      {CHull::md_pdtDataType, "hu_iPartIndex", 0},
      {CHull::md_pdtDataType, "hu_ulSerial", 0},
      {CHull::md_pdtDataType, "hu_iSubLevel", SMF_TEMPORARY},
      {CHullTemplate::md_pdtDataType, "hut_qvRelPlacement", 0},
      {CHullTemplate::md_pdtDataType, "hut_iPartIndex", 0},
  };
  // The flags are compared whole, so an extra flag fails as well. The domain's two hull lists must
  // lack SMF_OWNED, or deleting a domain would free hulls that belong to others.
  for (const auto& c : aCases) {
    ASSERT_NE(c.pdt, nullptr) << c.strMember;
    const CDataType_StructMember* pdtsm = Member(c.pdt, c.strMember);
    ASSERT_NE(pdtsm, nullptr) << c.strMember;
    EXPECT_EQ(pdtsm->dtsm_ulFlags, c.ulFlags) << c.strMember;
  }
  EXPECT_STREQ(Member(CHullTemplate::md_pdtDataType, "hut_qvRelPlacement")->dtsm_strLabel, "Rel. placement");
  struct {
    const char* strName;
    void* pVariable;
    ULONG ulFlags;
  } aSettings[] = {
      {"cld_bUseCollisionGrid", &cld_bUseCollisionGrid, DIF_CONSOLE},
      {"cld_bUseCollisionMeshTree", &cld_bUseCollisionMeshTree, DIF_CONSOLE},
      {"cld_bRenderSplitPlanes", &cld_bRenderSplitPlanes, DIF_CONSOLE | DIF_PERSISTENT},
      {"cld_bRenderCollisionMeshFeatures", &cld_bRenderCollisionMeshFeatures, DIF_CONSOLE | DIF_PERSISTENT},
      {"cld_bRenderSingleCollisionMeshNode", &cld_bRenderSingleCollisionMeshNode, DIF_CONSOLE | DIF_PERSISTENT},
      {"cld_iCollisionMeshNodeToRender", &cld_iCollisionMeshNodeToRender, DIF_CONSOLE | DIF_PERSISTENT},
  };
  for (const auto& s : aSettings) {
    const CDataInstance* pdi = mdFindDataByName(s.strName);
    ASSERT_NE(pdi, nullptr) << s.strName;
    EXPECT_EQ(pdi->di_pAddress, s.pVariable) << s.strName;
    // Just the console and persistent bits are compared, which leaves a setting free to carry
    // other flags.
    EXPECT_EQ(pdi->di_ulFlags & (DIF_CONSOLE | DIF_PERSISTENT), s.ulFlags) << s.strName;
  }
  EXPECT_EQ(cld_bUseCollisionGrid, TRUE);
  EXPECT_EQ(cld_bUseCollisionMeshTree, TRUE);

  // Deleting a domain through the meta-data leaves its hulls to their owner.
  CTstCollisionScene* ps = BuildScene();
  mdDelete(CMetaPointer(CCollisionDomain::md_pdtDataType, ps->cs_pcdDomain));
  // The scene's destructor deletes this pointer too, so it must not keep the freed domain.
  ps->cs_pcdDomain = nullptr;
  for (INDEX i = 0; i < ps->cs_chuHulls.Count(); i++) {
    EXPECT_EQ(ps->cs_chuHulls[i]->hu_pcdDomain, nullptr);
    EXPECT_FALSE(ps->cs_chuHulls[i]->as_ulFlags & ASF_ADDEDTODOMAIN);
  }
  delete ps;
}

TEST_F(CldDomainFileTest, ALoadedDomainPairsItsHullsInTheSavedOrder) {
  CTstCollisionScene* ps = BuildScene();
  // The sequence is taken before writing and serves as the reference for both forms of the file.
  const auto aSaved = Pairs(ps->cs_pcdDomain);
  ASSERT_FALSE(aSaved.empty());
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    std::string strError;
    CTstCollisionScene* psRead = Read(Write(ps, bText), &strError);
    ASSERT_NE(psRead, nullptr) << strError;
    CCollisionDomain* pcd = psRead->cs_pcdDomain;
    ASSERT_NE(pcd, nullptr);
    ExpectSound(pcd);
    EXPECT_EQ(pcd->cd_chuHulls.Count(), 12);
    EXPECT_EQ(pcd->cd_chuActiveHulls.Count(), 5);
    EXPECT_EQ(pcd->cd_ulNextSerial, ps->cs_pcdDomain->cd_ulNextSerial);
    // Must come before the pass, because the pair filter looks at the hulls' bodies.
    GiveBodies(psRead);
    EXPECT_EQ(Pairs(pcd), aSaved);
    // The grid is live: a hull that moves away meets no one.
    CTstFileHull* phu = psRead->cs_chuHulls[7];
    phu->Initialize();  // as its entity does after a load; it is in the domain already
    EXPECT_EQ(pcd->cd_chuHulls.Count(), 12);
    // MoveHull is not called here: setting the placement has to bring the grid up to date by
    // itself.
    phu->SetRelPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{500.0f, 0.0f, 500.0f}});
    for (const auto& pr : Pairs(pcd)) {
      EXPECT_NE(pr.first, phu->hu_ulSerial);
      EXPECT_NE(pr.second, phu->hu_ulSerial);
    }
    // New hulls continue the numbering where the saved domain stood.
    CTstFileHull huNew;
    pcd->AddHull(&huNew);
    // The saved domain numbered 12 hulls from 1, so the new one gets 13.
    EXPECT_EQ(huNew.hu_ulSerial, ps->cs_pcdDomain->cd_ulNextSerial);
    // The hull is a local that outlives psRead, so it leaves the domain before the domain is
    // freed.
    pcd->RemHull(&huNew);
    delete psRead;
  }
  delete ps;
}

TEST_F(CldDomainFileTest, OlderFilesWithoutTheDomainsMembersOrSerialsLoad) {
  CTstCollisionScene* ps = BuildScene();
  const std::string strText = Write(ps, TRUE);
  // An older domain wrote no members; older hulls no serial numbers.
  const size_t iEnd = strText.find("};  // cs_pcdDomain");
  ASSERT_NE(iEnd, std::string::npos);
  // Counts the characters between the last line break and the closing brace, so the shortened
  // block can close at the same column.
  const std::string strIndent(iEnd - strText.rfind('\n', iEnd) - 1, ' ');
  std::string strOld = WithBlock(strText, "level CCollisionDomain 1 {", "};  // cs_pcdDomain",
                                 "level CCollisionDomain 1 { }\n" + strIndent + "};  // cs_pcdDomain");
  strOld = WithoutMember(strOld, "hu_ulSerial");
  // The edits do nothing when their marks are not found, so this and the next check prove that the
  // text really changed.
  ASSERT_NE(strOld, strText);
  ASSERT_EQ(strOld.find("hu_ulSerial"), std::string::npos);
  std::string strError;
  CTstCollisionScene* psRead = Read(strOld, &strError);
  ASSERT_NE(psRead, nullptr) << strError << "\n" << strOld;
  ASSERT_NE(psRead->cs_pcdDomain, nullptr);
  // With its lists gone the domain comes back empty, and no hull belongs to it.
  EXPECT_EQ(psRead->cs_pcdDomain->cd_chuHulls.Count(), 0);
  ExpectSound(psRead->cs_pcdDomain);
  // The hulls join the current world's domain when their entities initialise them, the ones
  // read active its active list too.
  CCollisionDomain* pcd = m_pwo->wo_pcdCollision;
  for (INDEX i = 0; i < psRead->cs_chuHulls.Count(); i++) psRead->cs_chuHulls[i]->Initialize();
  GiveBodies(psRead);
  ExpectSound(pcd);
  EXPECT_EQ(pcd->cd_chuHulls.Count(), 12);
  EXPECT_EQ(pcd->cd_chuActiveHulls.Count(), 5);
  // The numbers of pairs are compared, not the sequences, since here the hulls get new serials and
  // become active in the order of this loop, not in the saved one.
  EXPECT_EQ(Pairs(pcd).size(), Pairs(ps->cs_pcdDomain).size());
  delete psRead;
  delete ps;
}

TEST_F(CldDomainFileTest, DamagedFilesReadWithWarningsAndNoCrash) {
  CTstCollisionScene* ps = BuildScene();
  const std::string strText = Write(ps, TRUE);
  const std::string strFirstRef = [&] {
    const size_t i = strText.find('@');
    if (i == std::string::npos) return std::string();
    // Takes the mark and the digits after it, so "@12," gives "@12". The search starts one past
    // the mark because the mark is not a digit itself.
    return strText.substr(i, strText.find_first_not_of("0123456789", i + 1) - i);
  }();
  ASSERT_FALSE(strFirstRef.empty());
  const std::string strNoGrid = WithBlock(strText, "2 = CCollisionGrid #", "};  // cd_pcgCollisionGrid",
                                          "2 = null;  // cd_pcgCollisionGrid");
  const std::string strRepeated =
      WithBlock(strText, "3 = DCTR [", "3 = DCTR [", "3 = DCTR [\n" + strFirstRef + "\nnull\n" + strFirstRef);
  struct {
    const char* strWhat;
    std::string strDamaged;
    // Says what the log must show if the file is accepted; a file that is refused is not judged by
    // it.
    int iWarns;  // 1: a warning, 0: none, -1: either
  } aCases[] = {
      {"subdivision too deep", WithValues(strText, "cgd_iGridLevels", "99"), 1},
      {"negative subdivision", WithValues(strText, "cgd_iGridLevels", "-3"), 1},
      {"huge subdivision", WithValues(strText, "cgd_iGridLevels", "2147483647"), 1},
      {"size not a number", WithValues(strText, "cgd_fGridWorldSize", "nan"), 1},
      {"size infinite", WithValues(strText, "cgd_fGridWorldSize", "inf"), 1},
      {"size zero", WithValues(strText, "cgd_fGridWorldSize", "0"), 1},
      {"size negative", WithValues(strText, "cgd_fGridWorldSize", "-5"), 1},
      {"processing flag left on", WithValues(strText, "cd_bProcessingCollisions", "1"), 0},
      {"serials repeated", WithValues(strText, "hu_ulSerial", "3"), 0},
      {"serials at the top", WithValues(strText, "hu_ulSerial", "4294967295"), 0},
      {"next serial behind", WithValues(strText, "cd_ulNextSerial", "2"), 0},
      {"next serial at the top", WithValues(strText, "cd_ulNextSerial", "4294967295"), 0},
      {"placements not numbers", WithValues(strText, "x", "nan"), -1},
      {"part indices past any table", WithValues(strText, "hu_iPartIndex", "2147483647"), 0},
      {"part indices below -1", WithValues(strText, "hu_iPartIndex", "-9"), 0},
      {"list entries repeated and dead", strRepeated, 0},
      {"grid missing", strNoGrid, 0},
  };
  // Both hulls of every pair in one mechanism whose table is one byte long.
  static CStaticStackArray<UBYTE> _aubTable;
  _aubTable.PopAll();
  // The bits of the single byte are all set, and a part index such as 2147483647 points far beyond
  // it, so the lookup has to check the range before reading.
  _aubTable.Push() = 0xFF;
  cld_cphPhysics.cph_pfnGetIntercollisionTable = [](CMechanism*) { return &_aubTable; };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strWhat);
    const std::string& strDamaged = c.strDamaged;
    // Catches a case whose edit found nothing to change and would otherwise test an undamaged
    // file.
    ASSERT_NE(strDamaged, strText);
    conBeginCapture();
    std::string strError;
    CTstCollisionScene* psRead = Read(strDamaged, &strError);
    // The capture ends before the outcome is looked at, so it is closed for refused files as well.
    const std::string strLog = Captured();
    if (psRead == nullptr) {
      EXPECT_FALSE(strError.empty());
      continue;
    }
    if (c.iWarns >= 0) {
      EXPECT_EQ(!strLog.empty(), c.iWarns == 1) << strLog;
    }
    ASSERT_NE(psRead->cs_pcdDomain, nullptr);
    ExpectSound(psRead->cs_pcdDomain);
    GiveBodies(psRead);
    for (INDEX i = 0; i < psRead->cs_chuHulls.Count(); i++) {
      // The table's address is merely a non-null mechanism that the hulls share, which sends their
      // pairs to the table. The hook ignores its argument, so nothing reads through it.
      psRead->cs_chuHulls[i]->SetMechanism(reinterpret_cast<CMechanism*>(&_aubTable));
    }
    // No particular pairs are expected of damaged data; the pass and the box query below have to
    // finish without touching bad memory.
    Pairs(psRead->cs_pcdDomain);
    CDynamicContainer<CHull> dc;
    psRead->cs_pcdDomain->cd_pcgCollisionGrid->GetHullsNearBox(dc, Box3f{-10, -10, -10, 10, 10, 10});
    delete psRead;
    corResetGuardBreaches();
  }
  delete ps;
}

TEST_F(CldDomainFileTest, DamagedBytesAreRefusedOrReadIntoASoundDomain) {
  CTstCollisionScene* ps = BuildScene();
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = Write(ps, bText);
    // Cut short anywhere, and bytes overwritten (counts, indices, types) at a spread of places.
    std::vector<std::string> astrDamaged;
    // The step spreads about 97 places over the file: 9700 bytes give a step of 100, and with one
    // cut and four overwritten copies at each place 485 files. A file shorter than 97 bytes would
    // give a step of 0, hence the lower limit of 1.
    for (size_t i = 0; i < str.size(); i += std::max<size_t>(1, str.size() / 97)) {
      astrDamaged.push_back(str.substr(0, i));
      for (UBYTE ub : {UBYTE(0xFF), UBYTE(0x7F), UBYTE(0x00), UBYTE(0x80)}) {
        std::string strFlip = str;
        // The new byte may equal the old one; that file is then undamaged, which does no harm,
        // since being read is a valid outcome too.
        strFlip[i] = char(ub);
        astrDamaged.push_back(strFlip);
      }
    }
    // One capture takes the messages of all the damaged files; its text is thrown away below,
    // since here the state of the domain counts.
    conBeginCapture();
    for (const std::string& strDamaged : astrDamaged) {
      std::string strError;
      CTstCollisionScene* psRead = Read(strDamaged, &strError);
      if (psRead == nullptr) continue;
      GiveBodies(psRead);
      // Damage may leave a readable scene without a domain, so there is nothing to check in that
      // case.
      if (psRead->cs_pcdDomain != nullptr) {
        ExpectSound(psRead->cs_pcdDomain);
        Pairs(psRead->cs_pcdDomain);
      }
      delete psRead;
    }
    Captured();
    corResetGuardBreaches();
  }
  delete ps;
}

}  // namespace

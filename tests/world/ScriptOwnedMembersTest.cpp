// Script entity classes that own parts through members flagged 'owned': the parts go with the
// entity, once each, while the entity is still whole (still in its world); the most derived
// level first, each level's last member first, fixed arrays and embedded script objects too;
// an owned aspect takes its descendants of the same owner along and leaves the others; members
// not flagged are left alone. The same holds for a script object without an engine part, for a
// destructor that stops with an error, for a world written and read back, and for a copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/MetaDeclare.h"
#include "ScriptWorldTestSupport.h"
#include "startup/Engine.h"

namespace wldtest {
namespace {

// A part that counts the live ones and says when it dies (its tag), and " late" when its owner
// was no longer in the current world by then.
class CTstOwnedPart : public CAspect {
  MD_DECLARE_CLASS(CTstOwnedPart)
 public:
  CTstOwnedPart() { _ctLive++; }
  ~CTstOwnedPart() override {
    _ctLive--;
    CWorld* pwo = wldGetCurrent();
    const BOOL bListed = as_penOwner == nullptr || (pwo != nullptr && pwo->wo_cenEntities.IsMember(as_penOwner));
    _astrDeaths.push_back(std::to_string(op_ulTag) + (bListed ? "" : " late"));
  }
  ULONG op_ulTag = 0;
  static INDEX _ctLive;
  static std::vector<std::string> _astrDeaths;
};
INDEX CTstOwnedPart::_ctLive = 0;
std::vector<std::string> CTstOwnedPart::_astrDeaths;

const char* const _strScript =
    "ver(1) class SHolder {\n"
    "  var _(1) owned CTstOwnedPart* sh_ppa;\n"
    "};\n"
    "ver(1) class COwnerBase : CEntity {\n"
    "  var _(1) owned CTstOwnedPart* ob_ppaBase;\n"
    "  var _(2) CTstOwnedPart* ob_ppaBorrowed;\n"
    "};\n"
    "ver(1) class COwner : COwnerBase {\n"
    "  var _(1) owned CTstOwnedPart* ow_ppaFirst;\n"
    "  var _(2) owned CTstOwnedPart* ow_appaPair[2];\n"
    "  var _(3) SHolder ow_holder;\n"
    "  var _(4) owned CTstOwnedPart* ow_ppaLast;\n"
    "  var _(5) CTstOwnedPart* ow_ppaLoose;\n"
    "  var _(6) CString ow_strName;\n"
    "  // Hands the loose part to a script object of its own, which is deleted at once.\n"
    "  function void OnSimStart() {\n"
    "    var Handle<SHolder> hsh = memNew(SHolder);\n"
    "    hsh->sh_ppa = ow_ppaLoose;\n"
    "    ow_ppaLoose = NULL;\n"
    "    memDelete(hsh);\n"
    "  }\n"
    "};\n"
    "ver(1) class COwnerProperties : CEntityProperties { var _(1) SLONG op_sl; };\n"
    "entityclass(43, COwner, COwnerProperties);\n"
    "// Its destructor stops with an error before it reaches the engine part.\n"
    "ver(1) class CFaulty : CEntity {\n"
    "  var _(1) owned CTstOwnedPart* fa_ppa;\n"
    "  destructor {\n"
    "    var Handle<SHolder> h = memNew(SHolder);\n"
    "    var SHolder* p = h;\n"
    "    memDelete(h);\n"
    "    p.sh_ppa = NULL;\n"
    "  }\n"
    "};\n"
    "ver(1) class CFaultyProperties : CEntityProperties { var _(1) SLONG fp_sl; };\n"
    "entityclass(44, CFaulty, CFaultyProperties);\n";

class ScriptOwnedMembersTest : public CScriptWorldTest {
 protected:
  void SetUp() override {
    CScriptWorldTest::SetUp();
    if (!mdIsDeclared(CTstOwnedPart::md_pdtDataType)) {
      MD_BEGIN_CLASS(CTstOwnedPart, "CTstOwnedPart", 1, "CAspect", 0);
      MD_MEMBER(op_ulTag, "ULONG", "", "1", 0);
      MD_END_CLASS();
    }
    CScriptModule* psm = Compile(_strScript);
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    CTstOwnedPart::_ctLive = 0;
    CTstOwnedPart::_astrDeaths.clear();
  }
  void TearDown() override {
    CScriptWorldTest::TearDown();
    EXPECT_EQ(CTstOwnedPart::_ctLive, 0) << "parts left";
  }

  // An entity of the class, kept apart from its properties as a level keeps them.
  CEntity* NewEntity(const char* strClass) {
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity == nullptr || strcmp(pec->ec_pdtEntity->GetNameText(), strClass) != 0) continue;
      CEntityProperties* pep = pec->CreateEntityProperties();
      wldAddEntityProperties(pep, TRUE);
      pep->CreateEntity();
      CEntity* pen = pep->ep_penEntity;
      pep->ep_penEntity = nullptr;
      return pen;
    }
    ADD_FAILURE() << "no class " << strClass;
    return nullptr;
  }
  static CTstOwnedPart* NewPart(ULONG ulTag, CEntity* penOwner) {
    CTstOwnedPart* ppa = static_cast<CTstOwnedPart*>(mdNew_t(CTstOwnedPart::md_pdtDataType).mp_pObject);
    ppa->op_ulTag = ulTag;
    ppa->SetOwner(penOwner);
    return ppa;
  }
  static void DeletePart(CTstOwnedPart* ppa) { mdDelete(CMetaPointer(CTstOwnedPart::md_pdtDataType, ppa)); }
  // The address of a member named by a path ("ow_holder.sh_ppa", "ow_appaPair" with an index),
  // found on the class or its bases.
  static UBYTE* MemberAt(void* pObject, CDataType* pdt, const std::string& strPath) {
    const size_t iDot = strPath.find('.');
    const std::string strName = strPath.substr(0, iDot);
    for (CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt); pdts != nullptr; pdts = pdts->GetBaseStruct()) {
      const CDataType_StructMember* pdtsm = pdts->FindMemberByName(strName.c_str());
      if (pdtsm == nullptr) continue;
      UBYTE* pub = static_cast<UBYTE*>(pObject) + pdtsm->GetOffset();
      return iDot == std::string::npos ? pub : MemberAt(pub, pdtsm->GetType(), strPath.substr(iDot + 1));
    }
    ADD_FAILURE() << "no member " << strPath;
    return nullptr;
  }
  static void SetPart(CEntity* pen, const std::string& strPath, CTstOwnedPart* ppa, INDEX iElement = 0) {
    UBYTE* pub = MemberAt(pen, pen->mdGetDataType(), strPath);
    if (pub != nullptr) memcpy(pub + iElement * sizeof(void*), &ppa, sizeof(ppa));
  }
  static CTstOwnedPart* GetPart(CEntity* pen, const std::string& strPath) {
    CTstOwnedPart* ppa = nullptr;
    UBYTE* pub = MemberAt(pen, pen->mdGetDataType(), strPath);
    if (pub != nullptr) memcpy(&ppa, pub, sizeof(ppa));
    return ppa;
  }
  // An owner with a part in each of its members, tagged in declaration order: 1 base, 2
  // borrowed, 3 first, 4 and 5 the pair, 6 the holder's, 7 last.
  CEntity* NewFullOwner() {
    CEntity* pen = NewEntity("COwner");
    if (pen == nullptr) return nullptr;
    SetPart(pen, "ob_ppaBase", NewPart(1, pen));
    SetPart(pen, "ob_ppaBorrowed", NewPart(2, pen));
    SetPart(pen, "ow_ppaFirst", NewPart(3, pen));
    SetPart(pen, "ow_appaPair", NewPart(4, pen), 0);
    SetPart(pen, "ow_appaPair", NewPart(5, pen), 1);
    SetPart(pen, "ow_holder.sh_ppa", NewPart(6, pen));
    SetPart(pen, "ow_ppaLast", NewPart(7, pen));
    return pen;
  }
};

TEST_F(ScriptOwnedMembersTest, ADeletedEntityDeletesWhatItsOwnedMembersPointAtWhileItIsWhole) {
  CEntity* pen = NewFullOwner();
  ASSERT_NE(pen, nullptr);
  CTstOwnedPart* ppaBorrowed = GetPart(pen, "ob_ppaBorrowed");
  pen->Delete();
  // The derived level first, its last member first, then the base; the borrowed part stays.
  EXPECT_EQ(CTstOwnedPart::_astrDeaths, (std::vector<std::string>{"7", "6", "5", "4", "3", "1"}));
  EXPECT_EQ(CTstOwnedPart::_ctLive, 1);
  DeletePart(ppaBorrowed);
}

TEST_F(ScriptOwnedMembersTest, AnOwnedAspectTakesItsPartsOfTheSameOwnerAlongAndEachGoesOnce) {
  CEntity* pen = NewEntity("COwner");
  CEntity* penOther = NewEntity("COwner");
  ASSERT_NE(pen, nullptr);
  ASSERT_NE(penOther, nullptr);
  CTstOwnedPart* ppaRoot = NewPart(10, pen);
  CTstOwnedPart* ppaChild = NewPart(11, pen);
  CTstOwnedPart* ppaGrandchild = NewPart(12, pen);
  CTstOwnedPart* ppaForeign = NewPart(13, penOther);
  CTstOwnedPart* ppaBelowForeign = NewPart(14, pen);
  ppaChild->SetParent(ppaRoot);
  ppaGrandchild->SetParent(ppaChild);
  ppaForeign->SetParent(ppaRoot);
  ppaBelowForeign->SetParent(ppaForeign);
  // The root in two owned members, the grandchild in a third: each is deleted once.
  SetPart(pen, "ow_ppaFirst", ppaRoot);
  SetPart(pen, "ow_appaPair", ppaRoot, 1);
  SetPart(pen, "ow_ppaLast", ppaGrandchild);
  pen->Delete();
  EXPECT_EQ(CTstOwnedPart::_astrDeaths, (std::vector<std::string>{"12", "11", "10"}));
  // The other owner's part is a root now, with what hangs below it.
  EXPECT_EQ(ppaForeign->GetParent(), nullptr);
  EXPECT_EQ(ppaBelowForeign->GetParent(), ppaForeign);
  EXPECT_EQ(CTstOwnedPart::_ctLive, 2);
  DeletePart(ppaBelowForeign);
  DeletePart(ppaForeign);
}

TEST_F(ScriptOwnedMembersTest, AScriptObjectWithoutAnEnginePartDeletesWhatItOwns) {
  CEntity* pen = NewEntity("COwner");
  ASSERT_NE(pen, nullptr);
  SetPart(pen, "ow_ppaLoose", NewPart(20, pen));
  pen->OnSimStart();
  EXPECT_EQ(GetPart(pen, "ow_ppaLoose"), nullptr);
  EXPECT_EQ(CTstOwnedPart::_astrDeaths, std::vector<std::string>{"20"});
  EXPECT_EQ(CTstOwnedPart::_ctLive, 0);
}

TEST_F(ScriptOwnedMembersTest, ADestructorThatStopsWithAnErrorStillDeletesWhatItOwnsFirst) {
  CEntity* pen = NewEntity("CFaulty");
  ASSERT_NE(pen, nullptr);
  CTstOwnedPart* ppa = NewPart(30, pen);
  CTstOwnedPart* ppaChild = NewPart(31, pen);
  ppaChild->SetParent(ppa);
  SetPart(pen, "fa_ppa", ppa);
  const std::vector<std::string> astr = CaptureLines([&] { pen->Delete(); });
  std::string strAll;
  for (const std::string& str : astr) strAll += str + "\n";
  EXPECT_NE(strAll.find("Write access on an invalid pointer detected."), std::string::npos) << strAll;
  EXPECT_NE(strAll.find("did not destruct its engine part"), std::string::npos) << strAll;
  EXPECT_EQ(CTstOwnedPart::_astrDeaths, (std::vector<std::string>{"31", "30"}));
  EXPECT_EQ(m_pwo->wo_cenEntities.IsMember(pen), FALSE);
}

// A world written and read back in both forms, and a copy of an entity: each owner deletes its
// own parts (the borrowed pointer of a read entity names the part its owned tree holds).
TEST_F(ScriptOwnedMembersTest, ReadWorldsAndCopiesDeleteTheirOwnPartsOnce) {
  CEntity* pen = NewFullOwner();
  ASSERT_NE(pen, nullptr);
  // The borrowed part hangs below the first one instead of being free.
  CTstOwnedPart* ppaBorrowed = GetPart(pen, "ob_ppaBorrowed");
  ppaBorrowed->SetParent(GetPart(pen, "ow_ppaFirst"));
  ASSERT_EQ(CTstOwnedPart::_ctLive, 7);
  std::vector<CWorld*> apwoRead;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteWorldBytes(m_pwo, bText);
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aEntries;
    ASSERT_NO_THROW(mdReadResourceEntries_t(strm, aEntries));
    ASSERT_EQ(aEntries.Count(), 1);
    CWorld* pwoRead = static_cast<CWorld*>(static_cast<CResource*>(aEntries[0].re_mpObject.mp_pObject));
    pwoRead->AddRef();
    apwoRead.push_back(pwoRead);
    ASSERT_EQ(pwoRead->wo_cenEntities.Count(), 1);
    CEntity* penRead = pwoRead->wo_cenEntities.Pointer(0);
    CTstOwnedPart* ppaFirstRead = GetPart(penRead, "ow_ppaFirst");
    ASSERT_NE(ppaFirstRead, nullptr);
    EXPECT_NE(ppaFirstRead, GetPart(pen, "ow_ppaFirst"));
    EXPECT_EQ(GetPart(penRead, "ob_ppaBorrowed")->GetParent(), ppaFirstRead);
    EXPECT_EQ(ppaFirstRead->GetOwner(), penRead);
  }
  EXPECT_EQ(CTstOwnedPart::_ctLive, 21);
  CEntity* penCopy = static_cast<CEntity*>(mdCopy(CMetaPointer(pen->mdGetDataType(), pen)).mp_pObject);
  ASSERT_NE(penCopy, nullptr);
  EXPECT_NE(GetPart(penCopy, "ow_ppaLast"), GetPart(pen, "ow_ppaLast"));
  EXPECT_EQ(CTstOwnedPart::_ctLive, 28);
  penCopy->Delete();
  EXPECT_EQ(CTstOwnedPart::_ctLive, 21);
  for (CWorld* pwo : apwoRead) {
    pwo->RemRef();
  }
  EXPECT_EQ(CTstOwnedPart::_ctLive, 7);
  pen->Delete();
  EXPECT_EQ(CTstOwnedPart::_ctLive, 0);
  for (const std::string& str : CTstOwnedPart::_astrDeaths) EXPECT_EQ(str.find("late"), std::string::npos) << str;
}

}  // namespace
}  // namespace wldtest

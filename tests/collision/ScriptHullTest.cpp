// Scripts reaching hulls: an entity class written in the script language is told of its hulls'
// contacts through OnHullTouched and, from inside the broad phase, deletes, moves, activates
// and deactivates hulls; every pair is still taken once, the active list keeps no null, and
// what the script vetoes never reaches physics.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Core/MetaDeclare.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "collision/CollisionDeclarationUnits.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

// A cube of its own half size around its absolute position.
class CTstScriptHull : public CHull {
  MD_DECLARE_CLASS(CTstScriptHull)
 public:
  Box3f GetAbsBoundingBox() override {
    const Vector3f& v = as_qvAbsPlacement.v;
    return Box3f{v.x - sh_fHalf, v.y - sh_fHalf, v.z - sh_fHalf, v.x + sh_fHalf, v.y + sh_fHalf, v.z + sh_fHalf};
  }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  FLOAT sh_fHalf = 1.0f;
};

// The toucher deletes the hull it is given on its first contact, moves another far away on its
// second and activates a third on its third; it vetoes every contact of its "vetoing" hull.
const char* const _strScript =
    "ver(1) class CToucher : CEntity {\n"
    "  var _(1) SLONG tc_ctTouches;\n"
    "  var _(2) Handle<CHull> tc_hToDelete;\n"
    "  var _(3) Handle<CHull> tc_hToMove;\n"
    "  var _(4) Handle<CHull> tc_hToActivate;\n"
    "  var _(5) Handle<CHull> tc_hToDeactivate;\n"
    "  var _(6) Handle<CHull> tc_hVetoing;\n"
    "  var _(7) QuatVect tc_qvFarAway;\n"
    "  var _(8) SLONG tc_ctVetoed;\n"
    "  function BOOL OnHullTouched(Handle<CHull> h1, Handle<CHull> h2, CMaterialAttributes* pma1,\n"
    "                              CMaterialAttributes* pma2, Vector3f v1, Vector3f v2, FLOAT f) {\n"
    "    tc_ctTouches = tc_ctTouches + 1;\n"
    "    if (tc_ctTouches == 1) { memDelete(tc_hToDelete); }\n"
    "    if (tc_ctTouches == 2) { tc_hToMove->SetAbsPlacement(tc_qvFarAway); }\n"
    "    if (tc_ctTouches == 3) { tc_hToActivate->Activate(); }\n"
    "    if (tc_ctTouches == 4) { tc_hToDeactivate->Deactivate(); }\n"
    "    if (h1 == tc_hVetoing) { tc_ctVetoed = tc_ctVetoed + 1; return FALSE; }\n"
    "    return TRUE;\n"
    "  }\n"
    "};\n"
    "ver(1) class CToucherProperties : CEntityProperties { var _(1) SLONG tp_sl; };\n"
    "entityclass(41, CToucher, CToucherProperties);\n";

// What the recording collider and the recording physics saw.
std::vector<std::pair<ULONG, ULONG>> _aPairs;
std::vector<std::pair<CBody*, CBody*>> _aContacts;

BOOL Overlap(const Box3f& a, const Box3f& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

void EmittingCollider(CHull* a, CHull* b) {
  if (!Overlap(a->GetAbsBoundingBox(), b->GetAbsBoundingBox())) return;
  _aPairs.push_back({a->hu_ulSerial, b->hu_ulSerial});
  cldEmitContact(a, b, nullptr, nullptr, a->GetAbsPlacement().v, Vector3f{0, 1, 0}, 0.1f, 0);
}

void RecordContact(CBody* pboA, CBody* pboB, CMaterialAttributes*, CMaterialAttributes*, const Vector3f&,
                   const Vector3f&, FLOAT, ULONG) {
  _aContacts.push_back({pboA, pboB});
}

ULONG NoBodyFlags(CBody*) { return 0; }

void DeclareForScriptHullTests() {
  mdDeclareHull();
  for (const char* str : {"CBody", "CMaterialAttributes"}) {
    if (mdFindByName(str) == nullptr) mdRegister(new CDataType_Struct(str, 1, nullptr, CTypeID(), DTF_RAW, 8));
  }
  if (mdIsDeclared(CTstScriptHull::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CTstScriptHull, "CTstScriptHull", 1, "CHull", 0);
  MD_MEMBER(sh_fHalf, "FLOAT", "", "1", 0);
  MD_END_CLASS();
}

struct CTstBody {
  ULONG ulFlags = 0;
};

class CldHullScriptTest : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    CScriptWorldTest::SetUp();
    DeclareForScriptHullTests();
    ASSERT_NE(mdFindDataByName("CHull::Activate"), nullptr);
    m_psm = Compile(_strScript);
    ASSERT_TRUE(m_psm->scm_bCompiled);
    resRegisterClassesInModule_t(m_psm);
    wldSetCurrent(m_pwo);
    cldClearColliders();
    cldClearCategories();
    cldRegisterCollider(CTstScriptHull::md_pdtDataType, CTstScriptHull::md_pdtDataType, &EmittingCollider);
    m_idTold = strConvertStringToID("CldScriptTold");
    cldSetHullCategoryDefaultFlags(m_idTold, HCF_NOTIFY);
    m_cphKept = cld_cphPhysics;
    cld_cphPhysics.cph_pfnGetBodyFlags = &NoBodyFlags;
    cld_cphPhysics.cph_pfnAddContact = &RecordContact;
    cld_bUseCollisionGrid = TRUE;
    simSetCurrent(&m_sim);
    _aPairs.clear();
    _aContacts.clear();
  }
  void TearDown() override {
    simSetCurrent(nullptr);
    for (Handle<CHull>& h : m_ahhu) delete h.Get();
    m_ahhu.clear();
    cldClearColliders();
    cldClearCategories();
    cld_cphPhysics = m_cphKept;
    CScriptWorldTest::TearDown();
  }
  CEntity* MakeToucher() {
    CEntityClass* pec = nullptr;
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && strcmp(p->ec_pdtEntity->GetNameText(), "CToucher") == 0) pec = p;
    }
    EXPECT_NE(pec, nullptr);
    if (pec == nullptr) return nullptr;
    CEntityProperties* pep = pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    return pep->ep_penEntity;
  }
  template <class T>
  static void Set(CEntity* pen, const char* strMember, const T& t) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    ASSERT_NE(pdtsm, nullptr) << strMember;
    memcpy(reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset(), static_cast<const void*>(&t), sizeof(T));
  }
  template <class T>
  static T Get(CEntity* pen, const char* strMember) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    T t{};
    if (pdtsm != nullptr) memcpy(static_cast<void*>(&t), reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset(), sizeof(T));
    return t;
  }
  // A hull of the toucher's in a row along x, with a body of its own, initialised.
  CTstScriptHull* NewHull(CEntity* pen, FLOAT x, FLOAT z, BOOL bActive) {
    CTstScriptHull* phu = new CTstScriptHull;
    phu->SetRelPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{x, 0.0f, z}});
    m_abo.push_back(std::make_unique<CTstBody>());
    phu->SetBody(reinterpret_cast<CBody*>(m_abo.back().get()));
    phu->SetOwner(pen);
    phu->SetCategory(m_idTold);
    phu->Initialize();
    if (bActive) phu->Activate();
    m_ahhu.push_back(Handle<CHull>(phu));
    return phu;
  }
  CCollisionDomain* Domain() { return m_pwo->wo_pcdCollision; }

  CScriptModule* m_psm = nullptr;
  CSimulation m_sim;
  IDENT m_idTold;
  CCollisionPhysicsHooks m_cphKept;
  std::vector<std::unique_ptr<CTstBody>> m_abo;
  std::vector<Handle<CHull>> m_ahhu;  // deleted at the end unless a script deleted them first
};

TEST_F(CldHullScriptTest, ATouchedScriptDeletesMovesAndActivatesHullsMidPass) {
  CEntity* pen = MakeToucher();
  ASSERT_NE(pen, nullptr);
  CSetCurrentWorld scw(m_pwo);
  // A crowd of overlapping hulls around the origin: most active, two resting.
  std::vector<CTstScriptHull*> aphu;
  for (INDEX i = 0; i < 10; i++) aphu.push_back(NewHull(pen, FLOAT(i % 5) * 0.8f, FLOAT(i / 5) * 0.8f, i < 8));
  CTstScriptHull* phuDelete = aphu[3];
  CTstScriptHull* phuMove = aphu[5];
  CTstScriptHull* phuActivate = aphu[9];
  CTstScriptHull* phuDeactivate = aphu[6];
  ASSERT_EQ(aphu[0]->hu_pcdDomain, Domain());
  const ULONG ulDeleted = phuDelete->hu_ulSerial;
  const ULONG ulMoved = phuMove->hu_ulSerial;
  const ULONG ulActivated = phuActivate->hu_ulSerial;
  Set(pen, "tc_hToDelete", Handle<CHull>(phuDelete));
  Set(pen, "tc_hToMove", Handle<CHull>(phuMove));
  Set(pen, "tc_hToActivate", Handle<CHull>(phuActivate));
  Set(pen, "tc_hToDeactivate", Handle<CHull>(phuDeactivate));
  Set(pen, "tc_hVetoing", Handle<CHull>(aphu[0]));
  Set(pen, "tc_qvFarAway", QuatVect{Quaternion4f::Identity(), Vector3f{900.0f, 0.0f, 900.0f}});

  Domain()->FindCollisions();

  EXPECT_GE(Get<SLONG>(pen, "tc_ctTouches"), 4) << "the script ran";
  EXPECT_EQ(m_ahhu[3].Get(), nullptr) << "the script deleted the hull";
  EXPECT_EQ(Domain()->cd_chuHulls.Count(), 9);
  // Each unordered pair at most once, and none with the deleted hull after it died.
  std::set<std::pair<ULONG, ULONG>> setSeen;
  for (const auto& pr : _aPairs) {
    const auto key = std::minmax(pr.first, pr.second);
    EXPECT_TRUE(setSeen.insert(key).second) << "pair " << key.first << "-" << key.second << " twice";
  }
  // The activated hull took its turn in the same pass; the moved one met no one after moving.
  BOOL bActivatedPaired = FALSE;
  for (size_t i = 0; i < _aPairs.size(); i++) {
    if (_aPairs[i].first == ulActivated || _aPairs[i].second == ulActivated) bActivatedPaired = TRUE;
  }
  EXPECT_TRUE(bActivatedPaired);
  for (size_t i = 2; i < _aPairs.size(); i++) {
    EXPECT_NE(_aPairs[i].first, ulMoved) << i;
    EXPECT_NE(_aPairs[i].second, ulMoved) << i;
  }
  // No null left behind, and the active list is what the script made of it.
  for (INDEX i = 0; i < Domain()->cd_chuActiveHulls.Count(); i++) {
    ASSERT_NE(Domain()->cd_chuActiveHulls[i], nullptr);
  }
  EXPECT_TRUE(Domain()->IsHullInActiveHulls(phuActivate));
  EXPECT_FALSE(Domain()->IsHullInActiveHulls(phuDeactivate));
  EXPECT_FALSE(Domain()->cd_bProcessingCollisions);
  // A vetoed contact never reaches physics: every contact of the vetoing hull's pairs is gone.
  const SLONG ctVetoed = Get<SLONG>(pen, "tc_ctVetoed");
  EXPECT_GT(ctVetoed, 0);
  CBody* pboVetoing = aphu[0]->hu_pboBody;
  for (const auto& c : _aContacts) {
    EXPECT_NE(c.first, pboVetoing);
    EXPECT_NE(c.second, pboVetoing);
  }
  // The moved hull is linked where it went.
  CDynamicContainer<CHull> dc;
  Domain()->cd_pcgCollisionGrid->GetHullsNearBox(dc, Box3f{899, -1, 899, 901, 1, 901});
  EXPECT_TRUE(dc.IsMember(phuMove));

  // A second pass of the same world pairs nothing twice either, and no one with the deleted hull.
  _aPairs.clear();
  Domain()->FindCollisions();
  setSeen.clear();
  for (const auto& pr : _aPairs) {
    EXPECT_TRUE(setSeen.insert(std::minmax(pr.first, pr.second)).second);
    EXPECT_NE(pr.first, ulDeleted);
    EXPECT_NE(pr.second, ulDeleted);
  }
}

}  // namespace

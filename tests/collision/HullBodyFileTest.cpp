// Hulls on real bodies in world files, world copies and saved games: an entity that owns its
// bodies and hulls is written and read in both forms and copied with each hull still on its
// own entity's body, and a game saved halfway pairs, after loading, exactly as the game that
// went on playing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "collision/CollisionDeclarationUnits.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/world/WorldTestSupport.h"

namespace cldtest {

using namespace DrovaneEngine;

// A cube of its own half size around its absolute position.
class CTstBodyHull : public CHull {
  MD_DECLARE_CLASS(CTstBodyHull)
 public:
  Box3f GetAbsBoundingBox() override {
    const Vector3f& v = as_qvAbsPlacement.v;
    return Box3f{v.x - bh_fHalf, v.y - bh_fHalf, v.z - bh_fHalf, v.x + bh_fHalf, v.y + bh_fHalf, v.z + bh_fHalf};
  }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  FLOAT bh_fHalf = 0.75f;
};

// An entity that owns its bodies and the hulls on them, as game entities do.
class CTstHullEntity : public wldtest::CTstEntity {
  MD_DECLARE_CLASS(CTstHullEntity)
 public:
  ~CTstHullEntity() override {
    for (INDEX i = 0; i < he_chuHulls.Count(); i++) delete he_chuHulls.Pointer(i);
    for (INDEX i = 0; i < he_cboBodies.Count(); i++) phytest::DeleteBody(he_cboBodies.Pointer(i));
  }
  CDynamicContainer<CBody> he_cboBodies;         // owned
  CDynamicContainer<CTstBodyHull> he_chuHulls;  // owned
};

namespace {

void DeclareHullEntity() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  mdDeclareCollisionDomain();
  mdDeclareCollisionGrid();
  mdDeclareHull();
  MD_BEGIN_CLASS(CTstBodyHull, "CTstBodyHull", 1, "CHull", 0);
  MD_MEMBER(bh_fHalf, "FLOAT", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTstHullEntity, "CTstHullEntity", 1, "CTstEntity", 0);
  MD_MEMBER(he_cboBodies, "CDynamicContainer<CBody>", "", "1", SMF_OWNED);
  MD_MEMBER(he_chuHulls, "CDynamicContainer<CTstBodyHull>", "", "2", SMF_OWNED);
  MD_END_CLASS();
}

CWorld* Read(const std::string& str, std::string* pstrError) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(str.data(), SLONG(str.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aEntries;
  try {
    mdReadResourceEntries_t(strm, aEntries);
  } catch (const CException& e) {
    *pstrError = e.GetDescription();
    return nullptr;
  }
  if (aEntries.Count() != 1 || !mdIsDerivedFrom(aEntries[0].re_mpObject.mp_pdtType, CWorld::md_pdtDataType)) {
    for (INDEX i = 0; i < aEntries.Count(); i++) mdDelete(aEntries[i].re_mpObject);
    *pstrError = "not a world";
    return nullptr;
  }
  CWorld* pwo = static_cast<CWorld*>(static_cast<CResource*>(aEntries[0].re_mpObject.mp_pObject));
  pwo->AddRef();
  return pwo;
}

CTstHullEntity* HullEntityOf(CWorld* pwo) {
  for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
    if (CTstHullEntity* pen = dynamic_cast<CTstHullEntity*>(pwo->wo_cenEntities.Pointer(i))) return pen;
  }
  return nullptr;
}

// Each hull's body as its index in the entity's bodies (-1: none, -2: a body not the entity's).
std::vector<INDEX> BodyLinks(CTstHullEntity* pen) {
  std::vector<INDEX> ai;
  for (INDEX i = 0; i < pen->he_chuHulls.Count(); i++) {
    CBody* pbo = pen->he_chuHulls.Pointer(i)->GetBody();
    ai.push_back(pbo == nullptr ? -1 : pen->he_cboBodies.IsMember(pbo) ? pen->he_cboBodies.Index(pbo) : -2);
  }
  return ai;
}

BOOL Overlap(const Box3f& a, const Box3f& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

// What the collider saw: the pairs as serial numbers, and the bodies as indices of the entity's.
std::vector<std::pair<ULONG, ULONG>> _aPairs;
void RecordingCollider(CHull* a, CHull* b) {
  if (Overlap(a->GetAbsBoundingBox(), b->GetAbsBoundingBox())) _aPairs.push_back({a->hu_ulSerial, b->hu_ulSerial});
}

class CldHullBodyFileTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    phytest::DeclarePhysicsForTests();
    wldtest::DeclareForWorldTests();
    DeclareHullEntity();
    wldtest::CWorldTest::SetUp();
    cldClearColliders();
    cldClearCategories();
    cldRegisterCollider(CTstBodyHull::md_pdtDataType, CTstBodyHull::md_pdtDataType, &RecordingCollider);
    cld_bUseCollisionGrid = TRUE;
    _aPairs.clear();
    corResetGuardBreaches();
  }
  void TearDown() override {
    for (CWorld* pwo : m_apwo) pwo->RemRef();
    m_apwo.clear();
    cldClearColliders();
    cldClearCategories();
    wldtest::CWorldTest::TearDown();
  }

  // Ten dynamic bodies in a ring, each with two hulls, some of them sharing a spot; hulls made
  // in an order unlike their bodies' so serials, bodies and addresses disagree.
  CTstHullEntity* BuildLevel() {
    CEntityClass* pec = NewClass("CTstHullEntity", "CTstProperties");
    wldtest::CTstProperties* pep = NewProperties("Hulls", pec);
    pep->CreateEntity();
    CTstHullEntity* pen = static_cast<CTstHullEntity*>(pep->GetEntity());
    for (INDEX i = 0; i < 10; i++) {
      CDynamicBody* pbo = phytest::NewBody<CDynamicBody>();
      pbo->SetOwner(pen);
      pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(i % 5), 0.0f, FLOAT(i / 5)}});
      pbo->Initialize();
      pen->he_cboBodies.Add(pbo);
    }
    for (INDEX j = 0; j < 20; j++) {
      const INDEX iBody = (j * 7) % 10;
      CTstBodyHull* phu = new CTstBodyHull;
      phu->SetOwner(pen);
      phu->SetRelPlacement(
          QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(iBody % 5) + (j % 2) * 0.4f, 0.0f, FLOAT(iBody / 5)}});
      phu->SetBody(pen->he_cboBodies.Pointer(iBody));
      phu->Initialize();
      if (j % 3 != 1) phu->Activate();
      pen->he_chuHulls.Add(phu);
    }
    return pen;
  }
  CWorld* Keep(CWorld* pwo) {
    if (pwo != nullptr) m_apwo.push_back(pwo);
    return pwo;
  }
  // A copy of the world made while the copy is current, as world start and saving make it; its
  // hulls join its domain as their entity initialises them.
  CWorld* Copy(CWorld* pwo) {
    CWorld* pwoCopy = new CWorld;
    pwoCopy->AddRef();
    m_apwo.push_back(pwoCopy);
    CSetCurrentWorld scw(pwoCopy);
    mdCopy(CMetaPointer(pwoCopy->mdGetDataType(), pwoCopy), CMetaPointer(pwo->mdGetDataType(), pwo));
    CTstHullEntity* pen = HullEntityOf(pwoCopy);
    if (pen != nullptr) {
      for (INDEX i = 0; i < pen->he_chuHulls.Count(); i++) pen->he_chuHulls.Pointer(i)->Initialize();
    }
    return pwoCopy;
  }
  // One step of the game: every fourth hull (counting from the step) moves a little, then the
  // broad phase runs; the pairs it gave.
  static std::vector<std::pair<ULONG, ULONG>> Step(CWorld* pwo, INDEX iStep) {
    CSetCurrentWorld scw(pwo);
    CTstHullEntity* pen = HullEntityOf(pwo);
    for (INDEX i = iStep % 4; i < pen->he_chuHulls.Count(); i += 4) {
      CTstBodyHull* phu = pen->he_chuHulls.Pointer(i);
      QuatVect qv = phu->GetAbsPlacement();
      qv.v.x += (i % 2 ? 0.3f : -0.3f);
      qv.v.z += 0.2f;
      phu->SetAbsPlacement(qv);
    }
    _aPairs.clear();
    pwo->wo_pcdCollision->FindCollisions();
    return _aPairs;
  }
  std::vector<CWorld*> m_apwo;
};

TEST_F(CldHullBodyFileTest, HullsKeepTheirBodiesThroughFilesAndCopies) {
  const CDataType_StructMember* pdtsm =
      static_cast<CDataType_Struct*>(CHull::md_pdtDataType)->FindMemberByName("hu_pboBody");
  ASSERT_NE(pdtsm, nullptr);
  EXPECT_EQ(pdtsm->dtsm_ulFlags, 0u);  // a reference: the entity owns the body
  CTstHullEntity* pen = BuildLevel();
  const std::vector<INDEX> aiLinks = BodyLinks(pen);
  ASSERT_EQ(aiLinks[0], 0);
  ASSERT_EQ(aiLinks[1], 7);
  const auto aPairs = Step(m_pwo, 0);
  ASSERT_FALSE(aPairs.empty());

  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    std::string strError;
    CWorld* pwoRead = Keep(Read(wldtest::WriteWorldBytes(m_pwo, bText), &strError));
    ASSERT_NE(pwoRead, nullptr) << strError;
    CTstHullEntity* penRead = HullEntityOf(pwoRead);
    ASSERT_NE(penRead, nullptr);
    EXPECT_EQ(BodyLinks(penRead), aiLinks);
    EXPECT_EQ(penRead->he_cboBodies.Pointer(3)->GetDomain(), pwoRead->wo_ppdPhysics);
    // Starting the read world copies it: the copies are on the copied bodies.
    CWorld* pwoStarted = Copy(pwoRead);
    CTstHullEntity* penStarted = HullEntityOf(pwoStarted);
    ASSERT_NE(penStarted, nullptr);
    EXPECT_EQ(BodyLinks(penStarted), aiLinks);
    EXPECT_NE(penStarted->he_chuHulls.Pointer(0)->GetBody(), penRead->he_chuHulls.Pointer(0)->GetBody());
  }
  CWorld* pwoCopy = Copy(m_pwo);
  EXPECT_EQ(BodyLinks(HullEntityOf(pwoCopy)), aiLinks);
  EXPECT_EQ(BodyLinks(pen), aiLinks);  // the original is untouched by the copies

  // A hull taken off its body writes and reads without one.
  pen->he_chuHulls.Pointer(1)->SetBody(nullptr);
  std::string strError;
  CWorld* pwoRead = Keep(Read(wldtest::WriteWorldBytes(m_pwo, FALSE), &strError));
  ASSERT_NE(pwoRead, nullptr) << strError;
  EXPECT_EQ(BodyLinks(HullEntityOf(pwoRead)), BodyLinks(pen));
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(CldHullBodyFileTest, ALoadedGamePairsAsTheGameThatWentOnPlaying) {
  BuildLevel();
  for (INDEX i = 0; i < 3; i++) Step(m_pwo, i);
  // Halfway through, the game is saved in both forms, then goes on playing.
  const std::string astrSaves[2] = {wldtest::WriteWorldBytes(m_pwo, FALSE), wldtest::WriteWorldBytes(m_pwo, TRUE)};
  std::vector<std::vector<std::pair<ULONG, ULONG>>> aaOnward;
  for (INDEX i = 3; i < 9; i++) aaOnward.push_back(Step(m_pwo, i));
  for (INDEX iSave = 0; iSave < 2; iSave++) {
    SCOPED_TRACE(iSave ? "text" : "binary");
    std::string strError;
    CWorld* pwoLoaded = Keep(Read(astrSaves[iSave], &strError));
    ASSERT_NE(pwoLoaded, nullptr) << strError;
    for (INDEX i = 3; i < 9; i++) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(aaOnward[size_t(i - 3)].empty());
      EXPECT_EQ(Step(pwoLoaded, i), aaOnward[size_t(i - 3)]);
    }
  }
}

}  // namespace
}  // namespace cldtest

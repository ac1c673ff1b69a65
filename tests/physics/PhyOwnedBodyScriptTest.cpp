// A script entity class that owns its body and a lone hull through members flagged 'owned',
// with a box hull riding on the body as its child aspect: deleting the entity, or destroying
// its world, deletes the body with its hull and the lone hull, and each leaves its domain.
#include <gtest/gtest.h>

#include <cstring>

#include "PhysicsTestSupport.h"
#include "collision/CollisionDomain.h"
#include "collision/Hull.h"
#include "tests/support/BoxStack.h"
#include "tests/world/ScriptWorldTestSupport.h"

namespace phytest {
namespace {

const char* const _strScript =
    "ver(1) class CCrate : CEntity {\n"
    "  var _(1) owned CBody* cr_pbo;\n"
    "  var _(2) CHull* cr_phuOnBody;   // the body's child: the body takes it along\n"
    "  var _(3) owned CHull* cr_phuLone;\n"
    "};\n"
    "ver(1) class CCrateProperties : CEntityProperties { var _(1) SLONG cp_sl; };\n"
    "entityclass(45, CCrate, CCrateProperties);\n";

class PhyOwnedBodyScript : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    DeclarePhysicsForTests();
    tstsupport::tstDeclareHullTypes();
    CScriptWorldTest::SetUp();
    CScriptModule* psm = Compile(_strScript);
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    wldSetCurrent(m_pwo);
  }
  void TearDown() override {
    CScriptWorldTest::TearDown();
    // Whatever a test left in its world went with it.
    for (const Handle<CAspect>& h : m_ahas) EXPECT_EQ(h.Get(), nullptr);
  }
  template <class T>
  void Set(CEntity* pen, const char* strMember, T* p) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    ASSERT_NE(pdtsm, nullptr) << strMember;
    memcpy(reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset(), static_cast<void*>(&p), sizeof(p));
  }
  // A crate with its body, the body's hull and a lone hull, all in the current world's domains.
  CEntity* NewCrate(FLOAT fX) {
    CEntity* pen = nullptr;
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity == nullptr || strcmp(pec->ec_pdtEntity->GetNameText(), "CCrate") != 0) continue;
      CEntityProperties* pep = pec->CreateEntityProperties();
      wldAddEntityProperties(pep, TRUE);
      pep->CreateEntity();
      pen = pep->ep_penEntity;
      pep->ep_penEntity = nullptr;
    }
    if (pen == nullptr) {
      ADD_FAILURE() << "no crate class";
      return nullptr;
    }
    const QuatVect qv{Quaternion4f::Identity(), Vector3f{fX, 2.0f, 0.0f}};
    CBody* pbo = NewBody<CDynamicBody>();
    pbo->SetOwner(pen);
    pbo->SetAbsPlacement(qv);
    pbo->Initialize();
    CHull* phuOnBody = tstsupport::tstNewBoxHull(1.0f, 1.0f, 1.0f, qv);
    phuOnBody->SetOwner(pen);
    tstsupport::tstAttachHull(phuOnBody, pbo, pbo);
    CHull* phuLone = tstsupport::tstNewBoxHull(4.0f, 1.0f, 4.0f, QuatVect{Quaternion4f::Identity(), Vector3f{fX, 0, 0}});
    phuLone->SetOwner(pen);
    tstsupport::tstAttachHull(phuLone, nullptr, nullptr);
    Set(pen, "cr_pbo", pbo);
    Set(pen, "cr_phuOnBody", phuOnBody);
    Set(pen, "cr_phuLone", phuLone);
    m_ahas.emplace_back(pbo);
    m_ahas.emplace_back(phuOnBody);
    m_ahas.emplace_back(phuLone);
    return pen;
  }
  std::vector<Handle<CAspect>> m_ahas;
};

TEST_F(PhyOwnedBodyScript, ADeletedEntityTakesItsBodyWithTheBodysHullAndItsLoneHull) {
  CEntity* pen = NewCrate(0.0f);
  CEntity* penKept = NewCrate(10.0f);
  ASSERT_NE(pen, nullptr);
  ASSERT_NE(penKept, nullptr);
  ASSERT_EQ(m_pwo->wo_ppdPhysics->pd_cboBodies.Count(), 2);
  ASSERT_EQ(m_pwo->wo_pcdCollision->cd_chuHulls.Count(), 4);
  pen->Delete();
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(m_ahas[i].Get(), nullptr) << "part " << i;
  for (size_t i = 3; i < 6; i++) EXPECT_NE(m_ahas[i].Get(), nullptr) << "part " << i;
  EXPECT_EQ(m_pwo->wo_ppdPhysics->pd_cboBodies.Count(), 1);
  EXPECT_EQ(m_pwo->wo_pcdCollision->cd_chuHulls.Count(), 2);
  // The other crate's parts go with its world.
}

}  // namespace
}  // namespace phytest

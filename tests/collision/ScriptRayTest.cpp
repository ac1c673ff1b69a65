// An entity script casts rays from its OnStep through the declared collision queries, as a
// game programmer writes it: the nearest hull's distance and normal, the next hit along the
// same ray, and its own hull skipped as the avatar's.
#include <cstring>

#include "collision/CollisionDeclarationUnits.h"
#include "tests/collision/CollisionTestSupport.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

// Compiles a script entity class, creates an entity of it, sets native sphere hulls on the x axis
// and steps the entity so that its script casts a ray along +x. The script leaves its results in
// its own member variables, and the test reads them back through member offsets looked up in the
// script type. SetUp declares the collision queries before the script that calls them is compiled.
// rc_ctHits is reset on every step, but the distances and the normal keep their old values when a
// query finds nothing.
const char* const _strCaster =
    "ver(1) class CRayCaster : CEntity {\n"
    "  var _(1) FLOAT rc_fFirst;\n"
    "  var _(2) FLOAT rc_fSecond;\n"
    "  var _(3) Vector3f rc_vNormal;\n"
    "  var _(4) SLONG rc_ctHits;\n"
    "  var _(5) BOOL rc_bAvatar;\n"
    "  function void OnStep() {\n"
    "    rayInit();\n"
    "    var Ray3f ray;\n"
    "    ray.pos.x = 0.0; ray.pos.y = 0.0; ray.pos.z = 0.0;\n"
    "    ray.dir.x = 1.0; ray.dir.y = 0.0; ray.dir.z = 0.0;\n"
    "    raySetRay(ray);\n"
    "    raySetMaxDistance(100.0);\n"
    "    if (rc_bAvatar) { cldSetAvatar(this); }\n"
    "    rc_ctHits = 0;\n"
    "    if (cldCheckRay()) {\n"
    "      rc_ctHits = 1;\n"
    "      rc_fFirst = rayGetHitDistance();\n"
    "      rc_vNormal = cldGetHitNormal();\n"
    "      if (cldContinueRay()) { rc_ctHits = 2; rc_fSecond = rayGetHitDistance(); }\n"
    "    }\n"
    "  }\n"
    "};\n"
    "ver(1) class CRayCasterProperties : CEntityProperties { var _(1) SLONG rcp_sl; };\n"
    "entityclass(41, CRayCaster, CRayCasterProperties);\n";

class CldRayScriptTest : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    wldtest::CScriptWorldTest::SetUp();
    mdDeclarePrimitiveHull();
    mdDeclareCollisionQueries();
  }
  void TearDown() override {
    for (CHull* phu : m_ahu) delete phu;
    m_ahu.clear();
    wldtest::CScriptWorldTest::TearDown();
  }
  CPrimitiveHull* NewSphere(FLOAT fRadius, FLOAT x) {
    CPrimitiveHull* phu = new CPrimitiveHull;
    // The primitive is sized by diameter, so radius 1 goes in as 2.
    phu->SetPrimitive(Prim(PRT_SPHERE, 2 * fRadius));
    phu->SetAbsPlacement(At(x, 0, 0));
    phu->Initialize();
    m_ahu.push_back(phu);
    return phu;
  }
  // Uses EXPECT because ASSERT needs a function that returns void. An unknown name fails the test
  // with that name in the message and yields offset 0.
  static SLONG Offset(CEntity* pen, const char* strMember) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    EXPECT_NE(pdtsm, nullptr) << strMember;
    return pdtsm != nullptr ? pdtsm->GetOffset() : 0;
  }
  // Copies bytes because the script member has no C++ declaration and may lie at an address
  // unaligned for T. T must match the declared script type in size, such as FLOAT for rc_fFirst.
  template <class T>
  static T Get(CEntity* pen, const char* strMember) {
    T t;
    memcpy(static_cast<void*>(&t), reinterpret_cast<UBYTE*>(pen) + Offset(pen, strMember), sizeof(T));
    return t;
  }
  template <class T>
  static void Set(CEntity* pen, const char* strMember, const T& t) {
    memcpy(reinterpret_cast<UBYTE*>(pen) + Offset(pen, strMember), static_cast<const void*>(&t), sizeof(T));
  }
  // Owns the hulls made by NewSphere until TearDown deletes them.
  std::vector<CHull*> m_ahu;
};

TEST_F(CldRayScriptTest, EntityCastsARayFromItsOnStep) {
  CScriptModule* psm = Compile(_strCaster);
  ASSERT_TRUE(psm->scm_bCompiled);
  resRegisterClassesInModule_t(psm);
  wldSetCurrent(m_pwo);
  // The class of the module just compiled (the class list may still name classes of modules
  // that earlier tests compiled and dropped).
  CEntityClass* pec = dynamic_cast<CEntityClass*>(m_prf->FindResourceByID(41));
  ASSERT_NE(pec, nullptr);
  CEntityProperties* pep = pec->CreateEntityProperties();
  wldAddEntityProperties(pep, TRUE);
  pep->CreateEntity();
  CEntity* pen = pep->ep_penEntity;
  ASSERT_NE(pen, nullptr);
  // The own sphere covers x from 2 to 4 and the other from 7.5 to 8.5, so the ray from the origin
  // meets them at 2 and 7.5, with the first normal facing back along -x.
  CPrimitiveHull* phuOwn = NewSphere(1.0f, 3.0f);
  phuOwn->SetOwner(pen);
  NewSphere(0.5f, 8.0f);
  pen->OnStep();
  EXPECT_EQ(Get<SLONG>(pen, "rc_ctHits"), 2);
  EXPECT_NEAR(Get<FLOAT>(pen, "rc_fFirst"), 2.0f, 1e-5f);
  EXPECT_NEAR(Get<FLOAT>(pen, "rc_fSecond"), 7.5f, 1e-5f);
  ExpectVec(Get<Vector3f>(pen, "rc_vNormal"), -1, 0, 0);
  // As the avatar its own sphere is skipped.
  Set<BOOL>(pen, "rc_bAvatar", TRUE);
  // rc_fSecond is not checked here, since with a single hit it still holds the 7.5 of the first
  // step.
  pen->OnStep();
  EXPECT_EQ(Get<SLONG>(pen, "rc_ctHits"), 1);
  EXPECT_NEAR(Get<FLOAT>(pen, "rc_fFirst"), 7.5f, 1e-5f);
  phuOwn->SetOwner(nullptr);
}

}  // namespace

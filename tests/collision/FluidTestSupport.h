// A current world with its physics domain and a simulation stepped by hand, for the fluid and
// force-field tests: real dynamic bodies carrying primitive hulls, fluids and fields placed in
// the world, and the bytes of hulls written and read as world files write them.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CollisionTestSupport.h"
#include "Core/Geometry.h"
#include "collision/hulls/FluidHull.h"
#include "collision/hulls/ForceFieldHull.h"
#include "physics/PhysicsDomain.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {
void mdDeclareHull();
}  // namespace DrovaneEngine

namespace cldtest {

inline QuatVect Turned(FLOAT fDegrees, const Vector3f& vAxis, const Vector3f& vPos) {
  const FLOAT a = fDegrees * 3.14159265f / 180.0f;
  return QuatVect{mthAxisAngleToQuaternion(Vector4f{vAxis.x, vAxis.y, vAxis.z, a}), vPos};
}

inline BOOL IsBodyFinite(CBody* pbo) {
  return mthIsFiniteV3f(pbo->bo_vVelocity) && mthIsFiniteV3f(pbo->bo_vAngVelocity) &&
         mthIsFiniteV3f(pbo->bo_vForce) && mthIsFiniteV3f(pbo->bo_vTorque) &&
         mthIsFiniteQV(pbo->GetAbsPlacement());
}

class CFluidTest : public CCollisionTest {
 protected:
  void SetUp() override {
    phytest::DeclarePhysicsForTests();
    mdDeclareHull();  // before the hull lists are written
    CCollisionTest::SetUp();
    corResetGuardBreaches();
    m_sim.si_fStep = 0.02f;
    m_sim.si_tmNow = Time::FromSeconds(1.0f);
    simSetCurrent(&m_sim);
    wldSetCurrent(m_pwo);  // making the simulation current forgot the world
  }
  void TearDown() override {
    simSetCurrent(nullptr);
    wldSetCurrent(m_pwo);
    // The hulls go before the bodies they are on.
    for (CHull* phu : m_ahu) delete phu;
    m_ahu.clear();
    for (CBody* pbo : m_apbo) phytest::DeleteBody(pbo);
    m_apbo.clear();
    CCollisionTest::TearDown();
  }
  // An awake dynamic body of mass 1 at the placement, deleted by the fixture.
  CDynamicBody* NewBody(const QuatVect& qv) {
    CDynamicBody* pbo = phytest::NewBody<CDynamicBody>();
    pbo->SetAbsPlacement(qv);
    pbo->Initialize();
    m_apbo.push_back(pbo);
    return pbo;
  }
  // A primitive hull on a body of its own at the same placement (its centre of mass), with a
  // buoyancy adjustment of 1 / 1000: in a liquid of density 1000 the force is 30 x V.
  CPrimitiveHull* NewFloater(const CPrimitiveDesc& pd, const QuatVect& qv, CDynamicBody** ppbo = nullptr) {
    CDynamicBody* pbo = NewBody(qv);
    CPrimitiveHull* phu = NewPrimitive(pd, qv, FALSE);
    phu->SetParent(pbo);
    phu->SetBody(pbo);
    phu->hu_fBuoyancyAdjustment = 0.001f;
    phu->Initialize();
    phu->Activate();
    if (ppbo != nullptr) *ppbo = pbo;
    return phu;
  }
  CFluidHull* NewFluid(const Box3f& box, const QuatVect& qv = QuatVect::Identity(), FLOAT fDensity = 1000.0f,
                       FLOAT fDamping = 0.0f) {
    CFluidHull* phu = Keep(new CFluidHull);
    phu->SetAbsPlacement(qv);
    phu->SetFluidDensity(fDensity);
    phu->hu_fDampingFactor = fDamping;
    phu->SetBox(box);
    phu->Initialize();
    return phu;
  }
  CForceFieldHull* NewField(const Box3f& box, const QuatVect& qv = QuatVect::Identity(),
                            FLOAT fDamping = 0.0f) {
    CForceFieldHull* phu = Keep(new CForceFieldHull);
    phu->SetAbsPlacement(qv);
    phu->hu_boxField = box;
    phu->hu_fDampingFactor = fDamping;
    phu->Initialize();
    return phu;
  }
  static void ClearForces(CBody* pbo) {
    pbo->bo_vForce = Vector3f{0.0f, 0.0f, 0.0f};
    pbo->bo_vTorque = Vector3f{0.0f, 0.0f, 0.0f};
  }
  // The bytes of one object as a resource file writes it, in either form, and the object read
  // back from them (the caller deletes it).
  static std::string Write(CMetaPointer mp, BOOL bText) {
    CStaticStackArray<CResourceEntry> aEntries;
    aEntries.Push().re_mpObject = mp;
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aEntries, bText);
    const SLONG slSize = strm.GetPos_t();
    strm.SeekBeg_t(0);
    std::string str(size_t(slSize), '\0');
    strm.Read_t(str.data(), slSize);
    return str;
  }
  static CMetaPointer Read(const std::string& str) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aEntries;
    mdReadResourceEntries_t(strm, aEntries);
    return aEntries.Count() == 1 ? aEntries[0].re_mpObject : CMetaPointer();
  }

  CSimulation m_sim;
  std::vector<CBody*> m_apbo;
};

// An entity class written in the script language that hears of fluids and fields: it counts
// and keeps what it was told, and deletes the fluid it floats in on its third touch.
inline const char* const _strSwimmerScript =
    "ver(1) class CSwimmer : CEntity {\n"
    "  var _(1) SLONG sw_ctFluid;\n"
    "  var _(2) FLOAT sw_fFraction;\n"
    "  var _(3) Handle<CHull> sw_hThis;\n"
    "  var _(4) Handle<CHull> sw_hFluid;\n"
    "  var _(5) SLONG sw_ctField;\n"
    "  var _(6) Vector3f sw_vForce;\n"
    "  var _(7) CHull* sw_phuThis;\n"
    "  var _(8) CHull* sw_phuField;\n"
    "  function void OnFluidTouched(Handle<CHull> h1, Handle<CHull> h2, FLOAT f) {\n"
    "    sw_ctFluid = sw_ctFluid + 1; sw_hThis = h1; sw_hFluid = h2; sw_fFraction = f;\n"
    "    if (sw_ctFluid == 3) { memDelete(h2); }\n"
    "  }\n"
    "  function void OnForceFieldTouched(CHull* phu1, CHull* phu2, Vector3f v) {\n"
    "    sw_ctField = sw_ctField + 1; sw_phuThis = phu1; sw_phuField = phu2; sw_vForce = v;\n"
    "  }\n"
    "};\n"
    "ver(1) class CSwimmerProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n"
    "entityclass(43, CSwimmer, CSwimmerProperties);\n";

// A world whose swimmer entity comes from the script above, with a simulation and bodies.
class CFluidScriptTest : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    phytest::DeclarePhysicsForTests();
    CScriptWorldTest::SetUp();
    mdDeclareHull();
    mdDeclarePrimitiveHull();
    mdDeclareFluidHull();
    mdDeclareForceFieldHull();
    m_psm = Compile(_strSwimmerScript);
    ASSERT_TRUE(m_psm->scm_bCompiled);
    resRegisterClassesInModule_t(m_psm);
    cldClearColliders();
    cldClearCategories();
    m_sim.si_fStep = 0.02f;
    simSetCurrent(&m_sim);
    wldSetCurrent(m_pwo);
  }
  void TearDown() override {
    simSetCurrent(nullptr);
    wldSetCurrent(m_pwo);
    for (Handle<CHull>& h : m_ahhu) delete h.Get();
    m_ahhu.clear();
    for (CBody* pbo : m_apbo) phytest::DeleteBody(pbo);
    m_apbo.clear();
    cldClearColliders();
    cldClearCategories();
    CScriptWorldTest::TearDown();
  }
  CEntity* MakeSwimmer() {
    CEntityClass* pec = nullptr;
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && std::string(p->ec_pdtEntity->GetNameText()) == "CSwimmer") pec = p;
    }
    EXPECT_NE(pec, nullptr);
    if (pec == nullptr) return nullptr;
    CEntityProperties* pep = pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    return pep->ep_penEntity;
  }
  // The swimmer's ball of diameter 1 on a body of its own, awake and initialised.
  CPrimitiveHull* NewBall(CEntity* pen, const QuatVect& qv, CBody** ppbo) {
    CDynamicBody* pbo = phytest::NewBody<CDynamicBody>();
    pbo->SetAbsPlacement(qv);
    pbo->Initialize();
    m_apbo.push_back(pbo);
    CPrimitiveHull* phu = new CPrimitiveHull;
    phu->SetPrimitive(Prim(PRT_SPHERE, 1));
    phu->SetAbsPlacement(qv);
    phu->SetParent(pbo);
    phu->SetBody(pbo);
    phu->SetOwner(pen);
    phu->hu_fBuoyancyAdjustment = 0.001f;
    phu->Initialize();
    phu->Activate();
    m_ahhu.push_back(Handle<CHull>(phu));
    *ppbo = pbo;
    return phu;
  }
  template <class T>
  T* Place(T* phu, const QuatVect& qv) {
    phu->SetAbsPlacement(qv);
    phu->Initialize();
    m_ahhu.push_back(Handle<CHull>(phu));
    return phu;
  }
  template <class T>
  static T Get(CEntity* pen, const char* strMember) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    T t{};
    EXPECT_NE(pdtsm, nullptr) << strMember;
    if (pdtsm != nullptr)
      std::memcpy(static_cast<void*>(&t), reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset(), sizeof(T));
    return t;
  }
  CCollisionDomain* Domain() { return m_pwo->wo_pcdCollision; }

  CScriptModule* m_psm = nullptr;
  CSimulation m_sim;
  std::vector<Handle<CHull>> m_ahhu;  // deleted at the end unless a script deleted them first
  std::vector<CBody*> m_apbo;
};

}  // namespace cldtest

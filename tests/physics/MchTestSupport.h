// Shared set-up of the mechanism tests: the declarations, a stepped world with a simulation, a
// model configuration with a skeleton and a mechanism holder, model renderables, and templates
// built in code (box shapes, parts with bodies and joints).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "JointsTestSupport.h"
#include "collision/CollisionDeclarationUnits.h"
#include "collision/CollisionDomain.h"
#include "collision/hulls/DummyHull.h"
#include "collision/hulls/ModelHull.h"
#include "collision/hulls/PrimitiveHull.h"
#include "models/ModelCache.h"
#include "physics/FrameJoints.h"
#include "physics/mechanisms/Mechanism.h"
#include "physics/mechanisms/MechanismMotionHandler.h"
#include "physics/mechanisms/MechanismTemplate.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/ModelRenderable.h"
#include "tests/models/MdlDrawSupport.h"
#include "startup/Engine.h"
#include "tests/support/BoxStack.h"

namespace mchtest {

using namespace DrovaneEngine;
using phytest::At;
using phytest::Turn;

inline IDENT Id(const char* str) { return strConvertStringToID(str); }

// The static flag makes later calls return at once, so each fixture's set-up can call this freely.
inline void DeclareMechanismTypes() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  phytest::DeclareJointKindsForTests();
  mdModuleDeclareBeg("Engine");
  tstsupport::tstDeclareHullTypes();
  mdDeclareMechanismTemplate();
  mdModuleDeclareEnd();
  mdldraw::DeclareDrawTypes();
  // The Engine module is opened a second time because the draw types are declared between the two
  // blocks, after the first one has been closed.
  mdModuleDeclareBeg("Engine");
  mdDeclareRenderable();
  mdDeclareRenderingSettings();
  mdDeclareRenderingVariables();
  mdDeclareDummyHull();
  mdDeclareModelHull();
  mdDeclareModelRenderableEnvelopeProvider();
  mdDeclareModelRenderable();
  mdDeclareMechanism();
  mdDeclareMechanismMotionHandler();
  mdModuleDeclareEnd();
}

// A box shape of the sizes at the placement in its part's frame.
inline CMechanismShapeTemplate BoxShape(const Vector3f& vSize, const QuatVect& qv = QuatVect::Identity(),
                                        BOOL bVirtual = FALSE) {
  CMechanismShapeTemplate st;
  CPrimitiveHullTemplate* pht = new CPrimitiveHullTemplate;
  pht->pht_pdPrimitive.pd_prtType = PRT_BOX;
  pht->pht_pdPrimitive.pd_fSizeX = vSize.x;
  pht->pht_pdPrimitive.pd_fSizeY = vSize.y;
  pht->pht_pdPrimitive.pd_fSizeZ = vSize.z;
  pht->hut_qvRelPlacement = qv;
  // The placement went into the hull template, so the shape itself carries only the hull and the
  // virtual flag.
  st.mst_phtHull = pht;
  st.mst_bVirtual = bVirtual;
  return st;
}

// Grows the array by one and writes the last slot: with two shapes present it expands to 3 and
// fills index 2.
inline void AddShape(CMechanismPartTemplate& pt, const CMechanismShapeTemplate& st) {
  pt.mpt_astShapes.Expand(pt.mpt_astShapes.Count() + 1);
  pt.mpt_astShapes[pt.mpt_astShapes.Count() - 1] = st;
}

// A child of the part, returned for filling (the reference holds until the next child is added).
inline CMechanismPartTemplate& AddChild(CMechanismPartTemplate& pt, const char* strName, const QuatVect& qv) {
  // Only the name and placement are filled in here; shapes, body and joint stay as a new part
  // template has them until AddShape, GiveBody and GiveJoint are called.
  pt.mpt_aptChildren.Expand(pt.mpt_aptChildren.Count() + 1);
  CMechanismPartTemplate& ptChild = pt.mpt_aptChildren[pt.mpt_aptChildren.Count() - 1];
  ptChild.mpt_idPartName = Id(strName);
  ptChild.mpt_qvRelPlacement = qv;
  return ptChild;
}

// Chooses the template that decides the kind of body: a kinematic one has zero inverse mass and
// inertia, so forces do not move it.
inline void GiveBody(CMechanismPartTemplate& pt, BOOL bKinematic = FALSE) {
  if (bKinematic) {
    pt.mpt_pbtBody = new CKinematicBodyTemplate;
  } else {
    pt.mpt_pbtBody = new CDynamicBodyTemplate;
  }
}

// Returns the concrete type so that a test can go on to set fields that only that kind of joint
// has.
template <class T = CBallJointTemplate>
T* GiveJoint(CMechanismPartTemplate& pt, const QuatVect& qv = QuatVect::Identity()) {
  T* pjt = new T;
  pjt->jt_qvRelPlacement = qv;
  pt.mpt_pjtJoint = pjt;
  return pjt;
}

// A world with a simulation, the model cache, and one model whose skeleton and holder the
// tests fill; renderables and mechanisms made through the fixture are deleted by it.
class CMchTest : public phytest::CJointsTest {
 public:
  // The types are declared before the base set-up runs, and the holder is made last, once the
  // graphics module and the model cache are up.
  void SetUp() override {
    DeclareMechanismTypes();
    phytest::CJointsTest::SetUp();
    gfxLoadAPIModule(GFX_API_NULL);
    svcStartService(_svc_ModelCache.svc_idName);
    aniSetTime(Time::FromSeconds(1.0f));
    m_pmth = mchCreateMechanismTemplateHolder();
  }
  // Takes down in reverse dependence: mechanisms before the renderables they were built on, then
  // the other aspects, and the base fixture last. A test must not delete anything that is still in
  // these lists, or it would be deleted twice.
  void TearDown() override {
    for (CMechanism* pmch : m_apmch) mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmch));
    m_apmch.clear();
    for (CModelRenderable* pmr : m_apmr) mdDelete(CMetaPointer(pmr->mdGetDataType(), static_cast<void*>(pmr)));
    m_apmr.clear();
    // The dynamic_cast to void* yields the start of the complete object, which is what the
    // run-time data type describes; a CAspect pointer may point at a base part inside it.
    for (CAspect* pas : m_apasOther) mdDelete(CMetaPointer(pas->mdGetDataType(), dynamic_cast<void*>(pas)));
    m_apasOther.clear();
    // The fixture's references go before the unused stock is freed, and that happens while the
    // cache service is still running.
    m_pmc = nullptr;
    m_pmth = nullptr;
    resFreeUnusedStock();
    svcStopService(_svc_ModelCache.svc_idName);
    aniResetTime();
    // Clears the global editing kit, so one assigned by a test does not reach the next test.
    mchAssignEditingKit(nullptr);
    phytest::CJointsTest::TearDown();
  }

  // A template of the name added to the fixture's holder, its root part named as given.
  CMechanismTemplate& NewTemplate(const char* strName, const char* strRoot = "Root") {
    // Build looks a template up by this name, so both calls must be given the same string.
    CMechanismTemplate* pmt = mchCreateMechanismTemplate();
    pmt->mt_idTemplateName = Id(strName);
    pmt->mt_mptRoot.mpt_idPartName = Id(strRoot);
    mchAddMechanismTemplateToMechanismHolder(*m_pmth, pmt);
    return *pmt;
  }
  // The fixture's model: the skeleton's bones (rest pose by offsets) and the holder.
  CModelConfiguration* Model(const std::vector<mdldraw::BoneSpec>& abs) {
    // The model is made once. Later calls ignore their bones and return the first one, so a test
    // with its own skeleton must call this before Renderable, which otherwise settles on the
    // default model.
    if (m_pmc.Get() == nullptr) {
      m_pskl = mdldraw::NewSkeleton(abs);
      m_pmc = mdldraw::NewConfig({}, m_pskl.Get());
      mdlSetMechanismHolder(m_pmc.Get(), m_pmth.Get());
    }
    return m_pmc.Get();
  }
  // A chain along x with each bone 1 from its parent, which puts Hand at x = 2 in the rest pose.
  CModelConfiguration* DefaultModel() {
    return Model({{"Root", nullptr, {0, 0, 0}}, {"Arm", "Root", {1, 0, 0}}, {"Hand", "Arm", {1, 0, 0}}});
  }
  CModelRenderable* Renderable(const QuatVect& qv = QuatVect::Identity(), const Vector3f& vStretch = {1, 1, 1},
                               CAspect* pasParent = nullptr) {
    CModelRenderable* pmr =
        static_cast<CModelRenderable*>(mdNew_t(CModelRenderable::md_pdtDataType).mp_pObject);
    pmr->SetModel(m_pmc.Get() != nullptr ? m_pmc.Get() : DefaultModel());
    pmr->SetStretch(vStretch);
    pmr->SetAbsPlacement(qv);
    // The parent is attached last, after the absolute placement has been set on the still
    // unparented renderable.
    if (pasParent != nullptr) pmr->SetParent(pasParent);
    m_apmr.push_back(pmr);
    return pmr;
  }
  CMechanism* NewMechanism() {
    CMechanism* pmch = static_cast<CMechanism*>(mdNew_t(CMechanism::md_pdtDataType).mp_pObject);
    m_apmch.push_back(pmch);
    return pmch;
  }
  // The mechanism is listed for deletion before it is created from the template, and it is
  // returned whatever came of the creation, so tests inspect the mechanism itself.
  CMechanism* Build(const char* strName, CModelRenderable* pmr) {
    CMechanism* pmch = NewMechanism();
    pmch->CreateMechanism(Id(strName), pmr);
    return pmch;
  }
  // Counts the bodies registered in the domain, sleeping ones included.
  INDEX BodiesInWorld() const { return m_ppd->pd_cboBodies.Count(); }
  // Moves the simulation time and the global current time forward together before the physics
  // step, with the fixture's world current meanwhile. At the default of 0.02, 50 calls make one
  // second.
  void Step(FLOAT fStep = 0.02f) {
    CSetCurrentWorld scw(m_pwo);
    m_psim->si_fStep = fStep;
    m_psim->si_tmNow += Time::FromSeconds(fStep);
    _tmCurrentTime = m_psim->si_tmNow;
    m_pwo->wo_ppdPhysics->Step();
  }

  Ptr<CMechanismTemplateHolder> m_pmth;
  Ptr<CSkeleton> m_pskl;
  Ptr<CModelConfiguration> m_pmc;
  std::vector<CModelRenderable*> m_apmr;
  std::vector<CMechanism*> m_apmch;
  // Aspects a test creates itself, such as parents for renderables; the test adds them here to
  // have them deleted.
  std::vector<CAspect*> m_apasOther;
};

// Compares each component on its own, so the distance may exceed fEps: differences of 0.00009 on
// all three axes pass at a distance of about 0.00016. A NaN component gives false.
inline bool Near(const Vector3f& a, const Vector3f& b, FLOAT fEps = 1e-4f) {
  return std::fabs(a.x - b.x) <= fEps && std::fabs(a.y - b.y) <= fEps && std::fabs(a.z - b.z) <= fEps;
}
// The absolute value of the dot product makes q and -q equal, as both stand for one rotation. Both
// inputs must be of unit length. The tolerance is on the cosine of half the angle: 1e-4 accepts
// about 0.028 radians, or 1.6 degrees.
inline bool SameRotation(const Quaternion4f& a, const Quaternion4f& b, FLOAT fEps = 1e-4f) {
  const FLOAT c = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return c >= 1.0f - fEps;
}

}  // namespace mchtest

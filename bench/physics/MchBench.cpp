// Mechanisms: building a 20-part chain (bodies, box hulls, ball joints) for a model renderable,
// EvaluateAnimation and the motion handler over its 20 parts, and the five-part ragdoll of
// content/Mechanisms/Ragdoll.mch falling onto a floor for 5 s (250 steps of 0.02 s) beside the
// same bodies in Bullet's discrete dynamics world on btConeTwistConstraint (the cone and the
// ball joint) and btHingeConstraint (the legs).
// Counters of BM_MchRagdoll: vs_bullet (our time per step over Bullet's), us_per_step,
// bullet_us_per_step, pelvis_y (where our pelvis came to rest).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "collision/hulls/PrimitiveHull.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/Graphics.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/Skeleton.h"
#include "physics/Body.h"
#include "physics/FrameJoints.h"
#include "physics/PhysicsDomain.h"
#include "physics/joints/ConeJoint.h"
#include "physics/joints/HingeJoint.h"
#include "physics/mechanisms/Mechanism.h"
#include "physics/mechanisms/MechanismMotionHandler.h"
#include "renderer/renderables/ModelRenderable.h"
#include "startup/Engine.h"
#include "tests/support/BoxStack.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace {

using namespace DrovaneEngine;

// ChainScene and BM_MchHandler20 both derive the names L0 to L19 from this count, so bones, parts
// and the handler's query stay matched.
constexpr INDEX CT_CHAIN = 20;
// Both engines run this many steps, and BM_MchRagdoll divides by it to get its per-step counters.
constexpr int CT_FALL_STEPS = 250;
constexpr FLOAT F_STEP = 0.02f;

IDENT Id(const char* str) { return strConvertStringToID(str); }

// The thread's processor time: the machine is shared, and waiting for a core is not the
// engine's cost (both sides are measured the same way).
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // 2 s and 500,000,000 ns give 2.5. Only the difference between two calls on one thread means
  // anything, and work done on other threads is not counted.
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Each scene calls this, so the static flag keeps the types from being declared again on later
// scenes.
void DeclareOnce() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  // The lookup of CService stands for the whole core module: when it is found, the core
  // declarations are taken as made.
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdDeclareModuleEngine();
  gfxLoadAPIModule(GFX_API_NULL);
}

// A world with its simulation, current while it lives, and a model of the given bones (each an
// offset from the one before, or from the root) holding a holder of its own.
struct CScene {
  // Declared first and so destroyed last: the simulation outlives the world and the pointers below
  // it.
  CSimulation sc_sim;
  CWorld* sc_pwo = nullptr;
  Ptr<CSkeleton> sc_pskl;
  Ptr<CModelConfiguration> sc_pmc;
  Ptr<CMechanismTemplateHolder> sc_pmth;
  CModelRenderable* sc_pmr = nullptr;
  CHull* sc_phuFloor = nullptr;

  CScene() {
    DeclareOnce();
    svcStartService(_svc_ModelCache.svc_idName);
    simSetCurrent(&sc_sim);
    sc_pwo = wldCreateWorld();
    wldSetCurrent(sc_pwo);
    // The clock starts at 1 s, and the global time is kept equal to the simulation's here and in
    // Step.
    sc_sim.si_tmNow = Time::FromSeconds(1.0f);
    sc_sim.si_fStep = F_STEP;
    _tmCurrentTime = sc_sim.si_tmNow;
    sc_pmth = mchCreateMechanismTemplateHolder();
  }
  ~CScene() {
    {
      // The renderable and the floor hull are deleted while their world is current. The inner
      // block ends the guard's life before the current world is cleared below.
      CSetCurrentWorld scw(sc_pwo);
      if (sc_phuFloor != nullptr) tstsupport::tstDeleteHull(sc_phuFloor);
      if (sc_pmr != nullptr) mdDelete(CMetaPointer(sc_pmr->mdGetDataType(), static_cast<void*>(sc_pmr)));
    }
    // The references are dropped before resFreeUnusedStock runs at the end, so this scene no
    // longer holds the resources by then.
    sc_pmc = nullptr;
    sc_pskl = nullptr;
    sc_pmth = nullptr;
    wldSetCurrent(nullptr);
    wldDestroyWorld(sc_pwo);
    simSetCurrent(nullptr);
    svcStopService(_svc_ModelCache.svc_idName);
    resFreeUnusedStock();
  }
  // Bones given as (name, parent or null, offset from the parent).
  void Model(const std::vector<std::tuple<std::string, std::string, Vector3f>>& abones) {
    // The list must name each parent before its children, because the offset lookup below searches
    // only the bones already handled.
    sc_pskl = sklCreateSkeleton();
    sc_pskl->skl_aslodSkeletonLODs.New(1);
    CSkeletonLOD& slod = sc_pskl->skl_aslodSkeletonLODs[0];
    slod.slod_fMaxDistance = 1e6f;
    std::vector<Vector3f> avAbs;
    for (const auto& [strName, strParent, vOffset] : abones) {
      SkeletonBone& sb = slod.slod_asbBones.Push();
      sb.sb_idName = Id(strName.c_str());
      // A bone without a parent gets a default IDENT, which marks it as the root.
      sb.sb_idParent = strParent.empty() ? IDENT() : Id(strParent.c_str());
      sb.sb_qvRelPlacement = QuatVect{Quaternion4f::Identity(), vOffset};
      Vector3f vAbs = vOffset;
      // Adds the parent's summed offset to the bone's own. In the ragdoll Torso sits at y 0.4 and
      // Head 0.55 above it, so Head gets 0.95. A root skips the loop and keeps its own offset.
      for (size_t i = 0; i + 1 <= avAbs.size() && !strParent.empty(); i++) {
        if (std::get<0>(abones[i]) == strParent) vAbs += avAbs[i];
      }
      avAbs.push_back(vAbs);
      // The inverse of a pure translation is the negated translation under an identity rotation,
      // so Head gets -0.95 in y. This holds only while every bone's relative rotation is the
      // identity, as set above.
      sb.sb_mInvAbsPlacement = Matrix34f{1, 0, 0, -vAbs.x, 0, 1, 0, -vAbs.y, 0, 0, 1, -vAbs.z};
    }
    sklUpdateLookupTable(sc_pskl.Get());
    sc_pmc = mdlCreateModelConfiguration();
    mdlModelConfigurationSetSkeleton(sc_pmc.Get(), sc_pskl.Get());
    // Takes whatever holder sc_pmth has at this moment, so a caller that wants another holder must
    // assign it before calling Model.
    mdlSetMechanismHolder(sc_pmc.Get(), sc_pmth.Get());
    sc_pmr = static_cast<CModelRenderable*>(mdNew_t(CModelRenderable::md_pdtDataType).mp_pObject);
    sc_pmr->SetModel(sc_pmc.Get());
  }
  void Floor() {
    // The box is 1 high and centred at y -0.5, which puts its top face at y 0.
    sc_phuFloor = tstsupport::tstNewBoxHull(100.0f, 1.0f, 100.0f, QuatVect{Quaternion4f::Identity(), {0, -0.5f, 0}});
    tstsupport::tstAttachHull(sc_phuFloor, nullptr, nullptr);
  }
  void Step() {
    // The clock moves before the physics step, so the step sees the time at its end.
    sc_sim.si_tmNow += Time::FromSeconds(F_STEP);
    _tmCurrentTime = sc_sim.si_tmNow;
    sc_pwo->wo_ppdPhysics->Step();
  }
};

// vSize holds full edge lengths; RunOurs halves them for Bullet, whose boxes take half extents.
CMechanismShapeTemplate Box(const Vector3f& vSize, const Vector3f& vAt) {
  CMechanismShapeTemplate st;
  CPrimitiveHullTemplate* pht = new CPrimitiveHullTemplate;
  pht->pht_pdPrimitive.pd_prtType = PRT_BOX;
  pht->pht_pdPrimitive.pd_fSizeX = vSize.x;
  pht->pht_pdPrimitive.pd_fSizeY = vSize.y;
  pht->pht_pdPrimitive.pd_fSizeZ = vSize.z;
  pht->hut_qvRelPlacement = QuatVect{Quaternion4f::Identity(), vAt};
  st.mst_phtHull = pht;
  return st;
}

// A chain of CT_CHAIN links down -y, each a body with a box and a ball joint to the one above.
void ChainScene(CScene& sc) {
  // L0 is the root at the origin and each further bone lies 0.5 below the one before, the same
  // spacing as the parts built below.
  std::vector<std::tuple<std::string, std::string, Vector3f>> abones;
  for (INDEX i = 0; i < CT_CHAIN; i++) {
    abones.emplace_back("L" + std::to_string(i), i > 0 ? "L" + std::to_string(i - 1) : std::string(),
                        Vector3f{0.0f, i > 0 ? -0.5f : 0.0f, 0.0f});
  }
  CMechanismTemplate* pmt = mchCreateMechanismTemplate();
  // The benchmarks pass this same name to CreateMechanism.
  pmt->mt_idTemplateName = Id("Chain");
  CMechanismPartTemplate ptLink;
  // Runs from the last link to the first because a part holds its children by value. L19 is
  // finished first, then copied into L18, and so on; after the loop ptLink is L0 with the whole
  // tail nested in it. Going downwards would copy children that are not yet filled.
  for (INDEX i = CT_CHAIN - 1; i >= 0; i--) {
    CMechanismPartTemplate pt;
    pt.mpt_idPartName = Id(("L" + std::to_string(i)).c_str());
    pt.mpt_qvRelPlacement = QuatVect{Quaternion4f::Identity(), {0.0f, i > 0 ? -0.5f : 0.0f, 0.0f}};
    pt.mpt_pbtBody = new CDynamicBodyTemplate;
    if (i > 0) {
      CBallJointTemplate* pjt = new CBallJointTemplate;
      // Links are 0.5 apart, so 0.25 up is midway to the link above. The 0.45 tall box ends at
      // 0.225, which leaves 0.05 between neighbouring boxes.
      pjt->jt_qvRelPlacement.v = Vector3f{0.0f, 0.25f, 0.0f};
      pt.mpt_pjtJoint = pjt;
    }
    pt.mpt_astShapes.New(1);
    pt.mpt_astShapes[0] = Box({0.2f, 0.45f, 0.2f}, {0, 0, 0});
    if (i < CT_CHAIN - 1) {
      pt.mpt_aptChildren.New(1);
      pt.mpt_aptChildren[0] = ptLink;
    }
    ptLink = pt;
  }
  pmt->mt_mptRoot = ptLink;
  mchAddMechanismTemplateToMechanismHolder(*sc.sc_pmth, pmt);
  sc.Model(abones);
}

// One mechanism object is built again on each pass, so from the second pass on the time includes
// whatever CreateMechanism does with the parts it already has.
void BM_MchBuild20(benchmark::State& state) {
  CScene sc;
  ChainScene(sc);
  CMechanism* pmch = static_cast<CMechanism*>(mdNew_t(CMechanism::md_pdtDataType).mp_pObject);
  for (auto _ : state) {
    pmch->CreateMechanism(Id("Chain"), sc.sc_pmr);
    benchmark::DoNotOptimize(pmch->GetPartsCount());
  }
  // Shows that the whole chain was built: the template has 20 parts.
  state.counters["parts"] = pmch->GetPartsCount();
  // The mechanism goes before sc, whose destructor deletes the renderable it was built on.
  mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmch));
}
BENCHMARK(BM_MchBuild20)->Unit(benchmark::kMicrosecond);

// The mechanism is built once outside the loop, so only EvaluateAnimation is timed.
void BM_MchEvaluateAnimation20(benchmark::State& state) {
  CScene sc;
  ChainScene(sc);
  CMechanism* pmch = static_cast<CMechanism*>(mdNew_t(CMechanism::md_pdtDataType).mp_pObject);
  pmch->CreateMechanism(Id("Chain"), sc.sc_pmr);
  for (auto _ : state) {
    pmch->EvaluateAnimation();
    // The call gives no result to hold on to, so the compiler is told that memory may have been
    // read and changed.
    benchmark::ClobberMemory();
  }
  state.counters["parts"] = pmch->GetPartsCount();
  mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmch));
}
BENCHMARK(BM_MchEvaluateAnimation20)->Unit(benchmark::kMicrosecond);

void BM_MchHandler20(benchmark::State& state) {
  CScene sc;
  ChainScene(sc);
  CMechanism* pmch = static_cast<CMechanism*>(mdNew_t(CMechanism::md_pdtDataType).mp_pObject);
  pmch->CreateMechanism(Id("Chain"), sc.sc_pmr);
  // The query's arrays run in parallel: entry i of each belongs to link i, so every pass of the
  // loop must push to all four.
  CEvaluationQuery eq;
  for (INDEX i = 0; i < CT_CHAIN; i++) {
    eq.eq_aidEnvelopes.Push() = Id(("L" + std::to_string(i)).c_str());
    eq.eq_apePositions.Push();
    eq.eq_areRotations.Push();
    eq.eq_afPosLengths.Push() = 0.0f;
  }
  // Half way through the blend, so both the slerp and the placements are computed.
  _tmCurrentTime = pmch->mch_pmmhMotionHandler->mmh_timStartTime + Time::FromSeconds(0.1f);
  for (auto _ : state) {
    // The clock stands still during the loop, so each pass evaluates the same point of the blend.
    benchmark::DoNotOptimize(pmch->mch_pmmhMotionHandler->Evaluate(eq));
  }
  mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmch));
}
BENCHMARK(BM_MchHandler20)->Unit(benchmark::kMicrosecond);

// ---- The ragdoll ----

struct CRagdollResult {
  // Processor time of the steps alone, without building or tearing down the scene.
  double rr_fSeconds = 0.0;
  double rr_fPelvisY = 0.0;
};

// Our ragdoll, built from the file, and the world placements, sizes, masses and joints of its
// bodies for Bullet's twin.
struct CRagdollBody {
  // Placement in the world before the first step, from which Bullet's twin also starts.
  QuatVect rb_qv;
  Vector3f rb_vHalf;
  FLOAT rb_fMass;
  // Index of the parent in the same vector; RunBullet makes no joint when it is negative.
  INDEX rb_iParent;
  QuatVect rb_qvJoint;  // the joint's world frame
  INDEX rb_iKind;       // 0 none, 1 cone, 2 ball, 3 hinge
};

// A file that cannot be opened gives an empty string and no error.
std::string ReadFile(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Builds a fresh scene on each call, so runs do not affect one another through it. With parb
// given, the bodies are appended to it before the fall; with null that part is skipped.
CRagdollResult RunOurs(std::vector<CRagdollBody>* parb) {
  CScene sc;
  const std::string strFile = ReadFile(std::string(DROVANE_CONTENT_DIR) + "/Mechanisms/Ragdoll.mch");
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strFile.data(), SLONG(strFile.size()));
  // The stream stands at its end after the write, so it is rewound for the reader to start at the
  // first byte.
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> ae;
  mdReadResourceEntries_t(strm, ae);
  // The file's first entry replaces the empty holder made by CScene. It has to happen before
  // Model, which hands sc_pmth to the configuration.
  sc.sc_pmth = static_cast<CMechanismTemplateHolder*>(static_cast<CObject*>(ae[0].re_mpObject.mp_pObject));
  sc.Model({{"Pelvis", "", {0, 0, 0}},
            {"Torso", "Pelvis", {0, 0.4f, 0}},
            {"Head", "Torso", {0, 0.55f, 0}},
            {"LegL", "Pelvis", {-0.12f, -0.1f, 0}},
            {"LegR", "Pelvis", {0.12f, -0.1f, 0}}});
  sc.Floor();
  // The factor is pi/180, so the model is tilted by 25 degrees, about 0.436 rad, and raised to
  // 1.3. It is placed before CreateMechanism builds the bodies on it.
  sc.sc_pmr->SetAbsPlacement(QuatVect{mthEulerToQuaternion(Vector3f{0, 0, 25.0f * 0.017453292f}), {0, 1.3f, 0}});
  CMechanism* pmch = static_cast<CMechanism*>(mdNew_t(CMechanism::md_pdtDataType).mp_pObject);
  pmch->CreateMechanism(Id("Ragdoll"), sc.sc_pmr);
  if (parb != nullptr) {
    const CMechanismTemplate& mt = *sc.sc_pmth->mts_cmtMechanisms.Pointer(0);
    // Lists the templates depth first: the root, its first child, that child's child, then the
    // root's other two children. The loop below pairs entry i with part i, so this order must
    // equal the mechanism's part order, and there may be no more than five parts.
    const CMechanismPartTemplate* appt[5] = {&mt.mt_mptRoot, &mt.mt_mptRoot.mpt_aptChildren[0],
                                             &mt.mt_mptRoot.mpt_aptChildren[0].mpt_aptChildren[0],
                                             &mt.mt_mptRoot.mpt_aptChildren[1], &mt.mt_mptRoot.mpt_aptChildren[2]};
    for (INDEX i = 0; i < pmch->GetPartsCount(); i++) {
      const CMechanismPart& mp = *pmch->GetPart(i);
      const CPrimitiveDesc& pd = static_cast<CPrimitiveHullTemplate*>(appt[i]->mpt_astShapes[0].mst_phtHull)->pht_pdPrimitive;
      CRagdollBody rb;
      rb.rb_qv = mp.mp_pboBody->as_qvAbsPlacement;
      rb.rb_vHalf = Vector3f{pd.pd_fSizeX * 0.5f, pd.pd_fSizeY * 0.5f, pd.pd_fSizeZ * 0.5f};
      rb.rb_fMass = mp.mp_pboBody->bo_fMass;
      rb.rb_iParent = mp.mp_iParent;
      rb.rb_iKind = 0;
      rb.rb_qvJoint = QuatVect::Identity();
      if (mp.mp_pjoJoint != nullptr) {
        // The body's placement times the joint's local frame gives the joint in the world;
        // RunBullet turns it back into a local frame for each of the two bodies.
        rb.rb_qvJoint = mp.mp_pboBody->as_qvAbsPlacement * mp.mp_pjoJoint->GetPosInSrc();
        // The cone is tested before the ball, so a joint that passed both casts would count as a
        // cone. A joint that is neither is taken for a hinge.
        rb.rb_iKind = dynamic_cast<CConeJoint*>(mp.mp_pjoJoint) != nullptr   ? 1
                      : dynamic_cast<CBallJoint*>(mp.mp_pjoJoint) != nullptr ? 2
                                                                             : 3;
      }
      parb->push_back(rb);
    }
  }
  CRagdollResult r;
  // File reading, building and the copying of bodies lie before this point and are not in the
  // measured time.
  const double fStart = CpuSeconds();
  for (int s = 0; s < CT_FALL_STEPS; s++) sc.Step();
  r.rr_fSeconds = CpuSeconds() - fStart;
  r.rr_fPelvisY = pmch->GetRootBody()->as_qvAbsPlacement.v.y;
  mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmch));
  // The holder is still referenced by sc.sc_pmth. The entries are emptied here because ae is
  // destroyed before sc.
  for (INDEX i = 0; i < ae.Count(); i++) ae[i].re_mpObject = CMetaPointer();
  return r;
}

btTransform Bt(const QuatVect& qv) {
  // Bullet's quaternion constructor takes w last.
  return btTransform(btQuaternion(qv.q.x, qv.q.y, qv.q.z, qv.q.w), btVector3(qv.v.x, qv.v.y, qv.v.z));
}

CRagdollResult RunBullet(const std::vector<CRagdollBody>& arb) {
  btDefaultCollisionConfiguration cfg;
  btCollisionDispatcher disp(&cfg);
  btDbvtBroadphase bp;
  btSequentialImpulseConstraintSolver solver;
  // The world is declared after the objects it refers to, so it is destroyed before them.
  btDiscreteDynamicsWorld w(&disp, &bp, &solver, &cfg);
  w.setGravity(btVector3(0, -30, 0));
  w.getSolverInfo().m_numIterations = 10;
  // Half extents: the same 100 by 1 by 100 floor as in Floor, with its top at y 0.
  btBoxShape shFloor(btVector3(50, 0.5f, 50));
  btDefaultMotionState msFloor(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
  // Mass 0 makes the body static in Bullet.
  btRigidBody rbFloor(btRigidBody::btRigidBodyConstructionInfo(0, &msFloor, &shFloor));
  w.addRigidBody(&rbFloor);
  // Bodies point to shapes and motion states, and constraints refer to bodies. Declared in this
  // order, they are destroyed in reverse: constraints, bodies, motion states, shapes.
  std::vector<std::unique_ptr<btBoxShape>> ash;
  std::vector<std::unique_ptr<btDefaultMotionState>> ams;
  std::vector<std::unique_ptr<btRigidBody>> abo;
  std::vector<std::unique_ptr<btTypedConstraint>> ajo;
  for (const CRagdollBody& rb : arb) {
    ash.emplace_back(new btBoxShape(btVector3(rb.rb_vHalf.x, rb.rb_vHalf.y, rb.rb_vHalf.z)));
    btVector3 vI(0, 0, 0);
    // Fills vI with the box's inertia for this mass; the body's constructor below needs it.
    ash.back()->calculateLocalInertia(rb.rb_fMass, vI);
    ams.emplace_back(new btDefaultMotionState(Bt(rb.rb_qv)));
    abo.emplace_back(new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(rb.rb_fMass, ams.back().get(),
                                                                              ash.back().get(), vI)));
    abo.back()->setSleepingThresholds(0.031622775f, 0.031622775f);
    w.addRigidBody(abo.back().get());
  }
  // A second pass, so that all bodies exist before joints refer to them. abo follows the order of
  // arb, so rb_iParent indexes both.
  for (size_t i = 0; i < arb.size(); i++) {
    const CRagdollBody& rb = arb[i];
    if (rb.rb_iKind == 0 || rb.rb_iParent < 0) continue;
    btRigidBody& rbA = *abo[i];
    btRigidBody& rbB = *abo[size_t(rb.rb_iParent)];
    const btTransform tJoint = Bt(rb.rb_qvJoint);
    // Both local frames come from the same world frame, so they coincide at the start and the
    // joint begins without error. Without rotation, a body at y 1.3 and a joint at y 1.5 give a
    // local y of 0.2.
    const btTransform tA = rbA.getCenterOfMassTransform().inverse() * tJoint;
    const btTransform tB = rbB.getCenterOfMassTransform().inverse() * tJoint;
    if (rb.rb_iKind == 3) {
      // The hinge turns about its frame's y axis, as ours does.
      btHingeConstraint* pjh = new btHingeConstraint(rbA, rbB, tA.getOrigin(), tB.getOrigin(),
                                                     tA.getBasis() * btVector3(0, 1, 0),
                                                     tB.getBasis() * btVector3(0, 1, 0));
      pjh->setLimit(-SIMD_HALF_PI, SIMD_HALF_PI);
      ajo.emplace_back(pjh);
    } else {
      btConeTwistConstraint* pjc = new btConeTwistConstraint(rbA, rbB, tA, tB);
      // The cone gets 20 degrees of swing and 15 of twist. The ball joint uses the same constraint
      // with limits of pi, which leaves its turning practically free.
      const btScalar fSwing = rb.rb_iKind == 1 ? btScalar(20.0 * SIMD_PI / 180.0) : SIMD_PI;
      pjc->setLimit(fSwing, fSwing, rb.rb_iKind == 1 ? btScalar(15.0 * SIMD_PI / 180.0) : SIMD_PI);
      ajo.emplace_back(pjc);
    }
    // The last argument turns off collision between the two joined bodies.
    w.addConstraint(ajo.back().get(), true);
  }
  CRagdollResult r;
  const double fStart = CpuSeconds();
  // With the fixed step equal to the time passed and at most one substep, each call makes exactly
  // one step, as CScene::Step does.
  for (int s = 0; s < CT_FALL_STEPS; s++) w.stepSimulation(F_STEP, 1, F_STEP);
  r.rr_fSeconds = CpuSeconds() - fStart;
  // Body 0 is the root part, the pelvis, since arb was filled in part order.
  r.rr_fPelvisY = abo[0]->getCenterOfMassPosition().y();
  // The world outlives these vectors, so constraints and then bodies are taken out of it before
  // they are freed.
  for (auto& pj : ajo) w.removeConstraint(pj.get());
  for (auto& pb : abo) w.removeRigidBody(pb.get());
  w.removeRigidBody(&rbFloor);
  return r;
}

void BM_MchRagdoll(benchmark::State& state) {
  std::vector<CRagdollBody> arb;
  // This first run fills arb, which every Bullet run below starts from.
  CRagdollResult rOurs = RunOurs(&arb);
  for (auto _ : state) {
    // The benchmark's own time covers the whole call, with file reading and building; the counters
    // use only the time of the steps.
    rOurs = RunOurs(nullptr);
    benchmark::DoNotOptimize(rOurs.rr_fPelvisY);
  }
  // The best of five of each, interleaved, so that a busy machine weighs on both alike.
  double fOurs = 1e9, fBullet = 1e9;
  double fBulletY = 0.0;
  for (int i = 0; i < 5; i++) {
    fOurs = std::min(fOurs, RunOurs(nullptr).rr_fSeconds);
    const CRagdollResult rBullet = RunBullet(arb);
    fBullet = std::min(fBullet, rBullet.rr_fSeconds);
    fBulletY = rBullet.rr_fPelvisY;
  }
  // Below 1 means our steps were faster; a zero Bullet time gives 0 instead of a division by zero.
  state.counters["vs_bullet"] = fBullet > 0.0 ? fOurs / fBullet : 0.0;
  // A run of 0.005 s over 250 steps gives 20 us.
  state.counters["us_per_step"] = 1e6 * fOurs / CT_FALL_STEPS;
  state.counters["bullet_us_per_step"] = 1e6 * fBullet / CT_FALL_STEPS;
  // Comes from the last timed pass, not from the best-of-five runs.
  state.counters["pelvis_y"] = rOurs.rr_fPelvisY;
  state.counters["bullet_pelvis_y"] = fBulletY;
}
// Each pass simulates the whole fall, so the count is fixed at three.
BENCHMARK(BM_MchRagdoll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

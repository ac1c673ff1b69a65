// Building a mechanism from a template for a model renderable, the one-part mesh mechanism, the
// part placements, the accessors and the teardown.
#include "physics/mechanisms/Mechanism.h"

#include "Core/Console.h"
#include "collision/Hull.h"
#include "materials/Material.h"
#include "collision/hulls/DummyHull.h"
#include "collision/hulls/ModelHull.h"
#include "models/ModelConfiguration.h"
#include "models/ModelQueries.h"
#include "models/Skeleton.h"
#include "physics/Body.h"
#include "physics/Joint.h"
#include "physics/mechanisms/MechanismMotionHandler.h"
#include "physics/mechanisms/Mechanism_local.h"
#include "renderer/renderables/ModelRenderable.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Turns a tree of part templates into bodies, hulls and joints that carry a model renderable, and
// takes them down again. CreateMechanism looks up the template, clears the old build, creates the
// parts depth first, moves them onto the model's bones and finally hangs the renderable under the
// root part. CreateMeshMechanism is the short way: one part with one model hull. The parts array
// is the shared state: parents stand before their children in it, building appends to it and
// DeleteParts walks it backwards. A part is reached through its aspect, which is its body or,
// without one, its first hull.
BOOL phy_bDisableSphereInertiaForcing = FALSE;

namespace {

// Keeps rounding in quaternion products from building up when placements are read and written back
// many times.
QuatVect NormalisedRotation(QuatVect qv) {
  qv.q = Normalize(qv.q);
  return qv;
}

}  // namespace

// The rotation columns made orthonormal (x, then z = x × column 1, then y = z × x) and the
// matrix turned into a placement; a bone matrix may carry scale or shear.
QuatVect mchOrthonormalPlacement(const Matrix34f& m) {
  // The first column keeps its direction, the second only sets the plane, and the third is not
  // read. Columns (2, 0, 0) and (1, 3, 0) give x (1, 0, 0), z (0, 0, 1) and y (0, 1, 0), so scale
  // and shear are gone. The first two columns must be neither zero nor parallel, or there is no
  // direction to normalise.
  const Vector3f vX = Normalize(Vector3f{m.m00, m.m10, m.m20});
  const Vector3f vZ = Normalize(Cross(vX, Vector3f{m.m01, m.m11, m.m21}));
  const Vector3f vY = Normalize(Cross(vZ, vX));
  const Matrix34f mOrtho{vX.x, vY.x, vZ.x, m.m03, vX.y, vY.y, vZ.y, m.m13, vX.z, vY.z, vZ.z, m.m23};
  return mthMatrixToQuatVect(mOrtho);
}

// ---- Parts ----

CAspect* CMechanismPart::GetAspect() const {
  // The body comes first because a part's hulls hang below it and move with it.
  if (mp_pboBody != nullptr) return mp_pboBody;
  return mp_phuHull;
}

// Goes from the aspect back to the part's own origin by undoing mp_qvAspectOffset; SetAbsPlacement
// applies the same offset the other way. Without rotation, a body at height 2 with an offset of
// 0.5 means a part at 1.5.
QuatVect CMechanismPart::GetAbsPlacement() const {
  const CAspect* pas = GetAspect();
  if (pas == nullptr) {
    // With no aspect there is no placement to read, so the result rests on the offset alone,
    // without rotation.
    QuatVect qv = Inverse(mp_qvAspectOffset);
    qv.q = Quaternion4f::Identity();
    return qv;
  }
  return NormalisedRotation(pas->as_qvAbsPlacement * Inverse(mp_qvAspectOffset));
}

void CMechanismPart::SetAbsPlacement(const QuatVect& qvPlacement) {
  CAspect* pas = GetAspect();
  if (pas == nullptr) return;
  pas->SetAbsPlacement(NormalisedRotation(qvPlacement * mp_qvAspectOffset));
}

// Tests the way from the aspect's present placement to the wanted one without moving anything. The
// fraction starts at 1, the full move, which is also the answer for a part with no aspect. What
// was hit is not passed on.
FLOAT CMechanismPart::CheckMove(const QuatVect& qvPlacement) const {
  CAspect* pas = GetAspect();
  if (pas == nullptr) return 1.0f;
  FLOAT fFraction = 1.0f;
  CAspect* pasHit = nullptr;
  pas->CheckMove(pas->as_qvAbsPlacement, NormalisedRotation(qvPlacement * mp_qvAspectOffset), fFraction, pasHit);
  return fFraction;
}

// ---- The mechanism ----

CMechanism::CMechanism() {
  mch_aptMechanismParts.SetAllocationStep(1);
  mch_aubIntercollisionTable.SetAllocationStep(16);
  mch_cmechIgnoreList.SetAllocationStep(16);
}

CMechanism::~CMechanism() {
  // Comes first, since it needs both the parts array and the renderable handle.
  DeleteParts();
  if (mch_pmmhMotionHandler != nullptr) {
    CModelRenderable* pmr = mch_hre.Get();
    // Detached before deletion, so that the renderable is not left with a pointer to a deleted
    // handler.
    if (pmr != nullptr) pmr->DetachMotionHandler(mch_pmmhMotionHandler);
    mdDelete(CMetaPointer(CMechanismMotionHandler::md_pdtDataType, mch_pmmhMotionHandler));
    mch_pmmhMotionHandler = nullptr;
  }
  ClearIgnoreList();
  mch_aubIntercollisionTable.Clear();
  mch_pma = nullptr;
  mch_aptMechanismParts.Clear();
  hvDismissPointer(this);
}

void CMechanism::mdPostCopy() {
  // The hulls' mechanism is not declared with them: the copied hulls are told theirs.
  CDynamicContainer<CHull> chu;
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CAspect* pas = mch_aptMechanismParts[i].GetAspect();
    // Collects from the part's aspect downwards, so hulls below a body or below a first hull are
    // reached as well.
    if (pas != nullptr) CollectHullsRecursivelly(pas, pas->as_penOwner, chu);
  }
  for (INDEX i = 0; i < chu.Count(); i++) chu.Pointer(i)->SetMechanism(this);
  // The copied handler belongs to the copy; it shows the copy's renderable (the source's stays
  // with the source's handler).
  if (mch_pmmhMotionHandler != nullptr) {
    mch_pmmhMotionHandler->mmh_pmchMechanism = this;
    CModelRenderable* pmr = mch_hre.Get();
    if (pmr != nullptr) pmr->AttachMotionHandler(mch_pmmhMotionHandler, 0);
  }
  // The copy ignores whom the source ignores, and they ignore it back.
  CDynamicContainer<CMechanism> cmch = mch_cmechIgnoreList;
  mch_cmechIgnoreList.Clear();
  for (INDEX i = 0; i < cmch.Count(); i++) {
    if (cmch.Pointer(i) != nullptr) AddToIgnoreList(cmch.Pointer(i));
  }
}

// The pointer leads into the parts array, so do not keep it over a rebuild or the adding of parts.
// A bad index is logged and gives null.
CMechanismPart* CMechanism::GetPart(INDEX iPart) {
  if (iPart < 0 || iPart >= mch_aptMechanismParts.Count()) {
    corLogGuardBreach();
    return nullptr;
  }
  return &mch_aptMechanismParts[iPart];
}

CBody* CMechanism::GetRootBody() { return GetPartsCount() > 0 ? mch_aptMechanismParts[0].mp_pboBody : nullptr; }
CJoint* CMechanism::GetRootJoint() { return GetPartsCount() > 0 ? mch_aptMechanismParts[0].mp_pjoJoint : nullptr; }

// The first part with this name decides: if it has no body the result is null, and later parts are
// not tried.
CBody* CMechanism::GetBody(IDENT idPart) {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    if (mch_aptMechanismParts[i].mp_idPartName == idPart) return mch_aptMechanismParts[i].mp_pboBody;
  }
  return nullptr;
}

CJoint* CMechanism::GetJoint(IDENT idPart) {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    if (mch_aptMechanismParts[i].mp_idPartName == idPart) return mch_aptMechanismParts[i].mp_pjoJoint;
  }
  return nullptr;
}

CAspect* CMechanism::GetRelevantPartAspect(INDEX iPart) {
  CMechanismPart* pmp = GetPart(iPart);
  return pmp != nullptr ? pmp->GetAspect() : nullptr;
}

Vector3f CMechanism::GetStretch() {
  CModelRenderable* pmr = mch_hre.Get();
  // Without a renderable the scale is neutral, so template positions are used unchanged.
  return pmr != nullptr ? pmr->GetStretch() : Vector3f{1.0f, 1.0f, 1.0f};
}

QuatVect CMechanism::GetAbsPlacement() {
  CModelRenderable* pmr = mch_hre.Get();
  return pmr != nullptr ? pmr->as_qvAbsPlacement : QuatVect::Identity();
}

QuatVect CMechanism::GetPartAbsPlacementFromTemplate(CMechanismPartTemplate* ppt, const QuatVect& qvParent) {
  const Vector3f vStretch = GetStretch();
  QuatVect qv = ppt->mpt_qvRelPlacement;
  // Only the offset to the parent is stretched, not the rotation. An offset of (0, 1, 0) with a Y
  // stretch of 2 becomes (0, 2, 0) in the parent's frame. The parent's own offset is already
  // stretched in qvParent, so the factor is applied once per level.
  qv.v = Vector3f{qv.v.x * vStretch.x, qv.v.y * vStretch.y, qv.v.z * vStretch.z};
  return qvParent * qv;
}

// ---- Building ----

INDEX CMechanism::GetMechanismIndexToCreate(IDENT idName, CModelRenderable* pmr) {
  // Each missing link, from renderable to model to holder, gives -1, which CreateMechanism reports
  // as a mechanism not found.
  if (pmr == nullptr) return -1;
  CModelConfiguration* pmc = pmr->GetModel();
  if (pmc == nullptr) return -1;
  CMechanismTemplateHolder* pmth = mdlModelConfigurationGetMechanismHolder(pmc);
  if (pmth == nullptr) return -1;
  return mchFindMechanismInHolder(pmth, idName);
}

// Expects what CreateMechanism has checked: a renderable with a model and an index valid in its
// holder. Nothing is tested again here.
void CMechanism::InitializeMechanism(INDEX iTemplate, CModelRenderable* pmr, CMechanismPartTemplate*& pptRoot) {
  CMechanismTemplateHolder* pmth = mdlModelConfigurationGetMechanismHolder(pmr->GetModel());
  mch_pmtTemplate = pmth->mts_cmtMechanisms.Pointer(iTemplate);
  pptRoot = &mch_pmtTemplate->mt_mptRoot;
  mch_hre = Handle<CModelRenderable>(pmr);
  // The mechanism gets its own table, which it can clear without touching the template.
  mch_aubIntercollisionTable = mch_pmtTemplate->mt_aubIntercollisionTable;
  mch_hmchParentMechanism = Handle<CMechanism>();
  mch_pmmhMotionHandler = nullptr;
  mch_qvRenderableOrg = pmr->as_qvAbsPlacement;
  mch_penOwner = pmr->as_penOwner;
  // Done before any part is made, because CreateParts hands the mechanism's mass factors to the
  // mass calculation of each part.
  DistributeMassOverParts(pptRoot);
  mch_vVelocity = Vector3f{0.0f, 0.0f, 0.0f};
}

namespace {

// A rebuild starts from nothing: the old parts' objects and the old handler go first.
void ClearBuild(CMechanism& mch) {
  // The parts' objects have to go before the array is emptied, as it holds the pointers to them.
  // The callers run this before they set mch_hre anew, so that the old renderable is the one
  // released.
  mch.DeleteParts();
  mch.mch_aptMechanismParts.PopAll();
  if (mch.mch_pmmhMotionHandler != nullptr) {
    CModelRenderable* pmr = mch.mch_hre.Get();
    if (pmr != nullptr) pmr->DetachMotionHandler(mch.mch_pmmhMotionHandler);
    mdDelete(CMetaPointer(CMechanismMotionHandler::md_pdtDataType, mch.mch_pmmhMotionHandler));
    mch.mch_pmmhMotionHandler = nullptr;
  }
}

}  // namespace

void CMechanism::CreateMechanism(IDENT idName, CModelRenderable* pmr) {
  if (pmr == nullptr || pmr->GetModel() == nullptr) return;
  // Looked up before anything is cleared, so an unknown name leaves the existing mechanism as it
  // was.
  const INDEX iTemplate = GetMechanismIndexToCreate(idName, pmr);
  if (iTemplate < 0) {
    conWarningF("Mechanism '%1' not found in model '%2'!\n", strConvertIDToString(idName),
                pmr->GetModel()->GetStorageFileName());
    return;
  }
  ClearBuild(*this);
  CMechanismPartTemplate* pptRoot = nullptr;
  InitializeMechanism(iTemplate, pmr, pptRoot);
  // Read after ClearBuild, which has unparented the renderable from the old parts; otherwise this
  // could be a body just deleted. A parent that is not a body gives null, and the root part then
  // has no parent body.
  CBody* pboParent = dynamic_cast<CBody*>(pmr->as_pasParent);
  if (!CreateParts(pptRoot, mch_qvRenderableOrg, pboParent, -1)) {
    // Nothing half-made stays behind: every object made so far goes with the parts.
    DeleteParts();
    mch_aptMechanismParts.PopAll();
    conErrorF("Mechanism '%1' of model '%2' could not be built.\n", strConvertIDToString(idName),
              pmr->GetModel()->GetStorageFileName());
    return;
  }
  // Runs once the joints exist, so their frames come from the template's pose and not from the
  // bones, and before the renderable becomes a child of the root part that is being moved.
  AdjustParts();
  if (GetPartsCount() == 0) {
    corLogGuardBreach();
    return;
  }
  SetMechanismFlags();
  SetupMotionHandler();
  mch_idMechanismName = idName;
}

// Makes one part and then its children, so a parent's index is lower than those of its children. A
// root with two children, the first having a child of its own, gives root 0, first child 1,
// grandchild 2 and second child 3. FALSE at any depth ends the whole walk, and CreateMechanism
// then deletes what was made.
BOOL CMechanism::CreateParts(CMechanismPartTemplate* ppt, const QuatVect& qvParent, CBody* pboParent,
                             INDEX iParent, INDEX iDepth) {
  // The walks recurse; a tree built in code may be deeper than a file may hold.
  if (iDepth >= MCH_MAX_PART_DEPTH) {
    conErrorF("Mechanism parts nest deeper than %1 levels.\n", MCH_MAX_PART_DEPTH);
    return FALSE;
  }
  const QuatVect qvPlacement = GetPartAbsPlacementFromTemplate(ppt, qvParent);
  const Vector3f vStretch = GetStretch();
  // The count before the push is the index of the new part. The part is found by index from here
  // on, because the recursion below pushes more parts and a reference may not outlive the array's
  // growth.
  const INDEX iPart = mch_aptMechanismParts.Count();
  {
    CMechanismPart& mp = mch_aptMechanismParts.Push();
    mp = CMechanismPart();
    mp.mp_idPartName = ppt->mpt_idPartName;
    mp.mp_iParent = iParent;
    mp.mp_bDisableMotionHandler = ppt->mpt_bDisableMotionHandler;
  }
  CMechanismPartMassProperties mpmp;
  mpmp.Initialize(ppt);
  mpmp.CalculateProperties(vStretch, mch_fMassPerSize, mch_fDensityFactor);
  // Stored before CreatePartBody, which places the body by this offset.
  mch_aptMechanismParts[iPart].mp_qvAspectOffset = mpmp.mpmp_qvOffset;
  const BOOL bForceSphere = mch_pmtTemplate == nullptr || mch_pmtTemplate->mt_bForceSphereInertia;
  // Real inertia is worked out when the template does not ask for the sphere form, or when the
  // global switch overrides it. A missing template counts as asking for the sphere.
  if (!bForceSphere || phy_bDisableSphereInertiaForcing) CalculateRealPartInertia(ppt, vStretch, mpmp);
  {
    CMechanismPart& mp = mch_aptMechanismParts[iPart];
    // The order matters: hulls attach to the body, and a joint is made only for a part that has
    // one.
    if (!CreatePartBody(ppt, mp, pboParent, qvPlacement, mpmp.mpmp_fMass, mpmp.mpmp_vInertia)) return FALSE;
    if (!CreatePartHulls(ppt, mp, qvPlacement, pboParent, mpmp.mpmp_afShapeMass, vStretch)) return FALSE;
    if (!CreatePartJoint(ppt, mp, qvPlacement, pboParent)) return FALSE;
    CopyPartParams(ppt, mp);
    // A part without a body whose shapes are missing or virtual would have no aspect. The dummy
    // hull gives it one, so it can still be placed and, as the root, carry the renderable.
    if (mp.mp_pboBody == nullptr && mp.mp_phuHull == nullptr) {
      CDummyHull* phu = static_cast<CDummyHull*>(mdNew(CDummyHull::md_pdtDataType).mp_pObject);
      if (phu == nullptr) return FALSE;
      phu->SetMechanism(this);
      phu->hu_iPartIndex = iPart;
      phu->SetAbsPlacement(qvPlacement);
      phu->as_penOwner = mch_penOwner;
      mp.mp_phuHull = phu;
      phu->Initialize();
    }
  }
  // Children attach to the nearest body above them. If A has a body and its child B has none, a
  // joint on B's child connects to A.
  CBody* pboChildParent = mch_aptMechanismParts[iPart].mp_pboBody != nullptr ? mch_aptMechanismParts[iPart].mp_pboBody
                                                                             : pboParent;
  for (INDEX i = 0; i < ppt->mpt_aptChildren.Count(); i++) {
    if (!CreateParts(&ppt->mpt_aptChildren[i], qvPlacement, pboChildParent, iPart, iDepth + 1)) return FALSE;
  }
  return TRUE;
}

BOOL CMechanism::CreatePartBody(CMechanismPartTemplate* ppt, CMechanismPart& mp, CBody* pboParent,
                                const QuatVect& qvPlacement, FLOAT fMass, const Vector3f& vInertia) {
  if (ppt->mpt_pbtBody == nullptr) {
    // The part rides on the nearest ancestor body, which carries its mass.
    if (pboParent != nullptr) pboParent->bo_fMass += fMass;
    return TRUE;
  }
  CBody* pbo = ppt->mpt_pbtBody->CreateBody(vInertia, fMass);
  if (pbo == nullptr) return FALSE;
  QuatVect qvBody;
  qvBody.q = qvPlacement.q;
  // The offset is given in the part's axes and has to be turned with it: 0.5 along Y on a part
  // turned 90 degrees about Z lies 0.5 along minus X.
  qvBody.v = qvPlacement.v + Rotate(qvPlacement.q, mp.mp_qvAspectOffset.v);
  pbo->SetAbsPlacement(qvBody);
  pbo->as_penOwner = mch_penOwner;
  // Entered in the part before the next steps, so that DeleteParts finds the body if one of them
  // fails.
  mp.mp_pboBody = pbo;
  mp.mp_phuHull = nullptr;
  pbo->Initialize();
  return TRUE;
}

BOOL CMechanism::CreatePartHulls(CMechanismPartTemplate* ppt, CMechanismPart& mp, const QuatVect& qvPlacement,
                                 CBody* pboParent, const CStaticStackArray<FLOAT>& afShapeMass,
                                 const Vector3f& vStretch) {
  for (INDEX j = 0; j < ppt->mpt_astShapes.Count(); j++) {
    CMechanismShapeTemplate& st = ppt->mpt_astShapes[j];
    // Skipped shapes still use up their index j, which keeps afShapeMass aligned with the shapes.
    if (st.mst_phtHull == nullptr || st.mst_bVirtual) continue;
    QuatVect qvRel = st.mst_phtHull->hut_qvRelPlacement;
    qvRel.v = Vector3f{qvRel.v.x * vStretch.x, qvRel.v.y * vStretch.y, qvRel.v.z * vStretch.z};
    const QuatVect qvHull = qvPlacement * qvRel;
    // The material is taken from the shape, then the part, then the mechanism; it may still be
    // null if none has one.
    CMaterialAttributes* pma = st.mst_pmaMaterial.Get();
    if (pma == nullptr) pma = ppt->mpt_pmaMaterial.Get();
    if (pma == nullptr) pma = mch_pma.Get();
    const FLOAT fMass = j < afShapeMass.Count() ? afShapeMass[j] : 0.0f;
    CHull* phu = st.mst_phtHull->CreateHull(pma, fMass, vStretch);
    if (phu == nullptr) return FALSE;
    phu->SetMechanism(this);
    phu->SetAbsPlacement(qvHull);
    if (mp.mp_pboBody != nullptr) {
      phu->SetBody(mp.mp_pboBody);
      phu->SetParent(mp.mp_pboBody);
    } else {
      // The hull belongs to the nearest ancestor's body, or to none if there is no such body.
      phu->SetBody(pboParent);
      if (mp.mp_phuHull == nullptr) {
        mp.mp_phuHull = phu;
        // The first hull stands in for the missing body, so the offset is set again to lead from
        // the part's origin to this hull. GetAbsPlacement then returns qvPlacement. Later hulls
        // become children of this one and follow it.
        mp.mp_qvAspectOffset = Inverse(qvPlacement) * qvHull;
        phu->SetParent(pboParent);
      } else {
        phu->SetParent(mp.mp_phuHull);
      }
    }
    phu->as_penOwner = mch_penOwner;
    phu->Initialize();
    // The body woke before its hulls existed; a hull on an awake body takes part in the
    // collision search at once, as the body's own waking would have made it.
    if (phu->hu_pboBody != nullptr && phu->hu_pboBody->IsActive()) phu->Activate();
  }
  return TRUE;
}

BOOL CMechanism::CreatePartJoint(CMechanismPartTemplate* ppt, CMechanismPart& mp, const QuatVect& qvPlacement,
                                 CBody* pboParent) {
  // A joint template on a part without a body is passed over and does not fail the build.
  if (ppt->mpt_pjtJoint == nullptr || mp.mp_pboBody == nullptr) return TRUE;
  CJoint* pjo = ppt->mpt_pjtJoint->CreateJoint();
  if (pjo == nullptr) return FALSE;
  mp.mp_pjoJoint = pjo;
  // The part's body is the source and the ancestor's body the destination, which is null when the
  // part is tied to the world.
  pjo->Initialize(mch_penOwner, mp.mp_pboBody, pboParent, qvPlacement * ppt->mpt_pjtJoint->jt_qvRelPlacement);
  return TRUE;
}

void CMechanism::CopyPartParams(CMechanismPartTemplate* ppt, CMechanismPart& mp) {
  // The part gets its own copy because DeleteParts deletes it; sharing the template's object would
  // destroy the template's data.
  mp.mp_pmppParameters = mchCopyOwned(ppt->mpt_pmppParameters);
}

void CMechanism::AdjustParts() {
  CModelRenderable* pmr = mch_hre.Get();
  if (pmr == nullptr || pmr->mr_pmiModelInstance == nullptr) return;
  const QuatVect qvRen = pmr->as_qvAbsPlacement;
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    Matrix34f m = Matrix34f::Identity();
    // Parts are matched to bones by name; one without a bone stays where the template put it.
    if (!mdlGetBoneAbsolutePlacement(pmr->mr_pmiModelInstance, mch_aptMechanismParts[i].mp_idPartName, m)) continue;
    // The bone matrix is relative to the model, so the renderable's placement goes in front of it.
    mch_aptMechanismParts[i].SetAbsPlacement(qvRen * mchOrthonormalPlacement(m));
  }
}

void CMechanism::SetupMotionHandler() {
  CModelRenderable* pmr = mch_hre.Get();
  if (GetPartsCount() == 0) return;
  // Two or more parts need a handler in any case. A single part needs one only if its name is a
  // bone in the first skeleton level; otherwise following the parent is enough.
  BOOL bWanted = GetPartsCount() >= 2;
  if (!bWanted && pmr != nullptr) {
    CSkeleton* pskl = mdlModelConfigurationGetSkeleton(pmr->GetModel());
    if (pskl != nullptr && sklGetSkeletonLODCount(pskl) > 0) {
      CSkeletonLOD* pslod = sklGetSkeletonLOD(pskl, 0);
      bWanted = pslod != nullptr && sklFindBone(pslod, mch_aptMechanismParts[0].mp_idPartName) != nullptr;
    }
  }
  // The renderable follows the root part from now on.
  if (pmr != nullptr) pmr->SetParent(mch_aptMechanismParts[0].GetAspect());
  if (bWanted) CreateMechanismMotionHandler(pmr);
}

void CMechanism::CreateMechanismMotionHandler(CModelRenderable* pmr) {
  if (pmr == nullptr) return;
  CMechanismMotionHandler* pmmh =
      static_cast<CMechanismMotionHandler*>(mdNew(CMechanismMotionHandler::md_pdtDataType).mp_pObject);
  if (pmmh == nullptr) return;
  // Filled in before it is attached, so the renderable gets a handler that already knows its
  // mechanism.
  pmmh->mmh_pmchMechanism = this;
  pmmh->mmh_timStartTime = _tmCurrentTime;
  mch_pmmhMotionHandler = pmmh;
  pmr->AttachMotionHandler(pmmh, 0);
}

void CMechanism::SetMechanismFlags() {
  if (mch_pmtTemplate == nullptr) return;
  // These flags only switch something on; a FALSE leaves the present setting alone.
  if (mch_pmtTemplate->mt_bQuickSleep) EnableQuickSleeping();
  if (mch_pmtTemplate->mt_bDamping) EnableDamping();
}

// Gives the renderable one part with a hull of its whole model and no body, joint or motion
// handler. What an earlier build left in mass, table, name and template is reset.
void CMechanism::CreateMeshMechanism(CModelRenderable* pmr) {
  if (pmr == nullptr) return;
  ClearBuild(*this);
  mch_hre = Handle<CModelRenderable>(pmr);
  mch_hmchParentMechanism = Handle<CMechanism>();
  mch_qvRenderableOrg = pmr->as_qvAbsPlacement;
  mch_penOwner = pmr->as_penOwner;
  mch_vVelocity = Vector3f{0.0f, 0.0f, 0.0f};
  mch_fMass = 0.0f;
  mch_pma = nullptr;
  mch_aubIntercollisionTable.Clear();
  mch_idMechanismName = _st_idInvalid;
  mch_fDensityFactor = 0.0f;
  mch_fShapeSizeSum = 0.0f;
  mch_fMassPerSize = 0.0f;
  mch_pmtTemplate = nullptr;
  CModelHull* phu = static_cast<CModelHull*>(mdNew(CModelHull::md_pdtDataType).mp_pObject);
  if (phu == nullptr) return;
  // Pushed only once the hull exists, so a failed allocation leaves no parts and not an empty one.
  mch_aptMechanismParts.Push() = CMechanismPart();
  phu->SetModel(pmr->GetModel());
  phu->SetStretch(pmr->GetStretch());
  phu->as_penOwner = mch_penOwner;
  phu->SetAbsPlacement(pmr->as_qvAbsPlacement);
  phu->SetMechanism(this);
  phu->hu_iPartIndex = 0;
  mch_aptMechanismParts[0].mp_phuHull = phu;
  phu->Initialize();
  pmr->SetParent(phu);
}

void CMechanism::DeleteParts() {
  // The renderable is a child of the root part's aspect with the same owner: unparented first,
  // it survives the deletion of that aspect's tree.
  CModelRenderable* pmr = mch_hre.Get();
  if (pmr != nullptr && pmr->as_pasParent != nullptr) {
    for (INDEX i = 0; i < GetPartsCount(); i++) {
      CAspect* pas = mch_aptMechanismParts[i].GetAspect();
      if (pas != nullptr && pmr->IsInSubtreeOf(pas)) {
        pmr->SetParent(nullptr);
        break;
      }
    }
  }
  // Children go before parents. The first hull of a part without a body may hang below an
  // ancestor's body, and deleting that body's tree first would leave this part pointing at a
  // deleted hull.
  for (INDEX i = GetPartsCount() - 1; i >= 0; i--) {
    CMechanismPart& mp = mch_aptMechanismParts[i];
    // The joint goes before the bodies it connects. The pointers are set to null afterwards, so a
    // second call, such as the destructor's, finds nothing left to delete.
    mchDeleteOwned(mp.mp_pjoJoint);
    mp.mp_pjoJoint = nullptr;
    if (mp.mp_pboBody != nullptr) mp.mp_pboBody->DeleteOwnedTree();
    mp.mp_pboBody = nullptr;
    if (mp.mp_phuHull != nullptr) mp.mp_phuHull->DeleteOwnedTree();
    mp.mp_phuHull = nullptr;
    mchDeleteOwned(mp.mp_pmppParameters);
    mp.mp_pmppParameters = nullptr;
  }
}

}  // namespace DrovaneEngine

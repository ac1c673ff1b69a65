// Mechanism templates, holders, the editor's kit, the mch* functions and the service that
// registers "*.mch" with the resource browser; what a read holder keeps of a damaged file.
#include "physics/mechanisms/MechanismTemplate.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "collision/Hull.h"
#include "materials/Material.h"
#include "physics/Body.h"
#include "physics/Joint.h"
#include "physics/mechanisms/Mechanism_local.h"

namespace DrovaneEngine {

namespace {

// The one kit that every holder in the process shares, set by mchAssignEditingKit and not owned
// here. While it is null, opening and closing for edit only log a guard breach, and no holder
// counts as open.
IMechanismEditingKit* _pmekKit = nullptr;

}  // namespace

// ---- Copies and destruction of the owned objects ----

CMechanismShapeTemplate::CMechanismShapeTemplate(const CMechanismShapeTemplate& st)
    : mst_bCollision(st.mst_bCollision),
      mst_bVirtual(st.mst_bVirtual),
      mst_fRelativeDesity(st.mst_fRelativeDesity),
      mst_phtHull(mchCopyOwned(st.mst_phtHull)),
      mst_pmaMaterial(st.mst_pmaMaterial) {}

CMechanismShapeTemplate& CMechanismShapeTemplate::operator=(const CMechanismShapeTemplate& st) {
  if (this == &st) return *this;
  // The new hull is copied before the old one is deleted, so the source is read while everything
  // it may depend on still exists. The material is a shared reference and is not duplicated.
  CHullTemplate* phtNew = mchCopyOwned(st.mst_phtHull);
  mchDeleteOwned(mst_phtHull);
  mst_bCollision = st.mst_bCollision;
  mst_bVirtual = st.mst_bVirtual;
  mst_fRelativeDesity = st.mst_fRelativeDesity;
  mst_phtHull = phtNew;
  mst_pmaMaterial = st.mst_pmaMaterial;
  return *this;
}

CMechanismShapeTemplate::~CMechanismShapeTemplate() {
  mchDeleteOwned(mst_phtHull);
  mst_phtHull = nullptr;
  mst_pmaMaterial = nullptr;
}

CMechanismPartTemplate::CMechanismPartTemplate(const CMechanismPartTemplate& pt) { CopyFrom(pt); }

CMechanismPartTemplate& CMechanismPartTemplate::operator=(const CMechanismPartTemplate& pt) {
  if (this == &pt) return *this;
  // The source may lie inside this tree (a child assigned to its parent): copy it first.
  CMechanismPartTemplate ptCopy(pt);
  // CopyFrom overwrites the owned pointers without releasing them, so the old body, joint and
  // parameters must go first.
  DeleteOwned();
  mpt_astShapes.Clear();
  mpt_aptChildren.Clear();
  // Reads ptCopy, not pt: if pt was one of this part's own children, clearing mpt_aptChildren has
  // already destroyed it.
  CopyFrom(ptCopy);
  return *this;
}

// Expects a part that owns nothing, either freshly constructed or emptied by DeleteOwned. The
// child array copies its elements through the part's own copy operations, so the copying recurses
// down the whole tree.
void CMechanismPartTemplate::CopyFrom(const CMechanismPartTemplate& pt) {
  mpt_idPartName = pt.mpt_idPartName;
  mpt_qvRelPlacement = pt.mpt_qvRelPlacement;
  mpt_pbtBody = mchCopyOwned(pt.mpt_pbtBody);
  mpt_pjtJoint = mchCopyOwned(pt.mpt_pjtJoint);
  mpt_astShapes = pt.mpt_astShapes;
  mpt_aptChildren = pt.mpt_aptChildren;
  mpt_bCenterOfMassInPartPosition = pt.mpt_bCenterOfMassInPartPosition;
  mpt_vMassCenterOffset = pt.mpt_vMassCenterOffset;
  mpt_fRelativeMass = pt.mpt_fRelativeMass;
  mpt_pmaMaterial = pt.mpt_pmaMaterial;
  mpt_bDisableMotionHandler = pt.mpt_bDisableMotionHandler;
  mpt_pmppParameters = mchCopyOwned(pt.mpt_pmppParameters);
}

// Nulls what it deletes, so that a later call, such as the destructor's, does not delete the same
// objects again.
void CMechanismPartTemplate::DeleteOwned() {
  mchDeleteOwned(mpt_pbtBody);
  mchDeleteOwned(mpt_pjtJoint);
  mchDeleteOwned(mpt_pmppParameters);
  mpt_pbtBody = nullptr;
  mpt_pjtJoint = nullptr;
  mpt_pmppParameters = nullptr;
  mpt_pmaMaterial = nullptr;
}

CMechanismPartTemplate::~CMechanismPartTemplate() {
  DeleteOwned();
  mpt_aptChildren.Clear();
  mpt_astShapes.Clear();
}

CMechanismTemplate::CMechanismTemplate() : mt_idTemplateName(strConvertStringToID("Unnamed")) {
  mt_aubIntercollisionTable.SetAllocationStep(16);
}

CMechanismTemplate::CMechanismTemplate(const CMechanismTemplate& mt)
    : mt_idTemplateName(mt.mt_idTemplateName),
      mt_fTotalMass(mt.mt_fTotalMass),
      mt_mptRoot(mt.mt_mptRoot),
      mt_bQuickSleep(mt.mt_bQuickSleep),
      mt_bDamping(mt.mt_bDamping),
      mt_bForceSphereInertia(mt.mt_bForceSphereInertia),
      mt_pmaMaterial(mt.mt_pmaMaterial),
      mt_aubIntercollisionTable(mt.mt_aubIntercollisionTable) {}

// Leaves mt_pmthHolder alone: the target stays in the holder that lists it, whatever holder the
// source belongs to. Assigning mt_mptRoot releases the target's old part tree and makes a deep
// copy of the new one.
CMechanismTemplate& CMechanismTemplate::operator=(const CMechanismTemplate& mt) {
  if (this == &mt) return *this;
  mt_idTemplateName = mt.mt_idTemplateName;
  mt_fTotalMass = mt.mt_fTotalMass;
  mt_mptRoot = mt.mt_mptRoot;
  mt_bQuickSleep = mt.mt_bQuickSleep;
  mt_bDamping = mt.mt_bDamping;
  mt_bForceSphereInertia = mt.mt_bForceSphereInertia;
  mt_pmaMaterial = mt.mt_pmaMaterial;
  mt_aubIntercollisionTable = mt.mt_aubIntercollisionTable;
  return *this;
}

// The caller must set pptFound to null before the call, since a value left from an earlier search
// ends this one at once. If two parts share a name, the first in pre-order wins: for a root with
// children A and B, where both A's child and B are called X, A's child is found.
void CMechanismTemplate::GetPartByName(CMechanismPartTemplate* pptStart, IDENT idName,
                                       CMechanismPartTemplate*& pptFound) {
  if (pptStart == nullptr || pptFound != nullptr) return;
  if (pptStart->mpt_idPartName == idName) {
    pptFound = pptStart;
    return;
  }
  for (INDEX i = 0; i < pptStart->mpt_aptChildren.Count() && pptFound == nullptr; i++) {
    GetPartByName(&pptStart->mpt_aptChildren[i], idName, pptFound);
  }
}

namespace {
// A leaf counts 1. A root with two children, one of which has a child of its own, gives 1 + (1 +
// 1) + 1 = 4, so its pre-order indices are 0 to 3.
INDEX CountSubtree(const CMechanismPartTemplate& pt) {
  INDEX ct = 1;
  for (INDEX i = 0; i < pt.mpt_aptChildren.Count(); i++) ct += CountSubtree(pt.mpt_aptChildren[i]);
  return ct;
}
}  // namespace

INDEX CMechanismTemplate::CountParts() const { return CountSubtree(mt_mptRoot); }

// ---- Holders ----

CMechanismTemplateHolder::CMechanismTemplateHolder() { mts_cmtMechanisms.SetAllocationStep(16); }

CMechanismTemplateHolder::~CMechanismTemplateHolder() {
  if (_pmekKit != nullptr && mts_pemthEdit != nullptr) {
    // The kit created the edit holder, so it is also the one to delete it.
    _pmekKit->DeleteEditHolder(mts_pemthEdit);
    mts_pemthEdit = nullptr;
  }
  for (INDEX i = 0; i < mts_cmtMechanisms.Count(); i++) {
    CMechanismTemplate* pmt = mts_cmtMechanisms.Pointer(i);
    // Deletes directly, because mchDeleteMechanismTemplate refuses a template whose mt_pmthHolder
    // is still set. Entries can be null, as mchAddMechanismTemplateToMechanismHolder accepts null.
    if (pmt != nullptr) mdDelete(CMetaPointer(CMechanismTemplate::md_pdtDataType, pmt));
  }
  mts_cmtMechanisms.Clear();
}

namespace {

// A value of the file that the building would divide by, or that would spread NaN into the
// world, is replaced with the default and reported.
void KeepFinite(FLOAT& f, FLOAT fDefault, BOOL bPositive, const char* strWhat, IDENT idTemplate) {
  // With bPositive, negative values are replaced too, but zero is kept: a total mass of -5 becomes
  // 100, while 0 stays 0.
  if (std::isfinite(f) && (!bPositive || f >= 0.0f)) return;
  conWarningF("Mechanism '%1': %2 %3 replaced with %4.\n", strConvertIDToString(idTemplate), strWhat, f, fDefault);
  f = fDefault;
}

void KeepFinite(QuatVect& qv, const char* strWhat, IDENT idTemplate) {
  // One bad component discards the whole placement, rotation and translation together, rather than
  // leaving a mixture of read and default values.
  const BOOL bFinite = std::isfinite(qv.q.x) && std::isfinite(qv.q.y) && std::isfinite(qv.q.z) &&
                       std::isfinite(qv.q.w) && std::isfinite(qv.v.x) && std::isfinite(qv.v.y) &&
                       std::isfinite(qv.v.z);
  if (bFinite) return;
  conWarningF("Mechanism '%1': a %2 that is not finite replaced with the identity.\n",
              strConvertIDToString(idTemplate), strWhat);
  qv = QuatVect::Identity();
}

void KeepFinite(Vector3f& v, const char* strWhat, IDENT idTemplate) {
  if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) return;
  conWarningF("Mechanism '%1': a %2 that is not finite replaced with zero.\n", strConvertIDToString(idTemplate),
              strWhat);
  v = Vector3f{0.0f, 0.0f, 0.0f};
}

// FALSE when the tree is deeper than MCH_MAX_PART_DEPTH (nothing below that depth is visited).
BOOL CheckPartTree(CMechanismPartTemplate& pt, INDEX iDepth, IDENT idTemplate) {
  // The root is at depth 0, so depths 0 to 63 pass and a part at depth 64 fails the tree. The test
  // comes before any recursion, which bounds the stack used for a damaged file.
  if (iDepth >= MCH_MAX_PART_DEPTH) return FALSE;
  KeepFinite(pt.mpt_qvRelPlacement, "part placement", idTemplate);
  KeepFinite(pt.mpt_vMassCenterOffset, "centre of mass offset", idTemplate);
  KeepFinite(pt.mpt_fRelativeMass, 1.0f, TRUE, "relative mass", idTemplate);
  if (pt.mpt_pjtJoint != nullptr) KeepFinite(pt.mpt_pjtJoint->jt_qvRelPlacement, "joint placement", idTemplate);
  for (INDEX i = 0; i < pt.mpt_astShapes.Count(); i++) {
    CMechanismShapeTemplate& st = pt.mpt_astShapes[i];
    KeepFinite(st.mst_fRelativeDesity, 1.0f, TRUE, "relative density", idTemplate);
    if (st.mst_phtHull != nullptr) KeepFinite(st.mst_phtHull->hut_qvRelPlacement, "shape placement", idTemplate);
  }
  for (INDEX i = 0; i < pt.mpt_aptChildren.Count(); i++) {
    // The first branch that is too deep ends the walk. Parts not yet visited stay unchecked, which
    // does no harm because mdPostRead then discards the whole template.
    if (!CheckPartTree(pt.mpt_aptChildren[i], iDepth + 1, idTemplate)) return FALSE;
  }
  return TRUE;
}

}  // namespace

void CMechanismTemplateHolder::mdPostCopy() {
  for (INDEX i = 0; i < mts_cmtMechanisms.Count(); i++) {
    if (mts_cmtMechanisms.Pointer(i) != nullptr) mts_cmtMechanisms.Pointer(i)->mt_pmthHolder = this;
  }
}

void CMechanismTemplateHolder::mdPostRead() {
  // The back pointers are not part of the saved data, so they are set here after reading, just as
  // after a copy.
  mdPostCopy();
  // Runs backwards so that removing an entry shifts only those already checked, and none is
  // skipped.
  for (INDEX i = mts_cmtMechanisms.Count() - 1; i >= 0; i--) {
    CMechanismTemplate* pmt = mts_cmtMechanisms.Pointer(i);
    if (pmt == nullptr) {
      // Removal is by value, so it may take another null entry than the one at i. That still
      // works: in [null, A, null], removing the first at i = 2 leaves [A, null], the next pass
      // removes the second, and A is checked at i = 0.
      mts_cmtMechanisms.RemoveKeepOrder(nullptr);
      continue;
    }
    KeepFinite(pmt->mt_fTotalMass, 100.0f, TRUE, "total mass", pmt->mt_idTemplateName);
    if (!CheckPartTree(pmt->mt_mptRoot, 0, pmt->mt_idTemplateName)) {
      conErrorF("Mechanism '%1': its parts nest deeper than %2 levels; the template is left out.\n",
                strConvertIDToString(pmt->mt_idTemplateName), MCH_MAX_PART_DEPTH);
      // Taken out of the list before it is deleted, as the holder's destructor deletes whatever is
      // still listed.
      mts_cmtMechanisms.RemoveKeepOrder(pmt);
      pmt->mt_pmthHolder = nullptr;
      mdDelete(CMetaPointer(CMechanismTemplate::md_pdtDataType, pmt));
    }
  }
}

// ---- The mch* functions ----

CMechanismTemplateHolder* mchCreateMechanismTemplateHolder() {
  return static_cast<CMechanismTemplateHolder*>(mdNew(CMechanismTemplateHolder::md_pdtDataType).mp_pObject);
}

// The caller owns the result until a holder takes it over, and until then frees it with
// mchDeleteMechanismTemplate.
CMechanismTemplate* mchCreateMechanismTemplate() {
  return static_cast<CMechanismTemplate*>(mdNew(CMechanismTemplate::md_pdtDataType).mp_pObject);
}

void mchDeleteMechanismTemplate(CMechanismTemplate* pmt) {
  if (pmt == nullptr) return;
  // To delete a held template, first call mchRemoveMechanismTemplateFromMechanismHolder, which
  // clears mt_pmthHolder.
  if (pmt->mt_pmthHolder != nullptr) {
    corLogGuardBreach();
    return;
  }
  mdDelete(CMetaPointer(CMechanismTemplate::md_pdtDataType, pmt));
}

// The template must not be listed in any holder yet. Only the back pointer changes here, an entry
// in a former holder would remain, and each holder's destructor deletes what it lists.
void mchAddMechanismTemplateToMechanismHolder(CMechanismTemplateHolder& mth, CMechanismTemplate* pmt) {
  mth.mts_cmtMechanisms.Add(pmt);
  if (pmt != nullptr) pmt->mt_pmthHolder = &mth;
}

void mchRemoveMechanismTemplateFromMechanismHolder(CMechanismTemplateHolder& mth, CMechanismTemplate* pmt) {
  if (!mth.mts_cmtMechanisms.IsMember(pmt)) return;
  mth.mts_cmtMechanisms.RemoveKeepOrder(pmt);
  // The back pointer is cleared only when no entry for the template is left. From then on the
  // caller owns it.
  if (pmt != nullptr && !mth.mts_cmtMechanisms.IsMember(pmt)) pmt->mt_pmthHolder = nullptr;
}

// Appends to cmt without emptying it first, and passes null entries on. The holder keeps
// ownership, so the pointers last only as long as its templates do.
void mchGetMechanismTemplates(CMechanismTemplateHolder* pmth, CDynamicContainer<CMechanismTemplate>& cmt) {
  if (pmth == nullptr) return;
  for (INDEX i = 0; i < pmth->mts_cmtMechanisms.Count(); i++) cmt.Add(pmth->mts_cmtMechanisms.Pointer(i));
}

// The index is a position in the holder's list and shifts when an earlier template is removed.
// Null entries are skipped but still count as positions.
INDEX mchFindMechanismInHolder(CMechanismTemplateHolder* pmth, IDENT idName) {
  if (pmth == nullptr) return -1;
  for (INDEX i = 0; i < pmth->mts_cmtMechanisms.Count(); i++) {
    const CMechanismTemplate* pmt = pmth->mts_cmtMechanisms.Pointer(i);
    if (pmt != nullptr && pmt->mt_idTemplateName.id_ulValue == idName.id_ulValue) return i;
  }
  return -1;
}

void mchSetMechanismTemplateName(CMechanismTemplate* pmt, IDENT idName) {
  if (pmt == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Nothing checks that the name is unique in the holder. Among templates of the same name,
  // mchFindMechanismInHolder returns only the first.
  pmt->mt_idTemplateName = idName;
}

IDENT mchGetMechanismTemplateName(CMechanismTemplate* pmt) {
  if (pmt == nullptr) {
    corLogGuardBreach();
    return _st_idInvalid;
  }
  return pmt->mt_idTemplateName;
}

BOOL mchIsShared(CMechanismTemplateHolder* pmth) { return pmth != nullptr && pmth->IsShared(); }

// Change the kit only while no holder has an edit holder: those made by the old kit would be
// handed to the new one, for deletion as well.
void mchAssignEditingKit(IMechanismEditingKit* pkit) { _pmekKit = pkit; }

void mchEnableEditMode(CMechanismTemplateHolder& mth) {
  if (_pmekKit == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The edit holder is made on the first call and reused afterwards, since mchDisableEditMode
  // keeps it. It lives until the template holder is destroyed.
  if (mth.mts_pemthEdit == nullptr) mth.mts_pemthEdit = _pmekKit->CreateEditHolder();
  _pmekKit->EnableEditMode(mth.mts_pemthEdit);
}

void mchDisableEditMode(CMechanismTemplateHolder& mth) {
  if (_pmekKit == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (mth.mts_pemthEdit == nullptr) {
    corLogGuardBreach();
    return;
  }
  _pmekKit->DisableEditMode(mth.mts_pemthEdit);
}

BOOL mchIsOpenForEdit(const CMechanismTemplateHolder& mth) {
  return mth.mts_pemthEdit != nullptr && _pmekKit != nullptr && _pmekKit->IsOpenForEdit(mth.mts_pemthEdit);
}

// Null until editing is first enabled. A result that is not null does not mean the holder is open
// now; ask mchIsOpenForEdit for that.
CEditMechanismTemplateHolder* mchGetEditMechanismHolder(CMechanismTemplateHolder& mth) { return mth.mts_pemthEdit; }

// ---- The service ----

namespace {
void StartMechanismTemplateService() {
  rscRegisterBrowseInfo("CMechanismTemplateHolder", "MechanismHolders", "*.mch", "CMechanismTemplateHolder",
                        "MechanismHolder");
}
// Passes the same five strings as the registration, so a change to one call belongs in the other
// too.
void StopMechanismTemplateService() {
  rscUnregisterBrowseInfo("CMechanismTemplateHolder", "MechanismHolders", "*.mch", "CMechanismTemplateHolder",
                          "MechanismHolder");
}
}  // namespace

CService _svc_MechanismTemplate("MechanismTemplate", "Application", 11, &StartMechanismTemplateService,
                                &StopMechanismTemplateService, SST_AUTOMATIC, 100);

}  // namespace DrovaneEngine

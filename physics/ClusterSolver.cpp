// The cluster solver: substeps, projected Gauss-Seidel with warm starting, integration,
// tunnelling protection, sleeping and the owners' callbacks.
#include "physics/ClusterSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/MetaData.h"
#include "physics/Body.h"
#include "physics/ContactJoint.h"
#include "physics/Joint.h"
#include "physics/PhysicsSettings.h"
#include "world/entities/Entity.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {

// The sound ranges of the settings the solver divides or loops by.
FLOAT SubstepSize() {
  const FLOAT f = phy_fSubstepSize;
  return (std::isfinite(f) && f >= 0.001f) ? f : 0.001f;
}
INDEX AccIterations() { return std::clamp<INDEX>(phy_iAccIterations, 0, 1000); }
// Seconds within a range whose times cannot overflow when taken from now; NaN counts as 0.
FLOAT SleepDelta() {
  const FLOAT f = phy_fSleepDelta;
  return f == f ? std::clamp(f, -1e6f, 1e6f) : 0.0f;
}

Vector3f Get3(const std::vector<FLOAT>& af, INDEX i) { return {af[i], af[i + 1], af[i + 2]}; }
BOOL IsFinite(FLOAT f) { return std::isfinite(f); }

CString OwnerDescription(CEntity* pen) {
  if (pen == nullptr) return CString("<unknown>");
  CString str = mdGetObjectDescription(pen);
  str += ":";
  str += CString(std::to_string(pen->GetEntityID()).c_str());
  return str;
}

}  // namespace

void phyOrderRowsByChange(const FLOAT* afDelta, INDEX ct, BOOL bDescending, INDEX* aiOrder) {
  // Rows of equal change keep the order the joints wrote them in, so the order is total: the
  // same on every library and run. A change is never negative, so its bits order as the values
  // do (and a NaN, whose bits order too, cannot upset the sort).
  static std::vector<ULONG> _aulKeys;
  static std::vector<INDEX> _aiOther;
  static std::vector<uint64_t> _aullKeys;
  if (ct <= 0) return;
  auto Key = [&](INDEX r) {
    ULONG ulBits;
    std::memcpy(&ulBits, &afDelta[r], sizeof(ulBits));
    return bDescending ? ~ulBits : ulBits;
  };
  if (ct < 128) {
    // Few rows: one 64-bit key per row, the change's bits above the row index, sorted as plain
    // integers.
    _aullKeys.resize(size_t(ct));
    for (INDEX r = 0; r < ct; r++) _aullKeys[r] = (uint64_t(Key(r)) << 32) | uint64_t(ULONG(r));
    std::sort(_aullKeys.begin(), _aullKeys.end());
    for (INDEX p = 0; p < ct; p++) aiOrder[p] = INDEX(ULONG(_aullKeys[p] & 0xFFFFFFFFu));
    return;
  }
  // Many rows: a stable radix sort of the 32-bit keys, a byte a pass, from the rows in their
  // written order, gives the same order in linear time.
  _aulKeys.resize(size_t(ct));
  _aiOther.resize(size_t(ct));
  for (INDEX r = 0; r < ct; r++) {
    _aulKeys[r] = Key(r);
    aiOrder[r] = r;
  }
  INDEX* piFrom = aiOrder;
  INDEX* piTo = _aiOther.data();
  for (INDEX iShift = 0; iShift < 32; iShift += 8) {
    INDEX actBucket[257] = {};
    for (INDEX r = 0; r < ct; r++) actBucket[((_aulKeys[r] >> iShift) & 0xFFu) + 1]++;
    if (actBucket[((_aulKeys[0] >> iShift) & 0xFFu) + 1] == ct) continue;  // one bucket: the order stays
    for (INDEX b = 1; b < 257; b++) actBucket[b] += actBucket[b - 1];
    for (INDEX p = 0; p < ct; p++) {
      const INDEX r = piFrom[p];
      piTo[actBucket[(_aulKeys[r] >> iShift) & 0xFFu]++] = r;
    }
    std::swap(piFrom, piTo);
  }
  if (piFrom != aiOrder) std::memcpy(aiOrder, piFrom, sizeof(INDEX) * size_t(ct));
}

CClusterSolver& CClusterSolver::Get() {
  static std::unique_ptr<CClusterSolver> _pcs;
  if (_pcs == nullptr) _pcs.reset(new CClusterSolver);
  return *_pcs;
}

namespace {

// The root of a body's group (the index of its first body), halving the path on the way.
INDEX GroupRoot(std::vector<INDEX>& aiParent, INDEX i) {
  while (aiParent[size_t(i)] != i) {
    aiParent[size_t(i)] = aiParent[size_t(aiParent[size_t(i)])];
    i = aiParent[size_t(i)];
  }
  return i;
}

}  // namespace

void CClusterSolver::PutStillBodiesToSleep(CStaticStackArray<CBody*>& apbo, CStaticStackArray<CJoint*>& apjo,
                                           Time tmThreshold) {
  // Bodies tied together by joints (not contacts, which come and go as bodies touch) sleep
  // together once every awake one of them has been still long enough, so that none rests as if
  // fixed while the others still move against it: a car's wheels stay awake under a chassis
  // still settling.
  const INDEX ctBodies = apbo.Count();
  std::vector<INDEX>& aiParent = cs_aiSleepGroup;
  aiParent.resize(size_t(ctBodies));
  for (INDEX i = 0; i < ctBodies; i++) aiParent[size_t(i)] = i;
  auto IndexOf = [&](CBody* pbo) -> INDEX {
    if (pbo == nullptr) return -1;
    const INDEX i = pbo->bo_iClusterIndex;
    return i >= 0 && i < ctBodies && apbo[i] == pbo ? i : -1;
  };
  for (INDEX j = 0; j < apjo.Count(); j++) {
    CJoint* pjo = apjo[j];
    if (pjo == nullptr || dynamic_cast<CContactJoint*>(pjo) != nullptr) continue;
    const INDEX iSrc = IndexOf(pjo->jo_pboSrc), iDst = IndexOf(pjo->jo_pboDst);
    if (iSrc < 0 || iDst < 0) continue;
    const INDEX iRootSrc = GroupRoot(aiParent, iSrc), iRootDst = GroupRoot(aiParent, iDst);
    if (iRootSrc != iRootDst) aiParent[size_t(std::max(iRootSrc, iRootDst))] = std::min(iRootSrc, iRootDst);
  }
  // A group moves while any awake body of it moved after the threshold.
  std::vector<UBYTE>& abMoving = cs_abSleepGroupMoving;
  abMoving.assign(size_t(ctBodies), 0);
  for (INDEX i = 0; i < ctBodies; i++) {
    if (apbo[i]->IsActive() && apbo[i]->bo_tmLastMove > tmThreshold) abMoving[size_t(GroupRoot(aiParent, i))] = 1;
  }
  for (INDEX i = 0; i < ctBodies; i++) {
    if (apbo[i]->IsActive() && abMoving[size_t(GroupRoot(aiParent, i))] == 0) apbo[i]->Deactivate();
  }
}

void CClusterSolver::SolveCluster(CStaticStackArray<CBody*>& apbo, CStaticStackArray<CJoint*>& apjo) {
  const INDEX ctBodies = apbo.Count();
  const FLOAT fStep = simGetStep();
  if (ctBodies <= 0 || !(fStep > 0.0f) || !IsFinite(fStep)) {
    return;  // a zero step moves nothing and solves nothing
  }
  // PrepareCluster.
  CWorld* pwo = wldGetCurrent();
  cs_vGravity = pwo != nullptr ? pwo->GetGravity() : Vector3f{0.0f, 0.0f, 0.0f};
  INDEX ctSubsteps = 1;
  if (ctBodies > 1) {
    // The quotient of the two FLOATs, taken exactly: 0.1 / 0.01 lies slightly above 10.
    ctSubsteps = INDEX(std::ceil(DOUBLE(fStep) / DOUBLE(SubstepSize())));
    if (ctSubsteps < 1) ctSubsteps = 1;
  }
  phy_iSolverSubsteps = ctSubsteps;
  cs_ctSubsteps = ctSubsteps;
  const FLOAT h = fStep / FLOAT(ctSubsteps);
  cs_fSubstep = h;
  const FLOAT fDampingCoeff = pwo != nullptr ? pwo->GetGlobalDamping() : 0.0f;
  cs_fDamping = FLOAT(std::pow(2.7182817f, -h * fDampingCoeff));

  // SetupSizes.
  cs_ctBodies = ctBodies;
  INDEX ctMaxRows = 0;
  for (INDEX j = 0; j < apjo.Count(); j++) ctMaxRows += std::max<SLONG>(apjo[j]->GetMaxm(), 0);
  const INDEX ctDof = 6 * ctBodies;
  cs_cd.SetSize(ctMaxRows, ctBodies);
  cs_cd.cl_mPlacements.Zero();
  cs_cd.cl_vVelocities.Zero();
  cs_afInvMass.assign(ctBodies, 0.0f);
  cs_amInvI.assign(ctBodies, Matrix33f{});
  cs_afF.assign(ctDof, 0.0f);
  cs_afSaved.assign(ctDof, 0.0f);
  cs_afA.assign(ctDof, 0.0f);
  cs_afB1.assign(6 * ctMaxRows, 0.0f);
  cs_afB2.assign(6 * ctMaxRows, 0.0f);
  cs_afC.assign(ctMaxRows, 0.0f);
  cs_afRhs.assign(ctMaxRows, 0.0f);
  // The last changes of the rows order the first sweep (orders 2 and 3): they start at 0 for
  // every island, so an island's result does not hang on the islands solved before it.
  cs_afDelta.assign(ctMaxRows, 0.0f);
  cs_aiOrder.assign(ctMaxRows, 0);
  cs_arRows.assign(ctMaxRows, Row{-1, -1, -1, -1});
  cs_actJointRows.assign(apjo.Count(), 0);
  cs_vLambda.SetSize(ctMaxRows);

  // SaveExternalForces and GatherBodies.
  for (INDEX i = 0; i < ctBodies; i++) {
    CBody* pbo = apbo[i];
    const BOOL b6 = pbo->bo_iDof == 6;
    cs_afSaved[6 * i + 0] = pbo->bo_vForce.x;
    cs_afSaved[6 * i + 1] = pbo->bo_vForce.y;
    cs_afSaved[6 * i + 2] = pbo->bo_vForce.z;
    if (b6) {
      cs_afSaved[6 * i + 3] = pbo->bo_vTorque.x;
      cs_afSaved[6 * i + 4] = pbo->bo_vTorque.y;
      cs_afSaved[6 * i + 5] = pbo->bo_vTorque.z;
    }
    pbo->bo_iClusterIndex = i;
    mthSetV3f(cs_cd.cl_vVelocities, 6 * i, pbo->bo_vVelocity);
    pbo->bo_vVelocity = Vector3f{0.0f, 0.0f, 0.0f};
    mthSetQuatVectToMatrixRow(cs_cd.cl_mPlacements, i, pbo->GetAbsPlacement());
    if (b6 && pbo->IsActive()) {
      mthSetV3f(cs_cd.cl_vVelocities, 6 * i + 3, pbo->bo_vAngVelocity);
      pbo->bo_vAngVelocity = Vector3f{0.0f, 0.0f, 0.0f};
    }
  }

  // SolveSubsteps.
  cs_tmNow = simNow();
  const Time tmDelta = Time::FromSeconds(SleepDelta());
  Time tmThreshold = cs_tmNow - tmDelta;
  for (INDEX iSub = 0; iSub < ctSubsteps; iSub++) {
    // The time phy_fSleepDelta before the end of this substep (bodies are stamped with the
    // step's end, so the substep's end relative to it is (i - count + 1) h).
    tmThreshold = cs_tmNow - tmDelta + Time::FromSeconds(FLOAT(iSub - ctSubsteps + 1) * h);
    for (INDEX i = 0; i < ctBodies; i++) {
      CBody* pbo = apbo[i];
      pbo->bo_vForce = Get3(cs_afSaved, 6 * i);
      if (pbo->bo_iDof == 6) pbo->bo_vTorque = Get3(cs_afSaved, 6 * i + 3);
    }
    std::fill(cs_afA.begin(), cs_afA.end(), 0.0f);
    std::fill(cs_afF.begin(), cs_afF.end(), 0.0f);
    std::fill(cs_afB1.begin(), cs_afB1.end(), 0.0f);
    std::fill(cs_afB2.begin(), cs_afB2.end(), 0.0f);
    std::fill(cs_afC.begin(), cs_afC.end(), 0.0f);
    std::fill(cs_afRhs.begin(), cs_afRhs.end(), 0.0f);
    cs_vLambda.Zero();
    cs_cd.ResetRows();
    cs_cd.cl_fStepTime = h;
    PrepareBodies(apbo);
    cs_ctRows = 0;
    if (apjo.Count() > 0) {
      CollectRows(apjo);
      SetupSystem();
      if (phy_bWarmStarting) {
        INDEX iOffset = 0;
        for (INDEX j = 0; j < apjo.Count(); j++) {
          apjo[j]->RestoreJointSolutions(cs_vLambda, iOffset);
          iOffset += cs_actJointRows[j];
        }
        WarmStart();
      }
      Iterate();
      if (phy_bWarmStarting) {
        INDEX iOffset = 0;
        for (INDEX j = 0; j < apjo.Count(); j++) {
          apjo[j]->StoreJointSolutions(cs_vLambda, iOffset);
          iOffset += cs_actJointRows[j];
        }
      }
      CheckBreakForces(apjo);
    }
    Integrate(apbo, tmThreshold);
  }

  UpdatePlacementsAndVelocities(apbo);
  if (phy_bSleeping) PutStillBodiesToSleep(apbo, apjo, tmThreshold);
  for (INDEX i = 0; i < ctBodies; i++) {
    apbo[i]->bo_vForce = Vector3f{0.0f, 0.0f, 0.0f};
    apbo[i]->bo_vTorque = Vector3f{0.0f, 0.0f, 0.0f};
  }
}

void CClusterSolver::PrepareBodies(CStaticStackArray<CBody*>& apbo) {
  const FLOAT k = cs_fDamping;
  for (INDEX i = 0; i < cs_ctBodies; i++) {
    CBody* pbo = apbo[i];
    const INDEX o = 6 * i;
    const FLOAT m = pbo->bo_fMass;
    const BOOL bKinematic = pbo->IsKinematic();
    if ((pbo->as_ulFlags & ASF_DAMPING) && !bKinematic) {
      for (INDEX c = 0; c < 6; c++) cs_cd.cl_vVelocities[o + c] *= k;
    }
    if (bKinematic) {
      pbo->bo_vForce = Vector3f{0.0f, 0.0f, 0.0f};
      pbo->bo_vTorque = Vector3f{0.0f, 0.0f, 0.0f};
    }
    if (!(pbo->as_ulFlags & ASF_NOGRAVITY) && pbo->IsActive()) pbo->bo_vForce += m * cs_vGravity;
    cs_afInvMass[i] = bKinematic ? 0.0f : 1.0f / m;
    cs_afF[o + 0] = pbo->bo_vForce.x;
    cs_afF[o + 1] = pbo->bo_vForce.y;
    cs_afF[o + 2] = pbo->bo_vForce.z;
    cs_amInvI[i] = Matrix33f{};
    if (pbo->IsActive() && pbo->bo_iDof == 6) {
      const Vector3f vI = pbo->bo_vI;
      const Matrix33f mI = bKinematic ? Matrix33f{} : Matrix33f::Diagonal(vI.x, vI.y, vI.z);
      const Matrix33f mInvI = bKinematic ? Matrix33f{} : Matrix33f::Diagonal(1.0f / vI.x, 1.0f / vI.y, 1.0f / vI.z);
      const QuatVect qv = mthGetQuatVectFromMatrixRow(cs_cd.cl_mPlacements, i);
      const Matrix33f mR = mthQuaternionToMatrix(qv.q);
      const Matrix33f mRt = Transpose(mR);
      if (phy_bTransferAngularMomentum) {
        const Vector3f w = mthGetV3f(cs_cd.cl_vVelocities, o + 3);
        pbo->bo_vTorque -= Cross(w, (mR * mI * mRt) * w);
      }
      cs_amInvI[i] = mR * mInvI * mRt;
      cs_afF[o + 3] = pbo->bo_vTorque.x;
      cs_afF[o + 4] = pbo->bo_vTorque.y;
      cs_afF[o + 5] = pbo->bo_vTorque.z;
    }
  }
}

void CClusterSolver::CollectRows(CStaticStackArray<CJoint*>& apjo) {
  cs_cd.cl_iFirstRow = 0;
  const INDEX ctCapacity = cs_cd.GetRows();
  for (INDEX j = 0; j < apjo.Count(); j++) {
    CJoint* pjo = apjo[j];
    SLONG ct = pjo->GetJikChecked(cs_cd);
    if (ct < 0) ct = 0;
    if (cs_cd.cl_iFirstRow + ct > ctCapacity) ct = ctCapacity - cs_cd.cl_iFirstRow;
    CBody* pboSrc = pjo->jo_pboSrc;
    CBody* pboDst = pjo->jo_pboDst;
    for (INDEX r = cs_cd.cl_iFirstRow; r < cs_cd.cl_iFirstRow + ct; r++) {
      Row& row = cs_arRows[r];
      row.o1 = pboSrc != nullptr ? 6 * pboSrc->bo_iClusterIndex : -1;
      row.d1 = pboSrc != nullptr ? pboSrc->bo_iDof : -1;
      row.o2 = pboDst != nullptr ? 6 * pboDst->bo_iClusterIndex : -1;
      row.d2 = pboDst != nullptr ? pboDst->bo_iDof : -1;
    }
    cs_actJointRows[j] = ct;
    cs_cd.cl_iFirstRow += ct;
  }
  cs_ctRows = cs_cd.cl_iFirstRow;
}

void CClusterSolver::SetupSystem() {
  if (cs_ctRows <= 0) return;
  const FLOAT h = cs_cd.cl_fStepTime;
  const FLOAT fInvH = 1.0f / h;
  // Rows of six contiguous coefficients, bodies of six contiguous values: the sizes were set
  // for this island, so plain pointers reach every element of the rows written.
  FLOAT* pfJ1 = &cs_cd.cl_mJ1(0, 0);
  FLOAT* pfJ2 = &cs_cd.cl_mJ2(0, 0);
  const FLOAT* pfV = &cs_cd.cl_vVelocities[0];
  const FLOAT* pfF = cs_afF.data();
  for (INDEX r = 0; r < cs_ctRows; r++) {
    const Row& row = cs_arRows[r];
    FLOAT d = 0.0f;
    FLOAT e = 0.0f;
    // One body's share of the row: its B block (M^-1 J^T), its part of J M^-1 J^T and of
    // J (v/h + M^-1 F).
    auto Side = [&](const FLOAT* pfJ, FLOAT* pfB, INDEX o, INDEX dof) {
      if (o < 0) return;
      const INDEX ib = o / 6;
      const FLOAT fInvM = cs_afInvMass[ib];
      const Vector3f jl{pfJ[0], pfJ[1], pfJ[2]};
      const Vector3f bl = fInvM * jl;
      pfB[0] = bl.x;
      pfB[1] = bl.y;
      pfB[2] = bl.z;
      d += Dot(jl, bl);
      const Vector3f v{pfV[o], pfV[o + 1], pfV[o + 2]};
      const Vector3f f{pfF[o], pfF[o + 1], pfF[o + 2]};
      e += Dot(jl, v * fInvH + fInvM * f);
      if (dof == 6) {
        const Vector3f ja{pfJ[3], pfJ[4], pfJ[5]};
        const Matrix33f& mInvI = cs_amInvI[ib];
        const Vector3f ba = mInvI * ja;
        pfB[3] = ba.x;
        pfB[4] = ba.y;
        pfB[5] = ba.z;
        d += Dot(ja, ba);
        const Vector3f w{pfV[o + 3], pfV[o + 4], pfV[o + 5]};
        const Vector3f t{pfF[o + 3], pfF[o + 4], pfF[o + 5]};
        e += Dot(ja, w * fInvH + mInvI * t);
      }
    };
    FLOAT* pfRow1 = pfJ1 + 6 * r;
    FLOAT* pfRow2 = pfJ2 + 6 * r;
    Side(pfRow1, &cs_afB1[6 * r], row.o1, row.d1);
    Side(pfRow2, &cs_afB2[6 * r], row.o2, row.d2);
    const FLOAT fRel = cs_cd.cl_vRelSoftness[r];
    const FLOAT fAbs = cs_cd.cl_vAbsSoftness[r];
    FLOAT s = phy_fSORFactor / ((fRel / h + 1.0f) * d + fAbs / h);
    if (!(s <= 1e16f)) s = 1e16f;  // no effective mass and no softness: the cap, not a division by zero
    cs_afRhs[r] = s * (cs_cd.cl_vRhs[r] / h - e);
    for (INDEX c = 0; c < 6; c++) {
      pfRow1[c] *= s;
      pfRow2[c] *= s;
    }
    cs_afC[r] = (d * fRel + fAbs) * s / h;
  }
}

void CClusterSolver::WarmStart() {
  for (INDEX r = 0; r < cs_ctRows; r++) {
    const Row& row = cs_arRows[r];
    cs_vLambda[r] *= phy_fWarmStartFactor;
    const FLOAT l = cs_vLambda[r];
    if (row.o1 >= 0) {
      const INDEX ct = row.d1 == 6 ? 6 : 3;
      for (INDEX c = 0; c < ct; c++) cs_afA[row.o1 + c] += l * cs_afB1[6 * r + c];
    }
    if (row.o2 >= 0) {
      const INDEX ct = row.d2 == 6 ? 6 : 3;
      for (INDEX c = 0; c < ct; c++) cs_afA[row.o2 + c] += l * cs_afB2[6 * r + c];
    }
  }
}

void CClusterSolver::ReorderEquations() {
  const INDEX ct = cs_ctRows;
  for (INDEX r = 0; r < ct; r++) cs_aiOrder[r] = r;
  switch (phy_iEquationOrder) {
    case 1:
      for (INDEX p = 0; p < ct; p++) {
        const ULONG u = mthRndL();
        const INDEX q = INDEX(DOUBLE(u) / 4294967296.0 * DOUBLE(ct - 1));
        std::swap(cs_aiOrder[p], cs_aiOrder[std::clamp<INDEX>(q, 0, ct - 1)]);
      }
      break;
    case 2:
    case 3:
      phyOrderRowsByChange(cs_afDelta.data(), ct, phy_iEquationOrder == 2, cs_aiOrder.data());
      break;
    default:
      break;
  }
}

void CClusterSolver::Iterate() {
  const INDEX ctMax = AccIterations();
  cs_ctLastSweeps = 0;
  if (cs_ctRows <= 0) return;
  // Rows are contiguous: each Gauss-Seidel update reads six coefficients in a row.
  const FLOAT* pfJ1 = &cs_cd.cl_mJ1(0, 0);
  const FLOAT* pfJ2 = &cs_cd.cl_mJ2(0, 0);
  FLOAT* pfA = cs_afA.data();
  const FLOAT* pfB1 = cs_afB1.data();
  const FLOAT* pfB2 = cs_afB2.data();
  FLOAT* pfLambda = &cs_vLambda[0];
  const FLOAT* pfLow = &cs_cd.cl_vLow[0];
  const FLOAT* pfHigh = &cs_cd.cl_vHigh[0];
  const INDEX* piFriction = &cs_cd.cl_aiFrictionIndex[0];
  const FLOAT* pfRhs = cs_afRhs.data();
  const FLOAT* pfC = cs_afC.data();
  FLOAT* pfDelta = cs_afDelta.data();
  const FLOAT fThreshold = phy_fSolutionThreshold;
  for (INDEX iSweep = 0; iSweep < ctMax; iSweep++) {
    ReorderEquations();
    cs_ctLastSweeps++;
    BOOL bNotConverged = !phy_bAdaptiveIterations;
    for (INDEX p = 0; p < cs_ctRows; p++) {
      const INDEX r = cs_aiOrder[p];
      const Row& row = cs_arRows[r];
      FLOAT lo = pfLow[r];
      FLOAT hi = pfHigh[r];
      const INDEX f = piFriction[r];
      if (f >= 0 && f < cs_ctRows) {
        hi = std::fabs(pfLambda[f] * pfHigh[r]);
        lo = -hi;
      }
      const FLOAT fOld = pfLambda[r];
      FLOAT fNew = fOld + pfRhs[r] - pfC[r] * fOld;
      const FLOAT* pfRow1 = pfJ1 + 6 * r;
      FLOAT* pfA1 = pfA + row.o1;
      for (INDEX c = 0; c < 6; c++) fNew -= pfRow1[c] * pfA1[c];
      FLOAT* pfA2 = row.o2 >= 0 ? pfA + row.o2 : nullptr;
      const FLOAT* pfRow2 = pfJ2 + 6 * r;
      if (pfA2 != nullptr) {
        for (INDEX c = 0; c < 6; c++) fNew -= pfRow2[c] * pfA2[c];
      }
      fNew = std::min(std::max(fNew, lo), hi);
      const FLOAT fDelta = fNew - fOld;
      for (INDEX c = 0; c < 6; c++) pfA1[c] += fDelta * pfB1[6 * r + c];
      if (pfA2 != nullptr) {
        for (INDEX c = 0; c < 6; c++) pfA2[c] += fDelta * pfB2[6 * r + c];
      }
      pfDelta[r] = std::fabs(fDelta);
      pfLambda[r] = fNew;
      if (std::fabs(fDelta) > std::fabs(fNew * fThreshold)) bNotConverged = TRUE;
    }
    if (!bNotConverged) break;
  }
}

void CClusterSolver::CheckBreakForces(CStaticStackArray<CJoint*>& apjo) {
  for (INDEX j = 0; j < apjo.Count(); j++) {
    CJoint* pjo = apjo[j];
    if (!(pjo->GetBreakForce() > 0.0f) || cs_actJointRows[j] < 3) continue;
    const CBody* pboSrc = pjo->jo_pboSrc;
    const CBody* pboDst = pjo->jo_pboDst;
    const FLOAT f1 = pboSrc != nullptr ? pboSrc->bo_fMass * Length(Get3(cs_afA, 6 * pboSrc->bo_iClusterIndex)) : 0.0f;
    const FLOAT f2 = pboDst != nullptr ? pboDst->bo_fMass * Length(Get3(cs_afA, 6 * pboDst->bo_iClusterIndex)) : 0.0f;
    if (pjo->jo_penOwner == nullptr) continue;
    // Raised once the island is back in its bodies: the owner may delete the joint.
    if (f1 > pjo->GetBreakForce()) cs_aoOverloads.push_back({Handle<CJoint>(pjo), f1});
    if (f2 > pjo->GetBreakForce()) cs_aoOverloads.push_back({Handle<CJoint>(pjo), f2});
  }
}

void CClusterSolver::Integrate(CStaticStackArray<CBody*>& apbo, const Time& tmThreshold) {
  const FLOAT h = cs_cd.cl_fStepTime;
  const FLOAT fLin2 = phy_fLinearVelocityThreshold * phy_fLinearVelocityThreshold;
  const FLOAT fAng2 = phy_fAngularVelocityThreshold * phy_fAngularVelocityThreshold;
  const FLOAT fQLin2 = phy_fQuickSleepLinearVelocityThreshold * phy_fQuickSleepLinearVelocityThreshold;
  const FLOAT fQAng2 = phy_fQuickSleepAngularVelocityThreshold * phy_fQuickSleepAngularVelocityThreshold;
  for (INDEX i = 0; i < cs_ctBodies; i++) {
    CBody* pbo = apbo[i];
    const INDEX o = 6 * i;
    Vector3f v = mthGetV3f(cs_cd.cl_vVelocities, o);
    v = v + h * Get3(cs_afA, o);
    v = v + h * (cs_afInvMass[i] * Get3(cs_afF, o));
    Vector3f w{0.0f, 0.0f, 0.0f};
    if (pbo->bo_iDof == 6) {
      w = mthGetV3f(cs_cd.cl_vVelocities, o + 3);
      w = w + h * Get3(cs_afA, o + 3);
      w = w + h * (cs_amInvI[i] * Get3(cs_afF, o + 3));
    }
    mthSetV3f(cs_cd.cl_vVelocities, o, v);
    mthSetV3f(cs_cd.cl_vVelocities, o + 3, w);
    QuatVect qv = mthGetQuatVectFromMatrixRow(cs_cd.cl_mPlacements, i);
    qv.v = qv.v + h * v;
    if (pbo->bo_iDof != 3) {
      qv.q += h * mthDiffQuat(qv.q, w);
      qv.q = Normalize(qv.q);
    }
    mthSetQuatVectToMatrixRow(cs_cd.cl_mPlacements, i, qv);
    const FLOAT v2 = Dot(v, v);
    const FLOAT w2 = Dot(w, w);
    const BOOL bMoved = (pbo->as_ulFlags & ASF_QUICKSLEEP) ? (v2 >= fQLin2 || w2 >= fQAng2) : (v2 >= fLin2 || w2 >= fAng2);
    if (bMoved) pbo->bo_tmLastMove = cs_tmNow;
    if (phy_bSleeping && pbo->bo_tmLastMove <= tmThreshold) {
      for (INDEX c = 0; c < 6; c++) cs_cd.cl_vVelocities[o + c] = 0.0f;
    }
  }
}

void CClusterSolver::UpdatePlacementsAndVelocities(CStaticStackArray<CBody*>& apbo) {
  for (INDEX i = 0; i < cs_ctBodies; i++) {
    CBody* pbo = apbo[i];
    const QuatVect qv0 = pbo->GetAbsPlacement();
    const QuatVect qv1 = mthGetQuatVectFromMatrixRow(cs_cd.cl_mPlacements, i);
    QuatVect qvResult = qv1;
    if (phy_bTunnelingProtection && !pbo->IsKinematic()) {
      qvResult = qv0;
      FLOAT f = 1.0f;
      CAspect* pasLastHit = nullptr;
      Quaternion4f q1 = qv1.q;
      FLOAT c = Dot(Vector4f{qv0.q.x, qv0.q.y, qv0.q.z, qv0.q.w}, Vector4f{q1.x, q1.y, q1.z, q1.w});
      if (c < 0.0f) {
        q1 = -1.0f * q1;
        c = -c;
      }
      for (INDEX iTry = 0; iTry < 10; iTry++) {
        QuatVect qvCand;
        qvCand.v = qv0.v + f * (qv1.v - qv0.v);
        if (c < 0.99f) {
          const FLOAT th = std::acos(std::clamp(c, -1.0f, 1.0f));
          const FLOAT fS = std::sin(th);
          qvCand.q = (std::sin((1.0f - f) * th) / fS) * qv0.q + (std::sin(f * th) / fS) * q1;
        } else {
          qvCand.q = qv0.q + f * (q1 + (-1.0f) * qv0.q);
        }
        FLOAT fFraction = 1.0f;
        CAspect* pasHit = nullptr;
        pbo->CheckMove(qv0, qvCand, fFraction, pasHit);
        if (fFraction >= 1.0f) {
          qvResult = qvCand;
          break;
        }
        pasLastHit = pasHit;
        f *= fFraction;
        if (!(f > 0.01f)) break;
      }
      if (f < 1.0f && pbo->GetOwner() != nullptr) {
        cs_atTunnels.push_back({Handle<CBody>(pbo), Handle<CAspect>(pasLastHit)});
      }
    }
    qvResult.q = Normalize(qvResult.q);
    if (!mthIsFiniteQV(qvResult)) {
      qvResult = qv0;
      // A body frozen in place keeps no velocity either, else the next step repeats the freeze.
      mthSetV3f(cs_cd.cl_vVelocities, 6 * i, Vector3f{0.0f, 0.0f, 0.0f});
      mthSetV3f(cs_cd.cl_vVelocities, 6 * i + 3, Vector3f{0.0f, 0.0f, 0.0f});
      conErrorF("Entity %1 was frozen at coordinates %2,%3,%4 to prevent it from going into infinity.\n",
                OwnerDescription(pbo->GetOwner()), qv0.v.x, qv0.v.y, qv0.v.z);
    }
    pbo->bo_vVelocity = mthGetV3f(cs_cd.cl_vVelocities, 6 * i);
    if (pbo->IsActive() && pbo->bo_iDof == 6) pbo->bo_vAngVelocity = mthGetV3f(cs_cd.cl_vVelocities, 6 * i + 3);
    pbo->SetRelPlacement(qvResult);
  }
}

void CClusterSolver::RaiseCallbacks() {
  // Taken out first: a callback may wake, move or delete bodies and joints, even solve again.
  std::vector<Overload> aoOverloads;
  std::vector<Tunnel> atTunnels;
  aoOverloads.swap(cs_aoOverloads);
  atTunnels.swap(cs_atTunnels);
  for (const Overload& o : aoOverloads) {
    CJoint* pjo = o.hjo.Get();
    if (pjo == nullptr || pjo->jo_penOwner == nullptr) continue;
    pjo->jo_penOwner->OnJointOverload(pjo, o.fLoad);
  }
  for (const Tunnel& t : atTunnels) {
    CBody* pbo = t.hbo.Get();
    if (pbo == nullptr || pbo->GetOwner() == nullptr) continue;
    pbo->GetOwner()->OnBodyTunneling(t.hbo, t.has);
  }
}

}  // namespace DrovaneEngine

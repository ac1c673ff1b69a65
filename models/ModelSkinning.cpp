// CPU morphing and skinning of the current surface into scratch arrays, and the temporary
// vertex buffers that bind the results without copying them.
#include <algorithm>
#include <cstring>

#include "Core/Profile.h"
#include "Core/Reset.h"
#include "graphics/GfxSlots.h"
#include "models/ModelCache.h"
#include "models/ModelPrecache.h"
#include "models/ModelRender.h"
#include "models/ModelRender_local.h"
#include "models/RenderMesh.h"

namespace DrovaneEngine {

namespace {

// Grown only (step 16) and emptied after every surface, so steady drawing allocates nothing.
CStaticStackArray<Vector3f> _avMorphPositions;
CStaticStackArray<Vector3f> _avMorphNormals;
CStaticStackArray<Vector4f> _avMorphTangents;
CStaticStackArray<Vector3f> _avSkinPositions;
CStaticStackArray<Vector3f> _avSkinNormals;
CStaticStackArray<Vector4f> _avSkinTangents;

// A weight byte over 255, exactly as the division gives it.
struct CWeightTable {
  FLOAT wt_af[256];
  CWeightTable() {
    for (INDEX i = 0; i < 256; i++) wt_af[i] = FLOAT(i) / 255.0f;
  }
};
// Built during static initialisation and only read afterwards, so the skinning loops do a lookup
// instead of a division per weight. For example, byte 51 gives 0.2 and byte 255 gives exactly 1.
const CWeightTable _wtWeights;

// Drops the previous contents and hands out room for ct elements, whose values the caller must
// write before reading. The pointer holds only until the array is next grown or emptied, so each
// stream of each stage has its own array: skinning reads the morphed arrays while it fills its
// own.
template <class T>
T* Grow(CStaticStackArray<T>& a, INDEX ct) {
  a.PopAll();
  return a.Push(ct);
}

inline Vector3f Place(const Matrix34f& m, const Vector3f& p) {
  return {m.m00 * p.x + m.m01 * p.y + m.m02 * p.z + m.m03, m.m10 * p.x + m.m11 * p.y + m.m12 * p.z + m.m13,
          m.m20 * p.x + m.m21 * p.y + m.m22 * p.z + m.m23};
}
// Leaves out the translation column, because normals and tangents are directions and must not
// shift with the bone's position.
inline Vector3f Turn(const Matrix34f& m, const Vector3f& p) {
  return {m.m00 * p.x + m.m01 * p.y + m.m02 * p.z, m.m10 * p.x + m.m11 * p.y + m.m12 * p.z,
          m.m20 * p.x + m.m21 * p.y + m.m22 * p.z};
}
// The last weight is derived, so the weights sum to 1 even when the stored bytes do not. With w0 =
// 0.2 the second matrix gets 0.8, whatever its own byte says.
inline Vector3f Blend2(FLOAT w0, const Vector3f& a, const Vector3f& b) {
  const FLOAT w1 = 1.0f - w0;
  return {w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z};
}
// When a four-weight vertex is capped to three, the third matrix also takes the dropped share:
// bytes 102, 51, 51, 51 give 0.4, 0.2 and 0.4, so the result is not pulled towards the origin.
inline Vector3f Blend3(FLOAT w0, FLOAT w1, const Vector3f& a, const Vector3f& b, const Vector3f& c) {
  const FLOAT w2 = 1.0f - w0 - w1;
  return {w0 * a.x + w1 * b.x + w2 * c.x, w0 * a.y + w1 * b.y + w2 * c.y, w0 * a.z + w1 * b.z + w2 * c.z};
}
inline Vector3f Blend4(FLOAT w0, FLOAT w1, FLOAT w2, const Vector3f& a, const Vector3f& b, const Vector3f& c,
                       const Vector3f& d) {
  const FLOAT w3 = 1.0f - (w0 + w1 + w2);
  return {w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x, w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y,
          w0 * a.z + w1 * b.z + w2 * c.z + w3 * d.z};
}

// One vertex of k weights: the transform t of the vertex by each selected matrix, blended with
// the last weight the remainder to 1 (weight byte 3 is never read).
template <INDEX K, class F>
inline Vector3f SkinOne(const Matrix34f* const* apm, const UBYTE* pubW, const Vector3f& v, F t) {
  // A single matrix has an implied weight of 1, so no weight byte is read.
  if constexpr (K == 1) {
    return t(*apm[0], v);
  } else if constexpr (K == 2) {
    return Blend2(_wtWeights.wt_af[pubW[0]], t(*apm[0], v), t(*apm[1], v));
  } else if constexpr (K == 3) {
    return Blend3(_wtWeights.wt_af[pubW[0]], _wtWeights.wt_af[pubW[1]], t(*apm[0], v), t(*apm[1], v),
                  t(*apm[2], v));
  } else {
    return Blend4(_wtWeights.wt_af[pubW[0]], _wtWeights.wt_af[pubW[1]], _wtWeights.wt_af[pubW[2]], t(*apm[0], v),
                  t(*apm[1], v), t(*apm[2], v), t(*apm[3], v));
  }
}

const Matrix34f _mIdentity = Matrix34f::Identity();

// K is fixed at compile time, so the choice of blend costs nothing per vertex. Each input stream
// may be null and is then skipped, but a stream that is present needs an output array of
// ctVertices elements.
template <INDEX K>
void SkinLoop(INDEX ctVertices, const Matrix34f* amLinks, INDEX ctLinks, const UBYTE* pubWeights,
              const UBYTE* pubIndices, const Vector3f* pvP, const Vector3f* pvN, const Vector4f* pvT, Vector3f* pvOP,
              Vector3f* pvON, Vector4f* pvOT) {
  const auto fPlace = [](const Matrix34f& m, const Vector3f& v) { return Place(m, v); };
  const auto fTurn = [](const Matrix34f& m, const Vector3f& v) { return Turn(m, v); };
  for (INDEX i = 0; i < ctVertices; i++) {
    // Both streams hold four bytes per vertex whatever K is, so a lower weight count just ignores
    // the trailing ones.
    const UBYTE* pubI = pubIndices + 4 * i;
    const UBYTE* pubW = pubWeights + 4 * i;
    // A bone-index byte that names no link of the surface (damaged data) takes the identity.
    const Matrix34f* apm[K];
    for (INDEX j = 0; j < K; j++) apm[j] = pubI[j] < ctLinks ? &amLinks[pubI[j]] : &_mIdentity;
    if (pvP != nullptr) pvOP[i] = SkinOne<K>(apm, pubW, pvP[i], fPlace);
    if (pvN != nullptr) pvON[i] = SkinOne<K>(apm, pubW, pvN[i], fTurn);
    // Only xyz is turned by the bones. The w component is a sign, not part of the direction, and
    // is carried over unchanged.
    if (pvT != nullptr) {
      const Vector3f v = SkinOne<K>(apm, pubW, Vector3f{pvT[i].x, pvT[i].y, pvT[i].z}, fTurn);
      pvOT[i] = Vector4f{v.x, v.y, v.z, pvT[i].w};
    }
  }
}

// A zero vector stays zero: the approximation returns a large but finite factor for a length of 0,
// so no NaN arises.
void Normalize3(FLOAT& x, FLOAT& y, FLOAT& z) {
  const FLOAT f = mdlApproxInvSqrt(x * x + y * y + z * z);
  x *= f;
  y *= f;
  z *= f;
}

void ResetSkinning() { ResetSkinningScratch(); }
CResetHook _rhSkinning(&ResetSkinning);

}  // namespace

// Halving and negating the float's bits gives a first guess at the inverse root, and one Newton
// step refines it. For 1.0 the guess is about 0.9662 and the result about 0.9983, so normalised
// vectors come out very slightly short of unit length. The input must not be negative.
FLOAT mdlApproxInvSqrt(FLOAT fLengthSquared) {
  SLONG sl;
  std::memcpy(&sl, &fLengthSquared, sizeof(sl));
  sl = 0x5F3759DF - (sl >> 1);
  FLOAT y;
  std::memcpy(&y, &sl, sizeof(y));
  return y * (1.5f - 0.5f * fLengthSquared * y * y);
}

void mdlSkinVertices(INDEX ctVertices, INDEX ctWeights, const Matrix34f* amLinks, INDEX ctLinks,
                     const UBYTE* pubWeights, const UBYTE* pubIndices, const Vector3f* pvPositions,
                     const Vector3f* pvNormals, const Vector4f* pvTangents, Vector3f* pvOutPositions,
                     Vector3f* pvOutNormals, Vector4f* pvOutTangents) {
  if (ctVertices <= 0 || pubWeights == nullptr || pubIndices == nullptr || amLinks == nullptr) return;
  // Counts outside 1 to 4 are pulled into range, so 0 skins with one matrix and 6 with four.
  switch (std::clamp<INDEX>(ctWeights, 1, 4)) {
    case 1:
      SkinLoop<1>(ctVertices, amLinks, ctLinks, pubWeights, pubIndices, pvPositions, pvNormals, pvTangents,
                  pvOutPositions, pvOutNormals, pvOutTangents);
      break;
    case 2:
      SkinLoop<2>(ctVertices, amLinks, ctLinks, pubWeights, pubIndices, pvPositions, pvNormals, pvTangents,
                  pvOutPositions, pvOutNormals, pvOutTangents);
      break;
    case 3:
      SkinLoop<3>(ctVertices, amLinks, ctLinks, pubWeights, pubIndices, pvPositions, pvNormals, pvTangents,
                  pvOutPositions, pvOutNormals, pvOutTangents);
      break;
    default:
      SkinLoop<4>(ctVertices, amLinks, ctLinks, pubWeights, pubIndices, pvPositions, pvNormals, pvTangents,
                  pvOutPositions, pvOutNormals, pvOutTangents);
      break;
  }
}

// Copies the current streams to scratch, points the cursor at the copies and morphs those, leaving
// the source vertices untouched for the next draw. On an early return the cursor keeps its
// pointers, which is how DeformSurface can tell that nothing changed.
void MorphSurface() {
  ModelSurfaceCursor& c = _mdl_mscCursor;
  if (c.msc_iSurface < 0) return;
  const PrecachedSurface& ps = mdlPrecachedSurface(c.msc_iSurface);
  if (!mdlPrecachedModel(c.msc_iModel).bAnimated || !ps.bMorphed) return;
  CProfileSample prs("MorphSurface()");
  const INDEX ctV = c.msc_ctVertices;
  Vector3f* pvP = nullptr;
  Vector3f* pvN = nullptr;
  Vector4f* pvT = nullptr;
  if (c.msc_pvCurPositions != nullptr) {
    pvP = Grow(_avMorphPositions, ctV);
    std::copy_n(c.msc_pvCurPositions, ctV, pvP);
    c.msc_pvCurPositions = pvP;
  }
  if (c.msc_pvCurNormals != nullptr) {
    pvN = Grow(_avMorphNormals, ctV);
    std::copy_n(c.msc_pvCurNormals, ctV, pvN);
    c.msc_pvCurNormals = pvN;
  }
  if (c.msc_pvCurTangents != nullptr) {
    pvT = Grow(_avMorphTangents, ctV);
    std::copy_n(c.msc_pvCurTangents, ctV, pvT);
    c.msc_pvCurTangents = pvT;
  }
  for (INDEX m = ps.iFirstMorph; m < ps.iFirstMorph + ps.ctMorphs; m++) {
    const PrecachedMorph& pmo = mdlPrecachedMorph(m);
    const FLOAT w = pmo.fStrength;
    // Negative strengths are skipped here too, not just negligible ones.
    if (w < 0.001f || pmo.psmmMap == nullptr) continue;
    const CSurfaceMorphMap& smm = *pmo.psmmMap;
    const INDEX ctRows = smm.smm_aulIndices.Count();
    for (INDEX k = 0; k < ctRows; k++) {
      const ULONG ulVertex = smm.smm_aulIndices[k];
      // A row past the surface's vertices (damaged data) is skipped, as are values missing
      // from a shorter array.
      if (ulVertex >= ULONG(ctV)) continue;
      const INDEX i = INDEX(ulVertex);
      if (smm.smm_bRelative) {
        if (pvP != nullptr && k < smm.smm_avPositions.Count()) pvP[i] += w * smm.smm_avPositions[k];
        if (pvN != nullptr && k < smm.smm_avNormals.Count()) pvN[i] += w * smm.smm_avNormals[k];
        if (pvT != nullptr && k < smm.smm_avTangents.Count()) pvT[i] += w * smm.smm_avTangents[k];
      } else {
        // An absolute morph moves the vertex from its current value towards the target, so the
        // order of morphs matters. From 0, targets 10 and then 20 at strength 0.5 give 5 and then
        // 12.5; the other way round they give 10.
        if (pvP != nullptr && k < smm.smm_avPositions.Count()) pvP[i] += w * (smm.smm_avPositions[k] - pvP[i]);
        if (pvN != nullptr && k < smm.smm_avNormals.Count()) pvN[i] += w * (smm.smm_avNormals[k] - pvN[i]);
        if (pvT != nullptr && k < smm.smm_avTangents.Count()) pvT[i] += w * (smm.smm_avTangents[k] - pvT[i]);
      }
    }
  }
  // Weighted sums change the length, so normalising waits until all morphs have been added.
  if (pvN != nullptr) {
    for (INDEX i = 0; i < ctV; i++) Normalize3(pvN[i].x, pvN[i].y, pvN[i].z);
  }
  if (pvT != nullptr) {
    for (INDEX i = 0; i < ctV; i++) {
      Normalize3(pvT[i].x, pvT[i].y, pvT[i].z);
      // Morphing can leave w between the signs, so it is snapped back: -0.5 becomes -1, and 0
      // becomes 1.
      pvT[i].w = pvT[i].w < 0.0f ? -1.0f : 1.0f;
    }
  }
}

void SkinSurface() {
  ModelSurfaceCursor& c = _mdl_mscCursor;
  if (c.msc_iSurface < 0) return;
  const PrecachedSurface& ps = mdlPrecachedSurface(c.msc_iSurface);
  const PrecachedModel& pm = mdlPrecachedModel(c.msc_iModel);
  const INDEX ctLinks = pm.bAnimated && pm.ctBones >= 1 ? ps.ctLinks : 0;
  // The comparison is strict: with a maximum of 32 bones, a surface of 31 links is left to the
  // hardware and one of 32 is skinned here.
  if (ctLinks == 0 || (mdl_bUseHardwareSkinning && ctLinks < c.msc_ctMaxBones)) return;
  // A surface whose weight or bone-index stream is missing or failed to lock stays unskinned.
  if (c.msc_pubWeights == nullptr || c.msc_pubBoneIndices == nullptr) return;
  CProfileSample prs("SkinSurface()");
  // The clamped value is written back to the setting itself, while the limit below affects only
  // this call. A setting of 4 with a limit of 2 uses two weights, and a limit of 0 still uses one.
  mdl_iMaxWeightsPerVertex = std::clamp<INDEX>(mdl_iMaxWeightsPerVertex, 1, 4);
  INDEX ctWeights = mdl_iMaxWeightsPerVertex;
  if (mdl_ctWeightsLimit < ctWeights) ctWeights = std::max<INDEX>(mdl_ctWeightsLimit, 1);
  const INDEX ctV = c.msc_ctVertices;
  Vector3f* pvP = c.msc_pvCurPositions != nullptr ? Grow(_avSkinPositions, ctV) : nullptr;
  Vector3f* pvN = c.msc_pvCurNormals != nullptr ? Grow(_avSkinNormals, ctV) : nullptr;
  Vector4f* pvT = c.msc_pvCurTangents != nullptr ? Grow(_avSkinTangents, ctV) : nullptr;
  // Bone-index bytes count from the surface's own first link, hence the offset into the shared
  // matrix array. The inputs are the cursor's current pointers, so morphed vertices are picked up
  // where there are any, and the cursor may move to the outputs only after this call.
  mdlSkinVertices(ctV, ctWeights, mdlPrecachedLinkMatrices() + ps.iFirstLink, ctLinks, c.msc_pubWeights,
                  c.msc_pubBoneIndices, c.msc_pvCurPositions, c.msc_pvCurNormals, c.msc_pvCurTangents, pvP, pvN, pvT);
  if (pvP != nullptr) c.msc_pvCurPositions = pvP;
  if (pvN != nullptr) c.msc_pvCurNormals = pvN;
  if (pvT != nullptr) c.msc_pvCurTangents = pvT;
}

// Morphing must come first, since it works on the vertices before the bones move them. The
// temporary buffers refer to the scratch arrays directly, so those must stay filled until the
// surface has been drawn.
void DeformSurface() {
  ModelSurfaceCursor& c = _mdl_mscCursor;
  if (c.msc_iSurface < 0) return;
  MorphSurface();
  SkinSurface();
  const INDEX ctV = c.msc_ctVertices;
  // A current pointer that differs from the source pointer means that a stage replaced the stream.
  // An unchanged stream gets no temporary buffer.
  if (c.msc_pvCurPositions != nullptr && c.msc_pvCurPositions != c.msc_pvPositions) {
    c.msc_hTempPositions = gfxFormVertexBuffer(ctV * 12, c.msc_pvCurPositions);
  }
  if (c.msc_pvCurNormals != nullptr && c.msc_pvCurNormals != c.msc_pvNormals) {
    c.msc_hTempNormals = gfxFormVertexBuffer(ctV * 12, c.msc_pvCurNormals);
  }
  if (c.msc_pvCurTangents != nullptr && c.msc_pvCurTangents != c.msc_pvTangents) {
    c.msc_hTempTangents = gfxFormVertexBuffer(ctV * 16, c.msc_pvCurTangents);
  }
  // A handle of 0, whether left over or returned by the graphics layer, becomes -1, so 0 does not
  // leave this function as a handle.
  for (SLONG* ph : {&c.msc_hTempPositions, &c.msc_hTempNormals, &c.msc_hTempTangents}) {
    if (*ph == 0) *ph = -1;
  }
}

// Cursor pointers and temporary buffers that still refer to these arrays must not be used after
// this call.
void ResetSkinningScratch() {
  _avMorphPositions.PopAll();
  _avMorphNormals.PopAll();
  _avMorphTangents.PopAll();
  _avSkinPositions.PopAll();
  _avSkinNormals.PopAll();
  _avSkinTangents.PopAll();
}

}  // namespace DrovaneEngine

// Particle batches: one global batch of quads in three parallel arrays, handed to the shading
// state as vertex channels and drawn with the particle material.
#include "graphics/Particles.h"

#include "Core/Console.h"
#include "Core/Object.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "graphics/GfxSettings.h"
#include "graphics/ParticleShading.h"
#include "materials/Material.h"

namespace DrovaneEngine {

// Collects particles as quads in three parallel arrays and lends them to the draw hook in one
// call. prtStartParticles empties the arrays, each accepted add call appends four vertices to all
// three, and prtRenderParticles leaves them as they are. Colours have one element a vertex, so
// their count serves as the vertex count. A batch has a single layout: four position and four
// texture components for squares, three and two for lines and quads. The hook record is
// constant-initialised, so start-up code cannot clear entries that a static object elsewhere has
// already filled.
constinit CParticleShadingHooks prt_pshShading = {};

namespace {

struct CParticleBatch {
  CStaticStackArray<FLOAT> pb_afPositions;
  CStaticStackArray<FLOAT> pb_afTexCoords;
  CStaticStackArray<COLOR> pb_acolColors;
  INDEX pb_ctPositionComponents = 4;
  INDEX pb_ctTexCoordComponents = 4;
  CStaticStackArray<Box2f> pb_aboxDefaultParts;
  // Borrowed from the caller after prtPrepareTextureParts, otherwise pointing at
  // pb_aboxDefaultParts. The next start points it back, so prtPrepareTextureParts has to follow
  // prtStartParticles.
  CStaticStackArray<Box2f>* pb_paboxParts = nullptr;  // null before the first start
  Ptr<CShaderPreset> pb_pspMaterial;
};
CParticleBatch* _ppb = nullptr;

// Appends ct elements. The arrays grow by doubling, so that a batch of a hundred thousand
// particles is not copied over at every step of the allocation.
template <class T>
T* Append(CStaticStackArray<T>& sa, INDEX ct) {
  const INDEX ctNeeded = sa.Count() + ct;
  if (ctNeeded > sa.sa_ctAllocated) {
    // With 100 allocated, 96 used and 16 more wanted, 112 is needed and 200 are reserved. From an
    // empty array twice the allocation is 0, so exactly the needed count is taken.
    sa.Reserve(ctNeeded > 2 * sa.sa_ctAllocated ? ctNeeded : 2 * sa.sa_ctAllocated);
  }
  return sa.Push(ct);
}

CParticleBatch& Batch() {
  if (_ppb == nullptr) {
    _ppb = new CParticleBatch;
  }
  return *_ppb;
}

// The batch and its material go with the test reset, as they were before the first start.
void ResetParticles() {
  delete _ppb;
  _ppb = nullptr;
}
CResetHook _rhParticles(&ResetParticles);

constexpr Box2f WHOLE_TEXTURE = {0.0f, 0.0f, 1.0f, 1.0f};

// A part outside the current parts is read as part 0 (the whole texture without any).
Box2f Part(INDEX iPart) {
  const CStaticStackArray<Box2f>* pabox = Batch().pb_paboxParts;
  if (pabox == nullptr || pabox->Count() == 0) {
    return WHOLE_TEXTURE;
  }
  if (iPart < 0 || iPart >= pabox->Count()) {
    iPart = 0;
  }
  return (*pabox)[iPart];
}

void AddColors(COLOR col) {
  COLOR* pcol = Append(Batch().pb_acolColors, 4);
  pcol[0] = pcol[1] = pcol[2] = pcol[3] = col;
}

// Lines and quads have three position and two texture components; a batch that holds squares
// already cannot take them.
BOOL StartLinesAndQuads() {
  CParticleBatch& pb = Batch();
  // A start always sets the squares' layout, so four components alone do not prove that squares
  // are present; the colour count does. An empty batch may still change to the three-component
  // layout here.
  if (pb.pb_acolColors.Count() > 0 && pb.pb_ctPositionComponents == 4) {
    return FALSE;
  }
  pb.pb_ctPositionComponents = 3;
  pb.pb_ctTexCoordComponents = 2;
  return TRUE;
}

void AddQuadTexCoords(const Box2f& box) {
  FLOAT* pf = Append(Batch().pb_afTexCoords, 8);
  const FLOAT af[8] = {box.x0, box.y0, box.x0, box.y1, box.x1, box.y1, box.x1, box.y0};
  for (INDEX i = 0; i < 8; i++) pf[i] = af[i];
}

}  // namespace

void prtStartParticles() {
  CParticleBatch& pb = Batch();
  pb.pb_afPositions.PopAll();
  pb.pb_afTexCoords.PopAll();
  pb.pb_acolColors.PopAll();
  pb.pb_aboxDefaultParts.PopAll();
  pb.pb_aboxDefaultParts.Push() = WHOLE_TEXTURE;
  pb.pb_paboxParts = &pb.pb_aboxDefaultParts;
  pb.pb_ctPositionComponents = 4;
  pb.pb_ctTexCoordComponents = 4;
  // The material is made once and kept across starts. If the hook is still empty, the next start
  // tries again.
  if (pb.pb_pspMaterial.Get() == nullptr && prt_pshShading.psh_pfnNewMaterial != nullptr) {
    pb.pb_pspMaterial = prt_pshShading.psh_pfnNewMaterial();
  }
}

void prtPrepareTextureParts(CStaticStackArray<Box2f>& aboxParts) { Batch().pb_paboxParts = &aboxParts; }

void prtSetTexturePart(INDEX iPart, const Box2f& boxPart) {
  CParticleBatch& pb = Batch();
  if (iPart < 0) {
    corLogGuardBreach();
    return;
  }
  if (pb.pb_paboxParts == nullptr) {
    pb.pb_paboxParts = &pb.pb_aboxDefaultParts;
  }
  CStaticStackArray<Box2f>& abox = *pb.pb_paboxParts;
  if (iPart >= abox.Count()) {
    // With one part present and iPart 4, four parts are pushed as indices 1 to 4, and the last is
    // then overwritten. The array that grows may be the caller's own.
    const INDEX ctNew = iPart + 1 - abox.Count();
    Box2f* pbox = abox.Push(ctNew);
    for (INDEX i = 0; i < ctNew; i++) pbox[i] = WHOLE_TEXTURE;
  }
  abox[iPart] = boxPart;
}

void prtAddParticleSquare(const Vector3f& vCenter, FLOAT fSize, FLOAT fExtra, INDEX iPart, COLOR col) {
  CParticleBatch& pb = Batch();
  if (pb.pb_ctPositionComponents != 4) {
    corLogGuardBreach();
    return;
  }
  const Box2f box = Part(iPart);
  const FLOAT fH = fSize * 0.5f;
  FLOAT* pfPos = Append(pb.pb_afPositions, 16);
  for (INDEX i = 0; i < 4; i++) {
    pfPos[i * 4 + 0] = vCenter.x;
    pfPos[i * 4 + 1] = vCenter.y;
    pfPos[i * 4 + 2] = vCenter.z;
    pfPos[i * 4 + 3] = fExtra;
  }
  // All four positions are the centre, so the quad gets its extent from these offsets. A size of 2
  // gives fH = 1 and the corners (-1, 1), (-1, -1), (1, -1), (1, 1), with box.y0 on the positive y
  // side.
  const FLOAT afTex[16] = {box.x0, box.y0, -fH, fH,  box.x0, box.y1, -fH, -fH,
                           box.x1, box.y1, fH,  -fH, box.x1, box.y0, fH,  fH};
  FLOAT* pfTex = Append(pb.pb_afTexCoords, 16);
  for (INDEX i = 0; i < 16; i++) pfTex[i] = afTex[i];
  AddColors(col);
}

void prtAddParticleLine(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fWidth, INDEX iPart, COLOR col) {
  if (!StartLinesAndQuads()) {
    corLogGuardBreach();
    return;
  }
  const FLOAT fH = fWidth * 0.5f;
  // From (0, 0, 0) to (10, 0, 0) with width 2, the corners in x and y are (-1, 1), (9, 1), (11,
  // -1) and (1, -1). The order must match AddQuadTexCoords.
  const FLOAT afPos[12] = {vFrom.x - fH, vFrom.y + fH, vFrom.z, vTo.x - fH,   vTo.y + fH,   vTo.z,
                           vTo.x + fH,   vTo.y - fH,   vTo.z,   vFrom.x + fH, vFrom.y - fH, vFrom.z};
  FLOAT* pfPos = Append(Batch().pb_afPositions, 12);
  for (INDEX i = 0; i < 12; i++) pfPos[i] = afPos[i];
  AddQuadTexCoords(Part(iPart));
  AddColors(col);
}

void prtAddParticleQuad(const Vector3f* avCorners, INDEX iPart, COLOR col) {
  // The null test comes first, so a refused null pointer does not switch an empty batch to the
  // other layout.
  if (avCorners == nullptr || !StartLinesAndQuads()) {
    corLogGuardBreach();
    return;
  }
  FLOAT* pfPos = Append(Batch().pb_afPositions, 12);
  for (INDEX i = 0; i < 4; i++) {
    pfPos[i * 3 + 0] = avCorners[i].x;
    pfPos[i * 3 + 1] = avCorners[i].y;
    pfPos[i * 3 + 2] = avCorners[i].z;
  }
  AddQuadTexCoords(Part(iPart));
  AddColors(col);
}

void prtRenderParticles(CShader* psh, CShaderArgs* pshaArgs) {
  CParticleBatch& pb = Batch();
  const INDEX ctVertices = pb.pb_acolColors.Count();
  // Returning on an empty batch also keeps the element addresses below from being taken on empty
  // arrays.
  if (!gfx_bRenderParticles || ctVertices == 0) {
    return;
  }
  const INDEX ctQuads = ctVertices / 4;
  CParticleBatchArrays pba;
  pba.pba_pfPositions = &pb.pb_afPositions[0];
  pba.pba_ctPositionComponents = pb.pb_ctPositionComponents;
  pba.pba_pfTexCoords = &pb.pb_afTexCoords[0];
  pba.pba_ctTexCoordComponents = pb.pb_ctTexCoordComponents;
  pba.pba_pcolColors = &pb.pb_acolColors[0];
  pba.pba_ctVertices = ctVertices;
  // Reading the Ptr takes the material's replacement after a reload.
  if (prt_pshShading.psh_pfnDraw != nullptr) {
    prt_pshShading.psh_pfnDraw(pb.pb_pspMaterial.Get(), psh, pshaArgs, pba);
  }
  if (prf_bShowProfiler) {
    _prfIncCounter(FLOAT(ctQuads), nullptr, 1);
  }
}

INDEX prtGetVertexCount() { return Batch().pb_acolColors.Count(); }
INDEX prtGetPositionComponents() { return Batch().pb_ctPositionComponents; }
INDEX prtGetTexCoordComponents() { return Batch().pb_ctTexCoordComponents; }
// The pointer is good only until the batch next grows, restarts or is reset.
const FLOAT* prtGetPositions() {
  return Batch().pb_afPositions.Count() > 0 ? &Batch().pb_afPositions[0] : nullptr;
}
const FLOAT* prtGetTexCoords() {
  return Batch().pb_afTexCoords.Count() > 0 ? &Batch().pb_afTexCoords[0] : nullptr;
}
const COLOR* prtGetColors() {
  return Batch().pb_acolColors.Count() > 0 ? &Batch().pb_acolColors[0] : nullptr;
}
INDEX prtGetTexturePartCount() {
  const CStaticStackArray<Box2f>* pabox = Batch().pb_paboxParts;
  return pabox != nullptr ? pabox->Count() : 0;
}
CShaderPreset* prtGetMaterial() { return Batch().pb_pspMaterial.Get(); }

}  // namespace DrovaneEngine

// Model rendering: mdlRenderModel, the walk over the precached models, LODs and surfaces, the
// stream locks, the channels and the material of each surface, and the placeholder box.
#include "models/ModelRender.h"

#include <algorithm>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "graphics/GfxSlots.h"
#include "graphics/Shape.h"
#include "materials/Lights.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "materials/ShadingState.h"
#include "models/Destruction.h"
#include "models/Mesh.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelMutator.h"
#include "models/ModelPrecache.h"
#include "models/ModelRender_local.h"
#include "models/ModelShadow.h"
#include "models/RenderMesh.h"
#include "models/RendererHooks.h"

namespace DrovaneEngine {

// Draws a model instance and its attached models by walking the precache: an entry sets the model
// matrix, a LOD fills the buffer handle tables, and a surface passes through one shared cursor.
// The order for a surface is fixed: lock the streams the CPU needs, deform, unlock, bind channels
// and execute the material, then finish, which clears the cursor. The pass state below steers the
// walk, so the shadow pass can repeat it with fewer streams and weights. Cursor, handle tables and
// pass state are globals, so one draw runs at a time, and scope objects undo its changes when a
// step throws.
INDEX mdl_ctWeightsLimit = 4;
BOOL mdl_bUseHardwareSkinning = TRUE;
ULONG mdl_ulStreamMask = 0xFFFFFFFFu;
ModelSurfaceCursor _mdl_mscCursor;
CModelRendererHooks mdl_mrhRenderer;

// Without a renderer hook a fixed set of flags applies, so drawing does not depend on one being
// installed.
ULONG mdlGetRenderingFlags() {
  return mdl_mrhRenderer.mrh_pfnRenderingFlags != nullptr ? mdl_mrhRenderer.mrh_pfnRenderingFlags() : 0x5E01u;
}
// The fallback of 3 selects the silhouette shadow in RenderModelShadow; 2 projects a round
// texture, 1 lays a spot, and 0 makes mdlRenderModel leave the shadow out.
INDEX mdlGetDynamicShadowQuality() {
  return mdl_mrhRenderer.mrh_pfnDynamicShadowQuality != nullptr ? mdl_mrhRenderer.mrh_pfnDynamicShadowQuality() : 3;
}

// Copies the three globals as they are at construction. Scopes may nest: the shadow image opens
// one inside the draw's own, and each puts back what it found, so the inner one has to end first.
CModelPassState::CModelPassState()
    : mps_ctWeightsLimit(mdl_ctWeightsLimit),
      mps_bUseHardwareSkinning(mdl_bUseHardwareSkinning),
      mps_ulStreamMask(mdl_ulStreamMask) {}
CModelPassState::~CModelPassState() {
  mdl_ctWeightsLimit = mps_ctWeightsLimit;
  mdl_bUseHardwareSkinning = mps_bUseHardwareSkinning;
  mdl_ulStreamMask = mps_ulStreamMask;
}

namespace {

// Graphics-layer handles of the current LOD's vertex and index buffer holders (0: empty).
CStaticStackArray<SLONG> _ahVertexBuffers;
CStaticStackArray<SLONG> _ahIndexBuffers;
BOOL _bRendering = FALSE;  // mdlRenderModel runs
// Per surface of the walk: whether the graphics card skins it, and its link count.
BOOL _bSurfaceHardwareSkinning = FALSE;
INDEX _ctSurfaceLinks = 0;

// Returns the module to its idle state. _bRendering has to drop here too, as a flag left set would
// make mdlRenderModel refuse later draws.
void ResetRenderState() {
  FinishSurface();
  ResetBufferHandles();
  _bRendering = FALSE;
  mdl_ctWeightsLimit = 4;
  mdl_bUseHardwareSkinning = TRUE;
  mdl_ulStreamMask = 0xFFFFFFFFu;
}
CResetHook _rhRender(&ResetRenderState);

// The position copy and the cache bits have to change together with the matrix, or code that reads
// them would go on with values of the previous model.
void SetModelMatrix(const Matrix34f& m) {
  _gfx_mCurrentModel = m;
  _gfx_vCurrentModelPos = m.GetTranslation();
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

// An index beyond the table gives 0, which the callers treat as no buffer. A table emptied by
// ResetBufferHandles therefore gives 0 for whatever index is asked.
SLONG HandleOf(const CStaticStackArray<SLONG>& ah, UBYTE ubIndex) {
  return ubIndex < ah.Count() ? ah[ubIndex] : 0;
}

UBYTE ElementSize(const CRenderMeshElementPath& rmep) {
  const UBYTE ubType = rmep.rmep_ubType & RMEP_TYPEMASK;
  return ubType < RMET_COUNT ? _aubRenderMeshElementSize[ubType] : 0;
}

// Locks ct elements of a path read-only when the path is set, its element is the one the
// reader expects (the CPU reads positions as three floats, weights as four bytes, ...) and its
// buffer exists; null otherwise, or when the lock fails.
const void* LockPath(const CRenderMeshElementPath& rmep, const CStaticStackArray<SLONG>& ah, INDEX ct,
                     RenderMeshElementType eExpected, BOOL bIndex, SLONG& hLocked) {
  hLocked = 0;
  if (!rmep.IsSet() || ct <= 0) return nullptr;
  if (RenderMeshElementType(rmep.rmep_ubType & RMEP_TYPEMASK) != eExpected) return nullptr;
  const SLONG h = HandleOf(ah, rmep.rmep_ubIndex);
  if (h == 0) return nullptr;
  // The size is worked out in 64 bits because the lock takes a signed 32-bit one: 178956970
  // elements of 12 bytes make 2147483640 and pass, one more makes 2147483652 and is refused before
  // the cast.
  const SQUAD sqSize = SQUAD(ct) * ElementSize(rmep);
  if (sqSize > 0x7FFFFFFF || rmep.rmep_ulOffset > 0x7FFFFFFFu) return nullptr;
  void* pv = bIndex ? gfxLockIndexBuffer(h, GFX_READONLY, SLONG(sqSize), SLONG(rmep.rmep_ulOffset))
                    : gfxLockVertexBuffer(h, GFX_READONLY, SLONG(sqSize), SLONG(rmep.rmep_ulOffset));
  // The handle is recorded on success alone, so a failed lock leaves 0 and Unlock passes over it.
  if (pv != nullptr) hLocked = h;
  return pv;
}

// Zeroing the handle makes a second call do nothing, which FinishSurface relies on when the
// streams were already unlocked in the normal way.
void Unlock(SLONG& h, BOOL bIndex) {
  if (h == 0) return;
  if (bIndex) {
    gfxUnlockIndexBuffer(h);
  } else {
    gfxUnlockVertexBuffer(h);
  }
  h = 0;
}

// A channel from a path of the mesh's buffers; FALSE when its buffer has no handle.
BOOL SetPathChannel(ShaChannel eChannel, const CRenderMeshElementPath& rmep, const CStaticStackArray<SLONG>& ah,
                    INDEX ctElements, IDENT idName) {
  const UBYTE ubType = rmep.rmep_ubType & RMEP_TYPEMASK;
  if (!rmep.IsSet() || ubType >= RMET_COUNT) return FALSE;
  const SLONG h = HandleOf(ah, rmep.rmep_ubIndex);
  // Buffer 0 would make the offset an address of client memory.
  if (h == 0) return FALSE;
  const INDEX slElement = _aubRenderMeshElementSize[ubType];
  // Elements are taken as tightly packed, with the stride equal to the element size: 500 elements
  // of 12 bytes give a channel of 6000 bytes with stride 12.
  shaSetChannel(eChannel, h, _aeRenderMeshElementUsage[ubType], ShaOffset(rmep.rmep_ulOffset), ctElements * slElement,
                slElement, idName);
  return TRUE;
}

// The material's passes, or the mutator's material instead of or after them; the passes drawn.
INDEX ExecuteSurfaceMaterial(CModelInstance* pmi, CShaderPreset* pmtrSurface) {
  CShaderPreset* apmtr[2];
  const INDEX ct = mdlGetMutatedSurfaceMaterials(pmi, pmtrSurface, apmtr);
  INDEX ctPasses = 0;
  for (INDEX i = 0; i < ct; i++) ctPasses += shaExecutePreset(apmtr[i]);
  return ctPasses;
}

// The bone limit of the surface's shader: the forced shader's, else its material's.
INDEX SurfaceBoneLimit(const PrecachedSurface& ps) {
  // A forced shader replaces the material's, so its limit counts even when the surface has a
  // material. With neither, the limit is 0 and a surface with links is skinned on the CPU.
  CShader* pshForced = shaGetForcedShader();
  if (pshForced != nullptr) {
    CShaderState ss;
    shaGetShaderState(pshForced, shaGetForcedShaderArgs(), &ss);
    return ss.ss_ctMaxBones;
  }
  return ps.pmtrMaterial != nullptr ? ps.pmtrMaterial->mtr_iMaxBoneMatrices : 0;
}

// Takes one surface from the precache to the screen. Where it is skinned is decided first, since
// that determines which streams get locked and whether SetSurfaceChannels hands over bone
// matrices. The return for a rejected surface comes before the cursor is touched, so nothing needs
// finishing there.
void DrawSurface(INDEX iSurface) {
  const PrecachedSurface& ps = mdlPrecachedSurface(iSurface);
  const PrecachedLOD& pl = mdlPrecachedLOD(ps.iLOD);
  const PrecachedModel& pm = mdlPrecachedModel(pl.iModel);
  const CRenderMeshSurface& rms = *ps.prmsSurface;
  // A surface the read found inconsistent with its buffers is not drawn.
  if (rms.rms_bRejected) return;
  const ULONG ulTangentBit = rms.rms_rmepTangents.rmep_ubIndex != RMEP_NOBUFFER ? MDL_STREAM_TANGENTS : 0u;
  const BOOL bMorph = pm.bAnimated && ps.bMorphed;
  const ULONG ulMorphMask = bMorph ? (MDL_STREAM_POSITIONS | MDL_STREAM_NORMALS | ulTangentBit) : 0u;
  const INDEX ctMaxBones = SurfaceBoneLimit(ps);
  // Links count for animated models with at least one bone; 0 here means that the surface is drawn
  // without skinning.
  const INDEX ctLinks = pm.bAnimated && pm.ctBones >= 1 ? ps.ctLinks : 0;
  const BOOL bHardware = ctLinks > 0 && mdl_bUseHardwareSkinning && ctLinks < ctMaxBones;
  // Starts from what morphing needs and adds the skinning streams when the CPU skins. A surface
  // skinned on the graphics card without morphing keeps a mask of 0, so nothing is locked and its
  // buffers are bound as they are. Morphing alone gives 0x06, or 0x46 with tangents.
  ULONG ulMask = ulMorphMask;
  if (ctLinks > 0 && !bHardware) {
    ulMask |= MDL_STREAM_POSITIONS | MDL_STREAM_NORMALS | MDL_STREAM_WEIGHTS | MDL_STREAM_BONEINDICES | ulTangentBit;
  }
  _bSurfaceHardwareSkinning = bHardware;
  _ctSurfaceLinks = ctLinks;
  LockSurfaceStreams(iSurface, ulMask);
  _mdl_mscCursor.msc_ctMaxBones = ctMaxBones;
  DeformSurface();
  // The locks end before the channels are bound, because the draw may read the same buffers.
  // Deformed data lives on in the temporary buffers.
  UnlockSurfaceStreams(ulMask);
  SetSurfaceChannels();
  FinishSurface();
}

// FinishSurface, the handle tables and the flags, also when an exception leaves a draw.
struct CSurfaceScope {
  ~CSurfaceScope() {
    FinishSurface();
    ResetBufferHandles();
    _bSurfaceHardwareSkinning = FALSE;
    _ctSurfaceLinks = 0;
  }
};

}  // namespace

void PrepareBufferHandles(INDEX iLOD) {
  ResetBufferHandles();
  CRenderMesh* prm = mdlPrecachedLOD(iLOD).prmMesh;
  if (prm == nullptr) return;
  // A holder without a buffer still pushes a 0. Skipping it would shift the later entries, and the
  // buffer indices in the element paths would then pick the wrong handles.
  for (INDEX i = 0; i < prm->rm_avbVertexBuffers.Count(); i++) {
    CVertexBuffer* pvb = prm->rm_avbVertexBuffers[i].vbh_vb.Get();
    _ahVertexBuffers.Push() = pvb != nullptr ? pvb->GetHandle() : 0;
  }
  for (INDEX i = 0; i < prm->rm_avbIndexBuffers.Count(); i++) {
    CVertexBuffer* pvb = prm->rm_avbIndexBuffers[i].vbh_vb.Get();
    _ahIndexBuffers.Push() = pvb != nullptr ? pvb->GetHandle() : 0;
  }
}

void ResetBufferHandles() {
  _ahVertexBuffers.PopAll();
  _ahIndexBuffers.PopAll();
}

// Fills the cursor for one surface and locks what both masks allow. A stream that cannot be locked
// stays null without failing the call, so readers must test the pointers. The cursor has to be
// clear on entry, since streams outside the mask are not reset here; FinishSurface sees to that.
void LockSurfaceStreams(INDEX iSurface, ULONG ulMask) {
  ModelSurfaceCursor& c = _mdl_mscCursor;
  const PrecachedSurface& ps = mdlPrecachedSurface(iSurface);
  const CRenderMeshSurface& rms = *ps.prmsSurface;
  c.msc_iSurface = iSurface;
  c.msc_iModel = mdlPrecachedLOD(ps.iLOD).iModel;
  c.msc_ctVertices = std::max<INDEX>(rms.rms_ctVertices, 0);
  c.msc_ctTriangles = std::max<INDEX>(rms.rms_ctTriangles, 0);
  // The pass has the last word: in the shadow image a CPU skinning request of 0x5E becomes 0x1A,
  // so normals and tangents are not locked.
  ulMask &= mdl_ulStreamMask;
  if (ulMask != 0) {
    const INDEX ctV = c.msc_ctVertices;
    if (ulMask & MDL_STREAM_INDICES) {
      // A triangle takes three indices, so 100 triangles lock 300. The index type decides which of
      // the two pointers is set, and another type leaves both null.
      const INDEX ctIndices = c.msc_ctTriangles * 3;
      const UBYTE ubType = rms.rms_rmepIndices.rmep_ubType & RMEP_TYPEMASK;
      if (ubType == RMET_ULONG) {
        c.msc_pulIndices = static_cast<const ULONG*>(
            LockPath(rms.rms_rmepIndices, _ahIndexBuffers, ctIndices, RMET_ULONG, TRUE, c.msc_hIndices));
      } else if (ubType == RMET_UWORD) {
        c.msc_puwIndices = static_cast<const UWORD*>(
            LockPath(rms.rms_rmepIndices, _ahIndexBuffers, ctIndices, RMET_UWORD, TRUE, c.msc_hIndices));
      }
    }
    if (ulMask & MDL_STREAM_POSITIONS) {
      c.msc_pvPositions = static_cast<const Vector3f*>(
          LockPath(rms.rms_rmepPositions, _ahVertexBuffers, ctV, RMET_FLOAT3, FALSE, c.msc_hPositions));
    }
    if (ulMask & MDL_STREAM_NORMALS) {
      c.msc_pvNormals = static_cast<const Vector3f*>(
          LockPath(rms.rms_rmepNormals, _ahVertexBuffers, ctV, RMET_FLOAT3, FALSE, c.msc_hNormals));
    }
    if (ulMask & MDL_STREAM_WEIGHTS) {
      c.msc_pubWeights = static_cast<const UBYTE*>(
          LockPath(rms.rms_rmepBoneWeights, _ahVertexBuffers, ctV, RMET_UBYTE4N, FALSE, c.msc_hWeights));
    }
    if (ulMask & MDL_STREAM_BONEINDICES) {
      c.msc_pubBoneIndices = static_cast<const UBYTE*>(
          LockPath(rms.rms_rmepBoneIndices, _ahVertexBuffers, ctV, RMET_UBYTE4N, FALSE, c.msc_hBoneIndices));
    }
    if (ulMask & MDL_STREAM_TEXCOORDS) {
      const INDEX ctMaps = std::clamp<INDEX>(rms.rms_ctUVMaps, 0, RMS_MAXMAPS);
      for (INDEX i = 0; i < ctMaps; i++) {
        c.msc_apvUVMaps[i] = static_cast<const Vector2f*>(
            LockPath(rms.rms_armepUVMaps[i], _ahVertexBuffers, ctV, RMET_FLOAT2, FALSE, c.msc_ahUVMaps[i]));
      }
    }
    if (ulMask & MDL_STREAM_TANGENTS) {
      c.msc_pvTangents = static_cast<const Vector4f*>(
          LockPath(rms.rms_rmepTangents, _ahVertexBuffers, ctV, RMET_FLOAT4, FALSE, c.msc_hTangents));
    }
  }
  c.msc_pvCurPositions = c.msc_pvPositions;
  c.msc_pvCurNormals = c.msc_pvNormals;
  c.msc_pvCurTangents = c.msc_pvTangents;
}

void UnlockSurfaceStreams(ULONG /*ulMask*/) {
  // Exactly what the lock locked, whatever the mask says now.
  ModelSurfaceCursor& c = _mdl_mscCursor;
  Unlock(c.msc_hIndices, TRUE);
  Unlock(c.msc_hPositions, FALSE);
  Unlock(c.msc_hNormals, FALSE);
  Unlock(c.msc_hWeights, FALSE);
  Unlock(c.msc_hBoneIndices, FALSE);
  Unlock(c.msc_hTangents, FALSE);
  for (INDEX i = 0; i < RMS_MAXMAPS; i++) {
    Unlock(c.msc_ahUVMaps[i], FALSE);
    c.msc_apvUVMaps[i] = nullptr;
  }
  c.msc_pulIndices = nullptr;
  c.msc_puwIndices = nullptr;
  // A current stream that still points at the locked memory is no longer valid.
  if (c.msc_pvCurPositions == c.msc_pvPositions) c.msc_pvCurPositions = nullptr;
  if (c.msc_pvCurNormals == c.msc_pvNormals) c.msc_pvCurNormals = nullptr;
  if (c.msc_pvCurTangents == c.msc_pvTangents) c.msc_pvCurTangents = nullptr;
  // Cleared after the comparisons above, which still need the locked pointers.
  c.msc_pvPositions = nullptr;
  c.msc_pvNormals = nullptr;
  c.msc_pubWeights = nullptr;
  c.msc_pubBoneIndices = nullptr;
  c.msc_pvTangents = nullptr;
}

// Binds a deformed stream from its temporary buffer when there is one and from the mesh's own
// buffer otherwise. Missing indices or positions end the call before modifiers or bone matrices
// are set, so those returns leave nothing to undo. Missing normals, tangents, maps or colours
// leave their channel unset and the material still runs.
void SetSurfaceChannels() {
  ModelSurfaceCursor& c = _mdl_mscCursor;
  if (c.msc_iSurface < 0) return;
  const PrecachedSurface& ps = mdlPrecachedSurface(c.msc_iSurface);
  const CRenderMeshSurface& rms = *ps.prmsSurface;
  const INDEX ctV = c.msc_ctVertices;
  shaResetChannels();
  shaSetPrimitive(GFX_TRIANGLES, c.msc_ctTriangles);
  // Without indices or positions there is nothing to draw.
  if (!SetPathChannel(SHA_INDEX, rms.rms_rmepIndices, _ahIndexBuffers, c.msc_ctTriangles * 3, IDENT())) return;
  if (c.msc_hTempPositions > 0) {
    // Temporary positions are packed at 12 bytes each from offset 0, tangents further down at 16:
    // 200 vertices make 2400 and 3200 bytes.
    shaSetChannel(SHA_POSITION, c.msc_hTempPositions, GFX_FLOAT3, 0, ctV * 12, 12, IDENT());
  } else if (!SetPathChannel(SHA_POSITION, rms.rms_rmepPositions, _ahVertexBuffers, ctV, IDENT())) {
    return;
  }
  if (c.msc_hTempNormals > 0) {
    shaSetChannel(SHA_NORMAL, c.msc_hTempNormals, GFX_FLOAT3, 0, ctV * 12, 12, IDENT());
  } else if (rms.rms_rmepNormals.rmep_ubIndex != RMEP_NOBUFFER) {
    SetPathChannel(SHA_NORMAL, rms.rms_rmepNormals, _ahVertexBuffers, ctV, IDENT());
  }
  if (c.msc_hTempTangents > 0) {
    shaSetChannel(SHA_TANGENT, c.msc_hTempTangents, GFX_FLOAT4, 0, ctV * 16, 16, IDENT());
  } else if (rms.rms_rmepTangents.rmep_ubIndex != RMEP_NOBUFFER) {
    SetPathChannel(SHA_TANGENT, rms.rms_rmepTangents, _ahVertexBuffers, ctV, IDENT());
  }
  const INDEX ctUV = std::clamp<INDEX>(rms.rms_ctUVMaps, 0, RMS_MAXMAPS);
  for (INDEX i = 0; i < ctUV; i++) {
    SetPathChannel(ShaChannel(SHA_TEXCOORD0 + i), rms.rms_armepUVMaps[i], _ahVertexBuffers, ctV,
                   rms.rms_aidUVMapIDs[i]);
  }
  const INDEX ctColors = std::clamp<INDEX>(rms.rms_ctColorMaps, 0, RMS_MAXMAPS);
  for (INDEX i = 0; i < ctColors; i++) {
    SetPathChannel(ShaChannel(SHA_COLOR0 + i), rms.rms_armepColorMaps[i], _ahVertexBuffers, ctV,
                   rms.rms_aidColorMapIDs[i]);
  }
  if (rms.rms_aidWeightMaps.Count() > 0) {
    SetPathChannel(SHA_WEIGHTS, rms.rms_rmepBoneWeights, _ahVertexBuffers, ctV, IDENT());
    SetPathChannel(SHA_INDICES, rms.rms_rmepBoneIndices, _ahVertexBuffers, ctV, IDENT());
  }
  const BOOL bHardware = _bSurfaceHardwareSkinning;
  // The surface's matrices are a run in the shared link array, starting at its first link. They
  // must be set before the material is executed.
  if (bHardware) shaBoneMatrices(mdlPrecachedLinkMatrices() + ps.iFirstLink, _ctSurfaceLinks, mdl_ctWeightsLimit);
  // Takes the matrices back after the draw, also on an exception, so that a later surface without
  // hardware skinning does not inherit them.
  struct CBoneReset {
    BOOL br_bSet;
    ~CBoneReset() {
      if (br_bSet) shaBoneMatrices(nullptr, 0, 2);
    }
  } brReset{bHardware};
  shaPushModifiers(mldGetSurfaceShaderArgs(&rms));
  struct CPop {
    ~CPop() { shaPopModifiers(); }
  } popModifiers;
  const INDEX ctPasses = ExecuteSurfaceMaterial(mdlPrecachedModel(c.msc_iModel).pmiInstance, ps.pmtrMaterial);
  // Work is counted per pass: 300 triangles drawn in 2 passes count as 600.
  if (prf_bShowProfiler) {
    prfIncCounter(FLOAT(ctPasses) * FLOAT(c.msc_ctTriangles), "surfaces:triangles", 1);
    prfIncCounter(FLOAT(ctPasses) * FLOAT(ctV), "shaders:vertices", ctPasses);
  }
}

// May run with no surface current: handles of -1 are passed over, Unlock ignores 0, and the cursor
// is replaced by a fresh one. DrawSurface and the scope around a LOD both call it, so it often
// runs twice. The temporary buffers go before the scratch arrays they were made over.
void FinishSurface() {
  ModelSurfaceCursor& c = _mdl_mscCursor;
  for (SLONG* ph : {&c.msc_hTempPositions, &c.msc_hTempNormals, &c.msc_hTempTangents}) {
    if (*ph > 0) gfxDeleteVertexBuffer(*ph);
    *ph = -1;
  }
  // Anything still locked (an exception between lock and unlock) is released.
  UnlockSurfaceStreams(0xFFFFFFFFu);
  ResetSkinningScratch();
  c = ModelSurfaceCursor();
}

void RenderModelEntry(INDEX iModel) {
  const PrecachedModel& pm = mdlPrecachedModel(iModel);
  SetModelMatrix(pm.mPlacement);
  CModelInstance* pmi = pm.pmiInstance;
  // Modifiers stack from the outside in: instance, mesh, LOD, then the surface's own in
  // SetSurfaceChannels. A null list is pushed as well, so that the pop in the scope below has its
  // push.
  shaPushModifiers(pmi != nullptr ? pmi->mi_psmlModifiers : nullptr);
  struct CModelScope {
    ~CModelScope() {
      shaPopModifiers();
      shaSetFadeFactor(1.0f);
    }
  } msScope;
  for (INDEX l = pm.iFirstLOD; l < pm.iFirstLOD + pm.ctLODs; l++) {
    const PrecachedLOD& pl = mdlPrecachedLOD(l);
    shaSetFadeFactor(pl.fFade);
    CSurfaceScope ssScope;
    PrepareBufferHandles(l);
    shaPushModifiers(pl.prmMesh->rm_psmlModifiers);
    // Pops the mesh and LOD modifiers together. Being declared after ssScope, it runs before that
    // scope empties the handle tables.
    struct CPop2 {
      ~CPop2() {
        shaPopModifiers();
        shaPopModifiers();
      }
    } pop2;
    shaPushModifiers(pl.prmlLOD->rml_psmlModifiers);
    _sha_ctSurfaces = pl.ctSurfaces;
    for (INDEX s = pl.iFirstSurface; s < pl.iFirstSurface + pl.ctSurfaces; s++) DrawSurface(s);
  }
  for (INDEX e = pm.iFirstEditMesh; e < pm.iFirstEditMesh + pm.ctEditMeshes; e++) {
    const PrecachedEditMesh& pem = mdlPrecachedEditMesh(e);
    pem.pmshMesh->RenderEditMesh(pem.fDistance);
  }
}

void RenderModelEntries() {
  // The walk starts at entry 1, so entry 0 is not drawn. It leaves the precache filled, which lets
  // the shadow image run it again.
  for (INDEX m = 1; m < mdlPrecachedModelCount(); m++) RenderModelEntry(m);
  // The box stands in when a render mesh was missing and the precache holds neither a LOD nor an
  // edit mesh. A forced shader suppresses it, which also keeps it out of the shadow image.
  if (mdlPrecachedMissingRenderMeshes() > 0 && mdlPrecachedLODCount() == 0 && mdlPrecachedEditMeshCount() == 0 &&
      shaGetForcedShader() == nullptr) {
    // The green unit box in the space of the last model drawn.
    _gfxEnableDepthBuffer();
    _gfxEnableDepthWrite();
    _gfxDisableBlend();
    CPrimitiveDesc pd;
    pd.pd_prtType = PRT_BOX;
    pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 1.0f;
    gfuDrawPrimitive(pd, 0xFF00FF00u, FALSE);
  }
}

// These four read the cursor, so their answers hold while a surface is current: the index pointers
// turn null at unlock, and FinishSurface clears the rest.
const ULONG* mdlGetSurfaceIndices32() { return _mdl_mscCursor.msc_pulIndices; }
const UWORD* mdlGetSurfaceIndices16() { return _mdl_mscCursor.msc_puwIndices; }
const Vector3f* mdlGetSurfacePositions() { return _mdl_mscCursor.msc_pvCurPositions; }
INDEX mdlGetSurfaceVertexCount() { return _mdl_mscCursor.msc_ctVertices; }

void mdlRenderModel(CModelInstance* pmi, const Matrix34f& mPlacement, FLOAT fDistance, BOOL bRenderShadow) {
  CModelConfiguration* pmc = pmi != nullptr ? pmi->mi_pmcConfiguration.Get() : nullptr;
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (!mdl_bAllowRendering) return;
  // The precache and the surface cursor are one; a draw from inside a draw (a material that
  // draws a model) would empty them under the outer one.
  if (_bRendering) {
    corLogGuardBreach();
    return;
  }
  CProfileSample ps("RenderModel()");
  const Vector3f& vStretch = pmi->mi_vStretch;
  const FLOAT sx = mthSgnNZF(vStretch.x), sy = mthSgnNZF(vStretch.y), sz = mthSgnNZF(vStretch.z);
  Matrix34f mLighting = mPlacement;
  mLighting.m00 *= sx; mLighting.m10 *= sx; mLighting.m20 *= sx;
  mLighting.m01 *= sy; mLighting.m11 *= sy; mLighting.m21 *= sy;
  mLighting.m02 *= sz; mLighting.m12 *= sz; mLighting.m22 *= sz;
  const Box3f& boxConfig = pmc->mc_boxBoundingBox;
  const FLOAT ax0 = boxConfig.x0 * vStretch.x, ax1 = boxConfig.x1 * vStretch.x;
  const FLOAT ay0 = boxConfig.y0 * vStretch.y, ay1 = boxConfig.y1 * vStretch.y;
  const FLOAT az0 = boxConfig.z0 * vStretch.z, az1 = boxConfig.z1 * vStretch.z;
  // A negative stretch swaps the ends of an extent: 1 and 3 stretched by -2 give -2 and -6, so
  // they are sorted again to -6 and -2.
  const Box3f boxLighting{std::min(ax0, ax1), std::min(ay0, ay1), std::min(az0, az1),
                          std::max(ax0, ax1), std::max(ay0, ay1), std::max(az0, az1)};
  shaSetLightingTarget(mLighting, boxLighting);

  // Everything set for the draw is undone on the way out, an exception included.
  struct CDrawScope {
    BOOL ds_bFlip;
    // Being a member, this saves the pass state before the constructor body runs and before the
    // three assignments below. On the way out the destructor body empties the precache first, and
    // the pass state is restored after it.
    CModelPassState ds_mps;
    explicit CDrawScope(BOOL bFlip) : ds_bFlip(bFlip) {
      _bRendering = TRUE;
      // An odd number of mirrored axes reverses the triangle winding, so front faces swap. Two
      // mirrored axes cancel out, as in -1 * -1 * 1 = 1.
      if (ds_bFlip) _gfxFrontFace(GFX_FLIP);
    }
    ~CDrawScope() {
      ResetModelData();
      if (ds_bFlip) _gfxFrontFace(GFX_FLIP);
      _bRendering = FALSE;
    }
  } dsScope(sx * sy * sz < 0.0f);
  mdl_ctWeightsLimit = 4;
  mdl_bUseHardwareSkinning = mdl_bHardwareSkinning;
  mdl_ulStreamMask = 0xFFFFFFFFu;

  PrecacheModelData(pmi, mPlacement, fDistance);
  PrepareLinkMatrices();
  CDestructionHolder* pdh = pmc->mc_pdhDestructions.Get();
  // While its destruction data is open for editing, the model is drawn with the default shader in
  // fixed colours and without a shadow.
  if (pdh != nullptr && dtnIsOpenForEdit(pdh)) {
    CDefaultShaderArgs* pdsa = shaNewObject<CDefaultShaderArgs>();
    pdsa->dsa_savcWire.value = 0x00000000u;
    pdsa->dsa_savcFill.value = 0x805F5F5Fu;
    struct CForceScope {
      CDefaultShaderArgs* fs_pdsa;
      // The shader is released before its arguments are deleted, so the shading state is not left
      // with a pointer to freed memory.
      ~CForceScope() {
        shaForceShader(nullptr, nullptr);
        shaDeleteObject(fs_pdsa);
      }
    } fsScope{pdsa};
    shaForceShader(sha_pshDefaultShader.Get(), pdsa);
    RenderModelEntries();
  } else {
    RenderModelEntries();
    // The silhouette is drawn from the same precache entries, so the shadow has to come before the
    // scope's ResetModelData.
    if (bRenderShadow && mdlGetDynamicShadowQuality() > 0) RenderModelShadow(pmi, mLighting, fDistance);
  }
  if (mdlGetRenderingFlags() & MDL_RSF_SKELETON) RenderModelBones();
}

}  // namespace DrovaneEngine

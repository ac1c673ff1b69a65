// The scene of the engine-against-GL frame benchmarks: wavy sheets drawn as model renderables by
// the engine and as plain buffers by GL, the camera both use, and the engine started once per
// process on the OpenGL back-end (Mesa's llvmpipe, one thread).
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Geometry.h"
#include "Core/Resource.h"
#include "Core/Stock.h"
#include "graphics/Graphics.h"
#include "materials/Material.h"
#include "materials/ShaderArgs.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/RenderMesh.h"
#include "renderer/domain/Renderable.h"
#include "startup/Engine.h"
#include "world/entities/World.h"

namespace renbench {

using namespace DrovaneEngine;

// A wavy sheet one unit across, facing +z, as planar positions and normals and 16-bit indices.
struct CSheet {
  INDEX sh_ctVertices = 0;
  std::vector<FLOAT> sh_afPositions, sh_afNormals;
  std::vector<UWORD> sh_auwIndices;
  CSheet(INDEX ctQuadsX, INDEX ctQuadsY) {
    for (INDEX y = 0; y <= ctQuadsY; y++) {
      for (INDEX x = 0; x <= ctQuadsX; x++) {
        const FLOAT fX = FLOAT(x) / FLOAT(ctQuadsX) - 0.5f, fY = FLOAT(y) / FLOAT(ctQuadsY) - 0.5f;
        const FLOAT fZ = 0.05f * std::sin(fX * 12.0f) * std::cos(fY * 9.0f);
        sh_afPositions.insert(sh_afPositions.end(), {fX, fY, fZ});
        const FLOAT fDX = -0.6f * std::cos(fX * 12.0f) * std::cos(fY * 9.0f);
        const FLOAT fDY = 0.45f * std::sin(fX * 12.0f) * std::sin(fY * 9.0f);
        const FLOAT f1oLen = 1.0f / std::sqrt(fDX * fDX + fDY * fDY + 1.0f);
        sh_afNormals.insert(sh_afNormals.end(), {fDX * f1oLen, fDY * f1oLen, f1oLen});
      }
    }
    for (INDEX y = 0; y < ctQuadsY; y++) {
      for (INDEX x = 0; x < ctQuadsX; x++) {
        const UWORD uw = UWORD(y * (ctQuadsX + 1) + x), uwUp = UWORD(uw + ctQuadsX + 1);
        sh_auwIndices.insert(sh_auwIndices.end(), {uw, UWORD(uw + 1), UWORD(uwUp + 1), uw, UWORD(uwUp + 1), uwUp});
      }
    }
    sh_ctVertices = (ctQuadsX + 1) * (ctQuadsY + 1);
  }
  INDEX CountIndices() const { return INDEX(sh_auwIndices.size()); }
  size_t PositionBytes() const { return sh_afPositions.size() * sizeof(FLOAT); }
};

// The sheet as a mesh of one surface with the default material, its buffers uploaded.
inline CMesh* NewSheetMesh(const CSheet& sh) {
  CMesh* pmsh = mshCreateMesh();
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  prm->rm_fCullDistance = 3.0e38f;
  mdlCreateMeshLODs(prm, 1);
  CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, 0);
  prml->rml_boxBoundingBox = Box3f{-0.5f, -0.5f, -0.05f, 0.5f, 0.5f, 0.05f};
  CRenderMeshSection* prmsec = mdlCreateSection(prml);
  mdlCreateSurfaces(prmsec, 1);
  CRenderMeshSurface* prms = mdlGetSurface(prmsec, 0);
  // The default material without its texture: lit and untextured, as the reference draws.
  Ptr<CResource> presMaterial = rscCreateDefaultResource("CShaderPreset");
  if (presMaterial.Get() != nullptr && mdIsDerivedFrom(presMaterial->mdGetDataType(), CShaderPreset::md_pdtDataType)) {
    CShaderPreset* psp = static_cast<CShaderPreset*>(presMaterial.Get());
    CDefaultShaderArgs* pdsa = psp->sc_ascShaderConfigs.Count() > 0
                                   ? dynamic_cast<CDefaultShaderArgs*>(psp->sc_ascShaderConfigs[0].sc_pspParams)
                                   : nullptr;
    if (pdsa != nullptr) pdsa->dsa_savtTexture.value = nullptr;
    mdlSetSurfaceMaterial(prms, psp, nullptr);
  }
  const INDEX ctIndices = sh.CountIndices();
  prms->rms_ctTriangles = ctIndices / 3;
  prms->rms_ctVertices = sh.sh_ctVertices;
  const SLONG slPositions = SLONG(sh.PositionBytes());
  const INDEX iIB = mdlCreateIndexBuffer(prm, SLONG(ctIndices * sizeof(UWORD)), GFX_INDEX16);
  const INDEX iVB = mdlCreateVertexBuffer(prm, slPositions * 2);
  mdlSetSurfaceElementPath(prms, RMPT_INDICES, mdlCreateElementPath(RMET_UWORD, UBYTE(iIB), 0), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_POSITIONS, mdlCreateElementPath(RMET_FLOAT3, UBYTE(iVB), 0), -1,
                           _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_NORMALS, mdlCreateElementPath(RMET_FLOAT3, UBYTE(iVB), ULONG(slPositions)), -1,
                           _st_idInvalid);
  CVertexBuffer* pvb = mdlGetVertexBuffer(prm, iVB);
  CVertexBuffer* pib = mdlGetIndexBuffer(prm, iIB);
  std::memcpy(pvb->GetContent(), sh.sh_afPositions.data(), size_t(slPositions));
  std::memcpy(static_cast<UBYTE*>(pvb->GetContent()) + slPositions, sh.sh_afNormals.data(), size_t(slPositions));
  std::memcpy(pib->GetContent(), sh.sh_auwIndices.data(), size_t(ctIndices) * sizeof(UWORD));
  pib->ScheduleForUpload();
  pvb->ScheduleForUpload();
  return pmsh;
}

// The sheet's positions, normals and indices in GL buffers of their own, bound for drawing
// with fixed-function lighting; unbound and deleted with the object.
struct CGLSheetBuffers {
  GLuint gsb_auiBuffers[2] = {0, 0};
  size_t gsb_szPositions = 0;
  explicit CGLSheetBuffers(const CSheet& sh) : gsb_szPositions(sh.PositionBytes()) {
    glGenBuffers(2, gsb_auiBuffers);
    glBindBuffer(GL_ARRAY_BUFFER, gsb_auiBuffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(gsb_szPositions * 2), nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(gsb_szPositions), sh.sh_afPositions.data());
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(gsb_szPositions), GLsizeiptr(gsb_szPositions), sh.sh_afNormals.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gsb_auiBuffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(sh.sh_auwIndices.size() * sizeof(UWORD)),
                 sh.sh_auwIndices.data(), GL_STATIC_DRAW);
  }
  // Binds the vertex buffer and points the vertex and normal arrays into it.
  void BindArrays() const {
    glBindBuffer(GL_ARRAY_BUFFER, gsb_auiBuffers[0]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(gsb_szPositions));
  }
  ~CGLSheetBuffers() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisable(GL_LIGHTING);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, gsb_auiBuffers);
  }
  CGLSheetBuffers(const CGLSheetBuffers&) = delete;
  CGLSheetBuffers& operator=(const CGLSheetBuffers&) = delete;
};

// The GL state of the direct reference: the program off, the engine's viewport and frustum,
// depth-tested opaque drawing.
inline void SetDirectGLState() {
  glUseProgram(0);
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.05, 0.05, -0.0375, 0.0375, 0.05, 1000.0);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

// The light both sides shade with, as GL_LIGHT0's direction.
inline const GLfloat* DirectLight() {
  static const GLfloat afLight[4] = {0.3f, 0.5f, 1.0f, 0.0f};
  return afLight;
}

// The engine's camera at the origin looking along -z, 90 degrees across.
inline void SetCamera() {
  constexpr FLOAT fNear = 0.05f;
  _gfxProjectionMatrix(mthFrustum(-fNear, fNear, fNear * 0.75f, -fNear * 0.75f, fNear, 1000.0f));
  _gfx_mCurrentView = Matrix34f::Identity();
  _gfx_vCurrentViewPos = Vector3f{0.0f, 0.0f, 0.0f};
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = Vector3f{0.0f, 0.0f, 0.0f};
  _gfx_ulCachedMatrices &= ~ULONG(0xF);
}

// The engine once per process (declarations, services, the engine's module file), rooted at the
// build folder so that Bin/GfxOpenGL.module is found.
inline void StartEngineOnce() {
  static bool bStarted = false;
  if (bStarted) return;
  bStarted = true;
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("LP_NUM_THREADS", "0", 1);
  corSetApplicationRoot(DROVANE_BUILD_ROOT);
  engStartup();
}

// The OpenGL back-end at 640 x 480; FALSE with strError set when it cannot start.
inline BOOL StartGLMode(std::string& strError) {
  try {
    gfxStartDisplayMode_t(GFX_API_OGL, 640, 480, 0, 0, 0);
  } catch (const CException& ex) {
    strError = ex.GetDescription();
    return FALSE;
  }
  return TRUE;
}

// Seconds a frame of ctFrames frames of fnFrame, after ctWarm frames that are not timed.
template <class FrameFn>
double TimeFrames(INDEX ctWarm, INDEX ctFrames, FrameFn&& fnFrame) {
  for (INDEX i = 0; i < ctWarm; i++) fnFrame();
  const auto tm0 = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctFrames; i++) fnFrame();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() / double(ctFrames);
}

// Seconds a frame of the engine's renderer in the GL mode: a world of its own, the sheet as one
// model configuration with the box given, the renderables fnAdd(configuration, list) makes
// (deleted last first), ctWarm untimed frames of fnFrame, then ctFrames timed; negative on failure.
template <class AddFn, class FrameFn>
double EngineSheetFrameTime(INDEX ctQuadsX, INDEX ctQuadsY, const Box3f& boxModel, INDEX ctWarm, INDEX ctFrames,
                            std::string& strError, AddFn&& fnAdd, FrameFn&& fnFrame) {
  if (!StartGLMode(strError)) return -1.0;
  double fTime = -1.0;
  {
    CWorld* pwo = wldCreateWorld();
    wldSetCurrent(pwo);
    const CSheet sh(ctQuadsX, ctQuadsY);
    Ptr<CMesh> pmsh = NewSheetMesh(sh);
    Ptr<CModelConfiguration> pmc = mdlCreateModelConfiguration();
    mdlModelConfigAddMesh(pmc.Get(), pmsh.Get());
    mdlModelConfigurationSetBoundingBox(pmc.Get(), boxModel);
    mdlUpdateFadeAndCullRanges(pmc.Get());
    std::vector<CRenderable*> apre;
    fnAdd(pmc.Get(), apre);
    fTime = TimeFrames(ctWarm, ctFrames, fnFrame);
    for (auto it = apre.rbegin(); it != apre.rend(); ++it) delete *it;
    pmc = nullptr;
    pmsh = nullptr;
    wldSetCurrent(nullptr);
    wldDestroyWorld(pwo);
    resFreeUnusedStock();
  }
  gfxStopDisplayMode();
  return fTime;
}

// Seconds a frame of the sheet drawn straight through GL in the same mode: its buffers, the
// reference's GL state and fnSetUp(buffers) once, then two untimed and ctFrames timed frames of
// fnFrame(sheet, buffers); negative on failure.
template <class SetUpFn, class FrameFn>
double DirectSheetFrameTime(INDEX ctQuadsX, INDEX ctQuadsY, INDEX ctFrames, std::string& strError, SetUpFn&& fnSetUp,
                            FrameFn&& fnFrame) {
  if (!StartGLMode(strError)) return -1.0;
  double fTime = -1.0;
  {
    const CSheet sh(ctQuadsX, ctQuadsY);
    const CGLSheetBuffers gsb(sh);
    SetDirectGLState();
    fnSetUp(gsb);
    fTime = TimeFrames(2, ctFrames, [&] { fnFrame(sh, gsb); });
  }
  gfxStopDisplayMode();
  return fTime;
}

}  // namespace renbench

// Visibility boxes on the OpenGL back-end (Mesa's llvmpipe with LP_NUM_THREADS=0), 640 x 480:
// 1,000 model renderables of 200 triangles in 100 visibility boxes, the left half of them
// behind an opaque wall, drawn by renRender with glFinish closing every frame (RenVisBoxes);
// beside only the unhidden models and the wall drawn straight through GL in the same context
// (RenVisBoxesDirectGL, the reference). Counter vs_direct_gl: the engine's frame time over the
// direct one (best of the runs of each, measured in the same process).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "RenPairedFrames.h"
#include "graphics/Graphics.h"
#include "graphics/Occlusion.h"
#include "materials/Material.h"
#include "materials/ShaderArgs.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/RenderMesh.h"
#include "renderer/frame/Frame.h"
#include "renderer/renderables/ModelRenderable.h"
#include "renderer/renderables/PrimitiveRenderable.h"
#include "renderer/renderables/VisGroupRenderable.h"
#include "startup/Engine.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX CT_BOXES = 100;
constexpr INDEX CT_PER_BOX = 10;
constexpr INDEX CT_MODELS = CT_BOXES * CT_PER_BOX;
constexpr INDEX CT_QUADS_X = 10, CT_QUADS_Y = 10;  // 200 triangles
constexpr INDEX CT_VERTICES = (CT_QUADS_X + 1) * (CT_QUADS_Y + 1);
constexpr INDEX CT_INDICES = CT_QUADS_X * CT_QUADS_Y * 6;

// A wavy sheet one unit across, facing +z, as planar positions and normals and 16-bit indices.
struct CSheet {
  std::vector<FLOAT> sh_afPositions, sh_afNormals;
  std::vector<UWORD> sh_auwIndices;
  CSheet() {
    for (INDEX y = 0; y <= CT_QUADS_Y; y++) {
      for (INDEX x = 0; x <= CT_QUADS_X; x++) {
        const FLOAT fX = FLOAT(x) / CT_QUADS_X - 0.5f, fY = FLOAT(y) / CT_QUADS_Y - 0.5f;
        const FLOAT fZ = 0.05f * std::sin(fX * 12.0f) * std::cos(fY * 9.0f);
        sh_afPositions.insert(sh_afPositions.end(), {fX, fY, fZ});
        const FLOAT fDX = -0.6f * std::cos(fX * 12.0f) * std::cos(fY * 9.0f);
        const FLOAT fDY = 0.45f * std::sin(fX * 12.0f) * std::sin(fY * 9.0f);
        const FLOAT f1oLen = 1.0f / std::sqrt(fDX * fDX + fDY * fDY + 1.0f);
        sh_afNormals.insert(sh_afNormals.end(), {fDX * f1oLen, fDY * f1oLen, f1oLen});
      }
    }
    for (INDEX y = 0; y < CT_QUADS_Y; y++) {
      for (INDEX x = 0; x < CT_QUADS_X; x++) {
        const UWORD uw = UWORD(y * (CT_QUADS_X + 1) + x), uwUp = UWORD(uw + CT_QUADS_X + 1);
        sh_auwIndices.insert(sh_auwIndices.end(), {uw, UWORD(uw + 1), UWORD(uwUp + 1), uw, UWORD(uwUp + 1), uwUp});
      }
    }
  }
};

// The sheet as a mesh of one surface with the default material, its buffers uploaded.
CMesh* NewSheetMesh(const CSheet& sh) {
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
  prms->rms_ctTriangles = CT_INDICES / 3;
  prms->rms_ctVertices = CT_VERTICES;
  const SLONG slPositions = SLONG(sh.sh_afPositions.size() * sizeof(FLOAT));
  const INDEX iIB = mdlCreateIndexBuffer(prm, SLONG(CT_INDICES * sizeof(UWORD)), GFX_INDEX16);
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
  std::memcpy(pib->GetContent(), sh.sh_auwIndices.data(), CT_INDICES * sizeof(UWORD));
  pib->ScheduleForUpload();
  pvb->ScheduleForUpload();
  return pmsh;
}

// The boxes: a 10 x 10 grid 20 m in front of the camera, 2 m on a side; a box's ten sheets
// (0.5 m across) stand in a column inside it. The wall 10 m out hides every box left of the
// view's centre.
Vector3f BoxCentre(INDEX iBox) {
  return Vector3f{(FLOAT(iBox % 10) - 4.5f) * 2.2f, (FLOAT(iBox / 10) - 4.5f) * 1.6f, -20.0f};
}
QuatVect Placement(INDEX i) {
  const Vector3f v = BoxCentre(i / CT_PER_BOX);
  const INDEX j = i % CT_PER_BOX;
  QuatVect qv = QuatVect::Identity();
  qv.v = Vector3f{v.x + (FLOAT(j % 2) - 0.5f) * 0.8f, v.y + (FLOAT(j / 2) - 2.0f) * 0.3f, v.z};
  return qv;
}
BOOL IsHidden(INDEX i) { return BoxCentre(i / CT_PER_BOX).x < 0.0f; }
constexpr FLOAT WALL_X0 = -14.0f, WALL_X1 = 0.0f, WALL_Y = 12.0f, WALL_Z = -10.0f;

// The camera at the origin looking along -z, 90 degrees across.
void SetCamera() {
  constexpr FLOAT fNear = 0.05f;
  _gfxProjectionMatrix(mthFrustum(-fNear, fNear, fNear * 0.75f, -fNear * 0.75f, fNear, 1000.0f));
  _gfx_mCurrentView = Matrix34f::Identity();
  _gfx_vCurrentViewPos = Vector3f{0.0f, 0.0f, 0.0f};
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = Vector3f{0.0f, 0.0f, 0.0f};
  _gfx_ulCachedMatrices &= ~ULONG(0xF);
}

void StartEngineOnce() {
  static bool bStarted = false;
  if (bStarted) return;
  bStarted = true;
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("LP_NUM_THREADS", "0", 1);
  corSetApplicationRoot(DROVANE_BUILD_ROOT);
  engStartup();
}

// Seconds per frame of the engine's renderer; negative on failure. The first frames let the
// hidden boxes' queries report them hidden.
double BoxesFrameTime(INDEX ctFrames, std::string& strError) {
  try {
    gfxStartDisplayMode_t(GFX_API_OGL, 640, 480, 0, 0, 0);
  } catch (const CException& ex) {
    strError = ex.GetDescription();
    return -1.0;
  }
  double fTime = -1.0;
  {
    CWorld* pwo = wldCreateWorld();
    wldSetCurrent(pwo);
    const CSheet sh;
    Ptr<CMesh> pmsh = NewSheetMesh(sh);
    Ptr<CModelConfiguration> pmc = mdlCreateModelConfiguration();
    mdlModelConfigAddMesh(pmc.Get(), pmsh.Get());
    mdlModelConfigurationSetBoundingBox(pmc.Get(), Box3f{-0.25f, -0.25f, -0.05f, 0.25f, 0.25f, 0.05f});
    mdlUpdateFadeAndCullRanges(pmc.Get());
    std::vector<CRenderable*> apre;
    for (INDEX iBox = 0; iBox < CT_BOXES; iBox++) {
      auto* pvb = new CVisBoxRenderable;
      pvb->SetSize(Vector3f{2.0f, 1.6f, 2.0f});
      pvb->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), BoxCentre(iBox)});
      pvb->Initialize();
      apre.push_back(pvb);
    }
    for (INDEX i = 0; i < CT_MODELS; i++) {
      CModelRenderable* pmr = new CModelRenderable;
      pmr->SetModel(pmc.Get());
      pmr->SetStretch(Vector3f{0.5f, 0.5f, 0.5f});
      pmr->SetAbsPlacement(Placement(i));
      pmr->Initialize();
      apre.push_back(pmr);
    }
    CPrimitiveDesc pdWall;
    pdWall.pd_prtType = PRT_BOX;
    pdWall.pd_fSizeX = WALL_X1 - WALL_X0;
    pdWall.pd_fSizeY = 2.0f * WALL_Y;
    pdWall.pd_fSizeZ = 0.2f;
    auto* pprWall = new CPrimitiveRenderable(pdWall, 0xFF808080u, FALSE);
    pprWall->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{(WALL_X0 + WALL_X1) * 0.5f, 0.0f, WALL_Z}});
    pprWall->Initialize();
    apre.push_back(pprWall);
    auto Frame = [] {
      CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
      SetCamera();
      renRender();
      glFinish();
      // What a present does for the queries: the frame counts, stale answers go.
      gfx_iFrameNumber++;
      gfxUpdateOcclusionQueries();
    };
    for (INDEX i = 0; i < 4; i++) Frame();
    const auto tm0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < ctFrames; i++) Frame();
    fTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() / double(ctFrames);
    // Models first: the boxes then hand back no members.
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

// Seconds per frame of only the unhidden sheets and the wall drawn straight through GL.
double DirectFrameTime(INDEX ctFrames, std::string& strError) {
  try {
    gfxStartDisplayMode_t(GFX_API_OGL, 640, 480, 0, 0, 0);
  } catch (const CException& ex) {
    strError = ex.GetDescription();
    return -1.0;
  }
  const CSheet sh;
  GLuint auiBuffers[2] = {0, 0};
  glGenBuffers(2, auiBuffers);
  const size_t szPositions = sh.sh_afPositions.size() * sizeof(FLOAT);
  glBindBuffer(GL_ARRAY_BUFFER, auiBuffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(szPositions * 2), nullptr, GL_STATIC_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(szPositions), sh.sh_afPositions.data());
  glBufferSubData(GL_ARRAY_BUFFER, GLintptr(szPositions), GLsizeiptr(szPositions), sh.sh_afNormals.data());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, auiBuffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(CT_INDICES * sizeof(UWORD)), sh.sh_auwIndices.data(),
               GL_STATIC_DRAW);
  glUseProgram(0);
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.05, 0.05, -0.0375, 0.0375, 0.05, 1000.0);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  const GLfloat afLight[4] = {0.3f, 0.5f, 1.0f, 0.0f};
  auto Frame = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The wall.
    glDisable(GL_LIGHTING);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glColor3f(0.5f, 0.5f, 0.5f);
    glBegin(GL_QUADS);
    glVertex3f(WALL_X0, -WALL_Y, WALL_Z + 0.1f);
    glVertex3f(WALL_X1, -WALL_Y, WALL_Z + 0.1f);
    glVertex3f(WALL_X1, WALL_Y, WALL_Z + 0.1f);
    glVertex3f(WALL_X0, WALL_Y, WALL_Z + 0.1f);
    glEnd();
    // The sheets that show.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, afLight);
    glBindBuffer(GL_ARRAY_BUFFER, auiBuffers[0]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(szPositions));
    for (INDEX i = 0; i < CT_MODELS; i++) {
      if (IsHidden(i)) continue;
      const QuatVect qv = Placement(i);
      glLoadIdentity();
      glTranslatef(qv.v.x, qv.v.y, qv.v.z);
      glScalef(0.5f, 0.5f, 0.5f);
      glDrawElements(GL_TRIANGLES, CT_INDICES, GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
  };
  Frame();
  Frame();
  const auto tm0 = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctFrames; i++) Frame();
  const double fTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() / double(ctFrames);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisable(GL_LIGHTING);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDeleteBuffers(2, auiBuffers);
  gfxStopDisplayMode();
  return fTime;
}

constexpr INDEX CT_FRAMES = 10;

void RenVisBoxes(benchmark::State& state) {
  renbench::RunEngineBesideGL(state, &StartEngineOnce, &BoxesFrameTime, &DirectFrameTime, CT_FRAMES);
}

void RenVisBoxesDirectGL(benchmark::State& state) {
  renbench::RunDirectGL(state, &StartEngineOnce, &DirectFrameTime, CT_FRAMES);
}

}  // namespace

// Each iteration times one display mode's frames; goal: vs_direct_gl at most 2.
BENCHMARK(RenVisBoxes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RenVisBoxesDirectGL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Model shadows on OpenGL (Mesa's llvmpipe on one thread, each shadow finished with glFinish):
// MdlShadowProject draws a quality-2 shadow onto a receiver of 10,000 triangles, all inside the
// shadow volume (light, hull search through a one-receiver stand-in, triangle collection and
// submission included); MdlShadowDirectGL draws the same triangles as one vertex array with
// the shadow programs bound once. Counter vs_direct_gl: MdlShadowProject's time per shadow over
// the direct draw's, measured in the same process (goal: at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "AniPlaySupport.h"
#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "materials/Lights.h"
#include "models/CollisionHooks.h"
#include "models/CollisionMesh.h"
#include "models/CollisionTreeBuilder.h"
#include "models/Mesh.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelShadow.h"
#include "models/ModelsDeclarationUnits.h"
#include "models/RenderMesh.h"
#include "renderer/domain/RenderState.h"

using namespace DrovaneEngine;

namespace {

// The grid has 101 * 51 = 5151 vertices, so each index fits in a UWORD; a larger grid must keep to
// that limit.
constexpr INDEX COLUMNS = 100, ROWS = 50;  // quads: 10,000 triangles

struct CShadowScene {
  Ptr<CMesh> ss_pmsh;
  Ptr<CModelConfiguration> ss_pmcReceiver, ss_pmcCaster;
  CModelInstance* ss_pmiReceiver = nullptr;
  CModelInstance* ss_pmiCaster = nullptr;
  // Two vectors per corner, 60,000 in all, which the direct draw reads as two interleaved arrays.
  std::vector<Vector3f> ss_avDirect;  // position and face normal per triangle corner
};

// Builds the scene on the first call and returns the same one afterwards. The receiver instance
// pointer doubles as the mark that it is built, so later display mode restarts reuse the meshes
// and instances.
CShadowScene& Scene() {
  static CShadowScene ss;
  if (ss.ss_pmiReceiver != nullptr) return ss;
  anibench::DeclareModelInstances();
  mdModuleDeclareBeg("Engine");
  mdDeclareShadowSettings();
  mdModuleDeclareEnd();
  CCollisionMesh* pcm = mdlCreateCollisionMesh();
  pcm->cm_avPositions.New((COLUMNS + 1) * (ROWS + 1));
  for (INDEX z = 0; z <= ROWS; z++) {
    for (INDEX x = 0; x <= COLUMNS; x++) {
      // Vertices lie one unit apart in the plane y = 0, with x from -50 to 50 and z from -25 to
      // 25.
      pcm->cm_avPositions[z * (COLUMNS + 1) + x] = {FLOAT(x - COLUMNS / 2), 0.0f, FLOAT(z - ROWS / 2)};
    }
  }
  pcm->cm_auwIndices.New(COLUMNS * ROWS * 6);
  INDEX i = 0;
  for (INDEX z = 0; z < ROWS; z++) {
    for (INDEX x = 0; x < COLUMNS; x++) {
      const UWORD uw = UWORD(z * (COLUMNS + 1) + x), uwNext = UWORD(uw + COLUMNS + 1);
      // The first quad gives triangles 0, 101, 1 and 1, 101, 102. This winding makes both face
      // normals point up, towards the light.
      for (UWORD uwI : {uw, uwNext, UWORD(uw + 1), UWORD(uw + 1), uwNext, UWORD(uwNext + 1)}) {
        pcm->cm_auwIndices[i++] = uwI;
      }
    }
  }
  pcm->cm_aubSurfaceIndices.New(COLUMNS * ROWS * 2);
  // Every triangle uses surface 0, the only entry in cm_acmsSurfaces.
  for (INDEX t = 0; t < COLUMNS * ROWS * 2; t++) pcm->cm_aubSurfaceIndices[t] = 0;
  pcm->cm_acmsSurfaces.New(1);
  pcm->cm_boxMesh = Box3f{-FLOAT(COLUMNS / 2), 0, -FLOAT(ROWS / 2), FLOAT(COLUMNS / 2), 0, FLOAT(ROWS / 2)};
  pcm->cm_ctVertices = pcm->cm_avPositions.Count();
  BuildCollisionTreeFromPositions(*pcm);
  // Copies the corners after the tree is built, so the direct draw gets the triangles in the index
  // order that the collision mesh then has.
  for (INDEX t = 0; t < COLUMNS * ROWS * 2; t++) {
    const Vector3f& v0 = pcm->cm_avPositions[pcm->cm_auwIndices[t * 3]];
    const Vector3f& v1 = pcm->cm_avPositions[pcm->cm_auwIndices[t * 3 + 1]];
    const Vector3f& v2 = pcm->cm_avPositions[pcm->cm_auwIndices[t * 3 + 2]];
    const Vector3f vNormal = Cross(v1 - v0, v2 - v0);
    for (const Vector3f* pv : {&v0, &v1, &v2}) {
      ss.ss_avDirect.push_back(*pv);
      ss.ss_avDirect.push_back(vNormal);
    }
  }
  ss.ss_pmsh = mshCreateMesh();
  CRenderMesh* prm = mshCreateRenderMesh(*ss.ss_pmsh);
  mdlCreateMeshLODs(prm, 1);
  ss.ss_pmsh->msh_pcmCollision = pcm;
  ss.ss_pmcReceiver = mdlCreateModelConfiguration();
  mdlModelConfigAddMesh(ss.ss_pmcReceiver.Get(), ss.ss_pmsh.Get());
  ss.ss_pmiReceiver = mdlCreateModelInstance();
  mdlModelInstanceSetConfiguration(ss.ss_pmiReceiver, ss.ss_pmcReceiver.Get());
  // A caster as wide as the receiver, so that its shadow volume holds every triangle.
  ss.ss_pmcCaster = mdlCreateModelConfiguration();
  // The caster has no mesh, only this box, one unit wider than the receiver on each side.
  ss.ss_pmcCaster->mc_boxBoundingBox = Box3f{-FLOAT(COLUMNS / 2) - 1, 0, -FLOAT(ROWS / 2) - 1,
                                             FLOAT(COLUMNS / 2) + 1, 2, FLOAT(ROWS / 2) + 1};
  ss.ss_pmiCaster = mdlCreateModelInstance();
  mdlModelInstanceSetConfiguration(ss.ss_pmiCaster, ss.ss_pmcCaster.Get());
  return ss;
}

// Ignores the box and identifier it is given and reports the one receiver, untransformed. The
// scene already exists by then, since ShadowTime builds it before installing this hook.
void OneReceiver(const Box3f&, IDENT, CStaticStackArray<CShadowReceiver>& asr) {
  asr.Push() = CShadowReceiver{Scene().ss_pmiReceiver, QuatVect::Identity()};
}
// Clears the lights before adding its own, so repeated fetches do not pile up distant lights.
void WhiteLightFromAbove() {
  shaResetLights();
  shaAddDistantLight(0xFFFFFFFFu, 0, {0.0f, -1.0f, 0.0f}, FALSE);
}

// Seconds per shadow (bDirect: per direct draw) on OpenGL; negative on failure.
double ShadowTime(BOOL bDirect, INDEX ctDraws, std::string& strError) {
  // Mesa reads these variables when its driver starts, so they are set before the display mode.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("LP_NUM_THREADS", "1", 1);
  corSetApplicationRoot(DROVANE_BUILD_ROOT);
  CShadowScene& ss = Scene();
  try {
    gfxStartDisplayMode_t(GFX_API_OGL, 640, 480, 0, 0, 0);
  } catch (const CException& ex) {
    strError = ex.GetDescription();
    return -1.0;
  }
  // Restarts the shadow service now that OpenGL is running, so that the program handles tested
  // below come from this display mode.
  _svc_ModelShadow.svc_pfnStop();
  _svc_ModelShadow.svc_pfnStart();
  if (mdl_hShadowVertexProgram == 0 || mdl_hShadowPixelProgram == 0) {
    strError = "the shadow programs were not created";
    gfxStopDisplayMode();
    return -1.0;
  }
  // The hooks are global, so they are saved here and put back after the timing.
  const CModelCollisionHooks mchSaved = mdl_mchCollision;
  mdl_mchCollision.mch_pfnShadowReceivers = &OneReceiver;
  shaSetFetchLightsFunction(&WhiteLightFromAbove);
  ren_iDynamicShadowQuality = 2;
  // No rotation, and a shift of 1 in y: the caster's box spans y = 1 to 3, clear above the
  // receiver.
  const Matrix34f mCaster = {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0};
  double fTime = 0.0;
  {
    // The inner scope releases the draw port before the display mode is stopped.
    CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
    auto Draw = [&] {
      if (bDirect) {
        const SLONG slBytes = SLONG(ss.ss_avDirect.size() * sizeof(Vector3f));
        _gfxBindVertexArray(0, &ss.ss_avDirect[0], GFX_FLOAT3, slBytes, 24);
        // Normals start 12 bytes after the positions with the same stride of 24, so 12 fewer bytes
        // remain in the buffer.
        _gfxBindVertexArray(1, &ss.ss_avDirect[1], GFX_FLOAT3, slBytes - 12, 24);
        _gfxDrawVertices(GFX_TRIANGLES, COLUMNS * ROWS * 2, 0);
      } else {
        // The lighting target is set again for each shadow, which keeps the light's cost inside
        // the measured time.
        shaSetLightingTarget(mCaster, mdlModelInstanceGetBoundingBox(ss.ss_pmiCaster));
        RenderModelShadow(ss.ss_pmiCaster, mCaster, 10.0f);
      }
      _gfxFinish(TRUE);
    };
    if (bDirect) {
      // The shadow's state, set once.
      _gfxBindVertexProgram(mdl_hShadowVertexProgram);
      _gfxBindPixelProgram(mdl_hShadowPixelProgram);
      gfxBindMatrix(GFX_MODELVIEWPROJ, 1);
      const Matrix44f m = Matrix44f::Identity();
      _gfxVertexProgramConstants(5, 4, &m.m00);
      const FLOAT af[4] = {1, 1, 1, 0.39f};
      _gfxPixelProgramConstants(0, 1, af);
    }
    // One draw outside the timing takes the first-use costs.
    Draw();
    const auto tm0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < ctDraws; i++) Draw();
    fTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() / double(ctDraws);
  }
  shaSetFetchLightsFunction(nullptr);
  mdl_mchCollision = mchSaved;
  // The service stops while its display mode is still up, the reverse of the order in which they
  // started.
  _svc_ModelShadow.svc_pfnStop();
  gfxStopDisplayMode();
  return fTime;
}

// For the projected shadow, the direct draw is measured first and becomes the divisor of
// vs_direct_gl. The direct run needs no divisor and leaves fDirect at 0.
void Run(benchmark::State& state, BOOL bDirect) {
  std::string strError;
  const double fDirect = bDirect ? 0.0 : ShadowTime(TRUE, 20, strError);
  if (!bDirect && fDirect <= 0.0) {
    state.SkipWithError(("direct draw: " + strError).c_str());
    return;
  }
  double fSum = 0.0;
  INDEX ct = 0;
  for (auto _ : state) {
    // Each iteration also starts and stops a display mode, so the benchmark's own time is far more
    // than a shadow's; the counters use the returned seconds per draw.
    const double f = ShadowTime(bDirect, 20, strError);
    if (f <= 0.0) {
      state.SkipWithError(strError.c_str());
      break;
    }
    fSum += f;
    ct++;
  }
  // After a failure the average covers only the iterations that succeeded, and with none there is
  // nothing to divide by.
  if (ct > 0) {
    state.counters["ms_per_draw"] = fSum / double(ct) * 1000.0;
    if (!bDirect) state.counters["vs_direct_gl"] = (fSum / double(ct)) / fDirect;
  }
  // Leaves the null graphics module loaded, not OpenGL, for whatever runs next.
  gfxLoadAPIModule(GFX_API_NULL);
}

void MdlShadowProject(benchmark::State& state) { Run(state, FALSE); }
void MdlShadowDirectGL(benchmark::State& state) { Run(state, TRUE); }

}  // namespace

// The count is fixed because an iteration includes display mode startup; three iterations time 60
// shadows.
BENCHMARK(MdlShadowProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MdlShadowDirectGL)->Unit(benchmark::kMillisecond)->Iterations(3);

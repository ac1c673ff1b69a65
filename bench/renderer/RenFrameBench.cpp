// A whole rendered frame on the OpenGL back-end (Mesa's llvmpipe with LP_NUM_THREADS=0): 100
// model renderables of 2,000 triangles each at 640 x 480, collected, culled, sorted and drawn
// by renRender with the default shader (untextured), glFinish closing every frame (RenFrameScene); beside
// the same meshes drawn straight through GL in the same context, one glDrawElements per
// surface with fixed-function lighting (RenFrameDirectGL, the reference). Counter vs_direct_gl:
// the engine's frame time over the direct one (measured in the same process).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "RenPairedFrames.h"
#include "RenSheetScene.h"
#include "models/ModelConfiguration.h"
#include "renderer/frame/Frame.h"
#include "renderer/renderables/ModelRenderable.h"

using namespace DrovaneEngine;
using namespace renbench;

namespace {

constexpr INDEX CT_MODELS = 100;
constexpr INDEX CT_QUADS_X = 20, CT_QUADS_Y = 50;  // 2,000 triangles

// Model placements: a 10 x 10 wall of sheets 1.2 m apart, 8 m in front of the camera.
QuatVect Placement(INDEX i) {
  QuatVect qv = QuatVect::Identity();
  qv.v = Vector3f{(FLOAT(i % 10) - 4.5f) * 1.2f, (FLOAT(i / 10) - 4.5f) * 0.9f, -8.0f};
  return qv;
}

// Seconds per frame of the engine's renderer over the frames; negative on failure.
double SceneFrameTime(INDEX ctFrames, std::string& strError) {
  return EngineSheetFrameTime(
      CT_QUADS_X, CT_QUADS_Y, Box3f{-0.5f, -0.5f, -0.05f, 0.5f, 0.5f, 0.05f}, 2, ctFrames, strError,
      [](CModelConfiguration* pmc, std::vector<CRenderable*>& apre) {
        for (INDEX i = 0; i < CT_MODELS; i++) {
          CModelRenderable* pmr = new CModelRenderable;
          pmr->SetModel(pmc);
          pmr->SetAbsPlacement(Placement(i));
          pmr->Initialize();
          apre.push_back(pmr);
        }
      },
      [] {
        CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
        SetCamera();
        renRender();
        glFinish();
      });
}

// Seconds per frame of the same sheets drawn straight through GL in the back-end's context:
// one buffer pair, the depth-tested clear, a light, and one glDrawElements per model.
double DirectFrameTime(INDEX ctFrames, std::string& strError) {
  return DirectSheetFrameTime(
      CT_QUADS_X, CT_QUADS_Y, ctFrames, strError,
      [](const CGLSheetBuffers& gsb) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        gsb.BindArrays();
      },
      [](const CSheet& sh, const CGLSheetBuffers&) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glLightfv(GL_LIGHT0, GL_POSITION, DirectLight());
        for (INDEX i = 0; i < CT_MODELS; i++) {
          const QuatVect qv = Placement(i);
          glLoadIdentity();
          glTranslatef(qv.v.x, qv.v.y, qv.v.z);
          glDrawElements(GL_TRIANGLES, sh.CountIndices(), GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
      });
}

constexpr INDEX CT_FRAMES = 10;

void RenFrameScene(benchmark::State& state) {
  renbench::RunEngineBesideGL(state, &StartEngineOnce, &SceneFrameTime, &DirectFrameTime, CT_FRAMES);
}

void RenFrameDirectGL(benchmark::State& state) {
  renbench::RunDirectGL(state, &StartEngineOnce, &DirectFrameTime, CT_FRAMES);
}

}  // namespace

// Each iteration times one display mode's frames; goal: vs_direct_gl at most 1.5.
BENCHMARK(RenFrameScene)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RenFrameDirectGL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

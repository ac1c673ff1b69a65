// Visibility boxes on the OpenGL back-end (Mesa's llvmpipe with LP_NUM_THREADS=0), 640 x 480:
// 1,000 model renderables of 200 triangles in 100 visibility boxes, the left half of them
// behind an opaque wall, drawn by renRender with glFinish closing every frame (RenVisBoxes);
// beside only the unhidden models and the wall drawn straight through GL in the same context
// (RenVisBoxesDirectGL, the reference). Counter vs_direct_gl: the engine's frame time over the
// direct one (best of the runs of each, measured in the same process).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "RenPairedFrames.h"
#include "RenSheetScene.h"
#include "graphics/Occlusion.h"
#include "models/ModelConfiguration.h"
#include "renderer/frame/Frame.h"
#include "renderer/renderables/ModelRenderable.h"
#include "renderer/renderables/PrimitiveRenderable.h"
#include "renderer/renderables/VisGroupRenderable.h"

using namespace DrovaneEngine;
using namespace renbench;

namespace {

constexpr INDEX CT_BOXES = 100;
constexpr INDEX CT_PER_BOX = 10;
constexpr INDEX CT_MODELS = CT_BOXES * CT_PER_BOX;
constexpr INDEX CT_QUADS_X = 10, CT_QUADS_Y = 10;  // 200 triangles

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

// Seconds per frame of the engine's renderer; negative on failure. The first frames let the
// hidden boxes' queries report them hidden; the models go first, so the boxes hand back no
// members.
double BoxesFrameTime(INDEX ctFrames, std::string& strError) {
  return EngineSheetFrameTime(
      CT_QUADS_X, CT_QUADS_Y, Box3f{-0.25f, -0.25f, -0.05f, 0.25f, 0.25f, 0.05f}, 4, ctFrames, strError,
      [](CModelConfiguration* pmc, std::vector<CRenderable*>& apre) {
        for (INDEX iBox = 0; iBox < CT_BOXES; iBox++) {
          auto* pvb = new CVisBoxRenderable;
          pvb->SetSize(Vector3f{2.0f, 1.6f, 2.0f});
          pvb->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), BoxCentre(iBox)});
          pvb->Initialize();
          apre.push_back(pvb);
        }
        for (INDEX i = 0; i < CT_MODELS; i++) {
          CModelRenderable* pmr = new CModelRenderable;
          pmr->SetModel(pmc);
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
        pprWall->SetAbsPlacement(
            QuatVect{Quaternion4f::Identity(), Vector3f{(WALL_X0 + WALL_X1) * 0.5f, 0.0f, WALL_Z}});
        pprWall->Initialize();
        apre.push_back(pprWall);
      },
      [] {
        CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
        SetCamera();
        renRender();
        glFinish();
        // What a present does for the queries: the frame counts, stale answers go.
        gfx_iFrameNumber++;
        gfxUpdateOcclusionQueries();
      });
}

// Seconds per frame of only the unhidden sheets and the wall drawn straight through GL.
double DirectFrameTime(INDEX ctFrames, std::string& strError) {
  return DirectSheetFrameTime(
      CT_QUADS_X, CT_QUADS_Y, ctFrames, strError, [](const CGLSheetBuffers&) {},
      [](const CSheet& sh, const CGLSheetBuffers& gsb) {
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
        glLightfv(GL_LIGHT0, GL_POSITION, DirectLight());
        gsb.BindArrays();
        for (INDEX i = 0; i < CT_MODELS; i++) {
          if (IsHidden(i)) continue;
          const QuatVect qv = Placement(i);
          glLoadIdentity();
          glTranslatef(qv.v.x, qv.v.y, qv.v.z);
          glScalef(0.5f, 0.5f, 0.5f);
          glDrawElements(GL_TRIANGLES, sh.CountIndices(), GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
      });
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

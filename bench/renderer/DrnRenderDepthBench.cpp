// Depth rendering as the shadow and light-map bakers use it: 100,000 small triangles of a rolling
// surface drawn by drnRenderDepth into a 1024² float depth buffer, beside Mesa's llvmpipe drawing
// the same triangles depth-only (EGL's surfaceless platform, one thread, glFinish per draw). Both
// cover the same depth pixels (checked before timing). The counter vs_llvmpipe is our time over
// theirs. The second benchmark is the bakers' height pass over a 256² field into the same buffer.
#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Geometry.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/BakerHooks.h"
#include "materials/TerrainSurface.h"
#include "renderer/lighting/HeightFieldWorld.h"
#include "tests/support/WorldTypes.h"
#include "renderer/lighting/DepthRendering.h"

using namespace DrovaneEngine;

namespace {

constexpr SLONG SIZE = 1024;

// A 224 x 224 grid of quads (100,352 triangles) over -1..1, heights 0..0.5, seen from above; each
// vertex a little off the pixel grid so that no edge passes through a pixel centre.
struct CMesh {
  std::vector<Vector3f> m_av;
  std::vector<ULONG> m_aul;
  CMesh() {
    const int n = 224;
    for (int j = 0; j <= n; j++) {
      for (int i = 0; i <= n; i++) {
        const FLOAT x = -1.0f + 2.0f * FLOAT(i) / FLOAT(n) + 0.25f / SIZE;
        const FLOAT z = -1.0f + 2.0f * FLOAT(j) / FLOAT(n) + 0.125f / SIZE;
        m_av.push_back(Vector3f{x, 0.25f + 0.25f * std::sin(x * 5.0f) * std::cos(z * 4.0f), z});
      }
    }
    for (int j = 0; j < n; j++) {
      for (int i = 0; i < n; i++) {
        const ULONG a = ULONG(j * (n + 1) + i), b = a + 1, c = a + ULONG(n + 1), d = c + 1;
        m_aul.insert(m_aul.end(), {a, c, b, b, c, d});
      }
    }
  }
};

// Looking straight down from 2 m over the surface: depth 0..4 m, the square fills the picture.
void SetLight() {
  const Matrix33f mRot = mthEulerToMatrix(Vector3f{0.0f, -std::numbers::pi_v<FLOAT> / 2.0f, 0.0f});
  drn_mDepthView = mthInvertRTM34f(Matrix34f::Make(mRot, Vector3f{0.0f, 2.0f, 0.0f}));
  drn_mDepthProjection = mthOrtho(-1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 4.0f);
}

void DrawOurs(const CMesh& m) {
  drnClearDepthRenderingBuffer();
  drnRenderDepth(Matrix34f::Identity(), SLONG(m.m_aul.size() / 3), SLONG(m.m_av.size()), m.m_aul.data(),
                 FALSE, FALSE, m.m_av.data(), nullptr, nullptr);
}

struct CLlvmpipe {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLContext ctx = EGL_NO_CONTEXT;
  GLuint fbo = 0, rbo = 0, vbo = 0, ibo = 0;
  std::string strError;

  bool Start() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr))
      return Fail("no surfaceless EGL display");
    if (!eglBindAPI(EGL_OPENGL_API)) return Fail("no OpenGL API");
    const EGLint aiConfig[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                               EGL_NONE};
    EGLConfig cfg;
    EGLint ct = 0;
    if (!eglChooseConfig(dpy, aiConfig, &cfg, 1, &ct) || ct < 1) return Fail("no EGL configuration");
    ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, nullptr);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
      return Fail("no context");
    }
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &rbo);
    glBindRenderbuffer(GL_RENDERBUFFER, rbo);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, SIZE, SIZE);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rbo);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return Fail("incomplete framebuffer");
    glViewport(0, 0, SIZE, SIZE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    return true;
  }
  bool Fail(const char* str) {
    strError = str;
    return false;
  }
  // The same transform as ours, as a fixed-function matrix.
  void Upload(const CMesh& m) {
    const Matrix34f& v = drn_mDepthView;
    const Matrix44f mv{v.m00, v.m01, v.m02, v.m03, v.m10, v.m11, v.m12, v.m13,
                       v.m20, v.m21, v.m22, v.m23, 0,     0,     0,     1};
    const Matrix44f mvp = drn_mDepthProjection * mv;
    const GLfloat af[16] = {mvp.m00, mvp.m10, mvp.m20, mvp.m30, mvp.m01, mvp.m11, mvp.m21, mvp.m31,
                            mvp.m02, mvp.m12, mvp.m22, mvp.m32, mvp.m03, mvp.m13, mvp.m23, mvp.m33};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(af);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.m_av.size() * sizeof(Vector3f)), m.m_av.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.m_aul.size() * 4), m.m_aul.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vector3f), nullptr);
  }
  void Draw(size_t ctIndices) {
    glClear(GL_DEPTH_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, GLsizei(ctIndices), GL_UNSIGNED_INT, nullptr);
    glFinish();
  }
  ~CLlvmpipe() {
    if (dpy != EGL_NO_DISPLAY) {
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy, ctx);
      eglTerminate(dpy);
    }
  }
};

void DrnRenderDepth(benchmark::State& state) {
  const CMesh m;
  SetLight();
  drnSetDepthRenderingBuffer(SIZE, SIZE, 1);
  swlCurrentCanvas(nullptr, reinterpret_cast<ULONG*>(drn_pfDepthBuffer), SIZE, SIZE);
  swlCurrentDrawPort(0, 0, SIZE, SIZE);
  CLlvmpipe lp;
  if (!lp.Start()) {
    state.SkipWithError(("llvmpipe: " + lp.strError).c_str());
    return;
  }
  lp.Upload(m);
  // The same pixels: both draw once and count the pixels nearer than the far plane.
  DrawOurs(m);
  size_t ctOurs = 0;
  for (INDEX i = 0; i < SIZE * SIZE; i++) ctOurs += drn_pfDepthBuffer[i] < 1.0f;
  glClearDepth(1.0);
  lp.Draw(m.m_aul.size());
  std::vector<FLOAT> afTheirs(size_t(SIZE) * SIZE);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, lp.fbo);
  glReadPixels(0, 0, SIZE, SIZE, GL_DEPTH_COMPONENT, GL_FLOAT, afTheirs.data());
  size_t ctTheirs = 0;
  for (FLOAT f : afTheirs) ctTheirs += f < 1.0f;
  if (ctOurs != ctTheirs) {
    state.SkipWithError(
        ("pixel counts differ: " + std::to_string(ctOurs) + " and " + std::to_string(ctTheirs)).c_str());
    return;
  }
  using Clock = std::chrono::steady_clock;
  lp.Draw(m.m_aul.size());
  const int ctRuns = 5;
  const auto tm0 = Clock::now();
  for (int i = 0; i < ctRuns; i++) lp.Draw(m.m_aul.size());
  const double dTheirs = std::chrono::duration<double>(Clock::now() - tm0).count() / ctRuns;
  double dOurs = 0.0;
  INDEX ct = 0;
  for (auto _ : state) {
    const auto tm = Clock::now();
    DrawOurs(m);
    benchmark::DoNotOptimize(drn_pfDepthBuffer);
    dOurs += std::chrono::duration<double>(Clock::now() - tm).count();
    ct++;
  }
  state.counters["vs_llvmpipe"] = ct > 0 ? (dOurs / ct) / dTheirs : 0.0;
  state.counters["triangles"] = double(m.m_aul.size() / 3);
  state.counters["pixels"] = double(ctOurs);
  swlCurrentCanvas(nullptr, nullptr, 0, 0);
  drnFreeDepthRenderingBuffer();
}

// The bakers' height pass: a 256² height field, a mesh in a world of its own, seen from the top
// of its box into 1024².
void DrnHeightFieldDepth(benchmark::State& state) {
  DeclareWorldTypes();
  std::vector<FLOAT> af(256 * 256);
  for (INDEX i = 0; i < 256 * 256; i++) {
    af[size_t(i)] = 0.5f + 0.4f * std::sin(FLOAT(i % 256) * 0.05f) * std::cos(FLOAT(i / 256) * 0.07f);
  }
  const Box3f box{0.0f, 0.0f, 0.0f, 64.0f, 10.0f, 64.0f};
  CHeightFieldWorld hfw(af.data(), 256, 256, box);
  std::vector<FLOAT> afOut(size_t(SIZE) * SIZE);
  for (auto _ : state) {
    GetRegionHeightBuffer(Matrix34f::Identity(), SIZE, SIZE, box, afOut.data());
    benchmark::DoNotOptimize(afOut.data());
  }
}

}  // namespace

BENCHMARK(DrnRenderDepth)->Unit(benchmark::kMillisecond);
BENCHMARK(DrnHeightFieldDepth)->Unit(benchmark::kMillisecond);

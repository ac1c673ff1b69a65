// The software rasteriser beside Mesa's llvmpipe (EGL's surfaceless platform, one thread): the
// same vertex-coloured triangles into a 1024 x 1024 target, ours by swlDrawTriangles with the
// stock colour program (vertex colours, no blending or depth), theirs by glDrawArrays from a
// vertex buffer with glFinish per iteration. Both cover the same pixels (checked before timing).
// The counter vs_llvmpipe is our time over theirs.
#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "graphics/SoftwareRasteriser.h"

using namespace DrovaneEngine;

namespace {

// Side of the square target on both sides; Make scales by it, so canvas, renderbuffer and vertices
// stay in step.
constexpr SLONG SIZE = 1024;

// Both renderers read this layout in place: position at byte 0, colour at byte 8, with
// sizeof(Vertex) as the stride. Upload has the 8 written out, so moving a field means changing it
// there too.
struct Vertex {
  FLOAT x, y;  // normalised device coordinates
  ULONG ulColor;
};

// Pixel coordinates (y down) to normalised ones; every vertex is moved by (0.25, 0.125) pixels so
// that no edge passes through a pixel centre, where the two fill rules could differ.
Vertex Make(FLOAT px, FLOAT py, ULONG ulColor) {
  px += 0.25f;
  py += 0.125f;
  // Pixel (0, 0) becomes (0.25, 0.125) and then x = 0.5 / 1024 - 1, about -0.9995, and y = 1 -
  // 0.25 / 1024, about 0.9998. The y term is subtracted because device coordinates point up.
  return {px * 2.0f / SIZE - 1.0f, 1.0f - py * 2.0f / SIZE, ulColor};
}

std::vector<Vertex> LargeTriangles() {
  std::vector<Vertex> av;
  for (int i = 0; i < 64; i++) {
    const ULONG ulColor = 0xFF000000 | (ULONG(i * 4) << 16) | 0x8040;
    // Even and odd triangles are the two halves of one square, split along its diagonal and wound
    // the same way. The 64 triangles therefore paint the square 32 times over.
    if (i % 2 == 0) {
      av.insert(av.end(), {Make(0, 0, ulColor), Make(0, 1023, 0xFF00FF00), Make(1023, 1023, 0xFF0000FF)});
    } else {
      av.insert(av.end(), {Make(0, 0, ulColor), Make(1023, 1023, 0xFFFF0000), Make(1023, 0, 0xFFFFFF00)});
    }
  }
  return av;
}

std::vector<Vertex> SmallTriangles() {
  std::vector<Vertex> av;
  for (int i = 0; i < 100000; i++) {
    // Walks a 127 x 127 grid of 8-pixel cells row by row: i = 127 gives (0, 8). After 16129
    // triangles it starts again at the first cell, so 100000 make about 6.2 layers. The furthest
    // vertex is at 126 * 8 + 8 = 1016, inside the target before the offset of Make.
    const FLOAT x = FLOAT((i % 127) * 8), y = FLOAT((i / 127 % 127) * 8);
    av.insert(av.end(), {Make(x, y, 0xFFFF0000), Make(x, y + 8, 0xFF00FF00), Make(x + 8, y, 0xFF0000FF)});
  }
  return av;
}

// ---- Ours ----
std::vector<ULONG> _aulCanvas(SIZE* SIZE);
std::vector<ULONG> _aulIndices;

// Sets the whole rasteriser state anew on each call, so a draw does not depend on what ran before;
// this small set-up cost is part of our measured time.
void DrawOurs(const std::vector<Vertex>& av) {
  swlCurrentCanvas(_aulCanvas.data(), nullptr, SIZE, SIZE);
  swlCurrentDrawPort(0, 0, SIZE, SIZE);
  swlBindVertexArray(0, 0, GFX_FLOAT2, sizeof(Vertex), const_cast<Vertex*>(av.data()));
  swlBindVertexArray(3, 0, GFX_UBYTE4N, sizeof(Vertex), const_cast<ULONG*>(&av[0].ulColor));
  swlPixelProgram(&_TriColorTexture);
  _swr_bBlending = 0;
  _swr_bDepthBuffer = 0;
  gfu_eCurrentSimpleShader = GFU_SHD_POS_COL;
  // The indices are simply 0, 1, 2 and so on, rebuilt when the vertex count changes. The untimed
  // check draw in Compare already does that, so timed draws pay only for the comparison.
  if (_aulIndices.size() != av.size()) {
    _aulIndices.resize(av.size());
    for (size_t i = 0; i < av.size(); i++) _aulIndices[i] = ULONG(i);
  }
  swlDrawTriangles(SLONG(av.size() / 3), _aulIndices.data(), 0, SLONG(av.size()), 0);
}

// ---- Theirs ----
struct CLlvmpipe {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLContext ctx = EGL_NO_CONTEXT;
  GLuint fbo = 0, rbo = 0, vbo = 0;
  std::string strError;

  bool Start() {
    // Both variables must be set before EGL is initialised, since Mesa reads them while starting
    // its driver. Zero threads makes llvmpipe rasterise on the calling thread.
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
    // The context is made current without a surface, so there is no default framebuffer to draw
    // to; the framebuffer object below supplies the target.
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx))
      return Fail("no context");
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &rbo);
    glBindRenderbuffer(GL_RENDERBUFFER, rbo);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, SIZE, SIZE);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return Fail("incomplete framebuffer");
    glViewport(0, 0, SIZE, SIZE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glGenBuffers(1, &vbo);
    return true;
  }
  // Returns false so that Start can record the reason and leave in one statement; the destructor
  // releases whatever had been created by then.
  bool Fail(const char* str) {
    strError = str;
    return false;
  }
  void Upload(const std::vector<Vertex>& av) {
    // The buffer has to be bound before the pointer calls, which then take their last argument as
    // a byte offset into it and not as an address.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(av.size() * sizeof(Vertex)), av.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(Vertex), nullptr);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void*>(8));
  }
  void Draw(size_t ctVertices) {
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(ctVertices));
    // Waits until the drawing is done; without it the timing would cover little more than
    // submitting the call.
    glFinish();
  }
  // Copes with a Start that stopped half-way. The context is released from the thread first so
  // that destroying it takes effect at once, and the framebuffer, renderbuffer and vertex buffer
  // go with it.
  ~CLlvmpipe() {
    if (dpy != EGL_NO_DISPLAY) {
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy, ctx);
      eglTerminate(dpy);
    }
  }
};

void Compare(benchmark::State& state, const std::vector<Vertex>& av) {
  CLlvmpipe lp;
  if (!lp.Start()) {
    state.SkipWithError(("llvmpipe: " + lp.strError).c_str());
    return;
  }
  lp.Upload(av);
  // The same pixels: both draw once into a cleared target and count the covered pixels.
  std::fill(_aulCanvas.begin(), _aulCanvas.end(), 0);
  DrawOurs(av);
  size_t ctOurs = 0;
  for (ULONG ul : _aulCanvas) ctOurs += ul != 0;
  // Clearing to zero alpha matters: every vertex colour has 0xFF in its top byte, so even a
  // covered pixel that is otherwise black counts as non-zero.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  lp.Draw(av.size());
  std::vector<ULONG> aulTheirs(SIZE * SIZE);
  // OpenGL returns the rows bottom first, which is harmless here because just the number of
  // covered pixels is compared, not their places or colours.
  glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, aulTheirs.data());
  size_t ctTheirs = 0;
  for (ULONG ul : aulTheirs) ctTheirs += ul != 0;
  if (ctOurs != ctTheirs) {
    state.SkipWithError(
        ("pixel counts differ: " + std::to_string(ctOurs) + " and " + std::to_string(ctTheirs)).c_str());
    return;
  }
  // Their time per draw.
  using Clock = std::chrono::steady_clock;
  lp.Draw(av.size());
  const int ctRuns = 5;
  const auto tm0 = Clock::now();
  for (int i = 0; i < ctRuns; i++) lp.Draw(av.size());
  const double dTheirs = std::chrono::duration<double>(Clock::now() - tm0).count() / ctRuns;
  // Ours, timed by the benchmark.
  double dOurs = 0.0;
  INDEX ct = 0;
  for (auto _ : state) {
    const auto tm = Clock::now();
    DrawOurs(av);
    benchmark::DoNotOptimize(_aulCanvas.data());
    // Timed with the same clock as their draws, so the ratio does not depend on how the library
    // measures.
    dOurs += std::chrono::duration<double>(Clock::now() - tm).count();
    ct++;
  }
  // Mean over mean: 6 ms of ours against 4 ms of theirs gives 1.5, and below 1 ours is faster.
  state.counters["vs_llvmpipe"] = ct > 0 ? (dOurs / ct) / dTheirs : 0.0;
  state.counters["pixels"] = double(ctOurs);
  // The arrays were bound with pointers into av, which is a temporary of the calling benchmark and
  // dies when it returns.
  swlUnbindVertexArray(0);
  swlUnbindVertexArray(3);
  swlCurrentCanvas(nullptr, nullptr, 0, 0);
}

void SwlFillLarge(benchmark::State& state) { Compare(state, LargeTriangles()); }
void SwlFillSmall(benchmark::State& state) { Compare(state, SmallTriangles()); }

}  // namespace

// With no fixed iteration count the library may call the function several times while it looks for
// one, and each call repeats the EGL start, the pixel check and the llvmpipe timing.
BENCHMARK(SwlFillLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(SwlFillSmall)->Unit(benchmark::kMillisecond);

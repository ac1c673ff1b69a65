// Presenting a 1280 x 720 frame of the software back-end into its window on an X server (an
// Xvfb the benchmark starts), against XShmPutImage of the same pixels into a window of its own.
// The "ratio" counter is the engine's time per present over the reference's (1 is as fast).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using namespace DrovaneEngine;

constexpr SLONG W = 1280, H = 720;

// An Xvfb of its own for the run; the display number comes from the process id.
struct CServer {
  pid_t s_pid = -1;
  std::string s_strName;
  CServer() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    const int iDisplay = 100 + int(getpid() % 800);
    s_strName = ":" + std::to_string(iDisplay);
    s_pid = fork();
    if (s_pid == 0) {
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(121);
      execl("/usr/bin/Xvfb", "Xvfb", s_strName.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
      _exit(122);
    }
    for (int i = 0; i < 100; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Display* pdpy = XOpenDisplay(s_strName.c_str());
      if (pdpy != nullptr) {
        XCloseDisplay(pdpy);
        return;
      }
    }
    Stop();
  }
  ~CServer() { Stop(); }
  void Stop() {
    if (s_pid > 0) {
      kill(s_pid, SIGTERM);
      waitpid(s_pid, nullptr, 0);
    }
    s_pid = -1;
  }
};

// Seconds per present of pixels already drawn, done directly: the pixels copied into a shared
// image, XShmPutImage, and the round trip that lets the next frame reuse the image.
double ReferenceTime(const std::string& strDisplay, const std::vector<ULONG>& aulPixels, INDEX ctFrames) {
  Display* pdpy = XOpenDisplay(strDisplay.c_str());
  if (pdpy == nullptr || !XShmQueryExtension(pdpy)) return -1.0;
  const int iScreen = DefaultScreen(pdpy);
  const Window wnd = XCreateSimpleWindow(pdpy, RootWindow(pdpy, iScreen), 0, 0, W, H, 0, 0, 0);
  XMapWindow(pdpy, wnd);
  XSync(pdpy, False);
  const GC gc = XCreateGC(pdpy, wnd, 0, nullptr);
  XShmSegmentInfo shm = {};
  XImage* pimg = XShmCreateImage(pdpy, DefaultVisual(pdpy, iScreen), unsigned(DefaultDepth(pdpy, iScreen)), ZPixmap,
                                 nullptr, &shm, W, H);
  shm.shmid = shmget(IPC_PRIVATE, size_t(pimg->bytes_per_line) * H, IPC_CREAT | 0600);
  shm.shmaddr = pimg->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shmctl(shm.shmid, IPC_RMID, nullptr);
  XShmAttach(pdpy, &shm);
  XSync(pdpy, False);
  auto Present = [&] {
    std::memcpy(pimg->data, aulPixels.data(), aulPixels.size() * 4);
    XShmPutImage(pdpy, wnd, gc, pimg, 0, 0, 0, 0, W, H, False);
    XSync(pdpy, False);
  };
  Present();
  const auto tm0 = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctFrames; i++) Present();
  const double f = std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() / double(ctFrames);
  XShmDetach(pdpy, &shm);
  XSync(pdpy, False);
  pimg->data = nullptr;
  XDestroyImage(pimg);
  shmdt(shm.shmaddr);
  XFreeGC(pdpy, gc);
  XDestroyWindow(pdpy, wnd);
  XCloseDisplay(pdpy);
  return f;
}

void BM_PresentVsXShmPutImage(benchmark::State& state) {
  CServer srv;
  if (srv.s_pid <= 0) {
    state.SkipWithError("no Xvfb (Debian package xvfb)");
    return;
  }
  setenv("DISPLAY", srv.s_strName.c_str(), 1);
  corSetApplicationRoot(DROVANE_BUILD_ROOT);
  const BOOL bFullScreen = gfx_bFullScreen;
  gfx_bFullScreen = FALSE;
  try {
    gfxStartDisplayMode_t(GFX_API_SWR, W, H, 0, 0, 0);
  } catch (const CException& ex) {
    state.SkipWithError(ex.GetDescription());
    gfx_bFullScreen = bFullScreen;
    unsetenv("DISPLAY");
    return;
  }
  {
    CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
    gfuCheckerboard(16, 0xFFFFFFFF, 0xFF203040);
  }
  ULONG* pul = _gfx_pwcCommon->GetContent();
  const std::vector<ULONG> aulPixels(pul, pul + size_t(W) * H);
  memFree(pul);
  double fEngine = 0.0, fReference = 0.0;
  INDEX ctRounds = 0;
  for (auto _ : state) {
    constexpr INDEX CT_FRAMES = 30;
    const auto tm0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < CT_FRAMES; i++) gfxSwapBuffers(_gfx_pwcCommon, 0);
    fEngine += std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() / CT_FRAMES;
    fReference += ReferenceTime(srv.s_strName, aulPixels, CT_FRAMES);
    ctRounds++;
  }
  gfxStopDisplayMode();
  gfx_bFullScreen = bFullScreen;
  corResetForTests();
  unsetenv("DISPLAY");
  if (ctRounds > 0 && fReference > 0.0) {
    state.counters["engine_fps"] = double(ctRounds) / fEngine;
    state.counters["reference_fps"] = double(ctRounds) / fReference;
    state.counters["ratio"] = fEngine / fReference;
  }
}
BENCHMARK(BM_PresentVsXShmPutImage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

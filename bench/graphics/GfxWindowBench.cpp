// Presenting a 1280 x 720 frame of the software back-end into its window on an X server (an
// Xvfb the benchmark starts), against XShmPutImage of the same pixels into a window of its own
// beside it. The "ratio" counter is the engine's time per present over the reference's (1 is as
// fast; the goal is 1.2 at most); each side's best batch of 20 presents counts.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
      execl("/usr/bin/Xvfb", "Xvfb", s_strName.c_str(), "-screen", "0", "2600x760x24", "-nolisten", "tcp",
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

// Presents of pixels already drawn, done directly: the pixels copied into a shared image,
// XShmPutImage into a window of its own, and the round trip that lets the next frame reuse it.
class CReference {
 public:
  explicit CReference(const std::string& strDisplay) {
    r_pdpy = XOpenDisplay(strDisplay.c_str());
    if (r_pdpy == nullptr || !XShmQueryExtension(r_pdpy)) return;
    const int iScreen = DefaultScreen(r_pdpy);
    // Beside the engine's window, so that neither hides the other from the server's copy.
    r_wnd = XCreateSimpleWindow(r_pdpy, RootWindow(r_pdpy, iScreen), W + 20, 0, W, H, 0, 0, 0);
    XMapWindow(r_pdpy, r_wnd);
    r_gc = XCreateGC(r_pdpy, r_wnd, 0, nullptr);
    r_pimg = XShmCreateImage(r_pdpy, DefaultVisual(r_pdpy, iScreen), unsigned(DefaultDepth(r_pdpy, iScreen)),
                             ZPixmap, nullptr, &r_shm, W, H);
    r_shm.shmid = shmget(IPC_PRIVATE, size_t(r_pimg->bytes_per_line) * H, IPC_CREAT | 0600);
    r_shm.shmaddr = r_pimg->data = static_cast<char*>(shmat(r_shm.shmid, nullptr, 0));
    shmctl(r_shm.shmid, IPC_RMID, nullptr);
    XShmAttach(r_pdpy, &r_shm);
    XSync(r_pdpy, False);
  }
  ~CReference() {
    if (r_pimg == nullptr) {
      if (r_pdpy != nullptr) XCloseDisplay(r_pdpy);
      return;
    }
    XShmDetach(r_pdpy, &r_shm);
    XSync(r_pdpy, False);
    r_pimg->data = nullptr;
    XDestroyImage(r_pimg);
    shmdt(r_shm.shmaddr);
    XFreeGC(r_pdpy, r_gc);
    XDestroyWindow(r_pdpy, r_wnd);
    XCloseDisplay(r_pdpy);
  }
  bool Valid() const { return r_pimg != nullptr; }
  void Present(const std::vector<ULONG>& aulPixels) {
    std::memcpy(r_pimg->data, aulPixels.data(), aulPixels.size() * 4);
    XShmPutImage(r_pdpy, r_wnd, r_gc, r_pimg, 0, 0, 0, 0, W, H, False);
    XSync(r_pdpy, False);
  }

 private:
  Display* r_pdpy = nullptr;
  Window r_wnd = 0;
  GC r_gc = nullptr;
  XShmSegmentInfo r_shm = {};
  XImage* r_pimg = nullptr;
};

// Seconds per frame of a batch of frames.
template <class F>
double BatchTime(INDEX ctFrames, F f) {
  const auto tm0 = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctFrames; i++) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() / double(ctFrames);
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
  // The machine is shared: batches of the two alternate, and each side's best batch counts.
  double fEngine = 1e9, fReference = 1e9;
  {
    CReference ref(srv.s_strName);
    if (!ref.Valid()) {
      state.SkipWithError("the X server offers no MIT-SHM");
    } else {
      for (auto _ : state) {
        constexpr INDEX CT_FRAMES = 20;
        for (INDEX iBatch = 0; iBatch < 5; iBatch++) {
          fEngine = std::min(fEngine, BatchTime(CT_FRAMES, [] { gfxSwapBuffers(_gfx_pwcCommon, 0); }));
          fReference = std::min(fReference, BatchTime(CT_FRAMES, [&] { ref.Present(aulPixels); }));
        }
      }
    }
  }
  gfxStopDisplayMode();
  gfx_bFullScreen = bFullScreen;
  corResetForTests();
  unsetenv("DISPLAY");
  if (fEngine < 1e9 && fReference < 1e9) {
    state.counters["engine_fps"] = 1.0 / fEngine;
    state.counters["reference_fps"] = 1.0 / fReference;
    state.counters["ratio"] = fEngine / fReference;
  }
}
BENCHMARK(BM_PresentVsXShmPutImage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

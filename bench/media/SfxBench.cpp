// Benchmarks of the sound layer's per-frame pass and of the software mixer.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "media/Sound.h"
#include "tests/support/ScratchFolder.h"

namespace DrovaneEngine {
namespace {

// A back-end that only hands out voices, so the pass itself is measured.
ULONG _ulNextVoice = 1;
INDEX _ctVoices = 0;
ULONG BenchCreateSource(SoundBuffer&, BOOL) {
  if (_ctVoices >= 32) return 0;
  _ctVoices++;
  return _ulNextVoice++;
}
void BenchReleaseSource(SoundSource& ss) {
  _ctVoices--;
  ss.ssr_ulHandle = 0;
}
BOOL BenchIsPlaying(SoundSource&) { return TRUE; }
ULONG BenchCreateBuffer(const void*, SLONG, SLONG, SLONG, SfxFormat) { return 1; }

// sfxApplyChanges over 1,024 bound sources on 64 buffers, a third of them 3D and moving, with
// 25 voices given out each frame. Reports the allocations of a steady frame (expected 0).
void BM_SfxApplyChanges1024Sources(benchmark::State& state) {
  _sfxCreateStaticBuffer = &BenchCreateBuffer;
  _sfxCreateSource = &BenchCreateSource;
  _sfxReleaseSource = &BenchReleaseSource;
  _sfxIsPlaying = &BenchIsPlaying;
  Time tmClock{0};
  sfxSoundTimer(&tmClock);
  const short asw[64] = {};
  std::vector<SLONG> aidBuffers;
  for (int i = 0; i < 64; i++)
    aidBuffers.push_back(sfxCreateSoundBuffer(asw, sizeof(asw), 44100, 1, SFX_PCM));
  for (int i = 0; i < 1024; i++) {
    const SLONG iSource =
        sfxPlayBuffer(aidBuffers[size_t(i % 64)], SSF_LOOPING | (i % 3 == 0 ? SSF_3D : 0), -1);
    sfxSourceVolume(iSource, 0.05f + FLOAT(i % 97) / 100.0f, TRUE);
    sfxSourceRange(iSource, 5.0f, 50.0f, 1.0f, 360, 360);
  }
  sfxApplyChanges();  // the tables and the sorted view reach their size
  SQUAD ctAllocations = 0;
  INDEX iFrame = 0;
  for (auto _ : state) {
    for (SLONG i = iFrame % 3; i < 1024; i += 3) {
      const FLOAT f = FLOAT(iFrame % 40);
      sfxSourceLocation(i, QuatVect{Quaternion4f::Identity(), {f, 0.0f, 2.0f}}, {1.0f, 0.0f, 0.0f});
    }
    tmClock += Time::FromMilliseconds(16);
    const SQUAD ctBefore = memGetAllocationCount();
    sfxApplyChanges();
    ctAllocations += memGetAllocationCount() - ctBefore;
    iFrame++;
  }
  state.counters["allocations_per_frame"] = benchmark::Counter(DOUBLE(ctAllocations) / DOUBLE(iFrame));
  state.counters["voices"] = DOUBLE(_ctVoices);
  corResetForTests();
  _ctVoices = 0;
}
BENCHMARK(BM_SfxApplyChanges1024Sources)->Unit(benchmark::kMicrosecond);

// One second of 32 looping voices (mono 22050 Hz at various pitches, half of them 3D) mixed in
// 50 frames, no WAV file. realtime_fraction is CPU time per second of sound.
void BM_SfxMixer32VoicesOneSecond(benchmark::State& state) {
  CScratchFolder sf("sfxbench");
  mkdir((sf.GetPath() + "/Bin").c_str(), 0755);
  if (symlink(DROVANE_SFX_SOFTWARE_MODULE, (sf.GetPath() + "/Bin/SfxSoftware.module").c_str()) != 0) {
    state.SkipWithError("cannot link the mixer module");
    return;
  }
  corSetApplicationRoot(sf.GetPath().c_str());
  swm_fFixedFrameTime = 0.02f;
  try {
    sfuChangeAPI_t(SFX_API_SWM, 44100);
  } catch (const CException& ex) {
    state.SkipWithError(ex.GetDescription());
    return;
  }
  Time tmClock{0};
  sfxSoundTimer(&tmClock);
  std::vector<SWORD> asw(22050);
  for (size_t i = 0; i < asw.size(); i++) asw[i] = SWORD(12000 * std::sin(DOUBLE(i) * 0.1));
  const SLONG id = sfxCreateSoundBuffer(asw.data(), SLONG(asw.size() * 2), 22050, 1, SFX_PCM);
  sfx_iMaxActiveSounds = 50;
  sfx_iMaxActiveSameSounds = 50;
  for (int i = 0; i < 32; i++) {
    const SLONG iSource = sfxPlayBuffer(id, SSF_LOOPING | (i % 2 ? SSF_3D : 0), -1);
    sfxSourceVolume(iSource, 0.03f, TRUE);
    sfxSourcePitch(iSource, 0.5f + FLOAT(i) / 32.0f);
    sfxSourceRange(iSource, 10.0f, 20.0f, 1.0f, 360, 360);
    sfxSourceLocation(iSource, QuatVect{Quaternion4f::Identity(), {FLOAT(i % 5) - 2.0f, 0.0f, -1.0f}},
                      {0, 0, 0});
  }
  for (auto _ : state) {
    for (int iFrame = 0; iFrame < 50; iFrame++) {
      tmClock += Time::FromMilliseconds(20);
      sfxApplyChanges();
    }
  }
  state.counters["realtime_fraction"] = benchmark::Counter(
      DOUBLE(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["voices"] = DOUBLE(_sfx_ctMixerVoices);
  sfxShutdown();
  char ach[4096];
  if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
  corResetForTests();
}
BENCHMARK(BM_SfxMixer32VoicesOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace DrovaneEngine

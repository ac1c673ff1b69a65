// Benchmarks against reference programs and libraries: decoding an MP3 through the engine's
// feeder against the mpg123 program, and the software mixer against openal-soft's loopback
// rendering of the same voices. "ratio" is our time over the reference's.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundResource.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaveBytes.h"

namespace DrovaneEngine {

// Must stand outside the unnamed namespace to name the engine's function and not one local to this
// file.
void mdDeclareSfxAPI();

namespace {

// A steady clock cannot be set back, so a change of the system time does not disturb the sums.
double Seconds(std::chrono::steady_clock::time_point tp) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp).count();
}

// A 60 s MP3 of a chord with some noise (so every frame has content), decoded whole each
// iteration: through CMP3SoundFeeder's packets, and by "mpg123 -q -s FILE" to /dev/null.
void BM_MP3VsMpg123(benchmark::State& state) {
  const std::string strLame = wavFindProgram("lame"), strMpg123 = wavFindProgram("mpg123");
  if (strLame.empty() || strMpg123.empty()) {
    state.SkipWithError("lame and mpg123 are needed (tools/setup.sh installs them)");
    return;
  }
  CScratchFolder sf("mp3bench");
  const ULONG ulRate = 44100;
  // 60 s at 44100 Hz in two interleaved channels: 5,292,000 samples.
  std::vector<SWORD> asw(size_t(60 * ulRate) * 2);
  ULONG ulNoise = 1;
  for (size_t i = 0; i < asw.size() / 2; i++) {
    const double t = double(i) / ulRate;
    // A linear congruential generator that relies on unsigned wrap-around. The fixed seed gives
    // the same noise, and so the same work, on every run.
    ulNoise = ulNoise * 1664525u + 1013904223u;
    // The shift leaves the top 12 bits, 0 to 4095, and the subtraction centres them on zero. The
    // sum stays within 6000 + 4000 + 2048 = 12048, well inside 16 bits.
    const double d = 6000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 554 * t) +
                     double(SLONG(ulNoise >> 20) - 2048);
    asw[i * 2] = asw[i * 2 + 1] = SWORD(d);
  }
  wavWriteFile(sf.GetPath() + "/long.wav", wavPCMFile(asw, 2, ulRate));
  // The quotes keep paths with spaces whole in the shell.
  if (system(
          ("'" + strLame + "' --quiet -b 192 '" + sf.GetPath() + "/long.wav' '" + sf.GetPath() + "/long.mp3'")
              .c_str()) != 0) {
    state.SkipWithError("lame failed");
    return;
  }
  mkdir((sf.GetPath() + "/Bin").c_str(), 0755);
  if (symlink(DROVANE_MP3_ADAPTER_MODULE, (sf.GetPath() + "/Bin/MP3Adapter.module").c_str()) != 0) {
    state.SkipWithError("the MP3 adapter module is not built");
    return;
  }
  corSetApplicationRoot(sf.GetPath().c_str());
  if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
  mdDeclareMP3StreamingSound();
  CMP3StreamingSound ms;
  ms.Create_t("long.mp3");
  if (!snd_bMP3Enabled) {
    state.SkipWithError("MP3 playing is disabled");
    return;
  }
  // With -s the samples go to standard output, which is thrown away, so no disk write is timed.
  // The reference does include starting a shell and the program.
  const std::string strReference = "'" + strMpg123 + "' -q -s '" + sf.GetPath() + "/long.mp3' >/dev/null";
  double dOurs = 0, dReference = 0;
  SQUAD sqBytes = 0;
  for (auto _ : state) {
    auto tp = std::chrono::steady_clock::now();
    // A new feeder each time, so that every iteration decodes from the start of the file.
    CMP3SoundFeeder* pf = static_cast<CMP3SoundFeeder*>(ms.CreateFeeder());
    // The size and the memory are set by hand before the first FillPacket, and the two must agree.
    pf->strf_slPacketSize = 16384;
    pf->strf_pubPacket = static_cast<UBYTE*>(memMAlloc(16384));
    while (pf->FillPacket()) sqBytes += 16384;
    delete pf;
    dOurs += Seconds(tp);
    tp = std::chrono::steady_clock::now();
    if (system(strReference.c_str()) != 0) state.SkipWithError("mpg123 failed");
    dReference += Seconds(tp);
  }
  // Two channels of two bytes make 4 bytes per sample frame: one packet is 4096 frames, or about
  // 0.093 s. The result should be near 60 and shows that the whole file was decoded.
  state.counters["decoded_s"] = double(sqBytes) / 4.0 / ulRate / double(state.iterations());
  state.counters["ratio"] = dReference > 0 ? dOurs / dReference : 0;
  state.counters["goal"] = 1.2;
  char ach[4096];
  if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
}
BENCHMARK(BM_MP3VsMpg123)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reading a 10 MB wave file whole, as a level load reads its static sounds.
void BM_LoadWave10MB(benchmark::State& state) {
  CScratchFolder sf("wavebench");
  // 10e6 bytes at 4 bytes per stereo frame are 2,500,000 frames, about 56.7 s at 44100 Hz.
  const std::vector<SWORD> asw = wavTone(440, 10e6 / 4 / 44100, 10000, 2);
  wavWriteFile(sf.GetPath() + "/big.wav", wavPCMFile(asw, 2));
  const std::string strFile = sf.GetSoftPath() + "/big.wav";
  for (auto _ : state) {
    SLONG slSize = 0, slFrequency = 0, ctChannels = 0;
    SfxFormat eFormat = SFX_NONE;
    UBYTE* pub = sndLoadWAV_t(strFile.c_str(), slSize, slFrequency, ctChannels, eFormat);
    benchmark::DoNotOptimize(pub);
    // The loader returns a block that the caller must free, here once per iteration.
    memFree(pub);
    // Adds the size the loader reported, so the throughput counts sound data and not the file's
    // header.
    state.SetBytesProcessed(state.bytes_processed() + slSize);
  }
}
BENCHMARK(BM_LoadWave10MB)->Unit(benchmark::kMillisecond);

constexpr INDEX CT_VOICES = 32;

// Each voice: a mono buffer of 0.5 s of its own tone at its own rate, looping, placed around
// the listener, with pitches that make every voice resample.
struct CVoiceSetup {
  std::vector<SWORD> vs_asw;
  SLONG vs_slFrequency;
  FLOAT vs_fPitch;
  Vector3f vs_vPosition;
};
std::vector<CVoiceSetup> Voices() {
  std::vector<CVoiceSetup> avs;
  for (INDEX i = 0; i < CT_VOICES; i++) {
    // With pitches from 0.8 to about 1.2 the highest playing rate is 32000 * 1.19 = 38080 Hz,
    // still below the output's 44100, so no voice happens to match it.
    const SLONG slRate = i % 2 ? 22050 : 32000;
    // The voices stand 11.25 degrees apart on a circle of radius 5: voice 0 at (0, 0, -5), voice 8
    // at (5, 0, 0).
    const double dAngle = 2 * M_PI * i / CT_VOICES;
    avs.push_back({wavTone(200 + 20 * i, 0.5, 1000, 1, ULONG(slRate)),
                   slRate,
                   0.8f + 0.013f * FLOAT(i),
                   {FLOAT(5 * std::sin(dAngle)), 0, FLOAT(-5 * std::cos(dAngle))}});
  }
  return avs;
}

// One second of the 32 voices mixed per iteration by each; openal-soft renders float samples
// through its loopback device with the linear resampler, the mixer its float mix buffer.
void BM_MixerVsOpenALLoopback(benchmark::State& state) {
  CScratchFolder sf("mixbench");
  // Linear resampling without HRTF keeps the reference's work per voice plain. The variable is set
  // before the first OpenAL call, so that the library finds this file when it reads its settings.
  sf.Write("alsoft.conf", "resampler = linear\nhrtf = false\n");
  setenv("ALSOFT_CONF", (sf.GetPath() + "/alsoft.conf").c_str(), 1);
  const std::vector<CVoiceSetup> avs = Voices();

  // openal-soft's loopback device.
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
    state.SkipWithError("openal-soft has no loopback device");
    return;
  }
  // Extension functions are fetched by name at run time and cast to the pointer types from
  // alext.h, after the check that the extension exists.
  auto pOpen =
      reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto pRender = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  ALCdevice* pDevice = pOpen(nullptr);
  // Pairs of name and value, ended by a 0. The rate is the one the mixer is started with below.
  const ALCint aiAttributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 44100,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 0};
  // A device that failed to open gives a null context as well, so the one check below covers both
  // failures.
  ALCcontext* pContext = pDevice != nullptr ? alcCreateContext(pDevice, aiAttributes) : nullptr;
  if (pContext == nullptr) {
    state.SkipWithError("the loopback device has no context");
    return;
  }
  alcMakeContextCurrent(pContext);
  // No attenuation by distance, so the positions affect just the panning.
  alDistanceModel(AL_NONE);
  std::vector<ALuint> auiBuffers(CT_VOICES), auiSources(CT_VOICES);
  alGenBuffers(CT_VOICES, auiBuffers.data());
  alGenSources(CT_VOICES, auiSources.data());
  for (INDEX i = 0; i < CT_VOICES; i++) {
    const CVoiceSetup& vs = avs[size_t(i)];
    alBufferData(auiBuffers[size_t(i)], AL_FORMAT_MONO16, vs.vs_asw.data(), ALsizei(vs.vs_asw.size() * 2),
                 vs.vs_slFrequency);
    const ALuint ui = auiSources[size_t(i)];
    alSourcei(ui, AL_BUFFER, ALint(auiBuffers[size_t(i)]));
    alSourcei(ui, AL_LOOPING, AL_TRUE);
    alSourcei(ui, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(ui, AL_PITCH, vs.vs_fPitch);
    alSource3f(ui, AL_POSITION, vs.vs_vPosition.x, vs.vs_vPosition.y, vs.vs_vPosition.z);
    alSourcePlay(ui);
  }
  // 44100 frames of two floats, exactly what one call of pRender writes.
  std::vector<float> afOut(44100 * 2);

  // The mixer, with fixed frames of 20 ms and no file.
  mkdir((sf.GetPath() + "/Bin").c_str(), 0755);
  symlink(DROVANE_SFX_SOFTWARE_MODULE, (sf.GetPath() + "/Bin/SfxSoftware.module").c_str());
  corSetApplicationRoot(sf.GetPath().c_str());
  swm_strWaveFile = "";
  // Has to match the 0.02 s by which the loop moves the clock for each frame.
  swm_fFixedFrameTime = 0.02f;
  Time tmClock{0};
  try {
    sfuChangeAPI_t(SFX_API_SWM, 44100);
  } catch (const CException& ex) {
    state.SkipWithError(ex.GetDescription());
    return;
  }
  sfxSoundTimer(&tmClock);
  for (INDEX i = 0; i < CT_VOICES; i++) {
    const CVoiceSetup& vs = avs[size_t(i)];
    const SLONG id =
        sfxCreateSoundBuffer(vs.vs_asw.data(), SLONG(vs.vs_asw.size() * 2), vs.vs_slFrequency, 1, SFX_PCM);
    const SLONG iSource = sfxPlayBuffer(id, SSF_LOOPING | SSF_3D, -1);
    sfxSourceVolume(iSource, 1.0f, FALSE);
    sfxSourcePitch(iSource, vs.vs_fPitch);
    sfxSourceLocation(iSource, {Quaternion4f::Identity(), vs.vs_vPosition}, {0, 0, 0});
  }
  // Raised to the number of voices before the first sfxApplyChanges, so that neither limit cuts
  // the 32 voices down.
  sfx_iMaxActiveSounds = CT_VOICES;
  sfx_iMaxActiveSameSounds = CT_VOICES;

  double dOurs = 0, dReference = 0;
  for (auto _ : state) {
    auto tp = std::chrono::steady_clock::now();
    // 50 frames of 0.02 s make one second, the same length as the 44100 frames asked of the
    // reference.
    for (INDEX i = 0; i < 50; i++) {
      tmClock += Time::FromSecondsD(0.02);
      sfxApplyChanges();
    }
    dOurs += Seconds(tp);
    tp = std::chrono::steady_clock::now();
    pRender(pDevice, afOut.data(), 44100);
    dReference += Seconds(tp);
    benchmark::DoNotOptimize(afOut.data());
  }
  state.counters["ratio"] = dReference > 0 ? dOurs / dReference : 0;
  state.counters["goal"] = 1.5;
  sfxShutdown();
  // Sources go before buffers, because OpenAL refuses to delete a buffer still attached to a
  // source. The context is then released before it is destroyed, and the device is closed last.
  alDeleteSources(CT_VOICES, auiSources.data());
  alDeleteBuffers(CT_VOICES, auiBuffers.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(pContext);
  alcCloseDevice(pDevice);
  // The variable names a file in this benchmark's scratch folder, so it must not outlast it.
  unsetenv("ALSOFT_CONF");
  char ach[4096];
  if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
}
BENCHMARK(BM_MixerVsOpenALLoopback)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace DrovaneEngine

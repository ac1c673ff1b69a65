// Decoding a movie through a movie channel (the Theora module into a movie texture and a movie
// sound) against a bare libtheora and libvorbis loop over the same file. "ratio" is our time
// over the loop's.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <sys/stat.h>
#include <theora/theoradec.h>
#include <unistd.h>
#include <vorbis/codec.h>

#include <chrono>
#include <cstring>
#include <string>

#include "Core/Application.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "media/MediaDeclarationUnits.h"
#include "media/Movie.h"
#include "tests/support/OgvWriter.h"
#include "tests/support/ScratchFolder.h"

namespace DrovaneEngine {

// Declared here, outside the unnamed namespace, because inside it the name would refer to a
// different function local to this file.
void mdDeclareSfxAPI();

namespace {

double Seconds(std::chrono::steady_clock::time_point tp) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp).count();
}

// 48 frames at 24 per second make a movie of two seconds, and the tone is given the same length.
constexpr int BENCH_FRAMES = 48;
constexpr int BENCH_FPS = 24;

const std::string& BenchMovie() {
  // Encoded once, on the first call. That call is made while the scratch folder is set up, so
  // encoding stays out of both timings.
  static const std::string str = [] {
    COgvSpec os = COgvSpec::Frames(BENCH_FRAMES);
    os.os_iWidth = 640;
    os.os_iHeight = 360;
    os.os_iFpsNum = BENCH_FPS;
    os.os_iAudioChannels = 2;
    os.os_dToneSeconds = double(BENCH_FRAMES) / BENCH_FPS;
    os.os_bTextured = true;
    return ogvMakeMovie(os);
  }();
  return str;
}

// The movie's clock, in seconds, moved by the benchmark loop and not by real time, so playback
// runs as fast as decoding allows. It is not set back between iterations and so never runs
// backwards.
DOUBLE _tmBench = 0;
DOUBLE BenchClock() { return _tmBench; }

// The reference: every page into its stream, every video packet decoded with its picture
// fetched, every audio packet synthesised and its samples read.
void DecodeBare(const std::string& strFile, SQUAD& sqFrames, SQUAD& sqSamples) {
  ogg_sync_state oy;
  ogg_sync_init(&oy);
  // The whole file goes into the sync buffer at once, so when no further page comes out the file
  // is finished and the loop can end.
  char* pch = ogg_sync_buffer(&oy, long(strFile.size()));
  memcpy(pch, strFile.data(), strFile.size());
  ogg_sync_wrote(&oy, long(strFile.size()));
  ogg_stream_state osT, osV;
  bool bT = false, bV = false;
  th_info ti;
  th_comment tc;
  th_setup_info* ptsi = nullptr;
  th_info_init(&ti);
  th_comment_init(&tc);
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  th_dec_ctx* ptd = nullptr;
  int ctTH = 0, ctVH = 0;
  ogg_page og;
  ogg_packet op;
  while (ogg_sync_pageout(&oy, &og) == 1) {
    // A stream's first page does not say which codec it holds, so its first packet is tried as a
    // Theora header and then as a Vorbis one.
    if (ogg_page_bos(&og)) {
      ogg_stream_state os;
      ogg_stream_init(&os, ogg_page_serialno(&og));
      ogg_stream_pagein(&os, &og);
      // Peeking leaves the packet in place while the codecs try it; the one that accepts it then
      // takes it out.
      ogg_stream_packetpeek(&os, &op);
      if (!bT && th_decode_headerin(&ti, &tc, &ptsi, &op) > 0) {
        ogg_stream_packetout(&os, &op);
        // The struct copy hands the stream's buffers over to osT, so os must not be cleared on
        // this path. The same holds for osV below.
        osT = os;
        bT = true;
        ctTH = 1;
      } else if (!bV && vorbis_synthesis_headerin(&vi, &vc, &op) == 0) {
        ogg_stream_packetout(&os, &op);
        osV = os;
        bV = true;
        ctVH = 1;
      } else {
        ogg_stream_clear(&os);
      }
      continue;
    }
    // Each page is offered to both streams; libogg refuses a page whose serial number is not the
    // stream's own.
    ogg_stream_pagein(&osT, &og);
    ogg_stream_pagein(&osV, &og);
    // Theora has three header packets. The first was counted on the opening page, so two more
    // bring ctTH to 3, when the decoder can be allocated. Packets left on the same page fall
    // through to the decoding loop.
    while (ctTH < 3 && ogg_stream_packetout(&osT, &op) == 1) {
      th_decode_headerin(&ti, &tc, &ptsi, &op);
      if (++ctTH == 3) ptd = th_decode_alloc(&ti, ptsi);
    }
    while (ctVH < 3 && ogg_stream_packetout(&osV, &op) == 1) {
      vorbis_synthesis_headerin(&vi, &vc, &op);
      if (++ctVH == 3) {
        vorbis_synthesis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
      }
    }
    while (ptd != nullptr && ogg_stream_packetout(&osT, &op) == 1) {
      ogg_int64_t iGranule;
      // A repeated frame returns a positive code, not an error, so it is counted as a frame too.
      if (th_decode_packetin(ptd, &op, &iGranule) >= 0) {
        th_ycbcr_buffer ycbcr;
        th_decode_ycbcr_out(ptd, ycbcr);
        benchmark::DoNotOptimize(ycbcr[0].data[0]);
        sqFrames++;
      }
    }
    while (ctVH == 3 && ogg_stream_packetout(&osV, &op) == 1) {
      if (vorbis_synthesis(&vb, &op) == 0) vorbis_synthesis_blockin(&vd, &vb);
      float** ppf;
      int ct;
      // vorbis_synthesis_pcmout reports the waiting samples without consuming them;
      // vorbis_synthesis_read does that, and without it this loop would not end. The count is per
      // channel.
      while ((ct = vorbis_synthesis_pcmout(&vd, &ppf)) > 0) {
        benchmark::DoNotOptimize(ppf[0][0]);
        vorbis_synthesis_read(&vd, ct);
        sqSamples += ct;
      }
    }
  }
  // The block and the decoder state exist only once all three headers were read. They are cleared
  // before the vorbis_info they were set up from.
  if (ctVH == 3) {
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
  }
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  if (ptd != nullptr) th_decode_free(ptd);
  th_setup_free(ptsi);
  th_comment_clear(&tc);
  th_info_clear(&ti);
  if (bT) ogg_stream_clear(&osT);
  if (bV) ogg_stream_clear(&osV);
  ogg_sync_clear(&oy);
}

// The same file through a movie channel in a movie list: one update per frame of the movie's
// time; a feeder of the movie sound consumes every byte at once, as a back-end would in time.
void BM_MovieVsLibtheora(benchmark::State& state) {
  CScratchFolder sf("moviebench");
  mkdir((sf.GetPath() + "/Bin").c_str(), 0755);
  if (symlink(DROVANE_MOVIE_THEORA_MODULE, (sf.GetPath() + "/Bin/MovieTheora.module").c_str()) != 0 ||
      !sf.Write("Content/Bench.ogv", BenchMovie())) {
    state.SkipWithError("cannot set up the scratch folder");
    return;
  }
  // The module and the movie were placed under this folder, so the root is set before either is
  // loaded.
  corSetApplicationRoot(sf.GetPath().c_str());
  if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
  mdDeclareMovieTexture();
  mdDeclareMovieFeeder();
  mdDeclareMovieSound();
  mdDeclareMovieSoundFeeder();
  mdDeclareBaseMovie();
  if (!movStartDecoderModule()) {
    state.SkipWithError("the movie module is missing");
    return;
  }
  mov_pfnRealTime = &BenchClock;
  Ptr<CBaseMovie> pbm =
      static_cast<CBaseMovie*>(resObtainResource_t(CBaseMovie::md_pdtDataType, "Content/Bench.ogv"));
  double dOurs = 0, dReference = 0;
  SQUAD sqFrames = 0, sqSamples = 0, sqOurFrames = 0;
  for (auto _ : state) {
    // The inner block closes before the time is taken, so creating and destroying the channel,
    // texture and sound count as ours, just as DecodeBare pays for its own set-up and clean-up.
    auto tp = std::chrono::steady_clock::now();
    {
      Ptr<CMovieTexture> ptx = new CMovieTexture;
      Ptr<CMovieSound> pms = new CMovieSound;
      CMovieSyncList list;
      CMovieChannel mc;
      mc.InitializeChannel(&list, pbm, ptx, pms, FALSE);
      CMovieSoundFeeder* pmsf = static_cast<CMovieSoundFeeder*>(pms->CreateFeeder());
      mc.PlayMovie(0);
      while (!mc.IsMovieStoped()) {
        // Moves the read position to the end of what is buffered: a start of 1000 with 400 bytes
        // filled gives 1400.
        pmsf->msf_slReadOffset = pms->ms_iBufferStart + pms->ms_slBufferFilled;
        _tmBench += 1.0 / BENCH_FPS;
        list.UpdateList();
      }
      // The frame index counts from 0, so stopping on frame 47 adds 48.
      sqOurFrames += mc.GetFrameIndex() + 1;
      // The feeder is deleted by hand while the sound that created it is still alive.
      delete pmsf;
    }
    dOurs += Seconds(tp);
    tp = std::chrono::steady_clock::now();
    DecodeBare(BenchMovie(), sqFrames, sqSamples);
    dReference += Seconds(tp);
  }
  state.counters["frames"] = double(sqOurFrames) / double(state.iterations());
  state.counters["reference_frames"] = double(sqFrames) / double(state.iterations());
  state.counters["ratio"] = dReference > 0 ? dOurs / dReference : 0;
  // Reported beside the ratio for comparison; nothing here enforces it.
  state.counters["goal"] = 1.25;
  // The reference is dropped first, so that the movie is no longer held here when unused stock is
  // freed.
  pbm = nullptr;
  resFreeUnusedStock();
  char ach[4096];
  // The scratch folder's object ends with this function, so the root is moved to the working
  // directory.
  if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
  corResetForTests();
}
BENCHMARK(BM_MovieVsLibtheora)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace DrovaneEngine

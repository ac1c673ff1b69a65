// Benchmarks of YV12 conversion on a 1920 x 1080 frame: to 32-bit pixels against pixman
// compositing a PIXMAN_yv12 image into a8r8g8b8 with PIXMAN_OP_SRC (counter vs_pixman: our time
// over pixman's), and to packed YUV against a plain byte loop (counter vs_byte_loop).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <vector>

#include "graphics/Color.h"

using namespace DrovaneEngine;

namespace {

// Both sizes are even, so each chroma plane is exactly 960 x 540.
constexpr SLONG FRAME_W = 1920;
constexpr SLONG FRAME_H = 1080;

// One frame in pixman's YV12 layout: the Y plane, then V, then U, chroma rows half as wide.
struct BenchFrame {
  // Y takes 2073600 bytes and each chroma plane 518400, together 3110400, or 1.5 bytes per pixel.
  std::vector<UBYTE> aub;
  // Its pointers lead into aub, so aub must not be resized, and a copied BenchFrame would still
  // point at the original's bytes.
  YV12Frame yf;
  BenchFrame() : aub(size_t(FRAME_W) * FRAME_H * 3 / 2) {
    // Keeps bits 24 to 31 of the product, a varied pattern that is the same on every run; index 1
    // gives 158.
    for (size_t i = 0; i < aub.size(); i++) aub[i] = UBYTE((i * 2654435761u) >> 24);
    UBYTE* pubY = aub.data();
    UBYTE* pubV = pubY + size_t(FRAME_W) * FRAME_H;
    UBYTE* pubU = pubV + size_t(FRAME_W / 2) * (FRAME_H / 2);
    // U is passed before V although V comes first in memory.
    yf = {pubY, pubU, pubV, FRAME_W, FRAME_W / 2};
  }
};

using Clock = std::chrono::steady_clock;

// Returns the mean time of one composite over ctRuns, which must be above zero. aulOut needs room
// for a full frame.
double PixmanSecondsPerFrame(BenchFrame& bf, std::vector<ULONG>& aulOut, int ctRuns) {
  // The image wraps the caller's bytes without copying them. The stride is in bytes and describes
  // the Y rows; pixman derives the chroma rows from it.
  pixman_image_t* pimgSrc = pixman_image_create_bits(PIXMAN_yv12, FRAME_W, FRAME_H,
                                                     reinterpret_cast<uint32_t*>(bf.aub.data()), FRAME_W);
  pixman_image_t* pimgDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, FRAME_W, FRAME_H,
                                                     reinterpret_cast<uint32_t*>(aulOut.data()), FRAME_W * 4);
  // The clock starts once the images exist, so creating them is not counted.
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < ctRuns; i++) {
    pixman_image_composite32(PIXMAN_OP_SRC, pimgSrc, nullptr, pimgDst, 0, 0, 0, 0, 0, 0, FRAME_W, FRAME_H);
  }
  const double dSeconds = std::chrono::duration<double>(Clock::now() - t0).count() / ctRuns;
  // Frees only the image objects; the pixels still belong to the vectors.
  pixman_image_unref(pimgSrc);
  pixman_image_unref(pimgDst);
  return dSeconds;
}

void BM_GfxYV12ToRGBA(benchmark::State& state) {
  BenchFrame bf;
  std::vector<ULONG> aulOut(size_t(FRAME_W) * FRAME_H);
  // Measured before the state loop, so its ten frames stay out of the reported time.
  const double dPixman = PixmanSecondsPerFrame(bf, aulOut, 10);
  double dOurs = 0.0;
  int64_t ctFrames = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    // For GFX_YV12 the source argument is the address of the YV12Frame descriptor, not of the
    // pixels.
    bmpConvertFormat(reinterpret_cast<const UBYTE*>(&bf.yf), reinterpret_cast<UBYTE*>(aulOut.data()), FRAME_W,
                     FRAME_H, GFX_YV12, GFX_RGBA8);
    dOurs += std::chrono::duration<double>(Clock::now() - t0).count();
    ctFrames++;
    benchmark::DoNotOptimize(aulOut.data());
  }
  // Counts output bytes, 8294400 per frame, not the smaller YV12 source.
  state.SetBytesProcessed(ctFrames * int64_t(FRAME_W) * FRAME_H * 4);
  // Below 1 means bmpConvertFormat is faster: 2 ms against 4 ms gives 0.5.
  state.counters["vs_pixman"] = (dOurs / double(ctFrames)) / dPixman;
}
BENCHMARK(BM_GfxYV12ToRGBA)->Unit(benchmark::kMillisecond);

// The reference on its own.
void BM_PixmanYV12ToA8R8G8B8(benchmark::State& state) {
  BenchFrame bf;
  std::vector<ULONG> aulOut(size_t(FRAME_W) * FRAME_H);
  // Both images are made once outside the loop, leaving only the composite in the measured time.
  pixman_image_t* pimgSrc = pixman_image_create_bits(PIXMAN_yv12, FRAME_W, FRAME_H,
                                                     reinterpret_cast<uint32_t*>(bf.aub.data()), FRAME_W);
  pixman_image_t* pimgDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, FRAME_W, FRAME_H,
                                                     reinterpret_cast<uint32_t*>(aulOut.data()), FRAME_W * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, pimgSrc, nullptr, pimgDst, 0, 0, 0, 0, 0, 0, FRAME_W, FRAME_H);
    benchmark::DoNotOptimize(aulOut.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(FRAME_W) * FRAME_H * 4);
  pixman_image_unref(pimgSrc);
  pixman_image_unref(pimgDst);
}
BENCHMARK(BM_PixmanYV12ToA8R8G8B8)->Unit(benchmark::kMillisecond);

void BM_GfxYV12ToYUV(benchmark::State& state) {
  BenchFrame bf;
  // Packed YUV takes two bytes per pixel, 4147200 for the frame.
  std::vector<UBYTE> aubOut(size_t(FRAME_W) * FRAME_H * 2);
  // The reference: the scalar byte loop, timed over a few frames first.
  const int ctRuns = 10;
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < ctRuns; i++) {
    _bmpYV12ToYUVScalar(bf.yf, aubOut.data(), FRAME_W, FRAME_H);
    // Keeps the compiler from dropping the repeated conversions, whose output is not read
    // otherwise.
    benchmark::DoNotOptimize(aubOut.data());
  }
  const double dLoop = std::chrono::duration<double>(Clock::now() - t0).count() / ctRuns;
  double dOurs = 0.0;
  int64_t ctFrames = 0;
  for (auto _ : state) {
    const Clock::time_point t1 = Clock::now();
    bmpConvertFormat(reinterpret_cast<const UBYTE*>(&bf.yf), aubOut.data(), FRAME_W, FRAME_H, GFX_YV12,
                     GFX_YUV);
    dOurs += std::chrono::duration<double>(Clock::now() - t1).count();
    ctFrames++;
    benchmark::DoNotOptimize(aubOut.data());
  }
  state.SetBytesProcessed(ctFrames * int64_t(FRAME_W) * FRAME_H * 2);
  // Mean time per converted frame over the scalar loop's mean, so below 1 is faster than the loop.
  state.counters["vs_byte_loop"] = (dOurs / double(ctFrames)) / dLoop;
}
BENCHMARK(BM_GfxYV12ToYUV)->Unit(benchmark::kMillisecond);

}  // namespace

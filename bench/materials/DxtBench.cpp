// DXT compression and decoding beside libsquish, TGA loading, and the release and reload of
// 1000 textures. Compression runs the whole chain on each side on one thread: ours through
// dxtCompress, squish block by block over the same mipmaps with its uniform metric (cluster fit
// against our normal mode, range fit against our fast mode); both are decoded by our decoder.
// Counters: speed_vs_squish (squish's time over ours) and rmse_vs_squish (our RMSE over its).
#include <benchmark/benchmark.h>
#include <squish.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/TGA.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/Texture.h"
#include "tests/support/RecordingGfx.h"
#include "tests/support/ScratchFolder.h"

using namespace DrovaneEngine;

namespace {

// ---- Pictures made here ----

ULONG Hash(ULONG x, ULONG y, ULONG s) {
  // Unsigned products wrap, and x, y and s have different multipliers, so swapped coordinates or
  // another seed give another value. The shifts bring high bits down into the low bits that the
  // callers use.
  ULONG h = x * 374761393u + y * 668265263u + s * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Value noise of one octave: lattice values every iCell pixels, bilinearly mixed.
FLOAT ValueNoise(INDEX x, INDEX y, INDEX iCell, ULONG ulSeed) {
  // The cell index and the fraction within it: x = 10 with cells of 8 gives cx = 1 and fx = 0.25.
  // iCell must not be zero; MakePicture passes w / 32, so w must be at least 32.
  const INDEX cx = x / iCell, cy = y / iCell;
  const FLOAT fx = FLOAT(x % iCell) / FLOAT(iCell), fy = FLOAT(y % iCell) / FLOAT(iCell);
  auto V = [&](INDEX i, INDEX j) { return FLOAT(Hash(ULONG(i), ULONG(j), ulSeed) & 0xFF); };
  // Mixes along x on the upper and lower lattice rows, then along y. Corners past the picture's
  // edge need no special case, since they are hashed and not looked up. The result lies within 0
  // to 255.
  const FLOAT a = V(cx, cy) + (V(cx + 1, cy) - V(cx, cy)) * fx;
  const FLOAT b = V(cx, cy + 1) + (V(cx + 1, cy + 1) - V(cx, cy + 1)) * fx;
  return a + (b - a) * fy;
}

// Colour gradients with value noise, faint pixel noise and hard-edged shapes; with bAlpha an
// alpha ramp on the left and cut-outs on the right.
std::vector<ULONG> MakePicture(PIX w, BOOL bAlpha) {
  std::vector<ULONG> aul(size_t(w) * size_t(w));
  for (INDEX y = 0; y < w; y++) {
    for (INDEX x = 0; x < w; x++) {
      const FLOAT n = 0.6f * ValueNoise(x, y, w / 8, 1) + 0.4f * ValueNoise(x, y, w / 32, 2);
      // A remainder of 0 to 6 becomes -3 to 3. It can push a channel below 0 or above 255, which
      // the clamp in C catches before packing.
      const INDEX iFaint = INDEX(Hash(ULONG(x), ULONG(y), 3) % 7) - 3;
      SLONG r = SLONG(255 * x / w) + iFaint, g = SLONG(n) + iFaint, b = SLONG(255 * y / w) - iFaint;
      // Hard-edged shapes: a bar and a disc of flat colours.
      if (x > w / 8 && x < w / 3 && y > w / 2 && y < w / 2 + w / 10) r = 250, g = 240, b = 20;
      // The disc is centred at three quarters across and one quarter down; for w = 256 that is
      // (192, 64) with a radius of 36.
      const INDEX dx = x - 3 * w / 4, dy = y - w / 4;
      if (dx * dx + dy * dy < (w / 7) * (w / 7)) r = 30, g = 60, b = 200;
      ULONG a = 255;
      if (bAlpha) {
        if (x < w / 2) {
          a = ULONG(255 * y / w);
        } else {
          // Coordinates are taken relative to the middle of a tile a quarter of the picture wide,
          // so the round opaque spots repeat. For w = 256 the tiles are 64 pixels and the radius
          // is 25.
          const INDEX ex = (x % (w / 4)) - w / 8, ey = (y % (w / 4)) - w / 8;
          a = ex * ex + ey * ey < (w / 10) * (w / 10) ? 255 : 0;
        }
      }
      auto C = [](SLONG v) { return ULONG(v < 0 ? 0 : v > 255 ? 255 : v); };
      aul[size_t(y) * w + x] = (a << 24) | (C(r) << 16) | (C(g) << 8) | C(b);
    }
  }
  return aul;
}

// Builds a picture on first request and keeps it for the life of the process, keyed by size and
// alpha. The returned reference stays valid when others are added, because std::map does not move
// its elements.
const std::vector<ULONG>& Picture(PIX w, BOOL bAlpha) {
  static std::map<std::pair<PIX, BOOL>, std::vector<ULONG>> _map;
  std::vector<ULONG>& aul = _map[{w, bAlpha}];
  if (aul.empty()) aul = MakePicture(w, bAlpha);
  return aul;
}

// The mip chain of a picture as our encoder makes it.
std::vector<ULONG> Chain(const std::vector<ULONG>& aul, PIX w) {
  // The size comes back in bytes, hence the division by 4. Sixteen levels are more than these
  // pictures have: 1024 reaches 1 x 1 after 11. For w = 256 the levels add up to 87381 pixels.
  std::vector<ULONG> aulChain(size_t(texGetMipmapOffset(16, w, w, 1, GFX_RGBA8) / 4));
  // Only the top level is copied; bmpMakeMipmaps derives the smaller ones from it in place, so the
  // copy must come first.
  std::memcpy(aulChain.data(), aul.data(), aul.size() * 4);
  bmpMakeMipmaps(aulChain.data(), w, w, FALSE);
  return aulChain;
}

// The uniform colour metric.
FLOAT _afUniform[3] = {1.0f, 1.0f, 1.0f};

// Squish over every level, block by block (edge pixels repeated as ours does).
void SquishChain(const std::vector<ULONG>& aulChain, PIX w, int iFlags, UBYTE* pubOut) {
  // A DXT1 block takes 8 bytes and a DXT5 block 16; the output pointer advances by this much per
  // block.
  const int iBlock = (iFlags & squish::kDxt1) ? 8 : 16;
  const ULONG* pulLevel = aulChain.data();
  UBYTE aubRGBA[64];
  // The side never falls below 1, so the loop has no condition of its own and ends through the
  // break after the 1 x 1 level.
  for (PIX lw = w;; lw = std::max(lw / 2, PIX(1))) {
    for (PIX by = 0; by < (lw + 3) / 4; by++) {
      for (PIX bx = 0; bx < (lw + 3) / 4; bx++) {
        for (INDEX i = 0; i < 16; i++) {
          // i % 4 is the column and i / 4 the row within the block. Levels smaller than a block
          // repeat their last pixel: with lw = 2, column 3 reads column 1.
          const PIX sx = std::min(bx * 4 + i % 4, lw - 1), sy = std::min(by * 4 + i / 4, lw - 1);
          const ULONG ul = pulLevel[size_t(sy) * lw + sx];
          // Pixels are packed with alpha in the top byte, while squish wants the bytes in the
          // order red, green, blue, alpha.
          aubRGBA[4 * i] = UBYTE(ul >> 16);
          aubRGBA[4 * i + 1] = UBYTE(ul >> 8);
          aubRGBA[4 * i + 2] = UBYTE(ul);
          aubRGBA[4 * i + 3] = UBYTE(ul >> 24);
        }
        squish::Compress(aubRGBA, pubOut, iFlags, _afUniform);
        pubOut += iBlock;
      }
    }
    pulLevel += size_t(lw) * lw;
    if (lw == 1) break;
  }
}

// RMSE over the chain, decoded by our decoder, against the chain it came from.
DOUBLE ChainRMSE(const std::vector<ULONG>& aulChain, const UBYTE* pubBlocks, PIX w, GfxColorFormat e) {
  const ULONG* pulLevel = aulChain.data();
  const UBYTE* pub = pubBlocks;
  DOUBLE dSum = 0;
  SQUAD ct = 0;
  for (PIX lw = w;; lw = std::max(lw / 2, PIX(1))) {
    std::vector<ULONG> aul(size_t(lw) * lw);
    dxtDecompress(pub, aul.data(), lw, lw, e);
    for (size_t i = 0; i < aul.size(); i++) {
      for (INDEX s = 0; s < 32; s += 8) {
        // For DXT1 the alpha byte is left out of both the sum and the count, so the mean covers
        // three channels there and four for DXT5.
        if (s == 24 && e == GFX_RGBc) continue;
        const DOUBLE d = DOUBLE((aul[i] >> s) & 0xFF) - DOUBLE((pulLevel[i] >> s) & 0xFF);
        dSum += d * d;
        ct++;
      }
    }
    // The block pointer moves by the compressed size of one level and the pixel pointer by its
    // pixel count; both must stay in step with the level order that the encoders wrote.
    pub += texGetMipmapOffset(1, lw, lw, 1, e);
    pulLevel += size_t(lw) * lw;
    if (lw == 1) break;
  }
  return std::sqrt(dSum / DOUBLE(ct));
}

// Runs both encoders on the same picture, then decodes both results to compare their errors.
// Squish is timed before the benchmark loop and the errors are computed after it, so neither adds
// to the reported time.
void CompressBench(benchmark::State& state, GfxColorFormat e, BOOL bFast) {
  const PIX w = PIX(state.range(0));
  const BOOL bAlpha = e != GFX_RGBc;
  // A copy, so that nothing done through the writable pointer can reach the cached picture.
  std::vector<ULONG> aul = Picture(w, bAlpha);
  const std::vector<ULONG> aulChain = Chain(aul, w);
  const size_t sizeChain = size_t(texGetMipmapOffset(16, w, w, 1, e));
  std::vector<UBYTE> aubOurs(sizeChain), aubSquish(sizeChain);
  const int iFlags = (e == GFX_RGBc ? squish::kDxt1 : squish::kDxt5) |
                     (bFast ? squish::kColourRangeFit : squish::kColourClusterFit);
  // Squish's time: the best of two runs.
  DOUBLE dSquish = 1e30;
  for (INDEX i = 0; i < 2; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    SquishChain(aulChain, w, iFlags, aubSquish.data());
    dSquish = std::min(dSquish, std::chrono::duration<DOUBLE>(std::chrono::steady_clock::now() - t0).count());
  }
  // The fastest iteration is kept, to compare like with like against squish's best run.
  DOUBLE dOurs = 1e30;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Takes only the top level and writes the blocks of the whole chain, so making the mipmaps is
    // part of this time; SquishChain receives them ready made.
    dxtCompress(aul.data(), aubOurs.data(), w, w, e, bFast);
    benchmark::DoNotOptimize(aubOurs.data());
    dOurs = std::min(dOurs, std::chrono::duration<DOUBLE>(std::chrono::steady_clock::now() - t0).count());
  }
  const DOUBLE dRMSEOurs = ChainRMSE(aulChain, aubOurs.data(), w, e);
  const DOUBLE dRMSESquish = ChainRMSE(aulChain, aubSquish.data(), w, e);
  // Above 1 means ours is faster: 0.2 s for squish against 0.05 s gives 4. For the error ratio
  // below, under 1 means ours is closer to the source.
  state.counters["speed_vs_squish"] = dSquish / dOurs;
  state.counters["rmse_vs_squish"] = dRMSEOurs / dRMSESquish;
  state.counters["rmse"] = dRMSEOurs;
  state.counters["rmse_squish"] = dRMSESquish;
  // Counts the pixels of the top level only, not those of the smaller mipmaps.
  state.SetItemsProcessed(state.iterations() * SQUAD(w) * w);
}

// These wrappers fix format and mode, since a registered benchmark takes only the state. The Arg
// values below arrive as state.range(0), the side of the picture.
void DxtCompressDXT1(benchmark::State& state) { CompressBench(state, GFX_RGBc, FALSE); }
void DxtCompressDXT5(benchmark::State& state) { CompressBench(state, GFX_RGBAc, FALSE); }
void DxtCompressFastDXT1(benchmark::State& state) { CompressBench(state, GFX_RGBc, TRUE); }
void DxtCompressFastDXT5(benchmark::State& state) { CompressBench(state, GFX_RGBAc, TRUE); }
BENCHMARK(DxtCompressDXT1)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(DxtCompressDXT5)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(DxtCompressFastDXT1)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(DxtCompressFastDXT5)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// ---- Decoding beside squish ----

const std::vector<UBYTE>& Blocks1024(GfxColorFormat e) {
  static std::map<GfxColorFormat, std::vector<UBYTE>> _map;
  std::vector<UBYTE>& aub = _map[e];
  if (aub.empty()) {
    std::vector<ULONG> aul = Picture(1024, e != GFX_RGBc);
    aub.resize(size_t(texGetMipmapOffset(16, 1024, 1024, 1, e)));
    // Encoded once per format, in fast mode. Both decoders read these same blocks, so their times
    // can be compared directly.
    dxtCompress(aul.data(), aub.data(), 1024, 1024, e, TRUE);
  }
  return aub;
}

// Decodes the top level only, although the cached blocks hold the whole chain. The argument is the
// DXT number: 1 picks DXT1, and any other value DXT5.
void DxtDecompressOurs(benchmark::State& state) {
  const GfxColorFormat e = state.range(0) == 1 ? GFX_RGBc : GFX_RGBAc;
  const std::vector<UBYTE>& aub = Blocks1024(e);
  std::vector<ULONG> aul(1024 * 1024);
  for (auto _ : state) {
    dxtDecompress(aub.data(), aul.data(), 1024, 1024, e);
    benchmark::DoNotOptimize(aul.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
void DxtDecompressSquish(benchmark::State& state) {
  const GfxColorFormat e = state.range(0) == 1 ? GFX_RGBc : GFX_RGBAc;
  const std::vector<UBYTE>& aub = Blocks1024(e);
  // Squish writes four separate bytes per pixel, so this buffer is as large as the ULONG one used
  // for our decoder.
  std::vector<UBYTE> aubRGBA(1024 * 1024 * 4);
  for (auto _ : state) {
    squish::DecompressImage(aubRGBA.data(), 1024, 1024, aub.data(),
                            e == GFX_RGBc ? squish::kDxt1 : squish::kDxt5);
    benchmark::DoNotOptimize(aubRGBA.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(DxtDecompressOurs)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(DxtDecompressSquish)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// ---- TGA loading and texture release and reload ----

CScratchFolder& Folder() {
  // Made on first use and shared by the benchmarks below that write files; it lives until the
  // process ends.
  static CScratchFolder _sf("texbench");
  return _sf;
}

// The file is written once before the loop, so an iteration measures loading it and freeing the
// result.
void TgaLoad1024(benchmark::State& state) {
  const std::string strFile = Folder().GetSoftPath() + "/load.tga";
  const std::vector<ULONG>& aul = Picture(1024, TRUE);
  bmpSaveTGA_t(strFile.c_str(), aul.data(), 1024, 1024, TRUE);
  for (auto _ : state) {
    PIX w, h;
    BOOL bAlpha;
    ULONG* pul = bmpLoadTGA_t(strFile.c_str(), w, h, bAlpha);
    benchmark::DoNotOptimize(pul);
    // The caller owns the loaded pixels. Without this, about 4 MB would pile up per iteration.
    memFree(pul);
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(TgaLoad1024)->Unit(benchmark::kMillisecond);

// 1000 textures of 64 x 64 read from files, uploaded and released; each iteration drops their
// content and has the display mode's texture start-up read it back from the files and upload.
void TextureReleaseAndReload1000(benchmark::State& state) {
  corResetForTests();
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
  if (mdFindByName("GfxColorFormat") == nullptr) mdDeclareGfxColorFormat();
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  mdDeclareTextureUploadTask();
  mdModuleDeclareEnd();
  rgfxReset();
  // Registered before the display mode is started, and unregistered under the same name at the
  // end.
  rgfxRegister("Bin/GfxSoftware.module");
  gfxLoadAPIModule(GFX_API_NULL);
  std::vector<Ptr<CBaseTexture>> aptex;
  {
    const std::vector<ULONG>& aulPicture = Picture(64, TRUE);
    Ptr<CStaticTexture> ptexSrc(new CStaticTexture);
    ptexSrc->Prepare(64, 64, TXF_RGBA8, TXF_MIPMAPS);
    ptexSrc->SetContent(aulPicture.data());
    for (INDEX i = 0; i < 1000; i++) {
      // A separate file per texture, t0.tex to t999.tex, gives 1000 distinct resources although
      // their content is the same.
      const std::string strFile = Folder().GetSoftPath() + "/t" + std::to_string(i) + ".tex";
      CStaticStackArray<CResourceEntry> ae;
      ae.Push().re_mpObject = CMetaPointer(CStaticTexture::md_pdtDataType, ptexSrc.Get());
      CStream strm;
      strm.OpenFile_t(strFile.c_str(), "w");
      mdWriteResourceEntries_t(strm, ae, FALSE);
      // The stream must be closed before the next statement obtains the resource from that file.
      strm.Close_t();
      aptex.emplace_back(
          static_cast<CBaseTexture*>(resObtainResource_t(CStaticTexture::md_pdtDataType, strFile.c_str())));
    }
  }
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  gfx_pixMaxTextureSize = 4096;
  for (auto _ : state) {
    for (Ptr<CBaseTexture>& ptex : aptex) ptex->tx_aubContent.Clear();
    texReloadTextures();
    // Drops the calls recorded during the reload, so the record does not grow from one iteration
    // to the next.
    rgfxClearCalls();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  // The references go first, because resFreeUnusedStock frees only what nobody holds any more.
  aptex.clear();
  gfxStopDisplayMode();
  resFreeUnusedStock();
  rgfxUnregister("Bin/GfxSoftware.module");
  rgfxReset();
  corResetForTests();
}
BENCHMARK(TextureReleaseAndReload1000)->Unit(benchmark::kMillisecond);

}  // namespace

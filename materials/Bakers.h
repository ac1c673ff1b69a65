// Texture bakers: procedural fillers of a texture's pixels for one model instance (a flat
// colour, a resampled and tinted picture, gradients, a mix of two bakers, a list of bakers run in
// turn), the record every bake receives, and the sampling of tiled noise textures.
// Pixels are 0xAARRGGBB words, rows top to bottom.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "materials/Texture.h"
#include "startup/Gradient.h"

namespace DrovaneEngine {

class CModelInstance;

// What a bake works on; filled by the caller. The record does not own the buffer.
struct CBakingInterface {
  PIX bi_pixWidth = 0;
  PIX bi_pixHeight = 0;
  INDEX bi_ctPlanes = 1;
  INDEX bi_ctLayers = 1;
  ULONG* bi_pulPixels = nullptr;  // width x height x planes x layers words
  CBaseTexture* bi_ptexTarget = nullptr;
  CModelInstance* bi_pmiModel = nullptr;
  Matrix34f bi_mPlacement{};
  IDENT bi_idUVMap{};

  // Words of the whole buffer; 0 for a shape that holds none.
  SQUAD GetPixelCount() const;
};

// The base of every baker.
class CTextureBaker : public CObject {
  MD_DECLARE_CLASS(CTextureBaker)
 public:
  CTextureBaker() = default;
  CTextureBaker(const CTextureBaker&) = default;
  CTextureBaker& operator=(const CTextureBaker&) = default;
  ~CTextureBaker() override = default;
  // Takes the members of a baker of the same class; another class is ignored.
  virtual void Copy(const CObject* pobjSource) = 0;
  // A new default-constructed baker of the same class given this one's members.
  virtual CObject* Clone() const = 0;
  // Writes (or reads and rewrites) the interface's pixel buffer.
  virtual void Bake(CBakingInterface& bi) = 0;
};

// A new baker of class T, made through the allocator of declared objects.
template <class T>
T* tbNewBaker() {
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(T)), T::md_pdtDataType);
  return ::new (p) T();
}
// Deletes a baker through the delete protocol of its dynamic type; null is ignored.
void tbDeleteBaker(CTextureBaker* ptb);
// A clone of the baker, or null for null.
CTextureBaker* tbCloneBaker(const CTextureBaker* ptb);
// Fills every pixel of the interface with one colour.
void tbFillPixels(CBakingInterface& bi, COLOR col);

// Runs its bakers first to last on the same buffer; owns them.
class CArrayBaker : public CTextureBaker {
  MD_DECLARE_CLASS(CArrayBaker)
 public:
  CDynamicContainer<CTextureBaker> tb_ctbBakers;
  CArrayBaker() = default;
  CArrayBaker(const CArrayBaker& ab);
  CArrayBaker& operator=(const CArrayBaker& ab);
  ~CArrayBaker() override;
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
  void Bake(CBakingInterface& bi) override;
};

// A flat colour.
class CTextureBakerSimpleColor : public CTextureBaker {
  MD_DECLARE_CLASS(CTextureBakerSimpleColor)
 public:
  COLOR tb_colColor = 0xFF7F7F7F;
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
  void Bake(CBakingInterface& bi) override;
};

// A texture resampled to the target and tinted (0x80 in a channel of the tint is neutral).
class CTextureBakerSimpleTexture : public CTextureBaker {
  MD_DECLARE_CLASS(CTextureBakerSimpleTexture)
 public:
  COLOR tb_colColor = 0xFF7F7F7F;
  Ptr<CTexture> tb_ptxTexture;
  FLOAT tb_fStretchU = 1.0f;
  FLOAT tb_fStretchV = 1.0f;
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
  void Bake(CBakingInterface& bi) override;
};

// A vertical gradient, its ratio displaced by noise.
class CGradientBaker : public CTextureBaker {
  MD_DECLARE_CLASS(CGradientBaker)
 public:
  CGradient tb_grGradient;
  FLOAT tb_fDisplace = 0.0f;
  FLOAT tb_fDisplaceStretch = 0.25f;
  Ptr<CTexture> tb_ptxNoiseTexture;  // none: the default random texture
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
  void Bake(CBakingInterface& bi) override;
};

enum MixTexturesMode : SLONG {
  MTM_BLEND = 0,
  MTM_SHADE = 1,
  MTM_ADD = 2,
  MTM_MULTIPLY = 3,
  MTM_GRAYFADE = 4,
  MTM_TEXTURE_1 = 5,
  MTM_TEXTURE_2 = 6,
};

// Mixes the results of two owned sub-bakers channel by channel.
class CTextureBakerMixTextures : public CTextureBaker {
  MD_DECLARE_CLASS(CTextureBakerMixTextures)
 public:
  MixTexturesMode tb_mtmMixMode = MTM_BLEND;
  FLOAT tb_fOpacity = 0.5f;
  CString tb_strSwizzle1 = "RGBA";
  CString tb_strSwizzle2 = "RGBA";
  CString tb_strMask = "1111";
  CTextureBaker* tb_ptbTextureBaker1 = nullptr;  // owned; none bakes opaque red
  CTextureBaker* tb_ptbTextureBaker2 = nullptr;  // owned; likewise
  CTextureBakerMixTextures() = default;
  CTextureBakerMixTextures(const CTextureBakerMixTextures& mt);
  CTextureBakerMixTextures& operator=(const CTextureBakerMixTextures& mt);
  ~CTextureBakerMixTextures() override;
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
  void Bake(CBakingInterface& bi) override;
};

// The mix of two pixels as the mixing baker computes it: a and b already swizzled, t the
// opacity in 0..255.
COLOR tbMixPixels(MixTexturesMode eMode, COLOR a, COLOR b, SLONG t);
// A pixel rearranged by a swizzle of 4 characters in red, green, blue, alpha order.
COLOR tbSwizzlePixel(COLOR col, const char* strSwizzle);
// The mask word of a mask of 4 characters in red, green, blue, alpha order.
COLOR tbMaskWord(const char* strMask);

// ---- Progress ----
// The outermost bake of a target reports its progress: bakers report the share of their rows
// done, nested bakes within the share their parent gives them. A bake running past one second
// prints "Baking <target> WxH: NN%" at most once a second and ends with "Baked <target> WxH in
// N.N s" (always when bAlways). Begin returns FALSE inside a bake that reports already.
BOOL tbBeginBakeProgress(const char* strTarget, PIX pixWidth, PIX pixHeight);
void tbEndBakeProgress(BOOL bAlways);
// ctDone of ctRows rows of the current bake are done.
void tbReportBakeRows(PIX ctDone, PIX ctRows);
// While it lives, the bakes inside report within [fFrom, fTo] of the current share.
class CBakeProgressPart {
 public:
  CBakeProgressPart(FLOAT fFrom, FLOAT fTo);
  ~CBakeProgressPart();
  CBakeProgressPart(const CBakeProgressPart&) = delete;
  CBakeProgressPart& operator=(const CBakeProgressPart&) = delete;

 private:
  FLOAT bpp_fOldBase, bpp_fOldSpan;
};
// The clock (seconds) and the line printer of the progress; null restores the steady clock and
// the console.
void tbSetBakeClock(DOUBLE (*pfnClock)());
void tbSetBakePrinter(void (*pfnPrint)(const char* strLine));

// ---- Random texture ----
// Content path of the default noise texture.
constexpr const char* RT_DEFAULT_RANDOM_TEXTURE = "Content/DrovaneEditor2/Shared/RandomNoise.tga";
// The default noise texture; empty until first needed.
extern Ptr<CTexture> _ptrRandomTexture;
// The alpha of the tiled noise texture at (u, v) scaled by stretch, in 0..1; a null texture
// means the default one. The seed takes no part. Without a texture or pixels: 0.5.
FLOAT rtGetTextureRandom(FLOAT fU, FLOAT fV, FLOAT fSeed, FLOAT fStretch, CTexture* ptex);
// Replaces the default noise texture by the texture of a file; a failure is a warning and
// keeps the previous one.
void rtSetDefaultRandomTexture(const CString& strFileName);
// Loads the default noise texture from its content path unless one is loaded.
void rtAssureRandomTextureAccess();

}  // namespace DrovaneEngine

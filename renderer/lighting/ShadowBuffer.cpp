// Directional lights, shadow buffers, cube GI records and the shadow-buffer baker.
#include "renderer/lighting/ShadowBuffer.h"

#include <algorithm>
#include <cmath>

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/Lights.h"
#include "materials/Texture.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/lighting/DepthRendering.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Bakes the depth of a directional light's influence box into a 16-bit buffer and samples it to
// dim that light. Bake renders depth through the shared drn_ view, projection and buffer, then
// leaves the matrix, the size and the values in the light's shadow buffer. Illuminate later asks
// GetShadedColors, which projects one point of the current lighting target with that same matrix
// through GetLitShare. Size and content must change together, as HasShadow refuses content of
// another count, and a light whose buffer is empty shines undimmed. Loaded buffers are checked and
// shrunk before use.
INDEX bkr_iMaxOcclusionMapSize = 2048;

namespace {
void ResetShadowSettings() { bkr_iMaxOcclusionMapSize = 2048; }
CResetHook _rhShadowSettings(&ResetShadowSettings);

// Bounds for the sides that Bake chooses; Finalize may later shrink the result further.
constexpr INDEX SHADOW_MIN_SIDE = 64;
constexpr INDEX SHADOW_MAX_SIDE = 2048;
constexpr INDEX SHADOW_FINAL_SIDE = 256;  // the largest side on platforms other than the PC
}  // namespace

// Corrects the setting itself as well as returning it: 5000 becomes 2048 and 0 becomes 128.
INDEX bkrClampMaxOcclusionMapSize() {
  bkr_iMaxOcclusionMapSize = std::clamp<INDEX>(bkr_iMaxOcclusionMapSize, 128, 2048);
  return bkr_iMaxOcclusionMapSize;
}

// ---- CShadowBuffer ----

CShadowBuffer::CShadowBuffer() { Clear(); }

// The base is default-constructed, so a copy takes the image and its matrix but none of the
// source's resource state.
CShadowBuffer::CShadowBuffer(const CShadowBuffer& sb)
    : CResource(),
      sb_pixWidth(sb.sb_pixWidth),
      sb_pixHeight(sb.sb_pixHeight),
      sb_mLightProjection(sb.sb_mLightProjection),
      sb_auwContent(sb.sb_auwContent) {}

CShadowBuffer& CShadowBuffer::operator=(const CShadowBuffer& sb) {
  if (this != &sb) {
    sb_pixWidth = sb.sb_pixWidth;
    sb_pixHeight = sb.sb_pixHeight;
    sb_mLightProjection = sb.sb_mLightProjection;
    sb_auwContent = sb.sb_auwContent;
  }
  return *this;
}

CShadowBuffer::~CShadowBuffer() { Clear(); }

void CShadowBuffer::Clear() {
  sb_pixWidth = 0;
  sb_pixHeight = 0;
  sb_mLightProjection = Matrix44f{};
  sb_auwContent.Delete();
}

// The product is taken in SQUAD so that huge sides from a damaged file do not wrap round and match
// the count by accident.
BOOL CShadowBuffer::HasShadow() const {
  return sb_pixWidth > 0 && sb_pixHeight > 0 && sb_auwContent.Count() > 0 &&
         SQUAD(sb_auwContent.Count()) == SQUAD(sb_pixWidth) * sb_pixHeight;
}

// One factor serves both sides, which keeps the aspect ratio: 1024 x 512 limited to 256 gives s =
// min(0.5, 0.25) = 0.25, so 256 x 128. The matrix stays as it is, because it maps to clip space
// and GetLitShare multiplies by the size afterwards.
void CShadowBuffer::LimitSize(INDEX iMax) {
  if (sb_pixWidth <= 0 || sb_pixHeight <= 0 || iMax <= 0) return;
  const FLOAT s = std::min(FLOAT(iMax) / FLOAT(sb_pixHeight), FLOAT(iMax) / FLOAT(sb_pixWidth));
  if (s >= 1.0f) return;
  // A side never drops below one texel, whatever the aspect ratio.
  const INDEX w = std::max<INDEX>(INDEX(FLOAT(sb_pixWidth) * s), 1);
  const INDEX h = std::max<INDEX>(INDEX(FLOAT(sb_pixHeight) * s), 1);
  // Without usable content only the size shrinks. It still matters, since Bake takes its
  // resolution from the stored width.
  if (!HasShadow()) {
    sb_pixWidth = w;
    sb_pixHeight = h;
    sb_auwContent.Delete();
    return;
  }
  // The steps come from the truncated sides, not from s, so each axis spans the whole old image.
  // With 1024 shrunk to 256 the step is 4, and new column 3 reads old column 12.
  const FLOAT sx = FLOAT(sb_pixWidth) / FLOAT(w), sy = FLOAT(sb_pixHeight) / FLOAT(h);
  CStaticArray<UWORD> auwNew;
  auwNew.New(w * h);
  for (INDEX y = 0; y < h; y++) {
    // The minimum keeps a product that rounds up from reaching one row past the end.
    const INDEX yOld = std::min<INDEX>(INDEX(FLOAT(y) * sy), sb_pixHeight - 1);
    for (INDEX x = 0; x < w; x++) {
      const INDEX xOld = std::min<INDEX>(INDEX(FLOAT(x) * sx), sb_pixWidth - 1);
      auwNew[x + y * w] = sb_auwContent[xOld + yOld * sb_pixWidth];
    }
  }
  // The size may change only after the loop, which still indexes the old content by the old width.
  sb_pixWidth = w;
  sb_pixHeight = h;
  sb_auwContent = std::move(auwNew);
}

void CShadowBuffer::mdPostRead() {
  // Content that does not hold exactly width x height values (a damaged or edited file) cannot
  // be sampled: the buffer is cleared rather than read past its end.
  if (sb_auwContent.Count() > 0 && !HasShadow()) {
    Clear();
  }
  // A negative size with no content passes the test above, so it is caught here.
  if (sb_pixWidth < 0 || sb_pixHeight < 0) Clear();
  const INDEX iMax = bkrClampMaxOcclusionMapSize();
  // The editor keeps the full resolution.
  if (!md_bInEditor && (sb_pixWidth > iMax || sb_pixHeight > iMax)) {
    LimitSize(iMax);
  }
}

void CShadowBuffer::Finalize(EPlatform ePlatform, const char* strFileName) {
  CResource::Finalize(ePlatform, strFileName);
  bkrClampMaxOcclusionMapSize();
  if (ePlatform != PLA_PC && (sb_pixWidth > SHADOW_FINAL_SIDE || sb_pixHeight > SHADOW_FINAL_SIDE)) {
    LimitSize(SHADOW_FINAL_SIDE);
  }
}

BOOL CShadowBuffer::GetLitShare(const Vector3f& vPoint, FLOAT& fLit) const {
  if (!HasShadow()) return FALSE;
  const Vector4f v = sb_mLightProjection * Vector4f{vPoint.x, vPoint.y, vPoint.z, 1.0f};
  // The small slack admits points on the border despite rounding; the clamps on the texel indices
  // below keep such points inside the image.
  const FLOAT fLimit = std::fabs(v.w + 0.0001f);
  // Also catches a point or matrix that is not finite.
  if (!(std::fabs(v.x) <= fLimit && std::fabs(v.y) <= fLimit && std::fabs(v.z) <= fLimit) || v.w == 0.0f) {
    return FALSE;
  }
  // Joins the division by w with the mapping of -1..1 to 0..1: x = -w gives 0 and x = w gives 1.
  const FLOAT a = 0.5f / v.w;
  const FLOAT u = (v.x * a + 0.5f) * FLOAT(sb_pixWidth);
  // Row 0 is the top of the image while clip y points up, hence the flip.
  const FLOAT t = (1.0f - (v.y * a + 0.5f)) * FLOAT(sb_pixHeight);
  const INDEX x0 = std::clamp<INDEX>(INDEX(u), 0, sb_pixWidth - 1);
  const INDEX y0 = std::clamp<INDEX>(INDEX(t), 0, sb_pixHeight - 1);
  const INDEX x1 = std::min<INDEX>(x0 + 1, sb_pixWidth - 1), y1 = std::min<INDEX>(y0 + 1, sb_pixHeight - 1);
  const FLOAT fx = u - FLOAT(x0), fy = t - FLOAT(y0);
  // Scaled by 65535 and truncated just as Bake stores its depths, so the two compare directly. The
  // clamp keeps the conversion to UWORD in range.
  const FLOAT fDepth = std::clamp((v.z * a + 0.5f) * 65535.0f, 0.0f, 65535.0f);
  const UWORD d = UWORD(fDepth);
  // Equal depths count as shadowed, as the comparison is strict.
  auto Lit = [&](INDEX x, INDEX y) { return d < sb_auwContent[x + y * sb_pixWidth] ? 1.0f : 0.0f; };
  // With fx = 0.25, fy = 0.5 and only the two left texels lit, the share is 0.75 * 0.5 + 0.75 *
  // 0.5 = 0.75.
  fLit = Lit(x0, y0) * (1.0f - fx) * (1.0f - fy) + Lit(x1, y0) * fx * (1.0f - fy) +
         Lit(x0, y1) * (1.0f - fx) * fy + Lit(x1, y1) * fx * fy;
  return TRUE;
}

// ---- CCubeGISHC ----

CCubeGISHC::CCubeGISHC() {
  // Illuminate hands these vectors to the shading layer, so a record not yet filled contributes
  // zeros.
  for (Vector4f& v : gi_avSHC) v = Vector4f{0, 0, 0, 0};
}
CCubeGISHC::CCubeGISHC(const CCubeGISHC& gi) : CResource() { std::copy_n(gi.gi_avSHC, 9, gi_avSHC); }
CCubeGISHC& CCubeGISHC::operator=(const CCubeGISHC& gi) {
  std::copy_n(gi.gi_avSHC, 9, gi_avSHC);
  return *this;
}
CCubeGISHC::~CCubeGISHC() {
  for (Vector4f& v : gi_avSHC) v = Vector4f{0, 0, 0, 0};
}

// ---- CDirectionalLightSource ----

CDirectionalLightSource::CDirectionalLightSource() {
  ls_colDiffuse = 0x7F7F7F;
  ls_colAmbient = 0x3F3F3F;
}

CDirectionalLightSource::~CDirectionalLightSource() {
  ls_ptxGICube = nullptr;
  ls_psbDepth = nullptr;
  ls_pcgiSHC = nullptr;
}

// Takes a single shadow sample for the whole target, so the target is dimmed evenly. The lighting
// target must already be set in the shading layer.
void CDirectionalLightSource::GetShadedColors(COLOR& colDiffuse, COLOR& colAmbient) {
  FLOAT fd = ls_fDynamic, fa = ls_fDynamic;
  CShadowBuffer* psb = ls_psbDepth.Get();
  if (psb != nullptr) {
    Matrix34f mTarget;
    Box3f boxTarget;
    shaGetLightingTarget(mTarget, boxTarget);
    // The box centre, not rotated, plus the placement's translation.
    const Vector3f vPoint{(boxTarget.x0 + boxTarget.x1) * 0.5f + mTarget.m03,
                          (boxTarget.y0 + boxTarget.y1) * 0.5f + mTarget.m13,
                          (boxTarget.z0 + boxTarget.z1) * 0.5f + mTarget.m23};
    FLOAT fLit = 1.0f;
    // A target outside the buffer's volume, or a buffer without content, leaves both factors
    // alone.
    if (psb->GetLitShare(vPoint, fLit)) {
      const FLOAT s = fLit * 0.9f + 0.1f;
      fd *= s;
      // Ambient dims only in deep shadow, when fLit is below about 0.11. For a dynamic factor of 1
      // and fLit = 0, s is 0.1, so diffuse falls to 0.1 and ambient only to 0.9.
      if (s < 0.2f) fa = std::max(0.0f, s + fa - 0.2f);
    }
  }
  colDiffuse = ls_colDiffuse;
  colAmbient = ls_colAmbient;
  if (fd != 1.0f) {
    colDiffuse = lsScaleColor(ls_colDiffuse, fd);
    colAmbient = lsScaleColor(ls_colAmbient, fa);
  }
}

void CDirectionalLightSource::Illuminate() {
  COLOR colDiffuse = 0, colAmbient = 0;
  GetShadedColors(colDiffuse, colAmbient);
  shaAddPlanarLight(colDiffuse, colAmbient, GetDirection(), GetPosition(), ls_boxInfluence, ls_bDarkLight);
  // The harmonics are passed as stored, neither scaled by the dynamic factor nor dimmed by the
  // shadow buffer.
  if (ls_pcgiSHC.Get() != nullptr) shaAddSHLight(ls_pcgiSHC->gi_avSHC);
}

// ---- CShadowBufferBaker ----

void CShadowBufferBaker::Bake() {
  // The baker works on its direct parent, and the type test is what makes the cast below valid.
  CAspect* pasParent = GetParent();
  if (pasParent == nullptr ||
      !mdIsDerivedFrom(pasParent->mdGetDataType(), CDirectionalLightSource::md_pdtDataType)) {
    return;
  }
  CDirectionalLightSource* pdl = static_cast<CDirectionalLightSource*>(pasParent);
  CShadowBuffer* psb = pdl->ls_psbDepth.Get();
  // The baker fills a buffer the light already has and never creates one.
  if (psb == nullptr) return;
  // The negated comparison also catches a factor that is not a number. Only the content goes; the
  // size stays for a later bake.
  if (pdl->ls_bDontCastShadows || !(pdl->ls_fDynamic > 0.0f)) {
    psb->sb_auwContent.Delete();
    return;
  }
  const Box3f& box = pdl->ls_boxInfluence;
  const FLOAT fWidth = box.x1 - box.x0, fHeight = box.y1 - box.y0, fDepth = box.z1 - box.z0;
  // An influence box of no width, height or depth (or not finite) has no volume to project: the
  // buffer is emptied, so the light casts no shadow, rather than divided by zero.
  if (!(fWidth > 0.0f && fHeight > 0.0f && fDepth > 0.0f) || !std::isfinite(fWidth) ||
      !std::isfinite(fHeight) || !std::isfinite(fDepth)) {
    psb->sb_auwContent.Delete();
    return;
  }
  drn_mDepthView = mthInvertM34f(mthQuatVectToMatrix(pdl->GetAbsPlacement()));
  // The light looks along its own -Z, so the box's z1 face is the near one: z from -100 to 0 gives
  // near 0 and far 100.
  drn_mDepthProjection = mthOrtho(box.x0, box.x1, box.y1, box.y0, -box.z1, -box.z0);
  const Matrix34f& mv = drn_mDepthView;
  const Matrix44f mView44{mv.m00, mv.m01, mv.m02, mv.m03, mv.m10, mv.m11, mv.m12, mv.m13,
                          mv.m20, mv.m21, mv.m22, mv.m23, 0.0f,   0.0f,   0.0f,   1.0f};
  // Built from the very view and projection set for the depth rendering, so that GetLitShare finds
  // a point at the texel where it was drawn.
  psb->sb_mLightProjection = drn_mDepthProjection * mView44;
  // Height follows the box's proportions: a box 40 wide and 10 high at width 512 gives 128. It is
  // clamped as a DOUBLE before the conversion, since a tall, thin box could exceed INDEX. A width
  // of 0 bakes at 64 x 64.
  const DOUBLE dHeight = std::floor(DOUBLE(fHeight) * DOUBLE(psb->sb_pixWidth) / DOUBLE(fWidth));
  const INDEX w = std::clamp<INDEX>(psb->sb_pixWidth, SHADOW_MIN_SIDE, SHADOW_MAX_SIDE);
  const INDEX h = INDEX(std::clamp<DOUBLE>(dHeight, SHADOW_MIN_SIDE, SHADOW_MAX_SIDE));
  psb->sb_pixWidth = w;
  psb->sb_pixHeight = h;
  drnSetDepthRenderingBuffer(w, h, 1);
  if (drn_pfDepthBuffer == nullptr || drn_pixDepthBufferWidth != w || drn_pixDepthBufferHeight != h) {
    psb->sb_auwContent.Delete();  // no memory for the depth: no shadow rather than a stale one
    drnFreeDepthRenderingBuffer();
    return;
  }
  drnClearDepthRenderingBuffer();
  swlCurrentCanvas(nullptr, reinterpret_cast<ULONG*>(drn_pfDepthBuffer), w, h);
  swlCurrentDrawPort(0, 0, w, h);
  renRenderDepth();
  // Detaches the rasteriser from the depth buffer before that memory is freed below.
  swlCurrentCanvas(nullptr, nullptr, 0, 0);
  psb->sb_auwContent.New(w * h);
  for (INDEX i = 0; i < w * h; i++) {
    psb->sb_auwContent[i] = UWORD(std::clamp(drn_pfDepthBuffer[i], 0.0f, 1.0f) * 65535.0f);
  }
  drnFreeDepthRenderingBuffer();
}

// ---- Declarations ----

void mdDeclareShadowBuffer() {
  if (mdIsDeclared(CShadowBuffer::md_pdtDataType)) return;
  // The light classes come first (a second call of theirs does nothing).
  mdDeclareLightSource();
  mdDeclareRenderable();
  MD_BEGIN_CLASS(CShadowBuffer, "CShadowBuffer", 1, "CResource", 0);
  MD_MEMBER(sb_pixWidth, "INDEX", "", "1", 0);
  MD_MEMBER(sb_pixHeight, "INDEX", "", "2", 0);
  MD_MEMBER(sb_mLightProjection, "Matrix44f", "", "3", 0);
  MD_MEMBER(sb_auwContent, "CStaticArray<UWORD>", "", "4", 0);
  // Runs the size and content checks once a buffer has been read.
  MD_HOOK(MD_POSTREAD, &CShadowBuffer::mdPostRead);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CCubeGISHC, "CCubeGISHC", 1, "CResource", 0);
  MD_MEMBER(gi_avSHC, "Vector4f[9]", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CDirectionalLightSource, "CDirectionalLightSource", 13, "CLightSource", 0);
  MD_MEMBER(ls_boxInfluence, "Box3f", "", "1", 0);
  MD_MEMBER(ls_fDiffuseBias, "FLOAT", "", "16", 0);
  MD_MEMBER(ls_ptxGICube, "Ptr<CTexture>", "", "7", 0x100);
  MD_MEMBER(ls_fGIScale, "FLOAT", "", "9", 0);
  MD_MEMBER(ls_sqCubeChanges, "SQUAD", "", "8", 0x1000);
  MD_MEMBER(ls_fGINormalSkew, "FLOAT", "", "10", 0);
  MD_MEMBER(ls_psbDepth, "Ptr<CShadowBuffer>", "", "15", 0);
  MD_MEMBER(ls_pcgiSHC, "Ptr<CCubeGISHC>", "", "19", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShadowBufferBaker, "CShadowBufferBaker", 1, "CRenderable", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

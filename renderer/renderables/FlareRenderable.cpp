// Lens flares: the parts and their ranges, the ".lfx" configuration and its service, the
// flare's command in the root view, the occlusion square read a frame late, the sprites along
// the light-to-centre line and the frame's glare.
#include "renderer/renderables/FlareRenderable.h"

#include <algorithm>
#include <cmath>

#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "graphics/Color.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "graphics/Occlusion.h"
#include "graphics/SimpleShaders.h"
#include "materials/ShadingState.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/commands/RenCmd.h"
#include "renderer/domain/RenderState.h"
#include "renderer/renderables/RenderableDraw.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {
// Below the lower bound becomes the lower bound, at or above the upper bound the upper bound;
// a value that is not a number becomes the lower bound.
void ClampTo(FLOAT& f, FLOAT fMin, FLOAT fMax) {
  // Written as a negation because a comparison with NaN is false: f < fMin would let NaN through,
  // while this turns it into fMin.
  if (!(f >= fMin)) f = fMin;
  if (f >= fMax) f = fMax;
}

// Rounds to nearest and holds the result in 0..255: 127.5 gives 128, 300 gives 255, -4 and NaN
// give 0. The limits are applied before the cast, since converting a float that does not fit an
// integer is undefined.
SLONG RoundClamp(FLOAT f) {
  const FLOAT fRounded = std::floor(f + 0.5f);
  if (!(fRounded >= 0.0f)) return 0;
  return fRounded >= 255.0f ? 255 : SLONG(fRounded);
}

void StartFlareService() {
  rscRegisterBrowseInfo("CFlareConfiguration", "Flare", "*.lfx", "CFlareConfiguration", "Flare");
}
void StopFlareService() {
  // Takes the same five values as the registration; a change to one call belongs in both.
  rscUnregisterBrowseInfo("CFlareConfiguration", "Flare", "*.lfx", "CFlareConfiguration", "Flare");
}
}  // namespace

CService _svc_FlareConfiguration("FlareConfiguration", "Application", 11, &StartFlareService, &StopFlareService,
                                 SST_AUTOMATIC, 100);

// ---- CFlarePart and CFlareConfiguration ----

void CFlarePart::Clamp() {
  ClampTo(fp_fOffset, -2.0f, 2.0f);
  ClampTo(fp_fSizeOverScreen, 0.01f, 2.0f);
  // The lower bound above zero matters to RenderObject, which divides the sprite's size by this
  // value.
  ClampTo(fp_fSizeXOverSizeY, 0.01f, 100.0f);
  ClampTo(fp_fLightAmplification, 0.01f, 10.0f);
  ClampTo(fp_fLightDesaturation, 0.0f, 1.0f);
  ClampTo(fp_fFallOffFactor, 0.01f, 10.0f);
  ClampTo(fp_fRotationFactor, 0.0f, 720.0f);
  // With neither flag, a part's fading would change neither its size nor its brightness, and a
  // distant or half-hidden flare would show at full strength. Fading by intensity is then switched
  // on.
  if (!(fp_ulFlags & (FLF_FADEBYSIZE | FLF_FADEBYINTENSITY))) fp_ulFlags |= FLF_FADEBYINTENSITY;
}

BOOL CFlarePart::mdPostChange(CMetaPointer, CMetaPointer) {
  // An edited value is brought into range at once, as mdPostRead does for loaded parts, so drawing
  // can rely on the ranges.
  Clamp();
  return FALSE;
}

void CFlareConfiguration::mdPostRead() {
  for (INDEX i = 0; i < fc_afpParts.Count(); i++) fc_afpParts[i].Clamp();
}

// ---- CFlareRenCmd ----

void CFlareRenCmd::Execute() {
  if (orc_preRenderable != nullptr) orc_preRenderable->RenderObject(this);
}

// ---- CFlareRenderable ----

Box3f CFlareRenderable::GetBoundingBox() {
  // re_fCoverage is half the edge, as it is for the occlusion square in RenderObject.
  const FLOAT c = re_fCoverage;
  return Box3f{-c, -c, -c, c, c, c};
}

void CFlareRenderable::AddToRendering() {
  // The clamped value is written back to the setting. 0 draws no flares, 1 only the parts at the
  // light, 2 all parts, 3 also the glare.
  efx_iLensFlareQuality = std::clamp<INDEX>(efx_iLensFlareQuality, 0, 3);
  if (re_pfcConfig.Get() == nullptr || efx_iLensFlareQuality == 0 || !(ren_rs.rs_ulFlags & RSF_FLARES)) return;
  CFlareRenCmd* pfrc = new CFlareRenCmd;
  // The fall-off serves as the command's distance limit. A command that Prepare refuses is
  // withdrawn through Cancel.
  if (!pfrc->Prepare(this, re_fFallOff, TRUE)) {
    pfrc->Cancel();
    return;
  }
  pfrc->rc_ulKey = RCK_FLARE;
  CViewRenCmd* pvrcCollecting = pfrc->rc_pvrcView;
  // Kept before the move below overwrites rc_pvrcView: RenderObject needs the collecting view to
  // draw with its matrices.
  pfrc->frc_pvrcCollecting = pvrcCollecting;
  if (pvrcCollecting != nullptr && pvrcCollecting->rc_pvrcView != nullptr) {
    // Flares of nested views are drawn among the root view's commands.
    CViewRenCmd* pvrcRoot = pvrcCollecting;
    while (pvrcRoot->rc_pvrcView != nullptr) pvrcRoot = pvrcRoot->rc_pvrcView;
    CStaticStackArray<CRenCmd*>& arc = *pvrcCollecting->vrc_parcChildren;
    // Takes the command off the nested view's list only if it is the last entry, so that no other
    // command is removed. It then stands in the root's list alone.
    if (arc.Count() > 0 && arc[arc.Count() - 1] == pfrc) arc.Pop();
    pvrcRoot->vrc_parcChildren->Push() = pfrc;
    pfrc->rc_pvrcView = pvrcRoot;
  }
}

void CFlareRenderable::RenderObject(CObjRenCmd* porc) {
  auto* pfrc = static_cast<CFlareRenCmd*>(porc);
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) _prfStartProfile("RenderLensFlares()");
  CViewRenCmd* pvrcExecuting = pfrc->rc_pvrcView;
  CViewRenCmd* pvrcCollecting = pfrc->frc_pvrcCollecting;
  const BOOL bSwitch = pvrcCollecting != nullptr && pvrcCollecting != pvrcExecuting;
  // A flare that was moved to the root still has to be drawn with its own view. The active view is
  // closed before the other opens, and the end of the function undoes this in reverse.
  if (bSwitch) {
    if (pvrcExecuting != nullptr) pvrcExecuting->DeactivateExecution();
    pvrcCollecting->ActivateExecution();
  }
  // The drawing sits in a lambda so that its early returns leave only the lambda; the view switch
  // and the profiler entry are still closed after it.
  [&]() {
    const Vector3f P = pfrc->orc_qvPlacement.v;
    // With an identity placement the current matrix is the view's alone, so the points below can
    // be given in world space.
    renSetModelPlacement(QuatVect::Identity());
    const Matrix34f& V = _gfx_mCurrentView;
    const Vector3f Pv = V * P;
    // The first two rows of the world-to-view rotation are the view's right and up axes in world
    // space. Quads spanned by them face the viewer.
    const Vector3f R{V.m00, V.m01, V.m02};
    const Vector3f U{V.m10, V.m11, V.m12};
    const Vector3f t{V.m03, V.m13, V.m23};
    // A is the point on the view axis at the light's depth: view-space (0, 0, Pv.z), less the
    // translation, turned back. The transposed matrix serves as the inverse because V's 3x3 part
    // is a pure rotation.
    const Vector3f vAxis = Vector3f{0.0f, 0.0f, Pv.z} - t;
    // The rotation transposed: the view-space point back into world axes.
    const Vector3f A{V.m00 * vAxis.x + V.m10 * vAxis.y + V.m20 * vAxis.z,
                     V.m01 * vAxis.x + V.m11 * vAxis.y + V.m21 * vAxis.z,
                     V.m02 * vAxis.x + V.m12 * vAxis.y + V.m22 * vAxis.z};
    const Matrix44f& M = _gfx_mCurrentProjection;
    auto NdcX = [&M](FLOAT x, FLOAT z) {
      const FLOAT fX = M.m00 * x + M.m02 * z + M.m03;
      const FLOAT fW = M.m30 * x + M.m32 * z + M.m33;
      return fX / fW;
    };
    // Width of one world unit at the light's depth, in screen units that run from -1 to 1. With
    // m00 = 1 and depth 10 it is 0.1. fabs drops the sign that the divisor brings in.
    const FLOAT k = std::fabs(NdcX(0.5f, -Pv.z) - NdcX(-0.5f, -Pv.z));
    CDrawPort* pdp = gfxGetCurrentDrawPort();
    const FLOAT W = pdp != nullptr ? FLOAT(pdp->GetWidth()) : 0.0f;
    // Also catches a light in the viewer's own plane, where the division gives infinity or NaN.
    if (!(k > 0.0f) || !std::isfinite(k) || !(W > 0.0f)) return;
    // World size of one pixel at the light's depth: with W = 1000 and k = 0.1, one unit covers 50
    // pixels and u is 0.02.
    const FLOAT u = 1.0f / (W * k * 0.5f);
    FLOAT c = re_fCoverage;
    FLOAT n = 2.0f * c / u;
    // The occlusion square is kept at least 3 pixels wide, so that a small or distant light still
    // covers some samples. With u = 0.02, a coverage of 0.5 gives n = 50; a coverage of 0.01 would
    // give 1, so c becomes 0.03. A NaN ends here too.
    if (!(n >= 3.0f)) {
      n = 3.0f;
      c = 1.5f * u;
    }
    const FLOAT N = n * n;
    const ULONG ulID = pfrc->GetUniqueID();
    const SLONG slID = SLONG(ulID);
    SLONG ctCount = 0;
    // A query whose answer is not ready yet keeps the last answer, and no second query begins
    // under its key.
    const BOOL bAnswered = gfxPullOcclusionQuery(slID, &ctCount, nullptr, FALSE);
    if (!bAnswered && (gfx_ulFlags & GFXF_OCCLUSIONQUERIES)) {
      // The stored count is good only for the query it came from; for another ID the flare counts
      // as hidden until an answer arrives.
      ctCount = re_ulLastQueryID == ulID ? re_slLastCount : 0;
    } else {
      re_ulLastQueryID = ulID;
      re_slLastCount = ctCount;
      if (!gfxBeginOcclusionTest(slID, 1.0f, 0)) return;
      const Vector3f avSquare[4] = {P - c * R + c * U, P - c * R - c * U, P + c * R - c * U, P + c * R + c * U};
      // The square is tested against the depth buffer but writes neither depth nor colour, so it
      // is counted without being seen. The colour mask must be opened again before the sprites are
      // drawn.
      _gfxDisableBlend();
      _gfxEnableDepthBuffer();
      _gfxDisableDepthWrite();
      _gfxDisableAlphaTest();
      _gfxMaskColorChannel(FALSE, FALSE, FALSE, FALSE);
      _gfxUnbindVertexBuffers();
      gfuUseSimpleShader(GFU_SHD_POS);
      _gfxBindVertexArray(0, avSquare, GFX_FLOAT3, 48, 12);
      _gfxDrawVertices(GFX_QUADS, 1, 0);
      _gfxMaskColorChannel(TRUE, TRUE, TRUE, TRUE);
      gfxEndOcclusionTest();
    }
    // Stands after the new query has begun: a hidden flare goes on being tested and can come back
    // in a later frame.
    if (ctCount <= 0) return;
    if (pfrc->orc_ptrcTest != nullptr) pfrc->orc_ptrcTest->rc_ulKey |= RCF_TESTDRAWN;
    const Vector3f vAP = A - P;
    // Distance of the light from the middle of the view, where 1 is half the screen width. X is
    // its signed horizontal part.
    const FLOAT D = std::sqrt(vAP.x * vAP.x + vAP.y * vAP.y + vAP.z * vAP.z) * k;
    const FLOAT X = Pv.x * k;
    // Share of the square's pixels that counts as fully visible, a little under 1 to forgive
    // losses along the edge: n = 50 gives 0.978, n = 3 gives about 0.633.
    const FLOAT T = std::clamp(1.0f - 1.1f * std::ceil(n) / N, 0.5f, 1.0f);
    const FLOAT F = FLOAT(ctCount) / N;
    // With n = 50 and 1250 samples passed, F is 0.5 and the visibility about 0.51. From T upwards
    // it is 1.
    const FLOAT fVis = std::min(F, T) / T;
    // Off-centre fade: 1 in the middle, 0.5 at D = 1, 0 from D = 2 on.
    const FLOAT fOc = std::clamp(1.0f - 0.5f * D, 0.0f, 1.0f);
    // The query has already settled what hides the light, so the sprites are drawn over the scene
    // without a depth test.
    _gfxDisableDepthBuffer();
    gfuBlendType(GFU_BT_ADD);
    gfuUseSimpleShader(GFU_SHD_POS_TEX);
    (void)shaGetFogFactors();
    UBYTE ubHue = 0, ubSat = 0, ubVal = 0;
    // In hue, saturation and value, a part can brighten or pale the light's colour without
    // shifting its hue.
    colToHSV(re_colColor, ubHue, ubSat, ubVal);
    const CFlareConfiguration* pfc = re_pfcConfig.Get();
    // Without a configuration no sprite is drawn, but the glare below is still worked out.
    for (INDEX iPart = 0; pfc != nullptr && iPart < pfc->fc_afpParts.Count(); iPart++) {
      const CFlarePart& fp = pfc->fc_afpParts[iPart];
      if (efx_iLensFlareQuality < 2 && std::fabs(fp.fp_fOffset - 1.0f) > 0.001f) continue;
      // Offset 0 is the middle of the view, 1 the light, -1 the point opposite it, 2 twice as far
      // out.
      const Vector3f Q = A + fp.fp_fOffset * (P - A);
      const FLOAT d = pfrc->orc_fLODDistance;
      const FLOAT fNear = re_fHotSpot * fp.fp_fFallOffFactor;
      const FLOAT fFar = re_fFallOff * fp.fp_fFallOffFactor;
      // With a near distance of 10 and a far one of 30, d = 20 gives 0.5. Should near not be less
      // than far, one of the first two cases applies, so the division never meets a zero.
      const FLOAT Df = d <= fNear ? 1.0f : d >= fFar ? 0.0f : (fFar - d) / (fFar - fNear);
      FLOAT I = Df * fVis;
      if (fp.fp_ulFlags & FLF_FADEOFFCENTER) I *= fOc;
      // Brightness stays full for a part that fades by size alone.
      FLOAT B = 1.0f;
      if (fp.fp_ulFlags & FLF_FADEBYINTENSITY) {
        B = I;
        if (I < 0.01f) continue;
      }
      // Degrees for each half screen width from the middle: X = 0.5 and a factor of 90 turn the
      // sprite by 45 degrees, given here in radians.
      const FLOAT fAngle = X * fp.fp_fRotationFactor * 0.01745329f;
      const Vector3f R2 = R * std::cos(fAngle) + U * std::sin(fAngle);
      const Vector3f U2 = U * std::cos(fAngle) - R * std::sin(fAngle);
      // The sprite reaches S pixels to either side of Q: a size of 0.1 on a width of 1000 gives S
      // = 100 and a quad 200 pixels wide.
      FLOAT S = W * fp.fp_fSizeOverScreen;
      if (fp.fp_ulFlags & FLF_FADEBYSIZE) S *= I;
      const FLOAT Sy = S / fp.fp_fSizeXOverSizeY;
      if (!(S >= 2.0f) || !(Sy >= 2.0f)) continue;
      const FLOAT hw = S * u;
      const FLOAT hh = Sy * u;
      const SLONG slVa = RoundClamp(FLOAT(ubVal) * fp.fp_fLightAmplification);
      // The amplified value is limited before it is dimmed: 100 amplified by 3 becomes 255, and a
      // B of 0.5 then gives 128, not 150.
      const SLONG slVb = RoundClamp(FLOAT(slVa) * B);
      const SLONG slSc = RoundClamp((1.0f - fp.fp_fLightDesaturation) * FLOAT(ubSat));
      const COLOR colPart = colMul(colFromHSV(ubHue, slSc, slVb), fp.fp_colColor);
      if (slVb < 2) continue;
      CTexture* ptx = fp.fp_ptxTexture.Get();
      if (ptx == nullptr) continue;
      const Vector3f av[4] = {Q - hw * R2 + hh * U2, Q - hw * R2 - hh * U2, Q + hw * R2 - hh * U2,
                              Q + hw * R2 + hh * U2};
      const Vector2f at[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      _gfxBindTexture(0, ptx->GetHandle());
      _gfxTextureFiltering(0, GFX_BILINEAR_MIPMAP, 1, 0.0f);
      _gfxTextureWrapping(0, GFX_CLAMP, GFX_CLAMP, GFX_CLAMP);
      gfuConstantColor(colPart | 0xFF000000u);
      _gfxUnbindVertexBuffers();
      _gfxBindVertexArray(0, av, GFX_FLOAT3, 48, 12);
      _gfxBindVertexArray(2, at, GFX_FLOAT2, 32, 8);
      _gfxDrawVertices(GFX_QUADS, 1, 0);
    }
    // The cleaned value is stored back in the field; infinity and NaN become 0.
    re_fGlaring = std::isfinite(re_fGlaring) ? std::clamp(re_fGlaring, 0.0f, 1.0f) : 0.0f;
    const FLOAT g = re_fGlaring;
    if (efx_iLensFlareQuality == 3 && g > 0.0f && D < 0.2f) {
      // Fades from the middle outwards: 1 at D = 0, 0.5 at D = 0.1, and 0 at the limit of 0.2.
      const FLOAT a = (1.0f - 5.0f * D) * g * fVis;
      const ULONG m = ULONG(RoundClamp(a * 255.0f));
      const ULONG ulAlpha = re_colColor >> 24;
      // The light colour's own alpha scales the glare: m = 128 and an alpha of 255 give 127, an
      // alpha of 0 gives none.
      const COLOR colGlare = (re_colColor & 0x00FFFFFFu) | (((m * ulAlpha) >> 8) << 24);
      // Added to what earlier flares left there, so several lights build up one glare.
      ren_colGlare = colAdd(ren_colGlare, colGlare);
    }
  }();
  if (bSwitch) {
    pvrcCollecting->DeactivateExecution();
    if (pvrcExecuting != nullptr) pvrcExecuting->ActivateExecution();
  }
  if (bProfile) _prfStopProfile();
}

// ---- Declarations ----

void mdDeclareFlareConfiguration() {
  if (mdIsDeclared(CFlareConfiguration::md_pdtDataType)) return;
  // Declared before CFlarePart, whose fp_ulFlags names this type, as the part in turn precedes the
  // configuration that holds an array of it.
  MD_ENUM("FlareFlags", MD_FLAGSET,
          {{SLONG(FLF_FADEBYSIZE), "FLF_FADEBYSIZE", "Fade by size"},
           {SLONG(FLF_FADEBYINTENSITY), "FLF_FADEBYINTENSITY", "Fade by intensity"},
           {SLONG(FLF_FADEOFFCENTER), "FLF_FADEOFFCENTER", "Off-center fade"}});
  MD_BEGIN_CLASS(CFlarePart, "CFlarePart", 2, "", 0);
  MD_MEMBER(fp_ptxTexture, "Ptr<CTexture>", "Texture", "1", 0xB);
  MD_MEMBER(fp_colColor, "COLOR", "Color", "10", 0);
  MD_MEMBER(fp_fOffset, "FLOAT", "Offset", "2", 0);
  MD_MEMBER(fp_fSizeOverScreen, "FLOAT", "Size", "3", 0);
  MD_MEMBER(fp_fSizeXOverSizeY, "FLOAT", "Aspect", "4", 0);
  MD_MEMBER(fp_fLightAmplification, "FLOAT", "Light amplification", "5", 0);
  MD_MEMBER(fp_fLightDesaturation, "FLOAT", "Light desaturation", "6", 0);
  MD_MEMBER(fp_fFallOffFactor, "FLOAT", "Falloff factor", "7", 0);
  MD_MEMBER(fp_fRotationFactor, "FLOAT", "Rotation factor", "8", 0);
  MD_MEMBER(fp_ulFlags, "FlareFlags", "Flags", "9", 0);
  MD_HOOK(MD_POSTCHANGE, &CFlarePart::mdPostChange);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CFlareConfiguration, "CFlareConfiguration", 2, "CResource", 0);
  MD_MEMBER(fc_afpParts, "CStaticArray<CFlarePart>", "Parts", "1", 0x30);
  MD_HOOK(MD_POSTREAD, &CFlareConfiguration::mdPostRead);
  MD_HOOK(MD_POSTCHANGE, &CFlareConfiguration::mdPostChange);
  MD_END_CLASS();
  if (mdFindDataByName("_svc_FlareConfiguration") == nullptr) MD_SERVICE(_svc_FlareConfiguration);
}

void mdDeclareFlareRenderable() {
  if (mdIsDeclared(CFlareRenderable::md_pdtDataType)) return;
  // Comes first because re_pfcConfig refers to the configuration's type.
  mdDeclareFlareConfiguration();
  MD_BEGIN_CLASS(CFlareRenderable, "CFlareRenderable", 4, "CRenderable", 0);
  MD_MEMBER(re_pfcConfig, "Ptr<CFlareConfiguration>", "", "1", 0);
  MD_MEMBER(re_colColor, "COLOR", "", "2", 0);
  MD_MEMBER(re_fHotSpot, "FLOAT", "", "4", 0);
  MD_MEMBER(re_fFallOff, "FLOAT", "", "5", 0);
  MD_MEMBER(re_fCoverage, "FLOAT", "", "6", 0);
  MD_MEMBER(re_fGlaring, "FLOAT", "", "7", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

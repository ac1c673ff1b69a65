// Haze: the fog record that a haze region hands the view being collected.
#include "renderer/renderables/HazeRenderable.h"

#include <algorithm>
#include <cmath>

#include "Core/MetaDeclare.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/commands/RenCmd.h"
#include "renderer/domain/RenderState.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Collecting turns the viewer's position into one fog strength and draws nothing. AddToRendering
// first gets an effect command, which supplies the region's placement and the view being
// collected. It then moves the viewer into the box's own space and measures how far it stands from
// an inner box, one fade distance in from the faces. That distance becomes a strength from 0 to 1,
// handed to the view in an ActiveFog record with the colour and ranges.
CHazeEffectRenderable::CHazeEffectRenderable() { as_ulFlags |= ASF_HIGHPRIORITY; }

void CHazeEffectRenderable::AddToRendering() {
  if (!(ren_rs.rs_ulFlags & RSF_HAZE)) return;
  CEffectRenCmd* perc = AddEffectRenCmd();
  if (perc == nullptr) return;
  perc->rc_ulKey = RCK_EFFECT;
  const FLOAT fNearMin = std::max(re_fNear, 0.01f);
  // Written back to the member: near 5 with far 2 leaves far at 5.
  re_fFar = std::max(re_fFar, fNearMin);
  const QuatVect& qv = perc->erc_qvPlacement;
  // In local space the box stays axis-aligned however the region is turned.
  const Vector3f vL = Rotate(Conj(qv.q), ren_vViewer - qv.v);
  // The floor keeps the division by f below away from zero.
  const FLOAT f = std::max(re_fFadeDistance, 0.001f);
  re_fFadeDistance = f;

  const Box3f& box = re_boxInfluence;
  const FLOAT afMin[3] = {box.x0, box.y0, box.z0};
  const FLOAT afMax[3] = {box.x1, box.y1, box.z1};
  const FLOAT afL[3] = {vL.x, vL.y, vL.z};
  FLOAT fDist2 = 0.0f;
  for (INDEX i = 0; i < 3; i++) {
    FLOAT fMin = afMin[i] + f;
    FLOAT fMax = afMax[i] - f;
    // A box thinner than two fade zones shrinks to its middle, so full strength is still reached
    // there: 0..2 with fade 3 gives 3 and -1, then 1 for both.
    if (fMin > fMax) fMin = fMax = (fMin + fMax) * 0.5f;
    const FLOAT d = afL[i] < fMin ? afL[i] - fMin : afL[i] > fMax ? afL[i] - fMax : 0.0f;
    fDist2 += d * d;
  }
  // On one axis, a box 0..10 with fade 2 has the inner range 2..8: a viewer at 1 is 1 away and
  // gets 0.5, one at 0 gets 0.
  const FLOAT fStrength = 1.0f - std::clamp(std::sqrt(fDist2) / f, 0.0f, 1.0f);
  // The negated test also drops a strength that is not a number.
  if (!(fStrength > 0.0f)) return;

  const Vector3f vDiagonal{box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0};
  const FLOAT fSize = std::sqrt(vDiagonal.x * vDiagonal.x + vDiagonal.y * vDiagonal.y + vDiagonal.z * vDiagonal.z);
  // The view weighs its fogs by their sizes: a box without extent would divide by zero there.
  if (!(fSize > 0.0f) || !std::isfinite(fSize) || perc->rc_pvrcView == nullptr) return;
  ActiveFog af;
  af.af_iRed = INDEX((re_colHaze >> 16) & 0xFF);
  af.af_iGreen = INDEX((re_colHaze >> 8) & 0xFF);
  af.af_iBlue = INDEX(re_colHaze & 0xFF);
  af.af_iAlpha = INDEX((re_colHaze >> 24) & 0xFF);
  af.af_fNear = re_fNear;
  af.af_fFar = re_fFar;
  af.af_fFarClip = re_fFarClip;
  af.af_fStrength = fStrength;
  af.af_fSize = fSize;
  perc->rc_pvrcView->AddFog(af);
}

void mdDeclareHazeEffect() {
  if (mdIsDeclared(CHazeEffectRenderable::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CHazeEffectRenderable, "CHazeEffectRenderable", 3, "CRenderable", 0);
  MD_MEMBER(re_boxInfluence, "Box3f", "", "1", 0);
  MD_MEMBER(re_fFadeDistance, "FLOAT", "", "2", 0);
  MD_MEMBER(re_colHaze, "COLOR", "", "3", 0);
  MD_MEMBER(re_fNear, "FLOAT", "", "4", 0);
  MD_MEMBER(re_fFar, "FLOAT", "", "5", 0);
  MD_MEMBER(re_fFarClip, "FLOAT", "", "7", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CHazeEffect, "CHazeEffect", 4, "CRenderingEffect", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

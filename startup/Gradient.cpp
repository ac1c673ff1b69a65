// Colour gradients: key search, blending, editing and the declarations.
#include "startup/Gradient.h"

#include <cmath>

#include "Core/MetaDeclare.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

COLOR colLerpL(COLOR col0, COLOR col1, SLONG slFactor) {
  // 0..255 maps to 0..256, so that the top factor reaches the second colour exactly.
  const SLONG w = (slFactor * 257 + 1) >> 8;
  COLOR colResult = 0;
  for (INDEX iShift = 0; iShift < 32; iShift += 8) {
    const SLONG c0 = SLONG((col0 >> iShift) & 0xFF);
    const SLONG c1 = SLONG((col1 >> iShift) & 0xFF);
    // An arithmetic shift is the floor of the signed quotient.
    const SLONG c = c0 + (((c1 - c0) * w) >> 8);
    colResult |= COLOR(c & 0xFF) << iShift;
  }
  return colResult;
}

CGradient::CGradient() { grad_ackfColorKeyFrames.Push() = CColorKeyFrame(0.0f, 0xFFFFFFFF); }
CGradient::CGradient(COLOR col) { grad_ackfColorKeyFrames.Push() = CColorKeyFrame(0.0f, col); }
CGradient::CGradient(COLOR col0, COLOR col1) {
  grad_ackfColorKeyFrames.Push() = CColorKeyFrame(0.0f, col0);
  grad_ackfColorKeyFrames.Push() = CColorKeyFrame(1.0f, col1);
}

COLOR CGradient::GetColor(FLOAT fRatio) const {
  const CStaticStackArray<CColorKeyFrame>& akf = grad_ackfColorKeyFrames;
  const INDEX ct = akf.Count();
  // No keys (after Initialize(0) or from a file): the fallback, never a read past the array.
  if (ct == 0) {
    return GRAD_FALLBACK_COLOR;
  }
  if (ct == 1) {
    return akf[0].ckf_colColor;
  }
  if (fRatio <= akf[0].ckf_fRatio) {
    return akf[0].ckf_colColor;
  }
  if (fRatio >= akf[ct - 1].ckf_fRatio) {
    return akf[ct - 1].ckf_colColor;
  }
  for (INDEX i = 1; i < ct; i++) {
    if (fRatio <= akf[i].ckf_fRatio) {
      const FLOAT f = (fRatio - akf[i - 1].ckf_fRatio) / (akf[i].ckf_fRatio - akf[i - 1].ckf_fRatio);
      // Nearest integer, halves to even (the default rounding mode). A blend between keys of
      // the same ratio cannot be reached here, so f is finite and within 0..1.
      const SLONG slFactor = SLONG(std::nearbyint(255.0f * f));
      return colLerpL(akf[i - 1].ckf_colColor, akf[i].ckf_colColor, slFactor);
    }
  }
  return GRAD_FALLBACK_COLOR;
}

INDEX CGradient::AddColorKeyFrame(CColorKeyFrame ckf) {
  INDEX iAt = grad_ackfColorKeyFrames.Count();
  for (INDEX i = 0; i < grad_ackfColorKeyFrames.Count(); i++) {
    if (grad_ackfColorKeyFrames[i].ckf_fRatio > ckf.ckf_fRatio) {
      iAt = i;
      break;
    }
  }
  grad_ackfColorKeyFrames.Insert(iAt) = ckf;
  return iAt;
}

void CGradient::Initialize(INDEX ct, const CColorKeyFrame* pckf) {
  grad_ackfColorKeyFrames.PopAll();
  for (INDEX i = 0; i < ct && pckf != nullptr; i++) {
    grad_ackfColorKeyFrames.Push() = pckf[i];
  }
}

BOOL CGradient::operator==(const CGradient& grad) const {
  if (grad_ackfColorKeyFrames.Count() != grad.grad_ackfColorKeyFrames.Count()) {
    return FALSE;
  }
  for (INDEX i = 0; i < grad_ackfColorKeyFrames.Count(); i++) {
    const CColorKeyFrame& a = grad_ackfColorKeyFrames[i];
    const CColorKeyFrame& b = grad.grad_ackfColorKeyFrames[i];
    if (a.ckf_fRatio != b.ckf_fRatio || a.ckf_colColor != b.ckf_colColor) {
      return FALSE;
    }
  }
  return TRUE;
}

void mdDeclareGradient() {
  if (CGradient::md_pdtDataType != nullptr && CGradient::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CColorKeyFrame, "CColorKeyFrame", 1, "", 0);
  MD_MEMBER(ckf_fRatio, "FLOAT", "Ratio", "1", 0);
  MD_MEMBER(ckf_colColor, "COLOR", "Color", "2", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CGradient, "CGradient", 2, "", 0);
  MD_MEMBER(grad_ackfColorKeyFrames, "CStaticStackArray<CColorKeyFrame>", "", "2", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

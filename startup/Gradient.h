// Colour gradients: colour keys along a ratio, blended into packed colours.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CColorKeyFrame {
  MD_DECLARE_CLASS(CColorKeyFrame)
 public:
  FLOAT ckf_fRatio = 0.0f;          // position along the gradient
  COLOR ckf_colColor = 0xFFFFFFFF;  // colour there
  CColorKeyFrame() = default;
  explicit CColorKeyFrame(COLOR col) : ckf_colColor(col) {}
  CColorKeyFrame(FLOAT fRatio, COLOR col) : ckf_fRatio(fRatio), ckf_colColor(col) {}
};

// The colour a gradient gives for a ratio that selects no key (no keys, or NaN).
constexpr COLOR GRAD_FALLBACK_COLOR = 0xFFFF00FF;

class CGradient {
  MD_DECLARE_CLASS(CGradient)
 public:
  // Meant in ascending ratio; AddColorKeyFrame keeps them so, Initialize takes them as given.
  CStaticStackArray<CColorKeyFrame> grad_ackfColorKeyFrames;  // allocation step 16

  CGradient();
  explicit CGradient(COLOR col);
  CGradient(COLOR col0, COLOR col1);

  COLOR GetColor(FLOAT fRatio) const;
  // Inserts after any key of an equal ratio; returns the key's index.
  INDEX AddColorKeyFrame(CColorKeyFrame ckf);
  // Replaces all keys by copies of ct keys, in their order.
  void Initialize(INDEX ct, const CColorKeyFrame* pckf);
  BOOL operator==(const CGradient& grad) const;
};

// Blends two packed colours channel by channel (alpha included); factor 0 gives col0 and 255
// gives col1 exactly.
COLOR colLerpL(COLOR col0, COLOR col1, SLONG slFactor);

}  // namespace DrovaneEngine

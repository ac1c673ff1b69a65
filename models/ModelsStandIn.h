// Models as far as the bakers and the graphics report use them, until models exist.
#pragma once

#include "Core/Math.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// A model instance as far as the bakers use it, until models exist: its model-space bounding box.
class CModelInstance {
 public:
  Box3f mi_boxStandIn{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};
// The instance's model-space bounding box; a null instance has the empty box at the origin.
Box3f mdlModelInstanceGetBoundingBox(CModelInstance* pmi);

// Settings of skinning that the graphics report reads.
extern BOOL mdl_bHardwareSkinning;      // skinning runs on the GPU
extern INDEX mdl_iMaxWeightsPerVertex;  // most bone weights per vertex in hardware skinning

}  // namespace DrovaneEngine

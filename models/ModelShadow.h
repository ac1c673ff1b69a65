// Dynamic shadows of models: a soft spot under the model (quality 1) or the spot projected
// straight down onto the collision geometry of the models around (quality 2), drawn after the
// model itself. The projection runs the engine's shadow programs, which the "ModelShadow"
// service creates with every display mode.
#pragma once

#include "Core/Math.h"
#include "Core/Service.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CModelInstance;

extern BOOL shd_bShowPolys;     // debug: receiving triangles in grey instead of the shadow
extern BOOL shd_bShowLightbox;  // debug: the shadow volume and the light origin
extern FLOAT shd_fClipOffset;   // clip offset of projected shadows, 0..1

// The program texts, passed to the graphics layer unchanged.
extern const char* const mdl_strShadowVertexProgram;
extern const char* const mdl_strShadowPixelProgram;
// The programs' handles; 0 while the service is stopped.
extern SLONG mdl_hShadowVertexProgram;
extern SLONG mdl_hShadowPixelProgram;

extern CService _svc_ModelShadow;

// Draws the dynamic shadow of the instance just drawn, under the lighting matrix, at the
// viewing distance.
void RenderModelShadow(CModelInstance* pmi, const Matrix34f& mLighting, FLOAT fDistance);

// The direction the shadow is cast along (towards the light) for a quality, a light direction
// in the lighting target's space, the lighting matrix and the slanting.
Vector3f mdlShadowDirection(INDEX iQuality, const Vector3f& vLight, const Matrix34f& mLighting, FLOAT fSlanting);
// The intensity (0..255) of the spot at a drop of fDrop below the ray start, for a box height
// and the hit normal's y.
SLONG mdlSpotShadowIntensity(FLOAT fDrop, FLOAT fBoxHeight, FLOAT fNormalY);

}  // namespace DrovaneEngine

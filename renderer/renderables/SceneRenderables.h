// What an entity script gives its entity beside a model and a light: a sky cube, a visibility
// box, primitive shapes and haze regions, through script-callable functions. The renderables belong to the
// entity (renderer/renderables/EntityRenderables.h). Colours are given as 0..1 channels, as a
// level designer writes them; values that are not finite are reported and change nothing.
#pragma once

#include "Core/Handles.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;

//   renEntityAddSkyCube(hen, size, r, g, b): an untextured sky cube of the edge length at the
//     entity's position, modulated by the colour.
//   renEntityAddVisBox(hen, sx, sy, sz, dx, dy, dz): a visibility box of the sizes at the offset.
//   renEntityAddPrimitive(hen, type, sx, sy, sz, r, g, b, a, dx, dy, dz): a primitive (0 sphere,
//     1 box, 2 capsule, 3 cylinder, 4 cone, 5 ellipsoid) of the full sizes at the offset.
void renEntityAddSkyCube(Handle<CEntity> hen, FLOAT fSize, FLOAT fRed, FLOAT fGreen, FLOAT fBlue);
void renEntityAddVisBox(Handle<CEntity> hen, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ, FLOAT fDX, FLOAT fDY,
                        FLOAT fDZ);
void renEntityAddPrimitive(Handle<CEntity> hen, INDEX iType, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ, FLOAT fRed,
                           FLOAT fGreen, FLOAT fBlue, FLOAT fAlpha, FLOAT fDX, FLOAT fDY, FLOAT fDZ);
//   renEntityAddHaze(hen, sx, sy, sz, r, g, b, near, far, dx, dy, dz): a haze region of the
//     full sizes at the offset, with a fade zone of a tenth of its smallest size.
void renEntityAddHaze(Handle<CEntity> hen, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ, FLOAT fRed, FLOAT fGreen,
                      FLOAT fBlue, FLOAT fNear, FLOAT fFar, FLOAT fDX, FLOAT fDY, FLOAT fDZ);
//   renEntityAddFlare(hen, strFile, r, g, b, hotspot, falloff, dx, dy, dz): a lens flare of the
//     ".lfx" file at the offset, full strength up to the hot-spot distance and gone at the
//     fall-off distance.
void renEntityAddFlare(Handle<CEntity> hen, CString strFile, FLOAT fRed, FLOAT fGreen, FLOAT fBlue, FLOAT fHotSpot,
                       FLOAT fFallOff, FLOAT fDX, FLOAT fDY, FLOAT fDZ);
// Declares them to scripts (module "Engine").
void renDeclareSceneFunctions();

}  // namespace DrovaneEngine

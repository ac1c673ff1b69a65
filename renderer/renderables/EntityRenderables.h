// What an entity script gives its entity to be seen: a model renderable (its model, stretch,
// animation and placement) and a point light, through script-callable functions. The aspects
// belong to the entity: they go when the entity is gone or its world's rendering domain goes.
#pragma once

#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CModelRenderable;
class CPointLightSource;
class CRenderable;
class CRenderingDomain;

// The script-callable functions (declared with the model renderable). Each does nothing for an
// entity that is gone; a file or animation that cannot be had is reported with conErrorF or
// conWarningF and changes nothing. Angles are in degrees, as a level designer writes them.
//   renEntitySetModel(hen, strFile): the model of the file ("" for the default model); the
//     renderable is made on the first call, at the entity's placement.
//   renEntitySetStretch(hen, x, y, z), renEntitySetCullDistance(hen, f), renEntitySetFadeLength(hen, f)
//   renEntityPlayAnimation(hen, strAnimation, bLooping): from a new clear state.
//   renEntityGetAnimationLength(hen, strAnimation): seconds, 0 when unknown.
//   renEntitySetPlacement(hen, x, y, z, heading, pitch, banking): moves the model and the light
//     (which keeps its offset) and is the placement renEntityGetPlacement answers.
//   renEntityGetBonePosition(hen, strBone): the bone's world position; the entity's own
//     position for a bone the model lacks.
//   renEntitySetPointLight(hen, r, g, b, hot spot, fall-off, dx, dy, dz): a point light of the
//     colour (0..1 each) at the offset from the entity's placement, made on the first call.
void renEntitySetModel(Handle<CEntity> hen, CString strFile);
void renEntitySetStretch(Handle<CEntity> hen, FLOAT fX, FLOAT fY, FLOAT fZ);
void renEntitySetCullDistance(Handle<CEntity> hen, FLOAT fDistance);
void renEntitySetFadeLength(Handle<CEntity> hen, FLOAT fLength);
void renEntityPlayAnimation(Handle<CEntity> hen, CString strAnimation, BOOL bLooping);
FLOAT renEntityGetAnimationLength(Handle<CEntity> hen, CString strAnimation);
void renEntitySetPlacement(Handle<CEntity> hen, FLOAT fX, FLOAT fY, FLOAT fZ, FLOAT fHeading, FLOAT fPitch,
                           FLOAT fBanking);
Vector3f renEntityGetBonePosition(Handle<CEntity> hen, CString strBone);
void renEntitySetPointLight(Handle<CEntity> hen, FLOAT fRed, FLOAT fGreen, FLOAT fBlue, FLOAT fHotSpot,
                            FLOAT fFallOff, FLOAT fDX, FLOAT fDY, FLOAT fDZ);

// Gives the entity another renderable of its own (not yet initialised; deleted with the
// entity's aspects) and answers the entity's placement. FALSE, the renderable deleted, for an
// entity that is gone.
BOOL renGiveEntityRenderable(Handle<CEntity> hen, CRenderable* pre, QuatVect& qvEntity);

// The entity's placement: the one its script set, else its properties' placement. FALSE when
// neither is known.
BOOL renGetEntityPlacement(CEntity* pen, QuatVect& qv);
// The entity's model renderable and light, null when it has none.
CModelRenderable* renGetEntityModel(CEntity* pen);
CPointLightSource* renGetEntityLight(CEntity* pen);
// Deletes the aspects of entities that are gone (called by every function above).
void renSweepEntityAspects();
// Deletes the aspects registered in the domain, before it goes.
void renDeleteEntityAspectsOf(CRenderingDomain* prd);
// Declares the functions above to scripts (module "Engine").
void renDeclareEntityFunctions();

}  // namespace DrovaneEngine

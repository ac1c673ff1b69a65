// What entity scripts call on mechanisms: the mechanism's own operations as class functions,
// and the functions that give an entity a mechanism built for its model renderable.
#pragma once

#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CMechanism;
class CPhysicsDomain;

// The script-callable functions (declared with the mechanism). Each does nothing (and answers
// zero) for an entity that is gone or has no mechanism; bad values are reported with conErrorF
// and change nothing. Names of mechanisms and parts are the template's; angles in degrees.
//   mchEntityCreateMechanism(hen, strMechanism): builds the named mechanism of the entity's
//     model renderable (renEntitySetModel first); a second call builds it again. TRUE when built.
//   mchEntityBuildMechanism(hen, strMechanism): builds the named mechanism of the entity's
//     model renderable and hands it to the caller, who keeps it in an owned member of the
//     entity (`var owned CMechanism* m_pmch;`), so that a saved game keeps it and the entity's
//     deletion deletes it; the functions below find it through its parts. Null when not built.
//   mchEntityDeleteMechanism(hen): deletes the one mchEntityCreateMechanism built; the renderable stays where it was.
//   mchEntitySetPlacement(hen, x, y, z, heading, pitch, banking): moves the whole mechanism
//     (and the renderable with it); FALSE when nothing was moved.
//   mchEntityEvaluateAnimation(hen): drives the parts toward the animated pose (once a step).
//   mchEntitySetVelocity(hen, vVelocity), mchEntityIsActive(hen), mchEntityGetMass(hen)
//   mchEntityGetPartPosition(hen, strPart): the part's world position (the entity's own
//     placement for a part the mechanism lacks).
//   mchEntitySetJointMotor(hen, strPart, fSpeed, fForce): the motor of the joint that ties the
//     part to its parent: a hinge turns at fSpeed degrees a second, a slider moves at fSpeed
//     metres a second, a wheel's drive turns, each with at most fForce (0 switches it off).
//   mchEntitySetJointAngle(hen, strPart, fDegrees, fForce): sends a hinge (or a wheel's
//     steering) to the angle with at most fForce.
BOOL mchEntityCreateMechanism(Handle<CEntity> hen, CString strMechanism);
CMechanism* mchEntityBuildMechanism(Handle<CEntity> hen, CString strMechanism);
void mchEntityDeleteMechanism(Handle<CEntity> hen);
BOOL mchEntitySetPlacement(Handle<CEntity> hen, FLOAT fX, FLOAT fY, FLOAT fZ, FLOAT fHeading, FLOAT fPitch,
                           FLOAT fBanking);
void mchEntityEvaluateAnimation(Handle<CEntity> hen);
void mchEntitySetVelocity(Handle<CEntity> hen, Vector3f vVelocity);
BOOL mchEntityIsActive(Handle<CEntity> hen);
FLOAT mchEntityGetMass(Handle<CEntity> hen);
Vector3f mchEntityGetPartPosition(Handle<CEntity> hen, CString strPart);
void mchEntitySetJointMotor(Handle<CEntity> hen, CString strPart, FLOAT fSpeed, FLOAT fForce);
void mchEntitySetJointAngle(Handle<CEntity> hen, CString strPart, FLOAT fDegrees, FLOAT fForce);

// The entity's mechanism, null when it has none: the one mchEntityCreateMechanism built, else
// one the entity holds (its parts' hulls in the current world know it).
CMechanism* mchGetEntityMechanism(CEntity* pen);
// Deletes the mechanisms of entities that are gone (called by every function above).
void mchSweepEntityMechanisms();
// Deletes the mechanisms built in the domain's world, before the domain goes.
void mchDeleteEntityMechanismsOf(CPhysicsDomain* ppd);

// Declares the class functions "CMechanism::<name>" and the functions above.
void phyDeclareMechanismScriptOperations();

}  // namespace DrovaneEngine

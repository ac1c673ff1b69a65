// Models as far as the parts still to come are needed: the destruction holder's data, model
// shadows, and the skinning settings the graphics report reads.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CModelInstance;
class CModelRenderable;

// One destruction effect of a holder; its content comes with destruction effects.
class CDestructionConfig {
  MD_DECLARE_CLASS(CDestructionConfig)
 public:
  // Spawns every effect of the configuration; there are none until destruction effects exist.
  void CreateEffects(CModelRenderable* pmr, FLOAT f, Handle<CEntity> hen, const Vector3f& vParentVelocity, BOOL b);
};
// The editor's data of an open holder.
class CEdtDestructionHolder : public CObject {
  MD_DECLARE_CLASS(CEdtDestructionHolder)
};
// The destruction effects ("*.dtn") a model configuration refers to.
class CDestructionHolder : public CResource {
  MD_DECLARE_CLASS(CDestructionHolder)
 public:
  ~CDestructionHolder() override;
  CDynamicContainer<CDestructionConfig> dh_cdcConfigs;  // owned
  CEdtDestructionHolder* dh_pedhEditData = nullptr;     // the editor's, or null
};
BOOL dtnIsOpenForEdit(CDestructionHolder* pdh);
SLONG mdlDestructionHolderGetCofigurationCount(CDestructionHolder* pdh);
CDestructionConfig* mdlDestructionHolderGetCofiguration(CDestructionHolder* pdh, SLONG iConfig);

// The shadow of the current precache under the lighting matrix; nothing until model shadows exist.
void RenderModelShadow(const Matrix34f& mLighting, FLOAT fDistance);

}  // namespace DrovaneEngine

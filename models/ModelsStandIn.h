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
#include "models/Destruction.h"

namespace DrovaneEngine {

class CEntity;
class CModelInstance;
class CModelRenderable;

SLONG mdlDestructionHolderGetCofigurationCount(CDestructionHolder* pdh);
CDestructionConfig* mdlDestructionHolderGetCofiguration(CDestructionHolder* pdh, SLONG iConfig);

}  // namespace DrovaneEngine

// Settings of collision-mesh queries and their debug drawing.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

extern BOOL cld_bUseCollisionMeshTree;           // triangle queries walk the mesh's node tree
extern BOOL cld_bRenderSplitPlanes;              // debug drawing of the nodes' split planes
extern BOOL cld_bRenderCollisionMeshFeatures;    // debug drawing of edge and vertex features
extern BOOL cld_bRenderSingleCollisionMeshNode;  // node drawing limited to one node ...
extern INDEX cld_iCollisionMeshNodeToRender;     // ... this one

}  // namespace DrovaneEngine

// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header; start-up
// calls the units in the order of its central list, through the table that
// engine/DeclarationTable.cpp fills with the prototypes below. A new unit goes here and in that
// list.
#pragma once

namespace DrovaneEngine {

void mdDeclareEvaluationQuery();
void mdDeclareAnimEvent();
void mdDeclareMotionHandler();
void mdDeclareAnimQueueImp();
void mdDeclarePlayedAnim();
void mdDeclareAnimSet();
void mdDeclareAnimHost();
void mdDeclareDestructionHolder();
void mdDeclareDestructionData();
void mdDeclareDFXDistributionBox();
void mdDeclareDFXDistributionLine();
void mdDeclareDFXDistributionSphere();
void mdDeclareDFXDistribution();
void mdDeclareCollisionMesh();
void mdDeclareCustomModelData();
void mdDeclareIKMotionHandler();
void mdDeclareMesh();
void mdDeclareModelInstanceCache();
void mdDeclareModelCacheSettings();
void mdDeclareModelMutator();
void mdDeclareModelSettings();
void mdDeclareShadowSettings();
void mdDeclareModelConfiguration();
void mdDeclareModelInstance();
void mdDeclareRenderMesh();
void mdDeclareSkeleton();

}  // namespace DrovaneEngine

// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header; start-up
// calls the units in the order of its central list, through the table that
// engine/DeclarationTable.cpp fills with the prototypes below. A new unit goes here and in that
// list.
#pragma once

namespace DrovaneEngine {

void mdDeclareCollisionDomain();
void mdDeclareCollisionGrid();
void mdDeclareDummyHull();
void mdDeclareFluidHull();
void mdDeclareForceFieldHull();
void mdDeclareHull();
void mdDeclareModelHull();
void mdDeclarePrimitiveHull();
void mdDeclareCollisionMeshSettings();
void mdDeclareCollisionQueries();

}  // namespace DrovaneEngine

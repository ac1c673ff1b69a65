// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header; start-up
// calls the units in the order of its central list, through the table that
// engine/DeclarationTable.cpp fills with the prototypes below. A new unit goes here and in that
// list.
#pragma once

namespace DrovaneEngine {

void mdDeclareBenchmark();
void mdDeclareCombineGraph();
void mdDeclareMemoryDebugging();
void mdDeclareGenericGrid2D();
void mdDeclareGradient();
void mdDeclareGraph();
void mdDeclareLinearGraph();
void mdDeclareRandomGraph();
void mdDeclareSineGraph();
void mdDeclareStepDownGraph();
void mdDeclareStepGraph();
void mdDeclareStepUpGraph();
void mdDeclareText();
void mdDeclareValueGraph();
void mdDeclareVariantKinds();
void mdDeclareVariantImpVoid();
void mdDeclareVariantList();
void mdDeclareVariant();
void mdDeclareSystemInfo();  // the system report's five settings

}  // namespace DrovaneEngine

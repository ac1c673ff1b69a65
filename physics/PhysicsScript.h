// The operations of bodies, joints and joint limits that entity scripts call.
#pragma once

namespace DrovaneEngine {

// Each declares the class functions of its class (declared already) and their named
// instances "<Class>::<name>", whose addresses are the native-call adapters.
void phyDeclareBodyScriptOperations();
void phyDeclareJointScriptOperations();
void phyDeclareJointLimitScriptOperations();

}  // namespace DrovaneEngine

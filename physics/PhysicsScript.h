// The operations of bodies, joints and joint limits that entity scripts call.
#pragma once

#include <initializer_list>

#include "Core/MetaDeclare.h"

namespace DrovaneEngine {

// Declares a member function of the declared class pdt to the script language as the class
// function strName and its named instance "<Class>::<strName>" with the adapter's address.
void phyDeclareOperation(CDataType* pdt, const char* strName, const char* strResult,
                         std::initializer_list<CMetaArgumentDeclaration> aArguments, void* pAdapter);

// Each declares the class functions of its class (declared already) and their named
// instances "<Class>::<name>", whose addresses are the native-call adapters.
void phyDeclareBodyScriptOperations();
void phyDeclareJointScriptOperations();
void phyDeclareJointLimitScriptOperations();

}  // namespace DrovaneEngine

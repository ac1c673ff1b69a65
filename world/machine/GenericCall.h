// Calling a function of an object, or a global function, by its name with variant arguments:
// script functions run on the virtual machine, native ones through their adapters.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CModule;
class CScriptModule;

// Runs the function and returns its result (empty for a function without one, and for a
// missing function when bThrowIfMissing is FALSE). pcvntArguments holds the values in
// declaration order and may be shorter than the parameter list; null means no values. Errors
// are raised after the machine's registers are restored; a script function that stops with a
// script error (or without returning) raises "Function %1 failed to run.".
CVariant vmGenericFunctionCall_t(CMetaPointer mpObject, const char* strName,
                                 CDynamicContainer<CVariant>* pcvntArguments, BOOL bThrowIfMissing);
// The same call without arguments, its result dropped unread (no variant is made): a missing
// function and every error raise as above.
void vmGenericCallDroppingResult_t(CMetaPointer mpObject, const char* strName);
// Calls a function that must return BOOL; FALSE for everything that goes wrong. Never raises.
BOOL vmSendGenericRequest(CMetaPointer mpObject, const char* strName,
                          CDynamicContainer<CVariant>* pcvntArguments);

// The function a call by name reaches: null when there is none (and bThrowIfMissing is FALSE).
CDataInstance* vmFindGenericFunction_t(CMetaPointer mpObject, const char* strName, BOOL bThrowIfMissing);

// The function of a script class (its version in state slState first; -1 for none) named
// strName; null when the class is not a script class or has no such function.
CDataInstance* vmFindScriptFunction(CDataType* pdtClass, SLONG slState, const char* strName);

// The script module among the owners of functions and states: null for none and for a module
// of another kind. Runs at every script run the state manager and the calls by name make.
CScriptModule* vmScriptModuleOf(CModule* pmod);

// The entry of a state's function table at index iFunction, following the state's bases; null
// where no state in the chain overrides the class's function.
CDataInstance* vmGetStateOverride(CDataType* pdtState, INDEX iFunction);

}  // namespace DrovaneEngine

// The verifier of code that a module read from a compiled file brings: run once when the read
// commits, before any of the code runs. Code compiled here is not verified.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"
#include "world/machine/ScriptCode.h"

namespace DrovaneEngine {

// Follows every path of every module function from its start and types each frame byte it
// touches (plain value, pointer, 'this', string, smart pointer, engine object) and the stack
// depth, joining at branch targets. FALSE, with strError naming the function, the code address
// and the reason, for code the machine could be misled by: an instruction that does not decode
// inside its function, an operand mode or table entry it cannot have, a constant outside the
// pool, a jump outside the function or into an instruction, depths that differ between paths,
// a value read as a pointer or string that was not written as one, plain bytes written over a
// string, a pointer or the frame link, a 'this' member that its class does not have there or
// of another kind, or arguments that do not fit the function called.
BOOL vmVerifyReadCode(const CScriptCode& code, CString& strError);
// TRUE but in tests that reach the machine's run-time checks behind the verifier with code it
// would refuse.
extern BOOL vm_bVerifyReadCode;

}  // namespace DrovaneEngine

// A small assembler and disassembler of script bytecode, so that tests and benchmarks can write
// machine code as text and read code back as text. Part of the test-support library.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "world/machine/ScriptCode.h"

namespace DrovaneEngine {

// Code made by the assembler. It owns the module functions its ".function" lines create.
class CAssembledCode : public CScriptCode {
 public:
  CAssembledCode() = default;
  ~CAssembledCode() override;
  CAssembledCode(const CAssembledCode&) = delete;
  CAssembledCode& operator=(const CAssembledCode&) = delete;

  // A module function (owned) whose code starts at slAddress; returns its index.
  INDEX AddFunction(const char* strName, SLONG slAddress);
  // Appends an instance link to pdi (not owned) under its name; returns its index.
  INDEX AddInstanceLink(CDataInstance* pdi);
  // Appends a type link; returns its index.
  INDEX AddTypeLink(CDataType* pdt);
  // The address of a label of the assembled text; -1 when there is none.
  SLONG GetLabel(const char* strName) const;
  // The address of a module function; -1 when there is none.
  SLONG GetFunction(const char* strName) const;

  CStaticStackArray<CDataInstance*> ac_apdiOwned;  // owned
  CStaticStackArray<CString> ac_astrLabels;        // parallel to ac_aslLabels
  CStaticStackArray<SLONG> ac_aslLabels;
};

// Assembles the text onto the end of the code. Throws a CSimpleException "Assembly error in
// line N: ..." for text it cannot read; the code is then unchanged.
//
// One instruction or directive per line; ";" starts a comment. "name:" defines a label at the
// current address. Directives: ".function Name" (a module function here), ".extern Name" (an
// instance link to the registered instance of that name), ".raw b ..." (bytes as they are).
// An instruction is an opcode name and its operands separated by commas, each one of:
//   [bp+N]  [bp-N]  [bp]   frame offset: mode 1 when it fits a byte, else 2; ":16" forces 2
//   [[bp+N]]               a local holding a frame offset (mode 3)
//   *[bp+N]                a local holding a pointer (mode 8; ":32" gives mode 5)
//   [this+N]               member of the current object (mode 7)
//   #value                 a constant in the pool (mode 4), stored as the operand's type;
//                          integers (0x.. hex), floats, inf, nan
//   @label  &label         a constant: the offset of the label from the next instruction
//                          (branches), or its address
//   pool[N]                the pool offset N
//   ext[N]  ext:Name       an instance link (mode 6)
//   #ext:Name              a constant: the index of an instance link (OP_CALL_EXTERN's operand)
//   "text"  str[N]         the string table (mode 9); "text" adds the string when missing
//   'text'  id[N]          the identifier table (mode 10)
//   mode(K)                an operand of mode K without bytes (0 and 11..15 have no address)
// Offsets and integer constants may be sums of numbers and the names of the frame layout:
// P (pointer size), THIS, RETURN, CALLERBP (frame offsets) and RESULT (where the result slot
// ends): "[bp+RESULT-4]" is a 4-byte result, "[bp+RESULT-8]" the argument below it.
void vmAssemble_t(CAssembledCode& code, const char* strSource);

// The code from slBegin to slEnd (-1: the end of the code) as text that vmAssemble_t reads
// back to the same instructions. Branch targets get labels "L<address>"; opcodes without a
// handler and bytes past the last whole instruction come out as ".raw".
CString vmDisassemble(const CScriptCode& code, SLONG slBegin = 0, SLONG slEnd = -1);

}  // namespace DrovaneEngine

// Script bytecode: the shared code cursor, the instruction decoder that the machine reads
// operands with, and the emitter that the compiler writes instructions with.
#pragma once

#include "Core/MetaData.h"
#include "Core/Types.h"
#include "world/machine/ScriptCode.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

// The cursor, shared by emitting and executing (one thread). A compile that runs while code
// executes saves and restores the module and the address around itself.
extern CScriptCode* cdc_pmodCurrentModule;  // not owned; the code emitted or executed
extern SLONG cdc_slCurrentAddress;          // byte address in that module's code
// Address of the mode word of the instruction being decoded or emitted; -1 before the first.
extern SLONG cdc_slModeWordPosition;
extern UBYTE cdc_ubOperandIndex;  // index of the next operand of that instruction (0..3)

CScriptCode* cdcGetCurrentModule();
void cdcSetCurrentModule(CScriptCode* pmod);

// ---- Decoder ----
// Reads the opcode at the current address and starts its instruction (mode word, operand
// index); the address moves behind the 4-byte header. Code that ends before the header, or an
// address outside the code, is a script error (CException). Returns TRUE.
BOOL cdcReadOpcode(UWORD& uwOpcode);
// The address of the next operand; the address and operand index advance. Modes 0 and 11..15
// give null and FALSE without advancing. An operand outside the code, the value stack, the
// constant pool or a table is a script error (CException).
BOOL cdcDecodeOperand(void*& pAddress);
// Decodes; a null address is reported ("Read access on an invalid pointer detected.\n", a
// stack dump while dbg_bDumpStackOnError), replaced by the read scratch cell, and gives FALSE.
BOOL cdcFetchReadOperand(void*& pAddress);
// The same for a destination ("Write access ...", the write scratch cell).
BOOL cdcFetchWriteOperand(void*& pAddress);

// ---- Emitter: always on cdc_pmodCurrentModule at cdc_slCurrentAddress ----
// Reserves slExtra + 4 bytes, writes the opcode and a zero mode word and moves the address
// behind them and slExtra skipped bytes (room for operands given later). Returns TRUE.
BOOL cdcEmitOpcode(UWORD uwOpcode, SLONG slExtra);
// Replaces the mode bits of one operand of the current instruction.
void cdcSetOperandMode(SLONG iOperand, SLONG iMode);
// Mode 3 when bIndirect, else mode 1 when the offset fits a signed byte and !bForce16, else 2.
void cdcEmitStackOperand(const SWORD& swOffset, BOOL bForce16, BOOL bIndirect);
void cdcEmitInlineOperand(const void* pValue, SLONG slLength);  // mode 4: slLength bytes
void cdcEmitPointerLocalOperand(const SLONG& slOffset);         // mode 5
void cdcEmitExternInstanceOperand(const SLONG& slIndex);        // mode 6; marks the instance used
void cdcEmitThisMemberOperand(const SWORD& swOffset);           // mode 7
void cdcEmitPointerLocal16Operand(const SWORD& swOffset);       // mode 8
void cdcEmitStringOperand(const SWORD& swIndex);                // mode 9
void cdcEmitIdentOperand(const SWORD& swIndex);                 // mode 10

// An operand as the compiler describes it. Kinds: 1 pointer local (32-bit), 2..4 frame
// offsets, 5 indirect frame offset, 6 and 7 constants (the value is the pool offset; the type
// gives the bytes written), 8 linked instance, 9 member of 'this', 10 and 14 the 'this' local,
// 11 string index, 12 identifier index; 13 is never emitted.
// Operand kinds (CCodeOperandDescriptor::cod_slKind): what the value of a descriptor means and so
// how the encoder emits it.
enum SccOperandKind : SLONG {
  SOK_NONE = 0,             // a plain binding (type names, enumerations before redirection)
  SOK_POINTER_LOCAL = 1,    // frame slot holding a pointer to the value (32-bit offset form)
  SOK_ARGUMENT = 2,         // frame offset of an argument or the return-value slot
  SOK_LOCAL = 3,            // frame offset of a local variable
  SOK_TEMPORARY = 4,        // frame offset of a temporary
  SOK_REFERENCE_LOCAL = 5,  // frame slot holding the frame offset of the referenced value
  SOK_CONSTANT = 6,         // offset in the module's constant area
  SOK_CODE_ADDRESS = 7,     // code offset
  SOK_EXTERN = 8,           // index in the module's external-instance link list
  SOK_THIS_MEMBER = 9,      // member offset in 'this'
  SOK_THIS_POINTER = 10,    // frame slot holding a pointer (16-bit form): 'this'
  SOK_STRING = 11,          // index in the module's strings
  SOK_IDENT = 12,           // index in the module's identifiers
  SOK_NAMED_CONSTANT = 13,  // a class component's index; never emitted
  SOK_SUPER_POINTER = 14,   // as SOK_THIS_POINTER, for 'super'
};

struct CCodeOperandDescriptor {
  SLONG cod_slKind = 0;
  SLONG cod_slValue = 0;
  CDataType* cod_pdtType = nullptr;  // not owned
};
// The compiler's descriptor table of the current compilation (not owned; null for none).
void cdcSetOperandDescriptors(const CCodeOperandDescriptor* pacod, INDEX ctDescriptors);
// Emits descriptor iDescriptor by its kind; FALSE (nothing emitted) for SOK_NAMED_CONSTANT or an
// unknown kind. A bad index is a guard breach and gives FALSE.
BOOL cdcEmitOperand(SLONG iDescriptor);
// The bytes cdcEmitOperand writes for the descriptor; 0 for a bad index or kind (a guard
// breach).
SLONG cdcGetOperandSize(SLONG iDescriptor);

}  // namespace DrovaneEngine

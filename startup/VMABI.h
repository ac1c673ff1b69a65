// The script machine's binary interface: frame layout, slot widths and stack limits that the
// virtual machine, the native-call adapters and the script compiler share.
#pragma once

#include "Core/Handles.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Bytes of the value stack. It is allocated once and never grows; offsets into it are SLONGs.
constexpr SLONG VM_STACK_SIZE = 16384;

// Width of a pointer (P). Every pointer-sized slot on the value stack and in script objects has
// this width; a pointer moves with the machine's 8-byte move.
constexpr SLONG VM_POINTER_SIZE = SLONG(sizeof(void*));

// Slot widths. Frame links and code addresses are offsets, so they stay 32-bit; objects,
// strings and smart pointers are one pointer wide; handles and identifiers stay 32-bit.
constexpr SLONG VM_BASE_POINTER_SLOT = SLONG(sizeof(SLONG));    // the caller's base pointer
constexpr SLONG VM_RETURN_ADDRESS_SLOT = SLONG(sizeof(SLONG));  // a code address
constexpr SLONG VM_OBJECT_SLOT = VM_POINTER_SIZE;               // 'this'
constexpr SLONG VM_STRING_SLOT = SLONG(sizeof(CString));        // a constructed CString
constexpr SLONG VM_SMART_POINTER_SLOT = SLONG(sizeof(Ptr<CSmartObject>));
constexpr SLONG VM_HANDLE_SLOT = SLONG(sizeof(HANDLE));
constexpr SLONG VM_IDENT_SLOT = SLONG(sizeof(IDENT));
static_assert(VM_STRING_SLOT == VM_POINTER_SIZE && VM_SMART_POINTER_SLOT == VM_POINTER_SIZE);
static_assert(VM_HANDLE_SLOT == 4 && VM_IDENT_SLOT == 4);

// Frame layout, as offsets from the base pointer BP of a running function:
//   BP + 0 and up                  locals (zero-filled on entry) and temporaries
//   BP + VM_FRAME_CALLER_BP        the caller's base pointer (4 bytes)
//   BP + VM_FRAME_RETURN_ADDRESS   the return address (4 bytes); 0 when native code entered
//   BP + VM_FRAME_THIS             'this' (P bytes); null for global code
//   below 'this'                   the result slot (as wide as the result), then argument 1,
//                                  argument 2, ... each below the previous one
constexpr SLONG VM_FRAME_CALLER_BP = -VM_BASE_POINTER_SLOT;
constexpr SLONG VM_FRAME_RETURN_ADDRESS = VM_FRAME_CALLER_BP - VM_RETURN_ADDRESS_SLOT;
constexpr SLONG VM_FRAME_THIS = VM_FRAME_RETURN_ADDRESS - VM_OBJECT_SLOT;
// Where the result slot ends (exclusive): a result of R bytes starts at BP + VM_FRAME_RESULT_END - R.
constexpr SLONG VM_FRAME_RESULT_END = VM_FRAME_THIS;
// Bytes of the frame link (caller's BP and return address). A base pointer below this marks a
// frame that was entered without a return address; returning from it halts the machine.
constexpr SLONG VM_FRAME_LINK_SIZE = VM_BASE_POINTER_SLOT + VM_RETURN_ADDRESS_SLOT;
// Bytes a call opcode pushes above the caller's arguments and result slot: object, return address.
constexpr SLONG VM_CALL_PUSH_SIZE = VM_OBJECT_SLOT + VM_RETURN_ADDRESS_SLOT;

// When a native adapter runs, the object slot is on top: SP - VM_OBJECT_SLOT. A result of R
// bytes lies at SP - VM_OBJECT_SLOT - R, argument 1 directly below it.
constexpr SLONG vmAdapterResultOffset(SLONG slStackPointer, SLONG slResultSize) {
  return slStackPointer - VM_OBJECT_SLOT - slResultSize;
}

// The two members the compiler adds to every entity class: ena_ulDataType (the object's class,
// a pointer) and, directly after it, ena_iCurrentState (SLONG, -1 for none).
constexpr SLONG VM_DATA_TYPE_MEMBER_SIZE = VM_POINTER_SIZE;
constexpr SLONG VM_CURRENT_STATE_OFFSET = VM_DATA_TYPE_MEMBER_SIZE;  // from ena_ulDataType
// The state index of an object whose destruction has begun.
constexpr ULONG VM_STATE_DESTROYED = 0xDEADDEADu;
constexpr SLONG VM_STATE_NONE = -1;

// Bytes of each scratch cell that replaces an invalid operand address.
constexpr SLONG VM_SCRATCH_CELL_SIZE = 1024;

// Instruction format: UWORD opcode, UWORD mode word (4 bits per operand), operands.
constexpr SLONG VM_INSTRUCTION_HEADER_SIZE = 4;
constexpr INDEX VM_MAX_OPERANDS = 4;

// Operand modes of the mode word.
enum VMOperandMode : INDEX {
  VOM_NONE = 0,
  VOM_STACK8 = 1,          // SBYTE frame offset
  VOM_STACK16 = 2,         // SWORD frame offset
  VOM_STACKINDIRECT = 3,   // SWORD frame offset of a local holding a frame offset (SLONG)
  VOM_CONSTANT = 4,        // ULONG offset into the constant pool
  VOM_POINTERLOCAL = 5,    // SLONG frame offset of a local holding a pointer
  VOM_EXTERN = 6,          // ULONG index into the data-instance link list
  VOM_THISMEMBER = 7,      // SWORD offset into the current object
  VOM_POINTERLOCAL16 = 8,  // SWORD frame offset of a local holding a pointer
  VOM_STRING = 9,          // SWORD index into the string table
  VOM_IDENT = 10,          // SWORD index into the identifier table
  VOM_COUNT = 16,          // 0 and 11..15 give no address
};

}  // namespace DrovaneEngine

// The script virtual machine: its registers and value stack, the machine object with the
// opcode table and the execution loop, entry from native code, and the services that
// opcodes hand to other parts of the engine.
#pragma once

#include <cstring>
#include <type_traits>

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "world/machine/Bytecode.h"
#include "world/machine/Opcodes.h"
#include "world/machine/ScriptCode.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

class CProfileNode;

// The machine: one per process, made by vmGetVirtualMachine and never destroyed.
class CVirtualMachine {
 public:
  // One entry of the opcode table.
  struct COpcodeEntry {
    SLONG oe_slOpcode = -1;             // the entry's own index; -1 for the empty entry
    void (*oe_pfnHandler)() = nullptr;  // null for the empty entry
    CString oe_strName;                 // "OP_PRINT_D"; "" for the empty entry
  };

  CVirtualMachine();
  CVirtualMachine(const CVirtualMachine&) = delete;
  CVirtualMachine& operator=(const CVirtualMachine&) = delete;

  // Writes the entries of every opcode; entry 252 stays empty.
  void FillOpcodeTable();
  // Runs cdc_pmodCurrentModule from cdc_slCurrentAddress until OP_END or a return from the
  // outermost frame halts, a state operation yields, or the address leaves the code. Catches
  // every CException of a handler: prints it, dumps the script stack and stops, leaving the
  // registers as the handler left them. vm_iStopReason tells how the run ended.
  void Execute_t();
  // Executes exactly one instruction at the current address; checks nothing, catches nothing.
  void ExecuteSingleStep_t();

  // The permission for the next server-invoked remote function to run its body on a client.
  void AllowRPC() { vm_bRPCAllowed = TRUE; }
  BOOL AreRPCsAllowed() const { return vm_bRPCAllowed; }

  // Console commands (world/console/ConsoleCommands.cpp): compiles the line (with ";" appended) into
  // the command module and runs it; a line that does not compile raises "Syntax error in
  // command.". A command run from inside a running one compiles into a module of its own.
  void RunCommand_t(CString& strCommand, BOOL bAddToHistory);
  // Replaces the command module with a new, empty one (later, while a command runs).
  void ResetDefaultModule_t();

  static COpcodeEntry vm_aoeOpcodes[VM_OPCODE_COUNT];
  BOOL vm_bRPCAllowed = FALSE;
  // The module console commands are compiled into (made by the console-command code).
  CScriptCode* vm_pmodCommand = nullptr;
};

// ---- Registers (one thread) ----
extern CVirtualMachine* vm_pvmInterpreter;       // the machine; null until vmGetVirtualMachine
extern CStaticStackArray<UBYTE> vm_aubStackRAM;  // the value stack: VM_STACK_SIZE bytes, made once
extern SLONG vm_slStackPointer;                  // offset of the first free byte; the stack grows upward
extern SLONG vm_slBasePointer;                   // offset of the current frame's base
extern BOOL vm_bHalt;              // stops the loop: OP_END, or a return from the outermost frame
extern BOOL vm_bYield;             // stops the loop after a state operation handed over control
extern BOOL vm_bFatal;             // once set (an invalid checkpoint) no script code runs again
extern BOOL vm_bInSuperClassCall;  // set by OP_CALL_VIRTUAL_EXTERN for the called native code
extern SLONG vm_slExternStack;     // exported; the engine neither reads nor writes it
extern SQUAD vm_ctCheckpointHits;  // OP_CHECKPOINT executions of the process

// How the last Execute_t ended.
enum VMStopReason : INDEX {
  VSR_NONE = 0,
  VSR_HALTED = 1,   // vm_bHalt
  VSR_YIELDED = 2,  // vm_bYield
  VSR_ENDED = 3,    // the address reached the end of the code
  VSR_ERROR = 4,    // a handler raised a CException (a script error)
  VSR_FATAL = 5,    // vm_bFatal was set: nothing ran
};
extern INDEX vm_iStopReason;

// Settings.
extern BOOL vm_bAllowNatives;       // natives of script functions declared native are called
extern BOOL dbg_bDumpStackOnError;  // dump the script stack after invalid accesses
// Declares the two settings above to the meta-data.
void mdDeclareVirtualMachineSettings();

// The machine, made on the first call together with its value stack and profile node.
CVirtualMachine* vmGetVirtualMachine();
// Resets the code address and the mode-word position to 0; makes the value stack on the first
// call (stack and base pointer 0).
void vmInitStack();

// The script call stack as text ("" with no machine or no frame); dbgDumpScriptStack prints it
// as a debug message.
CString dbgGetScriptStackDump();
void dbgDumpScriptStack();

// ---- Stopping running scripts ----
// Asks the running script code to stop. The machine polls the request at jumps and at frame
// entries and stops the run, and every run it is nested in, with the script error
// "interrupted". The request stays until vmClearInterrupt: a run started while it is set stops
// at its first poll. Async-signal-safe and callable from any thread (a signal handler, a timer).
void vmRequestInterrupt();
void vmClearInterrupt();
BOOL vmIsInterruptRequested();
// Stops the script code that runs now, and nothing started after it: a request made while a run
// is active is cleared when the outermost run ends (a game that ends its play on a signal stops
// the one script that holds it up, not every entity's script of the step). Outside any run it
// does nothing. Async-signal-safe, for the thread that runs the scripts.
void vmInterruptRunningScript();
// How many runs of the machine are active (Execute_t nested in native code called by scripts);
// 0 while no script code runs.
INDEX vmGetRunDepth();

// ---- Lifetime of script objects ----
// A script object deleted while script code runs keeps its memory until the outermost run
// ends: a frame or a raw pointer may still hold its address. Until then the block is retired:
// every access through an address in it is refused with the invalid-access report and stops
// the script, and it cannot be deleted again. Deletion outside any run frees at once.
// Begins the deletion of the block of ctBytes at pBlock: FALSE when its deletion has begun
// already (a destructor deleting its own object), and then nothing may be done to it.
BOOL vmBeginObjectDeletion(void* pBlock, SQUAD ctBytes);
// Ends the deletion begun by vmBeginObjectDeletion after the object was destructed: pfnFree
// frees the block now when no script code runs, else when the outermost run ends.
void vmEndObjectDeletion(void* pBlock, void (*pfnFree)(void*));
// TRUE when p lies in a block whose deletion has begun (being destructed or retired).
BOOL vmIsObjectDeleted(const void* p);

// ---- Script constructors and destructors ----
// While a script constructor or destructor runs on an object, the machine watches it. When its
// class derives from an engine class, OP_CONSTRUCT_EXTERN of exactly that class at the object's
// address marks the engine part constructed and OP_DESTRUCT_EXTERN there marks it destructed;
// anything else made or undone over that part, or the part made twice, is a script error. The
// run's caller learns so whether the engine part is whole when the run ends: a run that stopped
// early, or code that skipped the construction, leaves it raw. Code read from a compiled file
// makes and undoes objects outside the value stack only in the watched object's script part.
struct CVMNativePartWatch {
  CVMNativePartWatch(void* pObject, SLONG slSize, CDataType* pdtNative);
  ~CVMNativePartWatch();
  CVMNativePartWatch(const CVMNativePartWatch&) = delete;
  CVMNativePartWatch& operator=(const CVMNativePartWatch&) = delete;
  void* npw_pObject;         // the object under construction or destruction
  SLONG npw_slSize;          // its class's size
  CDataType* npw_pdtNative;  // its nearest engine ancestor; null for none
  // A destruction's own class, whose owned members go when the engine part is reached (null
  // while constructing), and whether they went.
  CDataType* npw_pdtClass = nullptr;
  BOOL npw_bOwnedDeleted = FALSE;
  BOOL npw_bConstructed = FALSE;
  CVMNativePartWatch* npw_pnpwOuter;  // the watch of the run this one is nested in
};
extern CVMNativePartWatch* vm_pnpwNativePart;  // the innermost watch; null while none

// A script object owns what its members flagged 'owned' point at: the destruction deletes those
// objects once, before the object's engine part is undone (when its destructor reaches that
// part, or after the destructor's run when it never does), so that a hull or a body it owns
// can still leave its domain and call on its owner. This deletes them: the script levels of
// the class, the most derived first and each level's last member first, with the script
// objects embedded in them (members and fixed arrays); every owned slot is cleared before the
// first deletion. An aspect goes with the descendants of the same owner (DeleteOwnedTree), so
// a body takes its hulls along; an object reached twice (two members, or a member and an owned
// tree above it) and a script object whose deletion has begun are deleted no further.
void vmDeleteOwnedMembers(CDataType* pdtClass, void* pObject);
// The same for the object of a destruction's watch, once.
void vmDeleteWatchedOwnedMembers(CVMNativePartWatch* pnpw);

// ---- Operations that opcodes hand to other parts of the engine ----
// The state manager, remote calls and checkpoints install their functions here. While a
// function is missing, the opcode that needs it stops the script with an error; a missing
// state override means the state overrides nothing.
struct CVMServices {
  void (*vms_pfnEnterLatent_t)(const CMetaHandle& mh, CDataType* pdtClass, INDEX iLatent) = nullptr;
  void (*vms_pfnAbortLatent_t)(const CMetaHandle& mh, CDataType* pdtClass) = nullptr;
  void (*vms_pfnSetCurrentState_t)(const CMetaHandle& mh, CDataType* pdtClass, INDEX iState) = nullptr;
  void (*vms_pfnGotoState_t)(const CMetaHandle& mh, CDataType* pdtClass, INDEX iState) = nullptr;
  void (*vms_pfnCheckState_t)(const CMetaHandle& mh, CDataType* pdtClass) = nullptr;
  void (*vms_pfnSleep_t)(const CMetaHandle& mh, CDataType* pdtClass, FLOAT fSeconds, INDEX iLabel) = nullptr;
  void (*vms_pfnYield_t)(const CMetaHandle& mh, CDataType* pdtClass, INDEX iLabel) = nullptr;
  // Whether the body of remote-callable function slIndex runs here (sending it when needed).
  BOOL (*vms_pfnProcessRPC_t)(BOOL bScript, SLONG slIndex) = nullptr;
  // Handles the checkpoint at the address (reporting and resuming); FALSE when there is none.
  BOOL (*vms_pfnRunCheckpoint_t)(SLONG slAddress) = nullptr;
  // A state's version of class function iFunction, or null (the state's override table).
  CDataInstance* (*vms_pfnGetStateOverride)(CDataType* pdtState, INDEX iFunction) = nullptr;
};
extern CVMServices vm_vmsServices;

// The machine's registers around a nested run (stack and base pointers, code address and
// module), restored when the holder goes, also when an exception leaves.
struct CVMSavedRegisters {
  SLONG sr_slStackPointer = vm_slStackPointer;
  SLONG sr_slBasePointer = vm_slBasePointer;
  SLONG sr_slAddress = cdc_slCurrentAddress;
  CScriptCode* sr_pmod = cdc_pmodCurrentModule;
  ~CVMSavedRegisters() {
    vm_slStackPointer = sr_slStackPointer;
    vm_slBasePointer = sr_slBasePointer;
    cdc_slCurrentAddress = sr_slAddress;
    cdc_pmodCurrentModule = sr_pmod;
  }
};

// ---- Entry from native code ----
// Calls script code the way the calling convention wants: push the arguments last first,
// reserve the result slot, then Call_t pushes the object and a return address of 0 and runs,
// so the function's return halts the machine. The constructor saves the stack pointer, the
// code address and the module; the destructor destroys the strings it pushed, restores them
// and clears vm_bHalt, also when an exception leaves. Calls nest: the nested run uses the
// stack above the caller's stack pointer.
class CVMScriptCall {
 public:
  CVMScriptCall();
  ~CVMScriptCall();
  CVMScriptCall(const CVMScriptCall&) = delete;
  CVMScriptCall& operator=(const CVMScriptCall&) = delete;

  // A plain value (numbers, IDENT, handles, pointers, plain structures).
  template <class T>
  void PushArgument(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "push strings with PushString");
    memcpy(PushBytes_t(SLONG(sizeof(T))), &value, sizeof(T));
  }
  // A CString constructed in its slot (null gives a string that holds none).
  void PushString(const char* str);
  // The result slot: slSize zero bytes, or a constructed CString.
  void ReserveResult(SLONG slSize);
  void ReserveStringResult();
  // Runs the code at slAddress of pcode with 'this' = pObject. TRUE when the function returned
  // (the run halted); FALSE when it stopped otherwise (script error, yield, end of code).
  BOOL Call_t(CScriptCode* pcode, SLONG slAddress, void* pObject);
  // The result slot (after Call_t).
  template <class T>
  T GetResult() const {
    T value;
    memcpy(&value, vm_aubStackRAM.sa_Array + sc_slResult, sizeof(T));
    return value;
  }
  CString GetStringResult() const;

 private:
  UBYTE* PushBytes_t(SLONG ct);
  SLONG sc_slSavedStackPointer;
  SLONG sc_slSavedBasePointer;  // a run stopped inside a frame leaves the machine's BP there
  SLONG sc_slSavedAddress;
  CScriptCode* sc_pmodSaved;
  SLONG sc_slResult = -1;                  // offset of the result slot; -1 while none
  CStaticStackArray<SLONG> sc_aslStrings;  // offsets of the CStrings this call constructed
};

// ---- Helpers for native code that works on the value stack ----
// Raises the script error "Script error at <address>: <text>" (a CSimpleException).
[[noreturn]] void vmScriptError_t(const char* strText);
// Replaces the string held by the CString slot at pSlot (any alignment) with a copy of str;
// null makes it hold none.
void vmAssignStringSlot(void* pSlot, const char* str);
// The characters of the CString slot at pSlot; null when it holds none.
const char* vmGetStringSlot(const void* pSlot);
// Destroys the CString in the slot, leaving it holding none.
void vmDestroyStringSlot(void* pSlot);
// Releases the reference a smart-pointer slot holds and leaves it null.
void vmDestroySmartPointerSlot(void* pSlot);

}  // namespace DrovaneEngine

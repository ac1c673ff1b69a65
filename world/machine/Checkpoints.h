// Debug checkpoints on source lines of script code, and the compiled-file information that
// maps each compiled source file to its module.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CScriptModule;
class CDataInstance;

// One compiled source file: the module that holds it and its index in the module's list.
class CCompiledFileInfo {
  MD_DECLARE_CLASS(CCompiledFileInfo)
 public:
  CString cfi_strFileName;
  CScriptModule* cfi_psmModule = nullptr;  // not owned
  SLONG cfi_slSourceIndex = -1;
};

// The first four members are declared (editable and saved); the rest are the patch's.
class CCheckpoint {
  MD_DECLARE_CLASS(CCheckpoint)
 public:
  BOOL cp_bShouldBreak = FALSE;              // for the host's debugger; a hit does not read it
  CString cp_strEvalExpression;              // printed as the note of each hit
  BOOL cp_bDumpScriptStack = FALSE;          // dump the script stack at each hit
  CString cp_strValidClass;                  // when set, only hits for objects of this class are reported
  CDataInstance* cp_pdiFunction = nullptr;   // the function holding the checkpoint; may be null
  SLONG cp_slAddress = -1;                   // code offset of the replaced instruction
  SLONG cp_slLine = -1;                      // the source line of the debug line found
  CCompiledFileInfo* cp_pcfiFile = nullptr;  // not owned
  UWORD cp_uwSavedWord = 0xFFFF;             // the replaced instruction's opcode word
};

void vmAddFileInfo(const CString& strFileName, CScriptModule* psm, SLONG slIndex);
void vmRemoveFileInfos(CScriptModule* psm);
void vmClearFileInfos();
CCompiledFileInfo* vmFindFileInfo(const CString& strFileName);

// Null when the file is unknown, the line has no code or already has a checkpoint; the line
// moves to the debug line found.
CCheckpoint* vmAddCheckpoint(const CString& strFileName, SLONG& slLine);
CCheckpoint* vmFindCheckpoint(SLONG slAddress);
CCheckpoint* vmFindCheckpoint(const CString& strFileName, SLONG slLine);
BOOL vmIsCheckpointAt(const CString& strFileName, SLONG slLine);
void vmRemoveCheckpoint(const CString& strFileName, SLONG slLine);
// Runs the replaced instruction once at the checkpoint and puts the checkpoint back.
void vmResumeFromCheckpoint_t(CCheckpoint* pcp);

void mdDeclareCheckpoints();

}  // namespace DrovaneEngine

// Helpers shared by the declaration files: node texts, pooled texts, module ownership of new
// types and instances, queued bodies and the guard of the current-function name.
#pragma once

#include <exception>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "compiler/CompileState.h"
#include "compiler/SyntaxTree.h"

namespace DrovaneEngine {

class CScriptModule;

// The text of a node's token; "" for a node without one.
inline const char* sccNodeText(const CSyntaxNode* psn) {
  return psn != nullptr && psn->stn_ptokToken != nullptr ? psn->stn_ptokToken->tk_strText.c_str() : "";
}

// A text kept for the life of the process ("" stays ""), for the const char* fields of
// descriptions.
inline const char* sccPoolText(const char* str) {
  return str == nullptr || str[0] == 0 ? "" : strAddLiteralToStringTable(str);
}
// An IDENT of the text; the invalid one for "".
inline IDENT sccPoolID(const char* str) {
  return str == nullptr || str[0] == 0 ? IDENT() : strConvertStringToID(str);
}

// The module being compiled; a compile always has one (the entry points set it).
CScriptModule& sccDeclModule();

// Appends a new type to the module, which owns it from then on.
void sccAddModuleType(CDataType* pdt);
// A new instance of script code (flag 0x8) for a function, latent, state or part: named, typed,
// owned by the module (appended) and registered.
CDataInstance* sccAddScriptInstance(const CString& strFullName, CDataType* pdtType);
// Queues a body for the code-generation pass, from the current source file.
void sccQueueBody(CDataInstance* pdiFunction, CSyntaxNode* psnBlock, INDEX iKind);
// The state function declaration of a state of a class.
void sccDeclareStateFunction(CSyntaxNode* psnFunction, CTypeID& tiFunction, const CString& strClass,
                             const CString& strState);

// Installs the compiler's calls into the world (world/machine/CompilerService.h), and puts the previous
// ones back (the Compiler service's start and stop).
void sccInstallCompileStep();
void sccRemoveCompileStep();

// A type made by a declaration before it reaches the module: when the declaration fails first,
// the module still takes it (and with it its deletion and unregistration).
class CModuleTypeGuard {
 public:
  explicit CModuleTypeGuard(CDataType* pdt) : mtg_pdt(pdt) {}
  ~CModuleTypeGuard() {
    if (mtg_pdt != nullptr) sccAddModuleType(mtg_pdt);
  }
  CModuleTypeGuard(const CModuleTypeGuard&) = delete;
  CModuleTypeGuard& operator=(const CModuleTypeGuard&) = delete;
  // The declaration has handed the type to the module itself.
  void Release() { mtg_pdt = nullptr; }

 private:
  CDataType* mtg_pdt;
};

// A declaration that names the current function must not leave the name behind when it fails:
// the next declaration would then be taken for a nested one.
class CCurrentFunctionGuard {
 public:
  CCurrentFunctionGuard() : cfg_ctExceptions(std::uncaught_exceptions()) {}
  ~CCurrentFunctionGuard() {
    if (std::uncaught_exceptions() > cfg_ctExceptions) {
      scc_strCurrentFunction = "";
      scc_iReturnValue = -1;
    }
  }
  CCurrentFunctionGuard(const CCurrentFunctionGuard&) = delete;
  CCurrentFunctionGuard& operator=(const CCurrentFunctionGuard&) = delete;

 private:
  int cfg_ctExceptions;
};

}  // namespace DrovaneEngine

// Declarations of functions and their arguments, enumerations, entity-class records, latents
// with their parts, and states with their labels and state functions.
#include <cstring>

#include "Core/Format.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "compiler/Declarations_local.h"
#include "compiler/TypeModel.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// The parts of a function definition: modifiers, return type, arguments, body.
struct CFunctionParts {
  // SplitFunction replaces this default when the definition has a modifier list, and sets the bit
  // again afterwards.
  ULONG fp_ulFlags = DTF_SCRIPTDEFINED;
  CSyntaxNode* fp_psnReturnType = nullptr;
  CSyntaxNode* fp_psnArguments = nullptr;
  CSyntaxNode* fp_psnBody = nullptr;
};

// The modifier list is an optional first child that moves the others by one. With modifiers,
// children 0 to 3 are flags, return type, arguments and body; without them, the return type is
// child 0 and the body child 2. The nodes stay part of the syntax tree; the result only points at
// them.
CFunctionParts SplitFunction(CSyntaxNode* psnFunction) {
  CFunctionParts fp;
  INDEX iChild = 0;
  CSyntaxNode* psnFirst = psnFunction->GetChild(0);
  if (psnFirst != nullptr && psnFirst->stn_eKind == SNK_FLAG_LIST) {
    fp.fp_ulFlags = sccParseFunctionModifiers(psnFirst);
    iChild = 1;
  }
  // sccParseFunctionModifiers returned a fresh set of flags, so the script-defined bit has to be
  // added again.
  fp.fp_ulFlags |= DTF_SCRIPTDEFINED;
  fp.fp_psnReturnType = psnFunction->GetChild(iChild);
  fp.fp_psnArguments = psnFunction->GetChild(iChild + 1);
  fp.fp_psnBody = psnFunction->GetChild(iChild + 2);
  if (fp.fp_psnReturnType == nullptr || fp.fp_psnArguments == nullptr ||
      fp.fp_psnArguments->stn_eKind != SNK_ARGUMENT_LIST || fp.fp_psnBody == nullptr) {
    sccReportError("invalid function declaration.");
  }
  return fp;
}

// The function type of a definition: resolved return type, declared arguments. The module owns
// it once this returns (or once a failure leaves).
CDataType_Function* MakeFunctionType(const CFunctionParts& fp, const char* strName, const CTypeID& tiOwner) {
  // Resolved before the function type is created, so that a bad return type fails while there is
  // nothing yet to hand to the module.
  const CTypeID tiResult = sccResolveTypeNode(fp.fp_psnReturnType);
  // A returned reference would point into the callee's frame, which is gone when the caller
  // reads it (and a caller takes the slot for the value itself).
  CDataType* pdtResult = sccResolveQuiet(tiResult);
  if (pdtResult != nullptr && pdtResult->GetKind() == DTT_REFERENCE) {
    sccReportError("function %1 can't return a reference.", strArg(strName, "q"));
  }
  CDataType_Function* pdtFunction = static_cast<CDataType_Function*>(mdCreateDataType(DTT_FUNCTION));
  // This guard is not released: its destructor appends the type to the module on the normal return
  // as well as on an exception. Callers therefore must not call sccAddModuleType for the result.
  // It also means that types added while the arguments are resolved stand before the function type
  // in the module's list.
  CModuleTypeGuard mtg(pdtFunction);
  pdtFunction->SetName(strName);
  pdtFunction->SetOwner(tiOwner);
  pdtFunction->SetResult(tiResult);
  pdtFunction->SetFlags(fp.fp_ulFlags);
  sccDeclareArguments(fp.fp_psnArguments, pdtFunction);
  return pdtFunction;
}

}  // namespace

// Declares a free function (strClass is "") or a method. The instance gets the full name, such as
// "Foo" or "CBar::Foo", while the type keeps the short one. Only the signature is handled here;
// the body waits in the queue for sccGenerateFunctionBodies. ptiFunction may be null when the
// caller does not need the type.
void sccDeclareFunction(CSyntaxNode* psnFunction, CTypeID* ptiFunction, const CString& strClass) {
  if (scc_strCurrentFunction != "") sccReportError("local function definitions are not allowed.");
  const CFunctionParts fp = SplitFunction(psnFunction);
  const char* strName = sccNodeText(psnFunction);
  const CString strFull = strClass == "" ? CString(strName) : strClass + "::" + strName;
  CCurrentFunctionGuard cfg;
  // The function type comes first: argument types may add pointer types before it.
  const CTypeID tiOwner = strClass == "" ? CTypeID() : CTypeID(strClass.c_str());
  CDataType_Function* pdtFunction = MakeFunctionType(fp, strName, tiOwner);
  scc_strCurrentFunction = strFull;
  if (ptiFunction != nullptr) *ptiFunction = CTypeID(pdtFunction);
  // The full name alone decides: a second function of that name is refused even when its arguments
  // differ.
  if (mdFindDataByName(strFull.c_str()) != nullptr) {
    scc_strCurrentFunction = "";
    scc_iReturnValue = -1;
    sccReportError("redefinition of function %1.", strArg(strFull, "q"));
  }
  CDataInstance* pdi = sccAddScriptInstance(strFull, pdtFunction);
  // Code is generated after the declaration pass has gone through the roots, so a body can use
  // functions declared further down. The queue holds a pointer to the body's node, so the syntax
  // tree must live until that pass is over.
  sccQueueBody(pdi, fp.fp_psnBody, PFB_FUNCTION);
  scc_strCurrentFunction = "";
  scc_iReturnValue = -1;
}

// Like sccDeclareFunction, but with the state as a middle part of the name: function "Go" of state
// "Idle" in class "CBar" becomes "CBar::Idle::Go". An empty state name keeps its place between the
// separators, giving "CBar::::Go". The type goes back through tiFunction, for sccDeclareState to
// add to the state.
void sccDeclareStateFunction(CSyntaxNode* psnFunction, CTypeID& tiFunction, const CString& strClass,
                             const CString& strState) {
  // This is the machine's own stack pointer; sccCompile saves it on entry and puts it back when it
  // leaves.
  vm_slStackPointer = 0;
  if (scc_strCurrentFunction != "") sccReportError("local function definitions are not allowed.");
  const CFunctionParts fp = SplitFunction(psnFunction);
  const char* strName = sccNodeText(psnFunction);
  const CString strFull = strClass + "::" + strState + "::" + strName;
  CCurrentFunctionGuard cfg;
  // The state does not exist yet: its name stands for it until the class is finished, which
  // makes the state the owner of its functions.
  const CTypeID tiOwner = CTypeID(strState != "" ? strState.c_str() : strClass.c_str());
  CDataType_Function* pdtFunction = MakeFunctionType(fp, strName, tiOwner);
  scc_strCurrentFunction = strFull;
  tiFunction = CTypeID(pdtFunction);
  sccDeclareName(strFull.c_str());
  CDataInstance* pdi = sccAddScriptInstance(strFull, pdtFunction);
  sccQueueBody(pdi, fp.fp_psnBody, PFB_FUNCTION);
  scc_strCurrentFunction = "";
  scc_iReturnValue = -1;
}

// Serves functions, state functions and latents alike. Child 0 of an argument is its type and
// child 1 an optional context, which reads as 0 when absent.
void sccDeclareArguments(CSyntaxNode* psnArguments, CDataType_Function* pdtFunction) {
  // The children come last argument first, and so are stored.
  FOREACHCHILD(psnArguments, itsn) {
    CSyntaxNode* psn = &*itsn;
    if (psn->stn_eKind != SNK_ARGUMENT) continue;
    CSyntaxNode* psnType = psn->GetChild(0);
    if (psnType == nullptr) sccReportError("invalid argument declaration.");
    const CTypeID tiType = sccResolveTypeNode(psnType);
    UBYTE ubContext = 0;
    CSyntaxNode* psnContext = psn->GetChild(1);
    if (psnContext != nullptr) {
      if (psnContext->stn_eKind != SNK_CONTEXT)
        sccReportError("'context' expected at the end of argument declaration.");
      ubContext = sccParseMetaContext(psnContext);
    }
    const char* strName = sccNodeText(psn);
    sccDeclareName(strName);
    pdtFunction->AddArgument(CDataType_FunctionArgument(tiType, strName, ubContext));
  }
}

// Goes over the children twice: first to count the entries and find the bit-field marker, so that
// an empty or repeated enum fails before a type is made, then to add the entries.
void sccDeclareEnum(CSyntaxNode* psnEnum) {
  const CString strEnum = sccNodeText(psnEnum);
  CSyntaxNode* psnBitField = nullptr;
  INDEX ctEntries = 0;
  FOREACHCHILD(psnEnum, itsn) {
    if (itsn->stn_eKind == SNK_ENUM_BITFIELD) {
      psnBitField = &*itsn;
    } else {
      ctEntries++;
    }
  }
  if (ctEntries == 0) sccReportError("empty enum declarations are not allowed.");
  if (sccFindDataType(strEnum.c_str()) != nullptr)
    sccReportError("redeclaration of type %1.", strArg(strEnum, "q"));

  CDataType_ValueField* pdtEnum = static_cast<CDataType_ValueField*>(mdCreateDataType(DTT_VALUEFIELD));
  pdtEnum->SetName(strEnum.c_str());
  pdtEnum->SetVersion(1);
  // The marker node alone does not make the type a set of flags; it must carry a token too.
  pdtEnum->SetFieldType(psnBitField != nullptr && psnBitField->stn_ptokToken != nullptr ? VFT_FLAGS
                                                                                        : VFT_ENUM);
  pdtEnum->SetSize(4);
  pdtEnum->SetFlags(DTF_SCRIPTDEFINED);
  // The module owns the type before the entries are read, so no guard is needed: if an entry
  // fails, the cleanup of the failed compile finds the type in the module's list.
  sccAddModuleType(pdtEnum);
  mdRegister(pdtEnum);

  // The value of the next entry. An explicit constant replaces it and counting goes on from there:
  // A, B = 5, C gives 0, 5, 6. The step is 1 for a bit field as well.
  SLONG slValue = 0;
  FOREACHCHILD(psnEnum, itsn) {
    CSyntaxNode* psnEntry = &*itsn;
    if (psnEntry->stn_eKind == SNK_ENUM_BITFIELD) continue;
    if (psnEntry->GetTokenID() != TOKEN_IDENTIFIER) sccReportError("enum entry must be an identifier.");
    const char* strLabel = "";
    FOREACHCHILD(psnEntry, itsnPart) {
      // The editor name and the constant may come in either order; without an editor name the
      // label stays "".
      CSyntaxNode* psnPart = &*itsnPart;
      if (psnPart->stn_eKind == SNK_EDITOR_NAME) {
        strLabel = sccNodeText(psnPart);
      } else if (psnPart->stn_eKind == SNK_OPERATOR && psnPart->GetTokenID() == TOKEN_INTEGER) {
        slValue = SLONG(psnPart->stn_ptokToken->tk_slValue);
      } else {
        sccReportError("only editor name and constant value specification are allowed for enum entries.");
      }
    }
    const char* strEntry = sccNodeText(psnEntry);
    pdtEnum->AddEntry(slValue, strEntry, strLabel);
    // The entry's name reads as an SLONG constant of its value.
    const INDEX iConstant = sccMakeSLONGConstant(slValue);
    sccDeclareName(strEntry);
    sccDeclareLocal(strEntry, SOK_NONE, pdtEnum);
    // The name was declared without an operand, so its binding is looked up again and pointed at
    // the constant. Expressions that use the entry's name then get the value.
    const INDEX iBinding = sccFindSymbol(strEntry);
    if (iBinding >= 0 && iConstant >= 0) sccGetSymbolEntry(iBinding).sb_iOperand = iConstant;
    slValue++;
  }
  sccDeclareName(strEnum.c_str());
  sccDeclareLocal(strEnum.c_str(), SOK_NONE, pdtEnum);
}

// Only records the class ID and the two type names as text; neither name is resolved here. An ID
// node without a token gives ID 0.
void sccDeclareEntityClass(CSyntaxNode* psnEntityClass) {
  CSyntaxNode* psnID = psnEntityClass->GetChild(0);
  CSyntaxNode* psnEntity = psnEntityClass->GetChild(1);
  CSyntaxNode* psnProperties = psnEntityClass->GetChild(2);
  // Checked before the push, so a malformed declaration leaves no half-filled record in the
  // module.
  if (psnID == nullptr || psnEntity == nullptr || psnProperties == nullptr) {
    sccReportError("invalid entity class declaration.");
  }
  CModuleEntityClass& mec = sccDeclModule().scm_amecEntityClasses.Push();
  mec.mec_slClassID = psnID->stn_ptokToken != nullptr ? SLONG(psnID->stn_ptokToken->tk_slValue) : 0;
  mec.mec_strEntityType = sccNodeText(psnEntity);
  mec.mec_strPropertiesType = sccNodeText(psnProperties);
}

// Makes one type and instance for the latent, such as "CBar::Wait", and one for each part, such as
// "CBar::Wait::Run". No body is queued for the latent itself: SetLatentStarts later takes its
// address from the parts.
void sccDeclareLatent(CSyntaxNode* psnLatent, CTypeID& tiLatent, const CString& strClass) {
  vm_slStackPointer = 0;
  if (scc_strCurrentFunction != "") sccReportError("local latent definitions are not allowed.");
  CSyntaxNode* psnArguments = psnLatent->GetChild(0);
  if (psnArguments == nullptr || psnArguments->stn_eKind != SNK_ARGUMENT_LIST) {
    sccReportError("invalid latent declaration.");
  }
  const char* strName = sccNodeText(psnLatent);
  const CString strFull = strClass + "::" + strName;
  CCurrentFunctionGuard cfg;
  CDataType_ScriptLatent* pdtLatent =
      static_cast<CDataType_ScriptLatent*>(mdCreateDataType(DTT_SCRIPTLATENT));
  {
    // Covers only the arguments, which can fail. It is released on success because the type is
    // added by hand below, once it is named; without the release the module would get it twice.
    CModuleTypeGuard mtg(pdtLatent);
    sccDeclareArguments(psnArguments, pdtLatent);
    mtg.Release();
  }
  scc_strCurrentFunction = strFull;
  pdtLatent->SetName(strName);
  pdtLatent->SetOwner(CTypeID(strClass.c_str()));
  pdtLatent->SetResult(CTypeID(md_pdtVoid));
  pdtLatent->SetFlags(DTF_SCRIPTDEFINED);
  sccAddModuleType(pdtLatent);
  tiLatent = CTypeID(pdtLatent);
  sccDeclareName(strName);
  sccAddScriptInstance(strFull, pdtLatent);

  FOREACHCHILD(psnLatent, itsn) {
    CSyntaxNode* psnPart = &*itsn;
    if (psnPart == psnArguments) continue;
    const char* strPart = sccNodeText(psnPart);
    // The position in this table is the slot in dtsl_apdiParts: Begin is 0, Run is 1 and Abort is
    // 2. Reordering the names would change which slot each part lands in.
    static const char* const _astrParts[3] = {"Begin", "Run", "Abort"};
    INDEX iPart = -1;
    for (INDEX i = 0; i < 3; i++) {
      if (strcmp(strPart, _astrParts[i]) == 0) iPart = i;
    }
    if (iPart < 0) sccReportError("Invalid latent part.");
    CDataType_Function* pdtPart = static_cast<CDataType_Function*>(mdCreateDataType(DTT_FUNCTION));
    pdtPart->SetName(strPart);
    pdtPart->SetOwner(CTypeID(pdtLatent));
    pdtPart->SetResult(CTypeID(md_pdtVoid));
    pdtPart->SetFlags(DTF_SCRIPTDEFINED);
    sccAddModuleType(pdtPart);
    CDataInstance* pdi = sccAddScriptInstance(strFull + "::" + strPart, pdtPart);
    pdtLatent->dtsl_apdiParts[iPart] = pdi;
    // The part's first child is its code block. The part's own type has no arguments, as they were
    // declared on the latent.
    sccQueueBody(pdi, psnPart->GetFirstChild(), PFB_LATENT_PART);
  }
  scc_strCurrentFunction = "";
  scc_iReturnValue = -1;
}

// Looks up the base, declares the state functions, collects the labels, and only then names the
// state and hands it to the module. The code block is queued last, when the state's instance
// exists.
void sccDeclareState(CSyntaxNode* psnState, CTypeID& tiState, const CString& strClass) {
  const CString strState = sccNodeText(psnState);
  // Open while the state functions are declared and closed before the state's own name is bound,
  // so that this name lands in the enclosing scope. If a declaration throws,
  // sccCompileDeclarations closes the scope.
  sccPushScope();
  // Counting: the base state is looked up here; a missing one fails the compile but the state
  // is still declared, without a base.
  CDataType* pdtBase = nullptr;
  FOREACHCHILD(psnState, itsn) {
    if (itsn->stn_eKind != SNK_BASE) continue;
    pdtBase = sccFindDataType(sccNodeText(&*itsn));
    if (pdtBase == nullptr) {
      try {
        sccReportError("unknown base state.");
      } catch (const CException&) {
      }
    }
  }
  CDataTypeFunctions* pdtf = sccMakeClassTypeFunctions(CTypeID(strClass.c_str()));

  // The parts: the start label, the state functions, the labels of the code block.
  CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(mdCreateDataType(DTT_SCRIPTSTATE));
  CSyntaxNode* psnCode = nullptr;
  {
    CModuleTypeGuard mtg(pdtState);
    // The start label goes in first, ahead of the labels from the code block. Addresses are -1
    // because the block has no code yet. The texts are pooled because a label holds a bare pointer
    // that has to outlast the syntax tree.
    pdtState->AddLabel(CDataType_ScriptLabel(sccPoolText(scc_strLabelStateStart.c_str()), -1));
    FOREACHCHILD(psnState, itsn) {
      CSyntaxNode* psn = &*itsn;
      if (psn->stn_eKind == SNK_FUNCTION) {
        CTypeID ti;
        sccDeclareStateFunction(psn, ti, strClass, strState);
        if (ti.GetDescription() != nullptr) pdtState->dtss_cdtFunctions.Add(ti.GetDescription());
      } else if (psn->stn_eKind == SNK_BLOCK) {
        psnCode = psn;
      }
    }
    if (psnCode != nullptr) {
      // Only labels directly in the state's block are collected, in source order; the loop does
      // not go down into nested blocks.
      FOREACHCHILD(psnCode, itsn) {
        if (itsn->stn_eKind == SNK_LABEL) {
          pdtState->AddLabel(CDataType_ScriptLabel(sccPoolText(sccNodeText(&*itsn)), -1));
        }
      }
    }
    sccPopScope();
    mtg.Release();
  }

  pdtState->SetName(strState.c_str());
  pdtState->SetVersion(1);
  pdtState->dtss_pFunctions = pdtf;
  pdtState->SetOwner(CTypeID(strClass.c_str()));
  if (pdtBase != nullptr) pdtState->SetBase(CTypeID(pdtBase));
  pdtState->SetFlags(DTF_SCRIPTDEFINED);
  sccAddModuleType(pdtState);
  tiState = CTypeID(pdtState);
  sccDeclareName(strState.c_str());
  sccDeclareLocal(strState.c_str(), SOK_NONE, pdtState);
  CDataInstance* pdi = sccAddScriptInstance(strClass + "::" + strState, pdtState);
  // A state without a code block still has its type and instance, but no body to generate.
  if (psnCode != nullptr) sccQueueBody(pdi, psnCode, PFB_STATE);
}

}  // namespace DrovaneEngine

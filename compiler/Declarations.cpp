// Class declarations: the counting and declaring passes, hidden members, members and their meta
// data, hoisted state variables, components, constructors and destructors, the glue records of
// script classes, and the class tables with their override checks.
#include "compiler/Declarations.h"

#include <cstring>
#include <vector>

#include "Core/Console.h"
#include "Core/Format.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations_local.h"
#include "compiler/TypeModel.h"
#include "world/machine/ScriptModule.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

// Shared by address: sccMakeClassTypeFunctions returns this one record for classes without a
// resolvable base, so a change here reaches all of them.
CDataTypeFunctions scc_dtfRootClassFunctions;
// A template that is copied per derived class. Its meta pointer function stays null here and is
// filled in on each copy.
CDataTypeFunctions scc_dtfDerivedClassFunctions;
// The group stamped on members as they are declared. It is running state: a group node changes it
// for the members that follow, until the next group node or the next class.
CString scc_strMemberGroup = "";

// Meta ids of the two hidden members: 2^24 and 2^24 + 1.
static constexpr SLONG SCC_HIDDEN_MEMBER_ID = 1 << 24;

// ---- Shared helpers ----

CScriptModule& sccDeclModule() {
  // Callers get a reference and do no null check of their own, so this relies on sccReportError
  // not returning.
  CScriptModule* pmod = sccGetCurrentModule();
  if (pmod == nullptr) sccReportError("no script module is being compiled.");
  return *pmod;
}

// Hands the type over: the current module takes it, or, when no module is being compiled, it is
// unregistered and deleted. In that second case the caller's pointer is dead on return.
void sccAddModuleType(CDataType* pdt) {
  CScriptModule* pmod = sccGetCurrentModule();
  if (pmod != nullptr) {
    pmod->AddDataType(pdt);
  } else {
    // Without a module nothing could own it.
    if (pdt->IsRegistered()) mdUnregister(pdt);
    mdDelete(CMetaPointer(pdt->mdGetDataType(), static_cast<void*>(pdt)));
  }
}

// The full name has to have the form "Class::Name" for class functions, because BuildTable looks
// instances up under exactly that text.
CDataInstance* sccAddScriptInstance(const CString& strFullName, CDataType* pdtType) {
  CScriptModule& mod = sccDeclModule();
  CDataInstance* pdi = new CDataInstance(strFullName.c_str(), nullptr, CTypeID(pdtType), DIF_SCRIPTCODE);
  pdi->di_pmodOwner = &mod;
  mod.AddDataInstance(pdi);
  mdRegisterData(pdi);
  return pdi;
}

// Only records the body for later. The block is kept as a plain pointer, so the syntax tree has to
// live until the queued bodies are generated.
void sccQueueBody(CDataInstance* pdiFunction, CSyntaxNode* psnBlock, INDEX iKind) {
  PendingFunctionBody& pfb = scc_apfbPendingBodies.Push();
  pfb.pfb_pdinFunction = pdiFunction;
  pfb.pfb_pnBody = psnBlock;
  pfb.pfb_iKind = iKind;
  // Saved with the body, because scc_iCurrentFile may name another file by the time the body is
  // processed.
  pfb.pfb_iSourceFile = scc_iCurrentFile;
}

// The class whose tables a class inherits: its base, or for an adapter base the adapter's own
// base. Null for a class without a base.
static CDataType_Struct* InheritedTablesClass(CDataType_Struct* pdtClass) {
  CDataType_Struct* pdtsBase = pdtClass->GetBaseStruct();
  // One adapter level is skipped, not a chain. For C on adapter A on B the result is B, whatever
  // flags B has.
  if (pdtsBase != nullptr && (pdtsBase->GetFlags() & DTF_ADAPTER)) pdtsBase = pdtsBase->GetBaseStruct();
  return pdtsBase;
}

// The class a class is built on, as a class; null when there is none.
static CDataType_Struct* UnderlyingClass(CDataType_Struct* pdtClass) {
  CDataType* pdt = sccSkipTypedefs(sccGetUnderlyingType(pdtClass));
  return pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

// ---- Glue records ----

void sccInitClassTypeFunctions() {
  // Set only once a glue record was really obtained, so a run that got none is repeated on the
  // next call.
  static BOOL _bDone = FALSE;
  if (_bDone) return;
  // The script-object functions are the module loader's own (they run the scripted
  // constructor and destructor). The loader hands out its root record to any script class
  // without a base when it fixes type functions; a scratch class of a scratch module collects it.
  CScriptModule smScratch;
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdCreateDataType(DTT_STRUCT));
  pdts->SetName("#ScriptClassGlue");
  pdts->SetFlags(DTF_SCRIPTDEFINED);
  smScratch.scm_apdtUsedTypes.Push() = pdts;
  smScratch.FixTypeFunctions();
  // Emptied so that the scratch module no longer refers to the type, which is deleted by hand
  // below, before the module itself goes out of scope.
  smScratch.scm_apdtUsedTypes.Clear();
  if (pdts->GetFunctions() != nullptr) {
    // Copied by value, so that later users hold the address of the compiler's own table and not of
    // the loader's record.
    scc_dtfRootClassFunctions = *pdts->GetFunctions();
    _bDone = TRUE;
  }
  mdDelete(CMetaPointer(pdts->mdGetDataType(), static_cast<void*>(pdts)));
  scc_dtfDerivedClassFunctions = scc_dtfRootClassFunctions;
  // The meta pointer function depends on the base class, so the root's one must not leak into
  // derived classes.
  scc_dtfDerivedClassFunctions.SetMetaPointer(nullptr);
}

// Chooses the glue record for a class from its base. The result is either the shared root table or
// a fresh copy owned by the current module, so the caller must not free it in either case.
CDataTypeFunctions* sccMakeClassTypeFunctions(const CTypeID& tiBase) {
  CDataType* pdtBase = nullptr;
  if (!tiBase.IsEmpty()) {
    pdtBase = tiBase.Resolve();
    // The id may carry just a name that does not resolve by itself; the compiler's own lookup by
    // name is the second attempt.
    if (pdtBase == nullptr) pdtBase = sccFindDataType(tiBase.GetName());
  }
  CScriptModule* pmod = sccGetCurrentModule();
  if (pdtBase == nullptr || pmod == nullptr) return &scc_dtfRootClassFunctions;
  // Allocated with its data type: the module frees the record after its classes.
  CDataTypeFunctions* pdtf = new CDataTypeFunctions(scc_dtfDerivedClassFunctions);
  CDataTypeFunctions* pdtfBase = mdFindFunctions(pdtBase, MD_METAPOINTER);
  // The one field that differs from the template: it comes from the base's record, or is null when
  // the base has none.
  pdtf->SetMetaPointer(pdtfBase != nullptr ? pdtfBase->dtf_pfnMetaPointer : nullptr);
  pmod->scm_apdtfFunctions.push_back(pdtf);
  return pdtf;
}

// ---- Declaring a class ----

void sccDeclareClass(CSyntaxNode* psnClass) {
  // Without this reset the last group of the previously declared class would be stamped on this
  // one's members.
  scc_strMemberGroup = "";
  const CString strClass = sccNodeText(psnClass);
  // Checked before anything is created or a scope is opened, so a duplicate leaves nothing behind
  // to undo.
  if (sccFindDataType(strClass.c_str()) != nullptr) {
    sccReportError("redeclaration of type %1.", strArg(strClass, "q"));
  }
  // Names of members and functions are declared inside this scope. It is popped before the class's
  // own name is declared below, which puts that name in the enclosing scope.
  sccPushScope();
  SLONG slSize = 0;
  CDataType_Struct* pdtClass = static_cast<CDataType_Struct*>(mdCreateDataType(DTT_STRUCT));
  pdtClass->SetName(strClass.c_str());
  pdtClass->SetFlags(pdtClass->GetFlags() | DTF_SCRIPTDEFINED);
  // Registered before its parts are declared, so that the body can refer to the class by name
  // while it is still being built.
  mdRegister(pdtClass);
  {
    // A declaration that fails leaves the class half-declared; the module still owns it, so
    // that deleting the module (or a failed compile) unregisters it.
    CModuleTypeGuard mtg(pdtClass);
    // Has to come first: it sets the base id, which selects the glue record on the next line and
    // decides in sccDeclareClassBody whether the hidden members are added.
    sccCountClassParts(psnClass, pdtClass);
    pdtClass->SetFunctions(sccMakeClassTypeFunctions(pdtClass->GetBaseID()));
    pdtClass->SetGlueMask(MD_CONCRETE_MASK);
    sccDeclareClassBody(psnClass, pdtClass, slSize);
    pdtClass->SetSize(slSize);
    sccPopScope();
    sccDeclareName(strClass.c_str());
    sccDeclareLocal(strClass.c_str(), SOK_NONE, pdtClass);
    // Released only after the last step that can fail inside the block. From here sccAddModuleType
    // takes the class over, so the guard and the normal path never both hand it to the module.
    mtg.Release();
  }
  sccAddModuleType(pdtClass);
}

void sccCountClassParts(CSyntaxNode* psnClass, CDataType_Struct* pdtClass) {
  // The parts are appended in this same order by the declaring pass, so only the checks and the
  // class's own settings are made here.
  BOOL bConstructor = FALSE;
  BOOL bDestructor = FALSE;
  FOREACHCHILD(psnClass, itsn) {
    CSyntaxNode* psn = &*itsn;
    switch (psn->stn_eKind) {
      case SNK_BASE:
        // Compares the spelled names, so it needs no lookup of the base.
        if (strcmp(sccNodeText(psn), sccNodeText(psnClass)) == 0) {
          sccReportError("Class can't be derived from itself.");
        }
        // Stored by name only. Whether such a type exists is not checked here.
        pdtClass->SetBase(CTypeID(sccNodeText(psn)));
        break;
      case SNK_CONSTRUCTOR:
        if (bConstructor) sccReportError("Class contains more then one constructor.");
        bConstructor = TRUE;
        break;
      case SNK_DESTRUCTOR:
        if (bDestructor) sccReportError("Class contains more then one destructor.");
        bDestructor = TRUE;
        break;
      case SNK_VERSION:
        // A version node without a token counts as version 0.
        pdtClass->SetVersion(psn->stn_ptokToken != nullptr ? SLONG(psn->stn_ptokToken->tk_slValue) : 0);
        break;
      case SNK_EDITOR_NAME:
        pdtClass->SetDisplayName(sccPoolID(sccNodeText(psn)));
        break;
      case SNK_ALIAS:
        pdtClass->SetExtraIdentifier(sccPoolID(sccNodeText(psn)));
        break;
      default:
        break;
    }
  }
}

void sccCollectStateVariables(CSyntaxNode* psnState, CStaticStackArray<CSyntaxNode*>& apsnVariables) {
  // Every declaration anywhere inside the state's code blocks, in tree order.
  struct CWalk {
    static void Collect(CSyntaxNode* psn, CStaticStackArray<CSyntaxNode*>& apsn) {
      FOREACHCHILD(psn, itsn) {
        CSyntaxNode* psnChild = &*itsn;
        if (psnChild->stn_eKind == SNK_VARIABLE) {
          // The walk does not go below a variable, so nothing nested inside its declaration is
          // collected. A block with A, then an inner block with B, yields A, B.
          apsn.Push() = psnChild;
        } else {
          Collect(psnChild, apsn);
        }
      }
    }
  };
  FOREACHCHILD(psnState, itsn) {
    // Only the state's blocks are searched; a variable node directly under the state is passed
    // over.
    if (itsn->stn_eKind == SNK_BLOCK) CWalk::Collect(&*itsn, apsnVariables);
  }
}

// The declared-name node of a variable declaration; null when it has none.
static CSyntaxNode* DeclaredNameOf(CSyntaxNode* psnVariable) {
  FOREACHCHILD(psnVariable, itsn) {
    if (itsn->stn_eKind == SNK_DECLARED_NAME) return &*itsn;
  }
  return nullptr;
}

// Declares a member into a new slot of the class.
static void AddMember(CDataType_Struct* pdtClass, CSyntaxNode* psnMember, SLONG& slSize, ULONG ulExtraFlags) {
  CDataType_StructMember dtsm;
  sccDeclareMember(psnMember, dtsm, slSize);
  // Added after the call because sccDeclareMember assigns the flags outright and would wipe bits
  // set earlier.
  dtsm.dtsm_ulFlags |= ulExtraFlags;
  pdtClass->AddMember(dtsm);
}

// Walks the class's children twice, first for data and then for code, and finally adds a missing
// constructor or destructor. slSize is the running offset: it enters as the size so far and leaves
// as the total.
void sccDeclareClassBody(CSyntaxNode* psnClass, CDataType_Struct* pdtClass, SLONG& slSize) {
  const CString strClass = sccNodeText(psnClass);
  // A root class carries its object's data type and current state first.
  if (pdtClass->GetBaseID().IsEmpty()) {
    // Both hidden members advance the offset by a pointer's size, although the second is an SLONG.
    // With 8-byte pointers they sit at 0 and 8, and the first declared member starts at 16.
    const SLONG slStep = md_pdtVoidPointer->GetSize();
    CDataType_StructMember dtsmType(CTypeID(md_pdtVoidPointer), "", "ena_ulDataType",
                                    strPrintF("%1", SCC_HIDDEN_MEMBER_ID).c_str(), slSize, SMF_TEMPORARY);
    dtsmType.dtsm_strGroup = sccPoolText(scc_strMemberGroup.c_str());
    pdtClass->AddMember(dtsmType);
    slSize += slStep;
    CDataType_StructMember dtsmState(CTypeID(md_pdtSLONG), "", "ena_iCurrentState",
                                     strPrintF("%1", SCC_HIDDEN_MEMBER_ID + 1).c_str(), slSize,
                                     SMF_NETUPDATE);
    dtsmState.dtsm_strGroup = sccPoolText(scc_strMemberGroup.c_str());
    pdtClass->AddMember(dtsmState);
    slSize += slStep;
  }

  // Members first, so that every function sees all of them.
  FOREACHCHILD(psnClass, itsn) {
    CSyntaxNode* psn = &*itsn;
    if (psn->stn_eKind == SNK_VARIABLE) {
      AddMember(pdtClass, psn, slSize, 0);
    } else if (psn->stn_eKind == SNK_GROUP) {
      // Takes effect from here on, so the order of group and variable nodes in the class matters.
      // Hoisted state variables also get the group that is current at their state.
      scc_strMemberGroup = sccNodeText(psn);
    } else if (psn->stn_eKind == SNK_STATE) {
      CStaticStackArray<CSyntaxNode*> apsnVariables;
      sccCollectStateVariables(psn, apsnVariables);
      for (INDEX i = 0; i < apsnVariables.Count(); i++) {
        CSyntaxNode* psnVariable = apsnVariables[i];
        CSyntaxNode* psnName = DeclaredNameOf(psnVariable);
        if (psnName == nullptr || psnName->stn_ptokToken == nullptr) continue;
        // The state body finds the variable again by the part after the last "__".
        const CString strHoisted = strClass + "__" + sccNodeText(psn) + "__" + sccNodeText(psnName);
        // Renames the token in the tree itself, so the member declared next and any later reader
        // of the node see the hoisted name. In class CGuard, state Patrol, the variable iStep
        // becomes CGuard__Patrol__iStep. The prefix keeps equal names in different states apart.
        psnName->stn_ptokToken->tk_strText = strHoisted;
        CDataType_StructMember dtsm;
        sccDeclareMember(psnVariable, dtsm, slSize);
        CDataType* pdtMember = sccSkipTypedefs(dtsm.dtsm_tiType.Resolve());
        const char* strTypeName = dtsm.dtsm_tiType.GetName();
        const size_t ctTypeName = strlen(strTypeName);
        // A type that does not resolve yet is judged by its spelling: a name that ends in '*'
        // counts as a pointer.
        const BOOL bPointer = pdtMember != nullptr ? pdtMember->GetKind() == DTT_POINTER
                                                   : (ctTypeName > 0 && strTypeName[ctTypeName - 1] == '*');
        // This needs the member's final type, so the flag is added after sccDeclareMember and not
        // through AddMember.
        if (bPointer) dtsm.dtsm_ulFlags |= SMF_TEMPORARY;
        pdtClass->AddMember(dtsm);
      }
    }
  }

  // Then functions, constructors, latents, states, hints and components.
  BOOL bConstructor = FALSE;
  BOOL bDestructor = FALSE;
  FOREACHCHILD(psnClass, itsn) {
    CSyntaxNode* psn = &*itsn;
    switch (psn->stn_eKind) {
      case SNK_FUNCTION: {
        CTypeID ti;
        sccDeclareFunction(psn, &ti, strClass);
        // An id without a description is left out, so the list holds no null entries from here.
        if (ti.GetDescription() != nullptr) pdtClass->dts_cdtFunctions.Add(ti.GetDescription());
        break;
      }
      case SNK_CONSTRUCTOR:
      case SNK_DESTRUCTOR: {
        (psn->stn_eKind == SNK_CONSTRUCTOR ? bConstructor : bDestructor) = TRUE;
        CTypeID ti;
        sccDeclareConstructor(psn, ti, strClass);
        if (ti.GetDescription() != nullptr) pdtClass->dts_cdtFunctions.Add(ti.GetDescription());
        break;
      }
      case SNK_LATENT: {
        CTypeID ti;
        sccDeclareLatent(psn, ti, strClass);
        if (ti.GetDescription() != nullptr) pdtClass->dts_cdtLatents.Add(ti.GetDescription());
        break;
      }
      case SNK_STATE: {
        CTypeID ti;
        sccDeclareState(psn, ti, strClass);
        if (ti.GetDescription() != nullptr) pdtClass->dts_cdtStates.Add(ti.GetDescription());
        break;
      }
      case SNK_HINT: {
        CSyntaxNode* psnValue = psn->GetFirstChild();
        // A hint without a value is stored with an empty text.
        pdtClass->AddHint(sccNodeText(psn), psnValue != nullptr ? sccNodeText(psnValue) : "");
        break;
      }
      case SNK_COMPONENTS:
        sccDeclareComponents(psn, pdtClass);
        break;
      default:
        break;
    }
  }

  // Every class has a constructor and a destructor; missing ones get empty bodies.
  for (INDEX iDestructor = 0; iDestructor < 2; iDestructor++) {
    // Pass 0 stands for the constructor, pass 1 for the destructor. A class that declares only a
    // constructor skips pass 0 and gets an implicit destructor in pass 1.
    if (iDestructor == 0 ? bConstructor : bDestructor) continue;
    // The node joins the tree after the walk above has ended, so that walk cannot declare it; it
    // is declared directly below.
    CSyntaxNode* psn = sccAddImplicitConstructor(psnClass, iDestructor);
    CTypeID ti;
    sccDeclareConstructor(psn, ti, strClass);
    if (ti.GetDescription() != nullptr) pdtClass->dts_cdtFunctions.Add(ti.GetDescription());
  }
}

// Fills the member description and advances slSize, but does not add the member to a class; that
// is left to the caller, who may still change the flags.
void sccDeclareMember(CSyntaxNode* psnMember, CDataType_StructMember& dtsm, SLONG& slSize) {
  scc_iCurrentLine = psnMember->GetLine();
  ULONG ulFlags = 0;
  CSyntaxNode* psnType = nullptr;
  CSyntaxNode* psnName = nullptr;
  FOREACHCHILD(psnMember, itsn) {
    CSyntaxNode* psn = &*itsn;
    // Keyword flags count only in front of the type, and the first type and the first name win.
    if (psn->stn_eKind == SNK_FLAG && psnType == nullptr) {
      const char* strFlag = sccNodeText(psn);
      if (strcmp(strFlag, "owned") == 0) {
        ulFlags |= SMF_OWNED;
      } else if (strcmp(strFlag, "temp") == 0) {
        ulFlags |= SMF_TEMPORARY;
      } else if (strcmp(strFlag, "net") == 0) {
        ulFlags |= SMF_NETUPDATE;
      } else {
        sccReportError("unknown meta flag.");
      }
    } else if (psn->stn_eKind == SNK_TYPE && psnType == nullptr) {
      psnType = psn;
    } else if (psn->stn_eKind == SNK_DECLARED_NAME && psnName == nullptr) {
      psnName = psn;
    }
  }
  if (psnType == nullptr || psnName == nullptr) sccReportError("invalid member declaration.");
  CTypeID tiType = sccResolveTypeNode(psnType);

  // A leading integer token is the member's meta id, kept as text: 12 becomes "12".
  if (psnMember->GetTokenID() == TOKEN_INTEGER) {
    dtsm.dtsm_strID = sccPoolText(strPrintF("%1", SLONG(psnMember->stn_ptokToken->tk_slValue)).c_str());
  }
  // The offset is the size before this member; its own size is added at the end of the function.
  dtsm.dtsm_slOffset = slSize;
  dtsm.dtsm_strName = sccPoolText(sccNodeText(psnName));
  dtsm.dtsm_strGroup = sccPoolText(scc_strMemberGroup.c_str());

  if (psnName->GetChildCount() > 0) {
    CSyntaxNode* psnFirstDimension = nullptr;
    FOREACHCHILD(psnName, itsn) {
      if (itsn->stn_eKind == SNK_ARRAY_DIMENSION) {
        psnFirstDimension = &*itsn;
        break;
      }
    }
    // Wraps the type in its array dimensions. The result goes into the member only after all
    // children are handled, so the order of the other children does not affect it.
    if (psnFirstDimension != nullptr) tiType = sccApplyDeclarators(psnFirstDimension, tiType, nullptr);
    FOREACHCHILD(psnName, itsn) {
      CSyntaxNode* psn = &*itsn;
      switch (psn->stn_eKind) {
        case SNK_FLAG_LIST:
          // Combined with the keyword flags found in front of the type, not replacing them.
          ulFlags |= sccParseMetaFlags(psn);
          break;
        case SNK_EDITOR_NAME:
          dtsm.dtsm_strLabel = sccPoolText(sccNodeText(psn));
          break;
        case SNK_HINT: {
          CSyntaxNode* psnValue = psn->GetFirstChild();
          dtsm.dtsm_aHints.Push() =
              CDataType_Hint(sccNodeText(psn), psnValue != nullptr ? sccNodeText(psnValue) : "");
          break;
        }
        case SNK_ALIAS:
          // The meta id and the alias share the member's id field.
          if (dtsm.dtsm_strID[0] != 0) {
            sccReportError("a struct member %1 has both a meta ID and an alias specified.",
                           strArg(dtsm.dtsm_strName, "q"));
          }
          dtsm.dtsm_strID = sccPoolText(sccNodeText(psn));
          break;
        case SNK_CONTEXT:
          dtsm.dtsm_ubContext = sccParseMetaContext(psn);
          break;
        default:
          break;
      }
    }
  }
  dtsm.dtsm_tiType = tiType;
  dtsm.dtsm_ulFlags = ulFlags;
  // Provisional layout; the class is laid out again when it is finished.
  CDataType* pdtType = tiType.Resolve();
  // An unresolved type adds nothing, so the next member gets the same offset for the time being.
  // Otherwise sizes are summed without padding: a 4-byte member at 16 puts the next at 20.
  if (pdtType != nullptr) slSize += pdtType->GetSize();
  sccDeclareName(dtsm.dtsm_strName);
}

// ---- Components ----

void sccDeclareComponents(CSyntaxNode* psnComponents, CDataType_Struct* pdtClass) {
  const INDEX ctComponents = psnComponents->GetChildCount();
  pdtClass->dts_aComponents.Clear();
  // One slot per listed component. This fits only when the list also names every component of the
  // base, which the check at the end enforces.
  if (ctComponents > 0) pdtClass->dts_aComponents.Push(ctComponents);
  CDataType_Struct* pdtsBase = UnderlyingClass(pdtClass);
  const INDEX ctBase = pdtsBase != nullptr ? pdtsBase->dts_aComponents.Count() : 0;
  CDataType* pdtResource = mdFindByName("CResource");
  // New components are numbered after the base's, while overrides keep the base's index. With base
  // A, B and a list C, B, A, the slots become A 0, B 1, C 2, whatever the order of listing.
  INDEX iNext = ctBase;
  FOREACHCHILD(psnComponents, itsn) {
    CSyntaxNode* psn = &*itsn;
    scc_iCurrentLine = psn->GetLine();
    const char* strType = sccNodeText(psn);
    CDataType* pdtType = mdFindByName(strType);
    if (pdtType == nullptr) sccReportError("unknown component type: %1.", strArg(strType, "q"));
    // Without a registered CResource no type can pass, so the first component is reported.
    if (pdtResource == nullptr || !mdIsDerivedFrom(pdtType, pdtResource)) {
      sccReportError("component type is not a resource: %1.", strArg(strType, "q"));
    }
    CSyntaxNode* psnName = psn->GetChild(0);
    CSyntaxNode* psnFile = psn->GetChild(1);
    // The file may be the second child, or hang below the name node.
    if (psnFile == nullptr && psnName != nullptr) psnFile = psnName->GetFirstChild();
    const CString strName = sccNodeText(psnName);
    INDEX iComponent = -1;
    for (INDEX i = 0; i < ctBase; i++) {
      if (pdtsBase->dts_aComponents[i].dtsc_strName == strName) {
        iComponent = i;
        break;
      }
    }
    if (iComponent < 0) iComponent = iNext++;
    // Happens only when base components are missing from the list. With two in the base and a
    // single new one listed, its index is 2 but there is one slot; it is dropped here and
    // sccCheckComponentOverrides reports the missing names.
    if (iComponent >= ctComponents) continue;
    CDataType_StructComponent& dtsc = pdtClass->dts_aComponents[iComponent];
    dtsc.dtsc_tiType = CTypeID(pdtType);
    dtsc.dtsc_strName = strName;
    dtsc.dtsc_strFile = sccNodeText(psnFile);
  }
  // Runs last because it compares the filled slots by name and type.
  sccCheckComponentOverrides(pdtClass);
}

void sccCheckComponentOverrides(CDataType_Struct* pdtClass) {
  CDataType_Struct* pdtsBase = UnderlyingClass(pdtClass);
  if (pdtsBase == nullptr) return;
  CString strMissing;
  for (INDEX iBase = 0; iBase < pdtsBase->dts_aComponents.Count(); iBase++) {
    const CDataType_StructComponent& dtscBase = pdtsBase->dts_aComponents[iBase];
    BOOL bFound = FALSE;
    for (INDEX i = 0; i < pdtClass->dts_aComponents.Count(); i++) {
      const CDataType_StructComponent& dtsc = pdtClass->dts_aComponents[i];
      if (dtsc.dtsc_strName != dtscBase.dtsc_strName) continue;
      bFound = TRUE;
      // The types must be identical: a type derived from the base component's type is not
      // accepted.
      if (dtsc.dtsc_tiType.Resolve() != dtscBase.dtsc_tiType.Resolve()) {
        sccReportError(
            "component override doesn't match the type of the base class component for component %1 in class "
            "%2.",
            strArg(dtsc.dtsc_strName, "q"), strArg(pdtClass->GetNameText(), "q"));
      }
      break;
    }
    // Missing names are gathered so that one error lists them all, while a type mismatch is
    // reported at once. The separator after the last name is cut off below.
    if (!bFound) strMissing += strPrintF("%1, ", strArg(dtscBase.dtsc_strName, "q"));
  }
  if (strMissing.Length() > 0) {
    strRemoveTail(strMissing, ", ");
    sccReportError(
        "some components from class %1 are not overriden in the derived class %2. Component names are: %3.",
        strArg(pdtsBase->GetNameText(), "q"), strArg(pdtClass->GetNameText(), "q"), strMissing);
  }
}

// ---- Constructors and destructors ----

void sccDeclareConstructor(CSyntaxNode* psnNode, CTypeID& tiFunction, const CString& strClass) {
  // Serves destructors as well; the node's kind selects the name and the kind of queued body. A
  // current function that is not empty means this declaration sits inside another one.
  if (scc_strCurrentFunction != "") sccReportError("local function definitions are not allowed.");
  sccDeclareName(scc_strReturnValue.c_str());
  scc_iReturnValue = -1;
  const CString strShort = psnNode->stn_eKind == SNK_DESTRUCTOR ? "Destructor" : "Constructor";
  const CString strFull = strClass + "::" + strShort;
  CCurrentFunctionGuard cfg;
  scc_strCurrentFunction = strShort;
  CDataType_Function* pdtFunction = static_cast<CDataType_Function*>(mdCreateDataType(DTT_FUNCTION));
  // The type carries the short name and the instance the full one. The short name is the same in
  // every class, which lets BuildTable put a derived constructor in the place of the base's.
  pdtFunction->SetName(strShort.c_str());
  pdtFunction->SetOwner(CTypeID(strClass.c_str()));
  pdtFunction->SetResult(CTypeID(md_pdtVoid));
  pdtFunction->SetFlags(DTF_SCRIPTDEFINED);
  sccAddModuleType(pdtFunction);
  // Built from the type itself, so the caller finds a description in it and adds the function to
  // the class.
  tiFunction = CTypeID(pdtFunction);
  sccDeclareName(strShort.c_str());
  CDataInstance* pdi = sccAddScriptInstance(strFull, pdtFunction);
  // The body is expected as the node's first child; sccAddImplicitConstructor builds its nodes in
  // that shape.
  sccQueueBody(pdi, psnNode->GetFirstChild(),
               psnNode->stn_eKind == SNK_DESTRUCTOR ? PFB_DESTRUCTOR : PFB_CONSTRUCTOR);
  scc_strCurrentFunction = "";
  scc_iReturnValue = -1;
}

CSyntaxNode* sccAddImplicitConstructor(CSyntaxNode* psnClass, INDEX iDestructor) {
  // The class's name token stands in for the missing keyword, so that errors in the implicit
  // body still name the class's line.
  CToken* ptok = psnClass->stn_ptokToken;
  CSyntaxNode* psn = new CSyntaxNode(iDestructor != 0 ? SNK_DESTRUCTOR : SNK_CONSTRUCTOR, ptok);
  // An empty block, so the implicit function goes through the same queueing as a written one.
  psn->AddChild(new CSyntaxNode(SNK_BLOCK, ptok));
  psnClass->AddChildAtFront(psn);
  return psn;
}

// ---- Class tables ----

// A table of a class built from the inherited one: entries of the same short name take the
// inherited entry's place, the others follow.
static void BuildTable(CDataType_Struct* pdtClass, const CDynamicContainer<CDataType>& cdtDeclared,
                       CDynamicContainer<CDataInstance> CDataType_Struct::*pcdiTable, BOOL bCheckOverrides) {
  // Starts as a copy of the inherited table, so that table must already be built. With
  // B::Constructor, B::Destructor, B::Run inherited and C declaring a constructor, a destructor
  // and Jump, the result is C::Constructor, C::Destructor, B::Run, C::Jump. Inherited positions
  // never shift.
  std::vector<CDataInstance*> apdi;
  CDataType_Struct* pdtsInherited = InheritedTablesClass(pdtClass);
  if (pdtsInherited != nullptr) {
    const CDynamicContainer<CDataInstance>& cdiInherited = pdtsInherited->*pcdiTable;
    for (INDEX i = 0; i < cdiInherited.Count(); i++) apdi.push_back(cdiInherited.Pointer(i));
  }
  // Fixed before anything is appended, so declared entries are matched against inherited ones only
  // and not against each other.
  const INDEX ctInherited = INDEX(apdi.size());
  for (INDEX iDeclared = 0; iDeclared < cdtDeclared.Count(); iDeclared++) {
    CDataType* pdtDeclared = cdtDeclared.Pointer(iDeclared);
    if (pdtDeclared == nullptr) continue;
    INDEX iInherited = -1;
    for (INDEX i = 0; i < ctInherited; i++) {
      // A null inherited entry matches nothing but keeps its place in the table.
      CDataType* pdt = apdi[size_t(i)] != nullptr ? apdi[size_t(i)]->GetType() : nullptr;
      if (pdt != nullptr && pdt->GetName() == pdtDeclared->GetName()) {
        iInherited = i;
        break;
      }
    }
    const CString strInstance = strPrintF("%1::%2", pdtClass->GetNameText(), pdtDeclared->GetNameText());
    CDataInstance* pdi = sccFindDataInstance(strInstance.c_str());
    if (iInherited >= 0) {
      if (bCheckOverrides) sccCheckFunctionOverride(pdtDeclared, apdi[size_t(iInherited)]->GetType());
      // A declared type without an instance leaves the inherited entry standing; without an
      // inherited entry it adds nothing.
      if (pdi != nullptr) apdi[size_t(iInherited)] = pdi;
    } else if (pdi != nullptr) {
      apdi.push_back(pdi);
    }
  }
  CDynamicContainer<CDataInstance>& cdiTable = pdtClass->*pcdiTable;
  // Refilled from the finished list, so building the table again does not double its entries.
  cdiTable.Clear();
  for (CDataInstance* pdi : apdi) cdiTable.Add(pdi);
}

void sccBuildFunctionTable(CDataType_Struct* pdtClass) {
  // The only one of the three tables that compares signatures of overrides.
  BuildTable(pdtClass, pdtClass->dts_cdtFunctions, &CDataType_Struct::dts_cdiVirtualFunctions, TRUE);
}

void sccBuildStateTable(CDataType_Struct* pdtClass) {
  // States are matched by name alone; an override simply takes the inherited place.
  BuildTable(pdtClass, pdtClass->dts_cdtStates, &CDataType_Struct::dts_cdiVirtualStates, FALSE);
}

void sccBuildLatentTable(CDataType_Struct* pdtClass) {
  BuildTable(pdtClass, pdtClass->dts_cdtLatents, &CDataType_Struct::dts_cdiVirtualLatents, FALSE);
}

// The spelled description of a type, or its name while it does not resolve.
static CString TypeText(const CTypeID& ti) {
  CDataType* pdt = ti.Resolve();
  if (pdt == nullptr) pdt = sccFindDataType(ti.GetName());
  // Giving text in both cases lets types be compared even when one of them does not resolve.
  return pdt != nullptr ? mdGetTypeDescription(pdt, 1, 0) : CString(ti.GetName());
}

static BOOL IsFunctionKind(const CDataType* pdt) {
  // Script latents are accepted too, since the override check reads them through
  // CDataType_Function as well.
  return pdt != nullptr && (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTLATENT);
}

void sccCheckFunctionOverride(CDataType* pdtDeclared, CDataType* pdtInherited) {
  // Guards the casts below, which are valid only for these kinds.
  if (!IsFunctionKind(pdtDeclared) || !IsFunctionKind(pdtInherited)) sccReportError("invalid function type.");
  const CDataType_Function* pdtfDeclared = static_cast<const CDataType_Function*>(pdtDeclared);
  const CDataType_Function* pdtfInherited = static_cast<const CDataType_Function*>(pdtInherited);
  // Compares the names as stored in the ids, unlike the arguments, which go through TypeText.
  // Another spelling of the return type therefore counts as a difference.
  if (strcmp(pdtfDeclared->GetResultID().GetName(), pdtfInherited->GetResultID().GetName()) != 0) {
    sccReportError("function override for function %1 differs in return type.",
                   strArg(pdtDeclared->GetNameText(), "q"));
  }
  CDataType* pdtOwner = pdtfDeclared->GetOwner();
  const CString strFunction =
      strPrintF("%1::%2", pdtOwner != nullptr ? pdtOwner->GetNameText() : "?", pdtDeclared->GetNameText());
  const INDEX ctArguments = pdtfDeclared->GetArgumentsCount();
  // Has to precede the loop, which uses one count to index both argument lists.
  if (ctArguments != pdtfInherited->GetArgumentsCount()) {
    sccReportError("function override for function %1 differs in number of arguments.",
                   strArg(strFunction, "q"));
  }
  // Arguments are stored last first: stored entry i is source position count - 1 - i.
  for (INDEX i = 0; i < ctArguments; i++) {
    if (TypeText(pdtfDeclared->GetArgument(i).dtfa_tiType) !=
        TypeText(pdtfInherited->GetArgument(i).dtfa_tiType)) {
      // The reported position is zero-based in source order: of three arguments, stored entry 0 is
      // reported as 2.
      sccReportError("function override for function %1 differs in argument type for argument %2.",
                     strArg(strFunction, "q"), ctArguments - 1 - i);
    }
  }
}

}  // namespace DrovaneEngine

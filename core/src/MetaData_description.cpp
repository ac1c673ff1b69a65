// Type descriptions: the spelled name (mode 1), the structural description (mode 0) and the
// type CRC made from it; root type names and object descriptions.
#include <cstring>

#include "Core/CRC.h"
#include "Core/Memory.h"
#include "Core/MetaGlue.h"
#include "MetaData_local.h"

namespace DrovaneEngine {

namespace {

// Spelled names nest at most this deep; deeper (broken, cyclic) types print "?".
constexpr INDEX MAX_DESCRIPTION_DEPTH = 32;

// SpelledTarget and SpelledName call each other, hence this early declaration. ctDepth counts the
// references followed so far and is 0 for the type that was asked about.
CString SpelledName(CDataType* pdt, INDEX ctDepth);

// A referenced type by its spelled name, or by the name it was referenced with.
CString SpelledTarget(const CTypeID& ti, INDEX ctDepth) {
  CDataType* pdt = ti.Resolve();
  // The depth grows only here, so any step from a type to one it refers to has to pass through
  // this line, or the depth limit could not stop a cycle.
  return pdt != nullptr ? SpelledName(pdt, ctDepth + 1) : CString(ti.GetName());
}

CString Wrapped(const char* strTemplate, const CTypeID& ti, INDEX ctDepth) {
  return CString(strTemplate) + "<" + SpelledTarget(ti, ctDepth) + ">";
}

// Builds the name from the inside out: the target is spelled first and the decoration goes around
// or behind it, so a pointer to a handle of X reads "Handle<X>*".
CString SpelledName(CDataType* pdt, INDEX ctDepth) {
  if (pdt == nullptr) {
    return CString("");
  }
  // Depths 0 to 32 are still spelled. A pointer type that targets itself therefore ends as "?"
  // followed by 33 stars.
  if (ctDepth > MAX_DESCRIPTION_DEPTH) {
    return CString("?");
  }
  switch (pdt->GetKind()) {
    case DTT_POINTER:
      return SpelledTarget(static_cast<CDataType_Targeted*>(pdt)->GetTargetID(), ctDepth) + "*";
    case DTT_REFERENCE:
      return SpelledTarget(static_cast<CDataType_Targeted*>(pdt)->GetTargetID(), ctDepth) + "&";
    case DTT_SMARTPOINTER:
      return Wrapped("Ptr", static_cast<CDataType_Targeted*>(pdt)->GetTargetID(), ctDepth);
    case DTT_HANDLE:
      return Wrapped("Handle", static_cast<CDataType_Targeted*>(pdt)->GetTargetID(), ctDepth);
    case DTT_CSTATICARRAY:
      return Wrapped("CStaticArray", static_cast<CDataType_Container*>(pdt)->GetElementID(), ctDepth);
    case DTT_CSTATICSTACKARRAY:
      return Wrapped("CStaticStackArray", static_cast<CDataType_Container*>(pdt)->GetElementID(), ctDepth);
    case DTT_CDYNAMICCONTAINER:
      return Wrapped("CDynamicContainer", static_cast<CDataType_Container*>(pdt)->GetElementID(), ctDepth);
    case DTT_ARRAY: {
      CDataType_Array* pdta = static_cast<CDataType_Array*>(pdt);
      CString str = SpelledTarget(pdta->GetElementID(), ctDepth);
      for (INDEX i = 0; i < pdta->GetDimensionsCount(); i++) {
        const SLONG slDim = pdta->GetDimension(i);
        // A dimension of zero or less has no fixed length and prints empty brackets: element X
        // with dimensions 4 and 0 gives "X[4][]".
        str += slDim > 0 ? strPrintF("[%1]", slDim) : CString("[]");
      }
      // Without this an array that has no dimensions would read just like its element type.
      if (pdta->GetDimensionsCount() == 0) {
        str += "[]";
      }
      return str;
    }
    case DTT_FUNCTION:
    case DTT_SCRIPTLATENT: {
      // The signature, arguments in declaration order (they are stored last first).
      CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
      // Only an empty result ID means void. A result type that is named but does not resolve still
      // prints the name it was referenced with.
      CString str =
          pdtf->GetResultID().IsEmpty() ? CString("void") : SpelledTarget(pdtf->GetResultID(), ctDepth);
      str += "(";
      // With the arguments stored as c, b, a the index runs 2, 1, 0 and prints "(a,b,c)"; the
      // comma is left out after index 0, the last one written.
      for (INDEX i = pdtf->GetArgumentsCount() - 1; i >= 0; i--) {
        str += SpelledTarget(pdtf->GetArgument(i).dtfa_tiType, ctDepth);
        if (i > 0) {
          str += ",";
        }
      }
      str += ")";
      return str;
    }
    default:
      // Simple types, classes, typedefs and states print their own name. A typedef is not expanded
      // here; mdGetRootTypeName does that before it asks for the spelling.
      return CString(pdt->GetNameText());
  }
}

// These words become part of the text that GetCRC hashes, so rewording one changes the computed
// CRC of every type of that kind.
const char* KindWord(INDEX iKind) {
  switch (iKind) {
    case DTT_SIMPLE:
      return "simple";
    case DTT_VALUEFIELD:
      return "valuefield";
    case DTT_POINTER:
      return "pointer";
    case DTT_REFERENCE:
      return "reference";
    case DTT_ARRAY:
      return "array";
    case DTT_STRUCT:
      return "class";
    case DTT_CSTATICARRAY:
      return "staticarray";
    case DTT_CSTATICSTACKARRAY:
      return "staticstackarray";
    case DTT_CDYNAMICCONTAINER:
      return "dynamiccontainer";
    case DTT_FUNCTION:
      return "function";
    case DTT_VOID:
      return "void";
    case DTT_SMARTPOINTER:
      return "smartpointer";
    case DTT_HANDLE:
      return "handle";
    case DTT_TYPEDEF:
      return "typedef";
    case DTT_SCRIPTSTATE:
      return "state";
    case DTT_SCRIPTLATENT:
      return "latent";
    default:
      return "unknown";
  }
}

// The canonical body of a type: what its layout and interface consist of, in a fixed order.
CString StructuralBody(CDataType* pdt) {
  // Kinds without a case below, such as simple types and pointers, have only their kind word and
  // size here. What they point to or contain shows in the spelled name put before the body.
  CString str = strPrintF("{%1 size %2", KindWord(pdt->GetKind()), pdt->GetSize());
  switch (pdt->GetKind()) {
    case DTT_VALUEFIELD: {
      CDataType_ValueField* pdtvf = static_cast<CDataType_ValueField*>(pdt);
      str += pdtvf->IsFlagSet() ? " flags" : " enum";
      // Entries go in as stored, so swapping two of them changes the CRC even if their values stay
      // the same.
      for (INDEX i = 0; i < pdtvf->GetEntriesCount(); i++) {
        const CDataType_ValueFieldEntry& vfe = pdtvf->GetEntry(i);
        str += strPrintF("; %1=%2", vfe.vfe_strName, vfe.vfe_slValue);
      }
      break;
    }
    case DTT_TYPEDEF:
      // Referenced types enter by spelled name only, never by their own body. That keeps cyclic
      // types finite, and an edit inside the target does not by itself alter this text.
      str += " of " + SpelledTarget(static_cast<CDataType_Typedef*>(pdt)->GetTargetID(), 0);
      break;
    case DTT_STRUCT: {
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
      str += strPrintF(" version %1 base %2", pdts->GetVersion(), pdts->GetBaseID().GetName());
      for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
        const CDataType_StructMember* pdtsm = pdts->GetMember(i);
        // The offset is part of the text, so moving a member changes the CRC even when the size of
        // the class stays equal.
        str += strPrintF("; %1 %2 id %3 offset %4 flags %5", SpelledTarget(pdtsm->dtsm_tiType, 0),
                         pdtsm->dtsm_strName, strArg(pdtsm->dtsm_strID, "q"), pdtsm->dtsm_slOffset,
                         strArg(pdtsm->dtsm_ulFlags, "#X"));
      }
      break;
    }
    case DTT_FUNCTION:
    case DTT_SCRIPTLATENT: {
      CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
      // Compiler scratch bits change while a module compiles; they are no part of the type.
      const ULONG ulFlags = pdtf->GetFlags() & ~(DTF_COMPILERSCRATCH | DTF_FINISHING);
      str += strPrintF(" owner %1 flags %2", pdtf->GetOwnerID().GetName(), strArg(ulFlags, "#X"));
      // Arguments are listed in stored order here, last first, unlike in the signature. Their
      // names count too, so renaming one changes the CRC. The result type is not repeated, since
      // the spelled name already has it.
      for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
        const CDataType_FunctionArgument& dtfa = pdtf->GetArgument(i);
        str += strPrintF("; arg %1 %2", SpelledTarget(dtfa.dtfa_tiType, 0), dtfa.dtfa_strName);
      }
      break;
    }
    case DTT_SCRIPTSTATE: {
      CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
      str += strPrintF(" owner %1", pdtss->GetOwnerID().GetName());
      // A state that derives from another inherits its functions: it is another type than the
      // same state without the base.
      if (!pdtss->GetBaseID().IsEmpty()) {
        str += strPrintF(" base %1", pdtss->GetBaseID().GetName());
      }
      for (INDEX i = 0; i < pdtss->GetLabelsCount(); i++) {
        str += strPrintF("; label %1 %2", pdtss->GetLabel(i).dtsl_strName, pdtss->GetLabel(i).dtsl_slOffset);
      }
      break;
    }
    default:
      break;
  }
  str += "}";
  return str;
}

}  // namespace

// Only mode 1 stops at the name; any other mode adds the body, for example "X* {pointer size 8}"
// for an 8-byte pointer to X.
CString mdGetTypeDescription(CDataType* pdt, INDEX iMode, INDEX iFlags) {
  (void)iFlags;  // reserved
  if (pdt == nullptr) {
    return CString("");
  }
  CString strName = SpelledName(pdt, 0);
  if (iMode == 1) {
    return strName;
  }
  return strName + " " + StructuralBody(pdt);
}

// A CRC given through SetCRC wins. Otherwise the computed one is cached for the current registry
// generation, because the spelled names in the description depend on what the type IDs resolve to.
ULONG CDataType::GetCRC() const {
  if (dt_bCRCSet) {
    return dt_ulCRC;
  }
  const ULONG ulGeneration = mdGetRegistryGeneration();
  if (dt_ulCRCGeneration != ulGeneration) {
    // A failed allocation leaves text out of the description; that CRC is not kept.
    const SQUAD ctFailedBefore = memGetFailedAllocationCount();
    const CString strDescription = mdGetTypeDescription(const_cast<CDataType*>(this), 0, 0);
    ULONG ulCRC = CRC_Start();
    CRC_AddBlock(ulCRC, strDescription.c_str(), size_t(strDescription.Length()));
    ulCRC = CRC_Finish(ulCRC);
    // Returning before the two assignments leaves the old generation in place, so the next call
    // builds the description again.
    if (memGetFailedAllocationCount() != ctFailedBefore) {
      return ulCRC;
    }
    dt_ulCRC = ulCRC;
    dt_ulCRCGeneration = ulGeneration;
  }
  return dt_ulCRC;
}

// After this GetCRC returns the given value without looking at the registry generation or the
// description.
void CDataType::SetCRC(ULONG ulCRC) {
  dt_ulCRC = ulCRC;
  dt_bCRCSet = TRUE;
}

// Strips typedefs and references from the outside only; a typedef of a reference to X* gives "X*".
// The loop bound ends a cycle of typedefs, and a target that does not resolve gives an empty
// string.
CString mdGetRootTypeName(CDataType* pdt, INDEX iFlags) {
  (void)iFlags;
  for (INDEX i = 0; i < MAX_DESCRIPTION_DEPTH && pdt != nullptr; i++) {
    if (pdt->GetKind() == DTT_TYPEDEF || pdt->GetKind() == DTT_REFERENCE) {
      pdt = static_cast<CDataType_Targeted*>(pdt)->GetTarget();
    } else {
      break;
    }
  }
  return SpelledName(pdt, 0);
}

CString mdGetObjectDescription(CObject* pobj) {
  if (pobj == nullptr) {
    return CString("");
  }
  CDataType* pdt = pobj->mdGetDataType();
  if (pdt == nullptr) {
    return CString("(unknown type)");
  }
  const CMetaPointer mp(pdt, static_cast<void*>(pobj));
  // The hook may be inherited, since the lookup climbs the base classes. Without this test a class
  // that has no name hook would print an empty pair of quotes, as mdCallGetName returns "" for it.
  if (mdFindFunctions(pdt, MD_GETNAME) == nullptr) {
    return CString(pdt->GetNameText());
  }
  return strPrintF("%1 '%2'", pdt->GetName(), mdCallGetName(mp));
}

}  // namespace DrovaneEngine

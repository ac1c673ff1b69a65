// The text dump of a compiled module's types, instances and entity classes.
#include "compiler/ModuleDump.h"

#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "world/machine/ScriptModule.h"

namespace DrovaneEngine {

namespace {

// Turns a compiled module into text by walking its types, then its instances, then its entity
// classes, and appending to one string. DumpType picks the line format from the type's kind and
// passes classes and states on to their own functions; the small helpers format names, lists and
// hex values. Types are named through their stored IDs, without resolving them. The address option
// reaches only state labels and script-code instances, so the rest of the text is the same with or
// without it.
CString Hex(ULONG ul) { return strPrintF("%1", strArg(ul, "#x")); }

// An empty name becomes "-", so a missing base or target still fills its place in the line. The
// first character is read directly, so GetName must not give null.
CString TypeName(const CTypeID& ti) {
  const char* str = ti.GetName();
  return str[0] != 0 ? CString(str) : CString("-");
}

// Null entries become "-" instead of being dropped, which keeps the other entries of a function
// table at their visible positions.
CString InstanceName(const CDataInstance* pdi) {
  return pdi != nullptr ? CString(pdi->GetNameText()) : CString("-");
}

// Joins in container order with no trailing separator; an empty container gives an empty string.
CString InstanceList(const CDynamicContainer<CDataInstance>& cdi) {
  CString str;
  for (INDEX i = 0; i < cdi.Count(); i++) {
    if (i > 0) str += ", ";
    str += InstanceName(cdi.Pointer(i));
  }
  return str;
}

// Shared by functions and latents. The context is added only when it is not zero, so two arguments
// may read "a: T, b: U context=2".
CString Arguments(const CDataType_Function* pdtf) {
  CString str;
  for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
    const CDataType_FunctionArgument& dtfa = pdtf->GetArgument(i);
    if (i > 0) str += ", ";
    str += strPrintF("%1: %2", dtfa.dtfa_strName, TypeName(dtfa.dtfa_tiType));
    if (dtfa.dtfa_ubContext != 0) str += strPrintF(" context=%1", INDEX(dtfa.dtfa_ubContext));
  }
  return str;
}

// Writes the class line first, then members, class hints, components and the three tables, each on
// indented lines. Optional parts are left out when unset, while size, base, flags, glue and
// version are always there.
void DumpClass(CString& strOut, const CDataType_Struct* pdts) {
  strOut += strPrintF("class %1 size=%2 base=%3 flags=%4 glue=%5 ver=%6", pdts->GetNameText(),
                      pdts->GetSize(), TypeName(pdts->GetBaseID()), Hex(pdts->GetFlags()),
                      Hex(pdts->GetGlueMask()), pdts->GetVersion());
  if (pdts->GetDisplayName().IsValid())
    strOut += strPrintF(" editor=\"%1\"", strConvertIDToString(pdts->GetDisplayName()));
  if (pdts->GetExtraIdentifier().IsValid())
    strOut += strPrintF(" alias=%1", strConvertIDToString(pdts->GetExtraIdentifier()));
  strOut += "\n";
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    strOut += strPrintF("  member %1: %2 @%3 flags=%4", pdtsm->dtsm_strName, TypeName(pdtsm->dtsm_tiType),
                        pdtsm->dtsm_slOffset, Hex(pdtsm->dtsm_ulFlags));
    // These texts count as unset when their first character is zero. They stay on the member's
    // line, which is ended only after its hints.
    if (pdtsm->dtsm_strID[0] != 0) strOut += strPrintF(" id=%1", pdtsm->dtsm_strID);
    if (pdtsm->dtsm_strGroup[0] != 0) strOut += strPrintF(" group=\"%1\"", pdtsm->dtsm_strGroup);
    if (pdtsm->dtsm_strLabel[0] != 0) strOut += strPrintF(" label=\"%1\"", pdtsm->dtsm_strLabel);
    if (pdtsm->dtsm_ubContext != 0) strOut += strPrintF(" context=%1", INDEX(pdtsm->dtsm_ubContext));
    for (INDEX j = 0; j < pdtsm->dtsm_aHints.Count(); j++) {
      strOut +=
          strPrintF(" hint %1=\"%2\"", pdtsm->dtsm_aHints[j].dth_strName, pdtsm->dtsm_aHints[j].dth_strValue);
    }
    strOut += "\n";
  }
  // Hints of the class itself get a line each, unlike member hints, which follow their member on
  // the same line.
  for (INDEX i = 0; i < pdts->GetHintsCount(); i++) {
    strOut += strPrintF("  hint %1=\"%2\"\n", pdts->GetHint(i).dth_strName, pdts->GetHint(i).dth_strValue);
  }
  for (INDEX i = 0; i < pdts->dts_aComponents.Count(); i++) {
    const CDataType_StructComponent& dtsc = pdts->dts_aComponents[i];
    strOut += strPrintF("  component %1: %2 \"%3\"\n", dtsc.dtsc_strName, TypeName(dtsc.dtsc_tiType),
                        dtsc.dtsc_strFile);
  }
  // Printed even when a table is empty, so each class ends with the same three lines.
  strOut += strPrintF("  functions: %1\n", InstanceList(pdts->dts_cdiVirtualFunctions));
  strOut += strPrintF("  states: %1\n", InstanceList(pdts->dts_cdiVirtualStates));
  strOut += strPrintF("  latents: %1\n", InstanceList(pdts->dts_cdiVirtualLatents));
}

void DumpState(CString& strOut, CDataType_ScriptState* pdtss, BOOL bAddresses) {
  strOut += strPrintF("state %1 owner=%2 base=%3 labels=", pdtss->GetNameText(),
                      TypeName(pdtss->GetOwnerID()), TypeName(pdtss->GetBaseID()));
  for (INDEX i = 0; i < pdtss->GetLabelsCount(); i++) {
    const CDataType_ScriptLabel& dtsl = pdtss->GetLabel(i);
    if (i > 0) strOut += ", ";
    strOut += dtsl.dtsl_strName;
    // A label "Run" at offset 120 with stack depth 2 reads "Run@120/2" with addresses on and just
    // "Run" with them off.
    if (bAddresses) strOut += strPrintF("@%1/%2", dtsl.dtsl_slOffset, dtsl.dtsl_slStackDepth);
  }
  strOut += "\n";
  strOut += "  functions: ";
  for (INDEX i = 0; i < pdtss->dtss_cdiVirtualFunctions.Count(); i++) {
    if (i > 0) strOut += ", ";
    strOut += InstanceName(pdtss->dtss_cdiVirtualFunctions.Pointer(i));
  }
  strOut += "\n";
}

// Needs a type that is not null. Each case casts according to the kind, so a kind placed under the
// wrong label would be read as the wrong class.
void DumpType(CString& strOut, CDataType* pdt, BOOL bAddresses) {
  switch (pdt->GetKind()) {
    case DTT_STRUCT:
      DumpClass(strOut, static_cast<CDataType_Struct*>(pdt));
      break;
    case DTT_FUNCTION: {
      const CDataType_Function* pdtf = static_cast<const CDataType_Function*>(pdt);
      // A function without an owner gets no prefix at all; TypeName alone would have put "-::"
      // before its name.
      const CString strOwner = pdtf->GetOwnerID().IsEmpty() ? CString() : TypeName(pdtf->GetOwnerID()) + "::";
      strOut += strPrintF("function %1%2 -> %3 (%4) flags=%5\n", strOwner, pdt->GetNameText(),
                          TypeName(pdtf->GetResultID()), Arguments(pdtf), Hex(pdt->GetFlags()));
      break;
    }
    case DTT_SCRIPTSTATE:
      DumpState(strOut, static_cast<CDataType_ScriptState*>(pdt), bAddresses);
      break;
    case DTT_SCRIPTLATENT: {
      const CDataType_ScriptLatent* pdtsl = static_cast<const CDataType_ScriptLatent*>(pdt);
      // The three parts are printed by position, and a part that is not set shows as "-".
      strOut += strPrintF("latent %1::%2 (%3) parts=%4,%5,%6\n", TypeName(pdtsl->GetOwnerID()),
                          pdt->GetNameText(), Arguments(pdtsl), InstanceName(pdtsl->dtsl_apdiParts[0]),
                          InstanceName(pdtsl->dtsl_apdiParts[1]), InstanceName(pdtsl->dtsl_apdiParts[2]));
      break;
    }
    case DTT_VALUEFIELD: {
      const CDataType_ValueField* pdtvf = static_cast<const CDataType_ValueField*>(pdt);
      strOut += strPrintF("enum %1 flags=%2:", pdt->GetNameText(), pdtvf->GetFieldType());
      for (INDEX i = 0; i < pdtvf->GetEntriesCount(); i++) {
        const CDataType_ValueFieldEntry& vfe = pdtvf->GetEntry(i);
        // The separator comes before the entry, so entries A and B with values 0 and 1 give " A=0,
        // B=1" after the colon.
        strOut += strPrintF("%1 %2=%3", i > 0 ? "," : "", vfe.GetName(), vfe.GetValue());
        if (vfe.GetLabel()[0] != 0) strOut += strPrintF(" \"%1\"", vfe.GetLabel());
      }
      strOut += "\n";
      break;
    }
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
    case DTT_TYPEDEF: {
      // Indexed by the kind's number: 2 is the pointer, 3 the reference, and 11 to 13 the smart
      // pointer, handle and typedef. Renumbering the kinds means moving these texts. The empty
      // places belong to kinds that do not reach this case.
      static const char* const _astrKinds[DTT_COUNT] = {
          "", "", "pointer",      "reference", "",        "", "", "", "",
          "", "", "smartpointer", "handle",    "typedef", "", "", ""};
      strOut += strPrintF("%1 %2 -> %3\n", _astrKinds[pdt->GetKind()], pdt->GetNameText(),
                          TypeName(static_cast<CDataType_Targeted*>(pdt)->GetTargetID()));
      break;
    }
    case DTT_ARRAY:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
      // Four kinds share this format, so the kind's number is what tells them apart in the text.
      strOut += strPrintF("container %1 kind=%2 size=%3 -> %4\n", pdt->GetNameText(), pdt->GetKind(),
                          pdt->GetSize(), TypeName(static_cast<CDataType_Container*>(pdt)->GetElementID()));
      break;
    default:
      strOut += strPrintF("type %1 kind=%2 size=%3\n", pdt->GetNameText(), pdt->GetKind(), pdt->GetSize());
      break;
  }
}

}  // namespace

CString sccDumpModuleTypes(const CScriptModule& mod, BOOL bAddresses) {
  CString strOut;
  for (INDEX i = 0; i < mod.scm_apdtTypes.Count(); i++) {
    // Empty slots are skipped without a line, so a line's place in the dump need not match the
    // type's index in the module.
    if (mod.scm_apdtTypes[i] != nullptr) DumpType(strOut, mod.scm_apdtTypes[i], bAddresses);
  }
  for (INDEX i = 0; i < mod.scm_apdiInstances.Count(); i++) {
    const CDataInstance* pdi = mod.scm_apdiInstances[i];
    if (pdi == nullptr) continue;
    strOut += strPrintF("instance %1", pdi->GetNameText());
    // di_slValue is printed as an address only for instances flagged as script code; others show
    // just their name, even with addresses on.
    if (bAddresses && (pdi->di_ulFlags & DIF_SCRIPTCODE)) strOut += strPrintF(" @%1", pdi->di_slValue);
    strOut += "\n";
  }
  for (INDEX i = 0; i < mod.scm_amecEntityClasses.Count(); i++) {
    const CModuleEntityClass& mec = mod.scm_amecEntityClasses[i];
    strOut += strPrintF("entityclass %1 %2 %3\n", mec.mec_slClassID, mec.mec_strEntityType,
                        mec.mec_strPropertiesType);
  }
  return strOut;
}

}  // namespace DrovaneEngine

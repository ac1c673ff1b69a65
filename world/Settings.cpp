// Settings files, configuration files and command-line settings: the section reader, the
// runner of the batched-command queue and the settings-file writer.
#include "world/Settings.h"

#include <cstring>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Debug.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "Core/Lexer.h"
#include "Core/Stream.h"
#include "Core/Reset.h"
#include "startup/EngineDeclarations.h"
#include "world/CompilerService.h"
#include "world/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// The operators of the section reader; each token's kind is its character code, so that "["
// and "]" compare with their characters.
const COperatorToken _aotSettingsOperators[] = {
    {".", 46},  {",", 44},  {";", 59}, {"[", 91}, {"]", 93}, {"(", 40}, {")", 41},
    {"{", 123}, {"}", 125}, {"+", 43}, {"-", 45}, {"=", 61}, {"", -1},
};

CString _strSettingsFileName;  // the name last given to vmLoadCvars

void ResetSettings() { _strSettingsFileName.Clear(); }
CResetHook _rhSettings(&ResetSettings);

void PrepareLexer(CLexer& lex) {
  lex.SetLexerMode(0);
  lex.SetOperatorTable(_aotSettingsOperators);
  lex.SetKeywordTable(nullptr);
}

// Splits the lexer's prepared input; see vmSplitSections_t.
void SplitLexedSections_t(CLexer& lex, CStaticStackArray<CSettingsSection>& asec) {
  CToken* ptok = lex.GetNextToken_t();
  if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
    return;
  }
  if (ptok->tk_iKind != '[') {
    ThrowF_t("Expected '['");
  }
  for (;;) {
    ptok = lex.GetNextToken_t();
    if (ptok->tk_iKind != TOKEN_IDENTIFIER) {
      ThrowF_t("Expected identifier");
    }
    CString strName(ptok->tk_strText.c_str());
    ptok = lex.GetNextToken_t();
    if (ptok->tk_iKind != ']') {
      ThrowF_t("Expected ']'");
    }
    const INDEX iTextStart = ptok->tk_iEnd;
    INDEX iPreviousLine = ptok->tk_iLine;
    BOOL bFirst = TRUE;
    for (;;) {
      ptok = lex.GetNextToken_t();
      if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
        break;
      }
      // A "[" starts the next section at the beginning of a line or right after "]"; elsewhere
      // it indexes an array in the text.
      if (ptok->tk_iKind == '[' && (bFirst || ptok->tk_iLine != iPreviousLine)) {
        break;
      }
      bFirst = FALSE;
      iPreviousLine = ptok->tk_iLine;
    }
    CSettingsSection& sec = asec.Push();
    sec.ss_strName = strName;
    sec.ss_strText = lex.GetStringBetweenMarkers(iTextStart, ptok->tk_iStart);
    if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
      return;
    }
  }
}

// Reads a file's sections into the queue. FALSE when the file could not be read whole (the
// error is reported; the sections before it are queued all the same); ctSections counts them.
BOOL QueueFileSections(const char* strFileName, INDEX iOrigin, INDEX& ctSections) {
  CStaticStackArray<CSettingsSection> asec;
  BOOL bOK = TRUE;
  try {
    CStream strm;
    strm.OpenFile_t(strFileName, "r");
    CLexer lex;
    PrepareLexer(lex);
    lex.PrepareInput_t(strm);
    strm.Close();
    SplitLexedSections_t(lex, asec);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    bOK = FALSE;
  }
  for (INDEX i = 0; i < asec.Count(); i++) {
    conQueueBatchedCommand(iOrigin, asec[i].ss_strName.c_str(), "", asec[i].ss_strText.c_str());
  }
  ctSections = asec.Count();
  return bOK;
}

BOOL IsModuleKnown(const CString& strModule) {
  if (strModule == "") {
    return FALSE;
  }
  return strCompareS(strModule.c_str(), "Global") == 0 || mdFindModuleByName(strModule.c_str()) != nullptr;
}

// Wraps a text into one block and runs it as a console command (not into the history).
void RunBlock_t(const CString& strText) {
  CString strCommand = "{\n" + strText + "\n}\n";
  vmGetVirtualMachine()->RunCommand_t(strCommand, FALSE);
}

void ResetCommandModule() {
  try {
    vmGetVirtualMachine()->ResetDefaultModule_t();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}

// The settings-file sections of the known modules, taken off the queue as one text.
BOOL TakeSettingsSection(void* pUser, CBatchedCommand& bc) {
  if (bc.bc_iOrigin != BCO_SETTINGSFILE || !IsModuleKnown(bc.bc_strModule)) {
    return FALSE;
  }
  if (!vmIsSingleBlockText(bc.bc_strText.c_str())) {
    conWarningF("Section [%1] of the settings file was skipped: its braces do not pair up.\n",
                bc.bc_strModule);
    return TRUE;
  }
  CString& strText = *static_cast<CString*>(pUser);
  strText += bc.bc_strText;
  // Sections from different files meet here; a last line without its line feed (a comment)
  // must not swallow the next section's first line.
  const INDEX ct = strText.Length();
  if (ct > 0 && strText[ct - 1] != '\n') {
    strText += "\n";
  }
  return TRUE;
}

void RunSettingsText(const CString& strText) {
  const BOOL bReportsWereOn = scc_bReportErrors;
  sccSuppressErrorReports();
  try {
    RunBlock_t(strText);
  } catch (const CException&) {
    // One bad line fails the whole batch: run the lines one by one, each on its own. A line
    // after the last ";" is not run.
    CString strRest = strText;
    while (strFindSubstrS(strRest.c_str(), ";") >= 0) {
      CString strLine = strExtractFirstLine(strRest);
      CString strTrimmed = strLine;
      strTrimSpaces(strTrimmed);
      if (strTrimmed == "" || !vmIsSingleBlockText(strLine.c_str())) {
        continue;
      }
      try {
        RunBlock_t(strLine);
      } catch (const CException&) {
        // errors of the settings file are not reported
      }
    }
  }
  if (bReportsWereOn) {
    sccAllowErrorReports();
  }
  ResetCommandModule();
}

// Configuration sections (and those the host queued) of the known modules, one at a time.
BOOL RunConfigSection(void*, CBatchedCommand& bc) {
  if ((bc.bc_iOrigin != BCO_CONFIGFILE && bc.bc_iOrigin != BCO_HOST) || !IsModuleKnown(bc.bc_strModule)) {
    return FALSE;
  }
  if (!vmIsSingleBlockText(bc.bc_strText.c_str())) {
    conErrorF("Section [%1] was skipped: its braces do not pair up.\n", bc.bc_strModule);
    return TRUE;
  }
  try {
    RunBlock_t(bc.bc_strText);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
  ResetCommandModule();
  return TRUE;
}

// Command-line pairs whose setting is found by name or alias.
BOOL RunCommandLinePair(void*, CBatchedCommand& bc) {
  if (bc.bc_iOrigin != BCO_COMMANDLINE || bc.bc_strName == "") {
    return FALSE;
  }
  CDataInstance* pdi = mdFindDataByName(bc.bc_strName.c_str());
  if (pdi == nullptr) {
    pdi = mdFindDataByEditorName(bc.bc_strName.c_str());
  }
  if (pdi == nullptr) {
    return FALSE;  // perhaps its module comes later
  }
  const CDataType* pdt = mdFollowTypedefs(pdi->GetType());
  CString strCommand;
  if (pdt == md_pdtCString) {
    strCommand = strPrintF("%1 = %2;\n", pdi->GetNameText(), strArg(bc.bc_strText, "q"));
  } else {
    strCommand = strPrintF("%1 = %2;\n", pdi->GetNameText(), bc.bc_strText);
  }
  try {
    vmGetVirtualMachine()->RunCommand_t(strCommand, FALSE);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
  ResetCommandModule();
  return TRUE;
}

// ---- Setting texts ----

constexpr INDEX MAX_SETTING_TEXT_DEPTH = 32;  // typedef chains and nested classes and arrays

void AppendSettingText(CString& strOut, const CString& strName, CDataType* pdt, const UBYTE* pub,
                       INDEX iDepth);

template <class T>
T LoadValue(const UBYTE* pub) {
  T value;
  memcpy(&value, pub, sizeof(T));
  return value;
}

void AppendLine(CString& strOut, const CString& strName, const CFormatArg& faValue) {
  strOut += strPrintF("%1 = %2;\n", strName, faValue);
}

// Elements of dimension iDim onwards of a fixed array, at pub.
void AppendArrayText(CString& strOut, const CString& strName, const CDataType_Array* pdta,
                     CDataType* pdtElement, INDEX iDim, const UBYTE* pub, INDEX iDepth) {
  const SLONG slElementSize = pdtElement->GetSize();
  SLONG slStride = slElementSize;
  for (INDEX i = iDim + 1; i < pdta->GetDimensionsCount(); i++) {
    slStride *= pdta->GetDimension(i);
  }
  const SLONG ctElements = pdta->GetDimension(iDim);
  for (SLONG i = 0; i < ctElements; i++) {
    const CString strElement = strPrintF("%1[%2]", strName, i);
    const UBYTE* pubElement = pub + SQUAD(i) * slStride;
    if (iDim + 1 < pdta->GetDimensionsCount()) {
      AppendArrayText(strOut, strElement, pdta, pdtElement, iDim + 1, pubElement, iDepth);
    } else {
      AppendSettingText(strOut, strElement, pdtElement, pubElement, iDepth + 1);
    }
  }
}

void AppendClassText(CString& strOut, const CString& strName, CDataType_Struct* pdts, const UBYTE* pub,
                     INDEX iDepth) {
  // The bases' members first, in the order an object holds them.
  CDataType_Struct* pdtsBase = pdts->GetBaseStruct();
  if (pdtsBase != nullptr && pdtsBase != pdts && iDepth < MAX_SETTING_TEXT_DEPTH) {
    AppendClassText(strOut, strName, pdtsBase, pub, iDepth + 1);
  }
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    if ((pdtsm->GetFlags() & SMF_TEMPORARY) != 0) {
      continue;
    }
    CDataType* pdtMember = pdtsm->GetType();
    if (pdtMember == nullptr) {
      continue;
    }
    AppendSettingText(strOut, strPrintF("%1.%2", strName, pdtsm->GetName()), pdtMember,
                      pub + pdtsm->GetOffset(), iDepth + 1);
  }
}

void AppendSettingText(CString& strOut, const CString& strName, CDataType* pdt, const UBYTE* pub,
                       INDEX iDepth) {
  if (pdt == nullptr || iDepth > MAX_SETTING_TEXT_DEPTH) {
    return;
  }
  switch (pdt->GetKind()) {
    case DTT_SIMPLE:
      if (pdt == md_pdtSLONG || pdt == md_pdtULONG) {
        AppendLine(strOut, strName, strMakeFormatArg(LoadValue<SLONG>(pub)));
      } else if (pdt == md_pdtSWORD || pdt == md_pdtUWORD) {
        AppendLine(strOut, strName, strMakeFormatArg(SLONG(LoadValue<SWORD>(pub))));
      } else if (pdt == md_pdtSBYTE || pdt == md_pdtUBYTE) {
        AppendLine(strOut, strName, strMakeFormatArg(SLONG(LoadValue<SBYTE>(pub))));
      } else if (pdt == md_pdtFLOAT) {
        // The float's exact value as a double: any reader gets the same float back.
        AppendLine(strOut, strName, strMakeFormatArg(DOUBLE(LoadValue<FLOAT>(pub))));
      } else if (pdt == md_pdtCString) {
        // Quoted with the lexer's escapes, so that no value can end the string and become
        // script code when the file is read back.
        const CString& str = *reinterpret_cast<const CString*>(pub);
        AppendLine(strOut, strName, strArg(str, "q"));
      }
      return;
    case DTT_VALUEFIELD: {
      const SLONG slSize = pdt->GetSize();
      SLONG slValue = 0;
      if (slSize == 1) {
        slValue = LoadValue<SBYTE>(pub);
      } else if (slSize == 2) {
        slValue = LoadValue<SWORD>(pub);
      } else if (slSize >= 4) {
        slValue = LoadValue<SLONG>(pub);
      } else {
        return;
      }
      AppendLine(strOut, strName, strMakeFormatArg(slValue));
      return;
    }
    case DTT_ARRAY: {
      const CDataType_Array* pdta = static_cast<const CDataType_Array*>(pdt);
      CDataType* pdtElement = pdta->GetElementType();
      if (pdtElement == nullptr || pdta->GetDimensionsCount() == 0 || pdtElement->GetSize() <= 0) {
        return;
      }
      AppendArrayText(strOut, strName, pdta, pdtElement, 0, pub, iDepth);
      return;
    }
    case DTT_STRUCT:
      AppendClassText(strOut, strName, static_cast<CDataType_Struct*>(pdt), pub, iDepth);
      return;
    case DTT_TYPEDEF:
      AppendSettingText(strOut, strName, static_cast<CDataType_Typedef*>(pdt)->GetTarget(), pub, iDepth + 1);
      return;
    default:
      return;
  }
}

// Writes the queued sections back (whatever their origin).
BOOL WriteQueuedSection(void* pUser, CBatchedCommand& bc) {
  if (bc.bc_iOrigin != BCO_SETTINGSFILE && bc.bc_iOrigin != BCO_CONFIGFILE && bc.bc_iOrigin != BCO_HOST) {
    return FALSE;
  }
  CStream& strm = *static_cast<CStream*>(pUser);
  strm.FPrintF_t("\n[%1]\n", bc.bc_strModule);
  // The text as read begins with the line feed after "]" and ends with the blank lines before
  // the next section; written as it is, every save would add one line feed at each end.
  const char* str = bc.bc_strText.c_str();
  INDEX ct = bc.bc_strText.Length();
  if (ct > 0 && str[0] == '\n') {
    str++;
    ct--;
  }
  while (ct > 0 && (str[ct - 1] == '\n' || str[ct - 1] == '\r')) {
    ct--;
  }
  if (ct > 0) {
    strm.Write_t(str, ct);
    strm.Write_t("\n", 1);
  }
  return FALSE;
}

}  // namespace

// ---- The pieces ----

void vmSplitSections_t(const char* strSourceName, const char* strText,
                       CStaticStackArray<CSettingsSection>& asec) {
  CLexer lex;
  PrepareLexer(lex);
  lex.PrepareInputText(strSourceName, strText);
  SplitLexedSections_t(lex, asec);
}

void vmQueueCmdArgs(INDEX ctArgs, const char* const* astrArgs) {
  for (INDEX i = 1; i < ctArgs; i++) {
    const char* strArgument = astrArgs[i] != nullptr ? astrArgs[i] : "";
    if (strArgument[0] != '+') {
      continue;
    }
    // The value is the next argument; a "+name" at the end gets the empty value.
    const char* strValue = "";
    if (i + 1 < ctArgs) {
      i++;
      strValue = astrArgs[i] != nullptr ? astrArgs[i] : "";
    }
    if (strArgument[1] == 0) {
      conWarningF("A \"+\" without a setting's name was ignored.\n");
      continue;
    }
    conQueueBatchedCommand(BCO_COMMANDLINE, "", strArgument + 1, strValue);
  }
}

CString vmFormatSettingText(const char* strName, const CMetaPointer& mp) {
  if (mp.mp_pdtType == nullptr || mp.mp_pObject == nullptr) {
    corLogGuardBreach();
    return CString("");
  }
  CString strOut("");
  AppendSettingText(strOut, CString(strName), mp.mp_pdtType, static_cast<const UBYTE*>(mp.mp_pObject), 0);
  return strOut;
}

BOOL vmIsSingleBlockText(const char* strText) {
  try {
    CLexer lex;
    PrepareLexer(lex);
    lex.PrepareInputText("text", strText);
    INDEX iDepth = 0;
    for (;;) {
      const CToken* ptok = lex.GetNextToken_t();
      if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
        return iDepth == 0;
      }
      if (ptok->tk_iKind == '{') {
        iDepth++;
      } else if (ptok->tk_iKind == '}') {
        if (--iDepth < 0) {
          return FALSE;
        }
      }
    }
  } catch (const CException&) {
    return FALSE;
  }
}

const CString& vmGetSettingsFileName() { return _strSettingsFileName; }

// ---- The host's entry points ----

void vmLoadCvars(const char* strFileName) {
  _strSettingsFileName = strFileName != nullptr ? strFileName : "";
  if (!filExists(_strSettingsFileName.c_str())) {
    conLogF("%1 does not exist, skipping cvar loading.\n", strArg(_strSettingsFileName, "q"));
    return;
  }
  conLogF("Loading cvars from %1.\n", strArg(_strSettingsFileName, "q"));
  INDEX ctSections = 0;
  if (QueueFileSections(_strSettingsFileName.c_str(), BCO_SETTINGSFILE, ctSections) && ctSections > 0) {
    vmExecuteBatchedCommands();
  }
}

void vmApplyLoadedCvarValues() { vmExecuteBatchedCommands(); }

void vmProcessConfigFile(const char* strFileName) {
  const char* strName = strFileName != nullptr ? strFileName : "";
  if (!filExists(strName)) {
    conLogF("Config file '%1' doesn't exist.\n", strName);
    return;
  }
  conLogF("Processing config file '%1'.\n", strName);
  INDEX ctSections = 0;
  if (QueueFileSections(strName, BCO_CONFIGFILE, ctSections) && ctSections > 0) {
    vmExecuteBatchedCommands();
  }
}

void vmProcessCmdArgs() {
  std::vector<const char*> astrArgs;
  for (INDEX i = 0; i < corGetArgC(); i++) {
    astrArgs.push_back(corGetArgV(i));
  }
  vmQueueCmdArgs(INDEX(astrArgs.size()), astrArgs.data());
  vmExecuteBatchedCommands();
}

void vmExecuteBatchedCommands() {
  // So for one module the settings file comes first, then configuration files, then the
  // command line.
  CString strSettings("");
  conForEachBatchedCommand(&TakeSettingsSection, &strSettings);
  if (strSettings != "") {
    RunSettingsText(strSettings);
  }
  conForEachBatchedCommand(&RunConfigSection, nullptr);
  conForEachBatchedCommand(&RunCommandLinePair, nullptr);
}

void vmSaveCvars() {
  if (dbg_bStealthMode) {
    conLogF("Ignoring save cvars request because application is running in strealth mode.\n");
    return;
  }
  conLogF("Saving cvars to %1.\n", strArg(_strSettingsFileName, "q"));
  try {
    CStream strm;
    strm.OpenFile_t(_strSettingsFileName.c_str(), "w");
    const CDynamicContainer<CDataInstance>& cdi = mdGetAllDataInstances();
    for (INDEX iModule = 0; iModule < mdGetModulesCount(); iModule++) {
      CMetaModule* pmm = mdGetModule(iModule);
      if (pmm == nullptr || pmm->GetName() == _st_idInvalid) {
        continue;
      }
      strm.FPrintF_t("\n[%1]\n", pmm->GetNameText());
      for (INDEX i = 0; i < cdi.Count(); i++) {
        CDataInstance* pdi = cdi.Pointer(i);
        if (pdi->GetModule() != pmm || (pdi->GetFlags() & DIF_PERSISTENT) == 0) {
          continue;
        }
        const CString strText =
            vmFormatSettingText(pdi->GetNameText(), CMetaPointer(pdi->GetType(), pdi->GetAddress()));
        strm.Write_t(strText.c_str(), strText.Length());
      }
    }
    conForEachBatchedCommand(&WriteQueuedSection, &strm);
    strm.Close_t();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}

}  // namespace DrovaneEngine

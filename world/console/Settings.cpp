// Settings files, configuration files and command-line settings: the section reader, the
// runner of the batched-command queue and the settings-file writer.
#include "world/console/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Debug.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "Core/Lexer.h"
#include "Core/Reset.h"
#include "Core/Stream.h"
#include "world/machine/CompilerService.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// The operators of the section reader; each token's kind is its character code, so that "["
// and "]" compare with their characters.
const COperatorToken _aotSettingsOperators[] = {
    {".", 46},  {",", 44},  {";", 59}, {"[", 91}, {"]", 93}, {"(", 40}, {")", 41},
    {"{", 123}, {"}", 125}, {"+", 43}, {"-", 45}, {"=", 61}, {"", -1},
};

CString _strSettingsFileName;  // the name last given to vmLoadCvars
// The last vmLoadCvars found its file but could not read it whole: the file is left as it is,
// and vmSaveCvars writes beside it (vmGetSettingsSaveFileName).
BOOL _bSettingsFileUnread = FALSE;

void ResetSettings() {
  _strSettingsFileName.Clear();
  _bSettingsFileUnread = FALSE;
}
CResetHook _rhSettings(&ResetSettings);

void PrepareLexer(CLexer& lex) {
  lex.SetLexerMode(0);
  lex.SetOperatorTable(_aotSettingsOperators);
  lex.SetKeywordTable(nullptr);
}

// A reader's error in the lexer's own form, "<file>(<line>) : error : <message>", so that the
// user finds the place.
[[noreturn]] void SectionError_t(const CLexer& lex, INDEX iLine, const char* strMessage) {
  ThrowF_t("%1(%2) : error : %3", lex.GetFileName(), iLine, strMessage);
}

// A string the reader made from text that a failed allocation left without its text.
void CheckString_t(const CString& str) {
  if (str.IsNull()) {
    ThrowF_t("Out of memory while reading the sections.");
  }
}

// Splits the lexer's prepared input; see vmSplitSections_t. pchInput and ctInput are the raw
// bytes the lexer was prepared with: a section whose text holds a NUL byte is refused, since
// the queue keeps texts up to their first NUL and would write the section back cut.
void SplitLexedSections_t(CLexer& lex, const char* pchInput, INDEX ctInput,
                          CStaticStackArray<CSettingsSection>& asec) {
  CToken* ptok = lex.GetNextToken_t();
  if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
    return;
  }
  if (ptok->tk_iKind != '[') {
    SectionError_t(lex, ptok->tk_iLine, "Expected '['");
  }
  for (;;) {
    // ptok is the section's "[". The errors of the section line name the line of what came
    // before the missing part.
    const INDEX iBracketLine = ptok->tk_iLine;
    ptok = lex.GetNextToken_t();
    if (ptok->tk_iKind != TOKEN_IDENTIFIER) {
      SectionError_t(lex, iBracketLine, "Expected identifier");
    }
    CString strName(ptok->tk_strText.c_str());
    CheckString_t(strName);
    const INDEX iNameLine = ptok->tk_iLine;
    ptok = lex.GetNextToken_t();
    if (ptok->tk_iKind != ']') {
      SectionError_t(lex, iNameLine, "Expected ']'");
    }
    const INDEX iTextStart = ptok->tk_iEnd;
    const INDEX iTextLine = ptok->tk_iLine;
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
    const INDEX iTextEnd = ptok->tk_iStart;
    if (pchInput != nullptr && iTextStart >= 0 && iTextEnd <= ctInput && iTextStart < iTextEnd) {
      const char* pchNul =
          static_cast<const char*>(memchr(pchInput + iTextStart, 0, size_t(iTextEnd - iTextStart)));
      if (pchNul != nullptr) {
        const INDEX iLine = iTextLine + INDEX(std::count(pchInput + iTextStart, pchNul, '\n'));
        SectionError_t(lex, iLine, strPrintF("Section [%1] holds a NUL byte", strName).c_str());
      }
    }
    CSettingsSection sec;
    sec.ss_strName = strName;
    sec.ss_strText = lex.GetStringBetweenMarkers(iTextStart, iTextEnd);
    CheckString_t(sec.ss_strName);
    CheckString_t(sec.ss_strText);
    asec.Push() = sec;
    CheckString_t(asec[asec.Count() - 1].ss_strName);
    CheckString_t(asec[asec.Count() - 1].ss_strText);
    if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
      return;
    }
  }
}

// TRUE when the queue entry holds what the section read (a failed allocation in the queue
// leaves a string without its text).
BOOL IsQueuedWhole(const CBatchedCommand& bc, INDEX iOrigin, const CSettingsSection& sec) {
  return bc.bc_iOrigin == iOrigin && !bc.bc_strModule.IsNull() && !bc.bc_strText.IsNull() &&
         strcmp(bc.bc_strModule.c_str(), sec.ss_strName.c_str()) == 0 &&
         strcmp(bc.bc_strText.c_str(), sec.ss_strText.c_str()) == 0;
}

// Queues the sections behind the entries already queued and checks that each arrived whole;
// when one did not (or a record lost its text before), none of them stays queued and the
// result is FALSE.
BOOL QueueSections(INDEX iOrigin, const CStaticStackArray<CSettingsSection>& asec) {
  // The array copies its records as it grows, and a copy can lose its text as well.
  for (INDEX i = 0; i < asec.Count(); i++) {
    if (asec[i].ss_strName.IsNull() || asec[i].ss_strName == "" || asec[i].ss_strText.IsNull()) {
      return FALSE;
    }
  }
  const INDEX ctBefore = conGetBatchedCommandsCount();
  for (INDEX i = 0; i < asec.Count(); i++) {
    conQueueBatchedCommand(iOrigin, asec[i].ss_strName.c_str(), "", asec[i].ss_strText.c_str());
  }
  struct CCheck {
    const CStaticStackArray<CSettingsSection>* pasec;
    INDEX iOrigin;
    INDEX ctBefore;
    INDEX iEntry = 0;
    BOOL bWhole = TRUE;
  } chk{&asec, iOrigin, ctBefore};
  conForEachBatchedCommand(
      [](void* pUser, CBatchedCommand& bc) -> BOOL {
        CCheck& c = *static_cast<CCheck*>(pUser);
        const INDEX iOurs = c.iEntry++ - c.ctBefore;
        if (iOurs >= 0 && (iOurs >= c.pasec->Count() || !IsQueuedWhole(bc, c.iOrigin, (*c.pasec)[iOurs]))) {
          c.bWhole = FALSE;
        }
        return FALSE;
      },
      &chk);
  if (chk.bWhole && chk.iEntry == ctBefore + asec.Count()) {
    return TRUE;
  }
  chk.iEntry = 0;
  conForEachBatchedCommand(
      [](void* pUser, CBatchedCommand&) -> BOOL {
        CCheck& c = *static_cast<CCheck*>(pUser);
        return c.iEntry++ >= c.ctBefore;
      },
      &chk);
  return FALSE;
}

// Reads a file's sections into the queue. FALSE when the file could not be read whole (the
// error is reported; the sections before it are queued all the same); ctSections counts them.
BOOL QueueFileSections(const char* strFileName, INDEX iOrigin, INDEX& ctSections) {
  CStaticStackArray<CSettingsSection> asec;
  BOOL bOK = TRUE;
  try {
    // Read whole first: the NUL test needs the raw bytes.
    std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream_t(strFileName));
    CLexer lex;
    PrepareLexer(lex);
    lex.PrepareInput_t(*pstrm);
    CheckString_t(lex.GetFileName());
    SplitLexedSections_t(lex, reinterpret_cast<const char*>(pstrm->GetData()), pstrm->GetDataSize(), asec);
  } catch (const CFileException& e) {
    // The error names the file, as the reader's own errors do.
    if (strFindSubstrS(e.GetDescription(), strFileName) >= 0) {
      conErrorF("%1\n", e.GetDescription());
    } else {
      conErrorF("%1: %2\n", strFileName, e.GetDescription());
    }
    bOK = FALSE;
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    bOK = FALSE;
  }
  if (!QueueSections(iOrigin, asec)) {
    conErrorF("Out of memory while queueing the sections of %1.\n", strArg(strFileName, "q"));
    asec.Clear();
    bOK = FALSE;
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

// A number as the script language writes it: decimal or "0x" hexadecimal digits for an integer;
// for a float also a point, an exponent and an "f". A leading minus is the script's negation.
BOOL IsNumberText(const char* str, BOOL bFloat) {
  if (*str == '-') {
    str++;
  }
  if (str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) {
    str += 2;
    if (!isxdigit(UBYTE(*str))) {
      return FALSE;
    }
    while (isxdigit(UBYTE(*str))) {
      str++;
    }
    return *str == 0;
  }
  INDEX ctDigits = 0;
  while (isdigit(UBYTE(*str))) {
    str++;
    ctDigits++;
  }
  if (bFloat && *str == '.') {
    str++;
    while (isdigit(UBYTE(*str))) {
      str++;
      ctDigits++;
    }
  }
  if (ctDigits == 0) {
    return FALSE;
  }
  if (bFloat && (*str == 'e' || *str == 'E')) {
    str++;
    if (*str == '+' || *str == '-') {
      str++;
    }
    if (!isdigit(UBYTE(*str))) {
      return FALSE;
    }
    while (isdigit(UBYTE(*str))) {
      str++;
    }
  }
  if (bFloat && (*str == 'f' || *str == 'F')) {
    str++;
  }
  return *str == 0;
}

// The script text of a command-line value: exactly one value of the setting's type, so that a
// value can never add statements of its own ("1; other = 7"). A string is quoted with the
// lexer's escapes, a number must be one number literal, an enumeration's value may also be one
// of its names. FALSE for anything else, and for types that have no single value.
BOOL MakeCommandLineValue(CDataInstance* pdi, const CString& strValue, CString& strText) {
  CDataType* pdt = mdFollowTypedefs(pdi->GetType());
  if (pdt == nullptr || strValue.IsNull()) {
    return FALSE;
  }
  if (pdt == md_pdtCString) {
    strText = strPrintF("%1", strArg(strValue, "q"));
    return !strText.IsNull();
  }
  // A plus sign is accepted as the user means it; the script has no unary plus.
  const char* str = strValue.c_str();
  if (str[0] == '+' && str[1] != '-') {
    str++;
  }
  BOOL bOK = FALSE;
  if (pdt->GetKind() == DTT_VALUEFIELD) {
    SLONG slValue = 0;
    if (IsNumberText(str, FALSE)) {
      bOK = TRUE;
    } else if (static_cast<CDataType_ValueField*>(pdt)->StringToValue(str, slValue)) {
      strText = strPrintF("%1", slValue);
      return !strText.IsNull();
    }
  } else if (pdt == md_pdtFLOAT || pdt == md_pdtDOUBLE) {
    bOK = IsNumberText(str, TRUE);
  } else if (pdt == md_pdtSLONG || pdt == md_pdtULONG || pdt == md_pdtSWORD || pdt == md_pdtUWORD ||
             pdt == md_pdtSBYTE || pdt == md_pdtUBYTE || pdt == md_pdtSQUAD || pdt == md_pdtINDEX ||
             pdt == md_pdtBOOL) {
    bOK = IsNumberText(str, FALSE) || strcmp(str, "TRUE") == 0 || strcmp(str, "FALSE") == 0;
  }
  if (!bOK) {
    return FALSE;
  }
  strText = str;
  return !strText.IsNull();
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
  CString strValue;
  if (!MakeCommandLineValue(pdi, bc.bc_strText, strValue)) {
    // A secret's value is not repeated, not even a wrong one.
    if ((pdi->GetFlags() & DIF_SECRET) != 0) {
      conErrorF("The command line's value for %1 is not one value of its type; the setting is left as it was.\n",
                pdi->GetNameText());
    } else {
      conErrorF(
          "The command line's value %1 for %2 is not one value of its type; the setting is left as it was.\n",
          strArg(bc.bc_strText, "q"), pdi->GetNameText());
    }
    return TRUE;
  }
  // In a block, so that the console does not show the assignment's value as it shows a typed
  // expression's: a setting given on the command line is applied silently.
  CString strCommand = strPrintF("{ %1 = %2; }\n", pdi->GetNameText(), strValue);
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

// Writes the queued sections of the modules that are not declared back (whatever their origin).
BOOL WriteQueuedSection(void* pUser, CBatchedCommand& bc) {
  if (bc.bc_iOrigin != BCO_SETTINGSFILE && bc.bc_iOrigin != BCO_CONFIGFILE && bc.bc_iOrigin != BCO_HOST) {
    return FALSE;
  }
  // A section of a declared module is still queued only when its file failed to read. Its
  // module's settings are written above from their current values; written again behind them,
  // its old values would win when the file is read back.
  if (IsModuleKnown(bc.bc_strModule)) {
    return FALSE;
  }
  CStream& strm = *static_cast<CStream*>(pUser);
  strm.FPrintF_t("\n[%1]\n", bc.bc_strModule);
  // The text as read begins with the line end after "]" and ends with the blank lines before
  // the next section; written as it is, every save would add one line feed at each end. Only
  // line feeds go: every other byte, a carriage return too, is written back as it was read.
  const char* str = bc.bc_strText.c_str();
  INDEX ct = bc.bc_strText.Length();
  if (ct > 1 && str[0] == '\r' && str[1] == '\n') {
    str += 2;
    ct -= 2;
  } else if (ct > 0 && str[0] == '\n') {
    str++;
    ct--;
  }
  while (ct > 0 && str[ct - 1] == '\n') {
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
  SplitLexedSections_t(lex, nullptr, 0, asec);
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
  _bSettingsFileUnread = FALSE;
  if (_strSettingsFileName.IsNull()) {
    // Without its name the file can neither be read nor be written back.
    conErrorF("Out of memory for the name of the settings file; the settings are not loaded.\n");
    return;
  }
  if (!filExists(_strSettingsFileName.c_str())) {
    conLogF("%1 does not exist, skipping cvar loading.\n", strArg(_strSettingsFileName, "q"));
    return;
  }
  conLogF("Loading cvars from %1.\n", strArg(_strSettingsFileName, "q"));
  INDEX ctSections = 0;
  const BOOL bRead = QueueFileSections(_strSettingsFileName.c_str(), BCO_SETTINGSFILE, ctSections);
  // What the user saved must not be replaced by what this run understood of it.
  _bSettingsFileUnread = !bRead;
  if (bRead && ctSections > 0) {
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
  const CString strFileName = vmGetSettingsSaveFileName();
  if (_bSettingsFileUnread) {
    conWarningF(
        "%1 could not be read at start and is left as it was; the settings are saved to %2 instead.\n",
        strArg(_strSettingsFileName, "q"), strArg(strFileName, "q"));
  }
  conLogF("Saving cvars to %1.\n", strArg(strFileName, "q"));
  try {
    // A safe write: the file is replaced whole at the close, so a failed save or another host
    // saving at the same time never leaves a mix of two versions.
    CStream strm;
    strm.OpenFile_t(strFileName.c_str(), "ws");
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

CString vmGetSettingsSaveFileName() {
  if (_bSettingsFileUnread) {
    return _strSettingsFileName + ".new";
  }
  return _strSettingsFileName;
}

}  // namespace DrovaneEngine

// The assembler and disassembler of script bytecode: text to instructions through the
// emitter, and instructions back to text.
#include "tests/support/ScriptAssembler.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "Core/Ident.h"
#include "world/machine/Bytecode.h"
#include "world/machine/Opcodes.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

// ---- The code holder ----

CAssembledCode::~CAssembledCode() {
  // Deletes the instances that AddFunction made, the last one first; pointers that came in through
  // AddInstanceLink or AddTypeLink are not in this array.
  for (INDEX i = ac_apdiOwned.Count() - 1; i >= 0; i--) {
    delete ac_apdiOwned[i];
  }
}

// Makes a script-code instance for a function at a code address and returns its index in
// scm_apdiInstances. The pointer goes into two arrays: ac_apdiOwned for the delete in the
// destructor, and scm_apdiInstances, where GetFunction and the disassembler look it up.
INDEX CAssembledCode::AddFunction(const char* strName, SLONG slAddress) {
  CDataInstance* pdi = new CDataInstance;
  pdi->di_idName = strConvertStringToID(strName);
  pdi->di_slValue = slAddress;
  pdi->di_ulFlags = DIF_SCRIPTCODE;
  ac_apdiOwned.Push() = pdi;
  scm_apdiInstances.Push() = pdi;
  return scm_apdiInstances.Count() - 1;
}

// Appends a link whose target is already resolved and returns its index, which is the number an
// ext operand stores. A null instance gives an entry with an empty name and a null target.
INDEX CAssembledCode::AddInstanceLink(CDataInstance* pdi) {
  CModuleLinkEntry& mle = scm_amleInstanceLinks.Push();
  mle.mle_strName = pdi != nullptr ? pdi->GetNameText() : "";
  mle.mle_pTarget = pdi;
  return scm_amleInstanceLinks.Count() - 1;
}

INDEX CAssembledCode::AddTypeLink(CDataType* pdt) {
  CModuleLinkEntry& mle = scm_amleTypeLinks.Push();
  mle.mle_strName = pdt != nullptr ? pdt->GetNameText() : "";
  mle.mle_pTarget = pdt;
  return scm_amleTypeLinks.Count() - 1;
}

// Returns the code address of a label, or -1, which cannot be an address because these count up
// from 0. Labels of earlier assemblies into this holder stay in the list, so when two sources used
// one name the first gives the answer.
SLONG CAssembledCode::GetLabel(const char* strName) const {
  for (INDEX i = 0; i < ac_astrLabels.Count(); i++) {
    if (ac_astrLabels[i] == strName) {
      return ac_aslLabels[i];
    }
  }
  return -1;
}

// Compares names as text and returns the address of the first match; null entries in the table are
// skipped.
SLONG CAssembledCode::GetFunction(const char* strName) const {
  for (INDEX i = 0; i < scm_apdiInstances.Count(); i++) {
    const CDataInstance* pdi = scm_apdiInstances[i];
    if (pdi != nullptr && strcmp(pdi->GetNameText(), strName) == 0) {
      return pdi->di_slValue;
    }
  }
  return -1;
}

namespace {

// Bytes an operand of a mode takes in the code.
SLONG ModeSize(INDEX iMode) {
  // Pass 1 adds these sizes up to place labels, so they must equal what the cdcEmit functions
  // write and what DecodeInstruction reads.
  switch (iMode) {
    case VOM_STACK8:
      return 1;
    case VOM_STACK16:
    case VOM_STACKINDIRECT:
    case VOM_THISMEMBER:
    case VOM_POINTERLOCAL16:
    case VOM_STRING:
    case VOM_IDENT:
      return 2;
    case VOM_CONSTANT:
    case VOM_POINTERLOCAL:
    case VOM_EXTERN:
      return 4;
    default:
      return 0;
  }
}

// The operand types of an opcode's list ("r:L w:D" gives L, D).
std::vector<std::string> OperandTypes(INDEX iOpcode) {
  std::vector<std::string> astr;
  const char* str = vmGetOpcodeOperands(iOpcode);
  if (str == nullptr) {
    return astr;
  }
  std::string strWord;
  // The loop also handles the terminating zero, so the last word is ended in the same way as one
  // followed by a space. Words without a colon are dropped.
  for (const char* pch = str;; pch++) {
    if (*pch == ' ' || *pch == 0) {
      const size_t iColon = strWord.find(':');
      if (iColon != std::string::npos) {
        astr.push_back(strWord.substr(iColon + 1));
      }
      strWord.clear();
      if (*pch == 0) {
        break;
      }
    } else {
      strWord += *pch;
    }
  }
  return astr;
}

// Bytes of a constant of an operand type.
SLONG ConstantWidth(const std::string& strType) {
  if (strType == "D") return 8;
  if (strType == "P") return VM_POINTER_SIZE;
  if (strType == "W" || strType == "WS") return 2;
  if (strType == "B" || strType == "BS") return 1;
  // Every other type, L, F, H and ID among them, takes 4 bytes.
  return 4;
}
BOOL IsFloatType(const std::string& strType) { return strType == "D" || strType == "F"; }
BOOL IsSignedType(const std::string& strType) {
  return strType == "LS" || strType == "WS" || strType == "BS";
}

// Tells which operand holds a jump distance: the second one of the two conditional branches, the
// first one of OP_JUMP. The disassembler asks this to print a label in place of a number.
BOOL IsBranch(INDEX iOpcode, INDEX iOperand) {
  return ((iOpcode == OP_BRA_EQ || iOpcode == OP_BRA_NE) && iOperand == 1) ||
         (iOpcode == OP_JUMP && iOperand == 0);
}

// ---- Assembling ----

enum OperandKind {
  // po_sqValue goes into the code as it is; the kinds below are first turned into an index or a
  // pool offset.
  OPK_PLAIN,
  OPK_IMMEDIATE,
  // The label's address minus the address of the next instruction.
  OPK_LABELRELATIVE,
  // The label's address itself, counted from the start of the code array.
  OPK_LABELABSOLUTE,
  OPK_STRING,
  OPK_IDENT,
  // The name of an instance link; ext: operands store its index in the code, #ext: constants store
  // it in the pool.
  OPK_EXTNAME
};

// One operand as pass 1 read it: po_iMode decides how many bytes it takes in the code, po_iKind
// where its value comes from. Label names stay text, since a label further down has no address
// yet.
struct CParsedOperand {
  INDEX po_iMode = VOM_NONE;
  INDEX po_iKind = OPK_PLAIN;
  SQUAD po_sqValue = 0;    // offset or index
  BOOL po_bFloat = FALSE;  // an immediate written as a float
  DOUBLE po_dValue = 0.0;
  std::string po_strText;  // label, string, identifier or instance name
};

// Only instructions and .raw lines take bytes in the code; .function and .extern lines add to the
// holder's tables.
enum LineKind { LK_NONE, LK_INSTRUCTION, LK_RAW, LK_FUNCTION, LK_EXTERN };

// One source line with its place in the code. pl_slAddress and pl_slSize are fixed in pass 1, and
// their sum is the address from which relative labels count. pl_iLine goes back into as_iLine
// later, so that an error found after pass 1 still names the right line.
struct CParsedLine {
  INDEX pl_iLine = 0;
  INDEX pl_iKind = LK_NONE;
  INDEX pl_iOpcode = -1;
  std::vector<CParsedOperand> pl_apo;
  std::vector<UBYTE> pl_aubRaw;
  std::string pl_strName;
  SLONG pl_slAddress = 0;
  SLONG pl_slSize = 0;
};

// Turns source text into bytecode. Pass 1 reads each line into a CParsedLine and places the
// labels, a trial encoding then finds unknown labels and bad constants, and pass 2 writes into the
// code holder. An error thrown before pass 2 therefore leaves the holder unchanged. Labels and
// extern names are not cleared between calls, so each source needs a new object.
class CAssembler {
 public:
  explicit CAssembler(CAssembledCode& code) : as_code(code) {}
  void Assemble_t(const char* strSource);

 private:
  CAssembledCode& as_code;
  INDEX as_iLine = 0;
  std::vector<std::string> as_astrLabels;
  std::vector<SLONG> as_aslLabels;
  std::vector<std::string> as_astrExterns;  // .extern names, appended after the existing links

  // Reports as_iLine, which must be current before a parsing or encoding method is called. Because
  // it does not return, a function such as FindLabel_t can end in it without a return value.
  [[noreturn]] void Error_t(const std::string& strText) const {
    ThrowF_t("Assembly error in line %1: %2", as_iLine, strText.c_str());
  }
  static std::string Trim(const std::string& str) {
    // isspace is undefined for negative values, so each character is cast to UBYTE first. A blank
    // string gives an empty one.
    size_t i = 0, j = str.size();
    while (i < j && isspace(UBYTE(str[i]))) i++;
    while (j > i && isspace(UBYTE(str[j - 1]))) j--;
    return str.substr(i, j - i);
  }
  static BOOL IsNameChar(char ch) { return isalnum(UBYTE(ch)) || ch == '_'; }
  std::string StripComment(const std::string& str) const;
  std::vector<std::string> SplitOperands(const std::string& str) const;
  SQUAD ParseInteger_t(const std::string& str) const;
  SQUAD ParseExpression_t(const std::string& str) const;
  SQUAD ParseOffset_t(const std::string& strInner, const char* strBase) const;
  std::string ParseQuoted_t(const std::string& str) const;
  CParsedOperand ParseOperand_t(const std::string& str) const;
  void ParseImmediate_t(const std::string& str, CParsedOperand& po) const;
  INDEX FindExtern(const std::string& strName) const;
  SLONG FindLabel_t(const std::string& strName) const;
  ULONG PoolOffset(const UBYTE* pub, SLONG ct);
  SWORD StringIndex(const std::string& str);
  SWORD IdentIndex(const std::string& str);
  void EncodeImmediate_t(const CParsedOperand& po, const std::string& strType, SLONG slNextAddress,
                         UBYTE* pub, SLONG& ctBytes) const;
  void Emit_t(const CParsedLine& pl);
};

// Cuts the line at the first semicolon outside quotes. Only the kind of quote that opened a text
// closes it, so 'a;"b' keeps its semicolon.
std::string CAssembler::StripComment(const std::string& str) const {
  char chQuote = 0;
  for (size_t i = 0; i < str.size(); i++) {
    const char ch = str[i];
    if (chQuote != 0) {
      if (ch == '\\') {
        // Steps over the escaped character, so an escaped quote does not end the text.
        i++;
      } else if (ch == chQuote) {
        chQuote = 0;
      }
    } else if (ch == '"' || ch == '\'') {
      chQuote = ch;
    } else if (ch == ';') {
      return str.substr(0, i);
    }
  }
  return str;
}

// Splits at commas outside quotes and keeps quotes and escapes as written, for ParseQuoted_t to
// resolve later. Blank text gives no operands, but "a," gives a second, empty one, which is an
// error.
std::vector<std::string> CAssembler::SplitOperands(const std::string& str) const {
  std::vector<std::string> astr;
  std::string strCurrent;
  char chQuote = 0;
  for (size_t i = 0; i < str.size(); i++) {
    const char ch = str[i];
    if (chQuote != 0) {
      strCurrent += ch;
      if (ch == '\\' && i + 1 < str.size()) {
        // The backslash and its character are copied as a pair, so the character is not taken for
        // a closing quote.
        strCurrent += str[++i];
      } else if (ch == chQuote) {
        chQuote = 0;
      }
    } else if (ch == '"' || ch == '\'') {
      chQuote = ch;
      strCurrent += ch;
    } else if (ch == ',') {
      astr.push_back(Trim(strCurrent));
      strCurrent.clear();
    } else {
      strCurrent += ch;
    }
  }
  if (chQuote != 0) {
    Error_t("unterminated quote");
  }
  strCurrent = Trim(strCurrent);
  if (!strCurrent.empty() || !astr.empty()) {
    astr.push_back(strCurrent);
  }
  for (const std::string& strOperand : astr) {
    if (strOperand.empty()) {
      Error_t("empty operand");
    }
  }
  return astr;
}

// Reads a single decimal or 0x number with an optional sign: "-0x10" skips the sign and the
// prefix, reads 16 and returns -16.
SQUAD CAssembler::ParseInteger_t(const std::string& strIn) const {
  const std::string str = Trim(strIn);
  if (str.empty()) {
    Error_t("missing number");
  }
  size_t i = 0;
  BOOL bNegative = FALSE;
  if (str[i] == '+' || str[i] == '-') {
    bNegative = str[i] == '-';
    i++;
  }
  int iBase = 10;
  if (str.size() > i + 1 && str[i] == '0' && (str[i + 1] == 'x' || str[i + 1] == 'X')) {
    iBase = 16;
    i += 2;
  }
  // Catches a lone sign and a bare "0x", which have no digits left at this point.
  if (i >= str.size()) {
    Error_t("bad number \"" + str + "\"");
  }
  UQUAD uq = 0;
  for (; i < str.size(); i++) {
    const char ch = str[i];
    int iDigit;
    if (ch >= '0' && ch <= '9') {
      iDigit = ch - '0';
    } else if (iBase == 16 && isxdigit(UBYTE(ch))) {
      // For F or f this is 'f' - 'a' + 10 = 15.
      iDigit = tolower(UBYTE(ch)) - 'a' + 10;
    } else {
      Error_t("bad number \"" + str + "\"");
    }
    // uq is at most 2^40 after this test, so one more digit gives at most 2^44 + 15 and the 64-bit
    // value cannot overflow.
    if (uq > (UQUAD(1) << 40)) {
      Error_t("number out of range \"" + str + "\"");
    }
    uq = uq * UQUAD(iBase) + UQUAD(iDigit);
  }
  return bNegative ? -SQUAD(uq) : SQUAD(uq);
}

// Terms joined by + and -: numbers and the names of the frame layout (P the pointer size,
// THIS, RETURN and CALLERBP the frame offsets of 'this', the return address and the caller's
// base pointer, RESULT where the result slot ends).
SQUAD CAssembler::ParseExpression_t(const std::string& strIn) const {
  const std::string str = Trim(strIn);
  SQUAD sqTotal = 0;
  size_t i = 0;
  BOOL bFirst = TRUE;
  // bFirst makes the body run once even for empty text, which then fails as a bad expression
  // instead of giving 0.
  while (i < str.size() || bFirst) {
    SQUAD sqSign = 1;
    while (i < str.size() && (str[i] == '+' || str[i] == '-' || isspace(UBYTE(str[i])))) {
      // Signs in a row multiply, so "8 - -4" gives 8 + 4 = 12.
      if (str[i] == '-') sqSign = -sqSign;
      i++;
    }
    size_t j = i;
    while (j < str.size() && (IsNameChar(str[j]))) j++;
    const std::string strTerm = str.substr(i, j - i);
    if (strTerm.empty()) {
      Error_t("bad expression \"" + str + "\"");
    }
    SQUAD sqTerm;
    // Letters after a digit stay in the same term: 0x1F reaches ParseInteger_t whole, and "4P"
    // fails there.
    if (isdigit(UBYTE(strTerm[0]))) {
      sqTerm = ParseInteger_t(strTerm);
    } else if (strTerm == "P") {
      sqTerm = VM_POINTER_SIZE;
    } else if (strTerm == "THIS") {
      sqTerm = VM_FRAME_THIS;
    } else if (strTerm == "RESULT") {
      sqTerm = VM_FRAME_RESULT_END;
    } else if (strTerm == "RETURN") {
      sqTerm = VM_FRAME_RETURN_ADDRESS;
    } else if (strTerm == "CALLERBP") {
      sqTerm = VM_FRAME_CALLER_BP;
    } else {
      Error_t("unknown name \"" + strTerm + "\"");
    }
    sqTotal += sqSign * sqTerm;
    // Tested after each term: with the sum held within 2^40 and a number of about 2^44 at most,
    // adding the next one cannot overflow.
    if (sqTotal < -(SQUAD(1) << 40) || sqTotal > (SQUAD(1) << 40)) {
      Error_t("number out of range \"" + str + "\"");
    }
    i = j;
    while (i < str.size() && isspace(UBYTE(str[i]))) i++;
    // Two terms need a sign between them; "8 4" stops here instead of adding up to 12.
    if (i < str.size() && str[i] != '+' && str[i] != '-') {
      Error_t("bad expression \"" + str + "\"");
    }
    bFirst = FALSE;
  }
  return sqTotal;
}

// "bp+8", "bp-4", "bp" (or with "this") to the offset.
SQUAD CAssembler::ParseOffset_t(const std::string& strInnerIn, const char* strBase) const {
  const std::string strInner = Trim(strInnerIn);
  const size_t ctBase = strlen(strBase);
  if (strInner.compare(0, ctBase, strBase) != 0) {
    Error_t("expected \"" + std::string(strBase) + "\" in \"" + strInner + "\"");
  }
  const std::string strRest = Trim(strInner.substr(ctBase));
  if (strRest.empty()) {
    return 0;
  }
  // The sign must follow the base, so a longer name that merely begins with it, such as "bpx", is
  // refused.
  if (strRest[0] != '+' && strRest[0] != '-') {
    Error_t("bad offset \"" + strInner + "\"");
  }
  // The rest keeps its own sign and may have several terms: "bp+8-12" passes on "+8-12" and gives
  // -4.
  return ParseExpression_t(strRest);
}

// Takes off the outer quotes and resolves the escapes. The first character must be the opening
// quote, which ParseOperand_t has checked. An escape not listed here gives the character itself,
// which is how a backslash or a quote gets into the text.
std::string CAssembler::ParseQuoted_t(const std::string& str) const {
  const char chQuote = str[0];
  if (str.size() < 2 || str.back() != chQuote) {
    Error_t("bad quoted text " + str);
  }
  std::string strOut;
  for (size_t i = 1; i + 1 < str.size(); i++) {
    char ch = str[i];
    if (ch == '\\') {
      // A backslash right before the closing quote has nothing to escape.
      if (i + 2 >= str.size()) {
        Error_t("bad escape in " + str);
      }
      ch = str[++i];
      switch (ch) {
        case 'n':
          strOut += '\n';
          break;
        case 't':
          strOut += '\t';
          break;
        case 'r':
          strOut += '\r';
          break;
        case 'x': {
          // Both hex digits must stand before the closing quote. In "\x41", 6 characters with its
          // quotes, the x is at 2, so i + 3 = 5 equals size - 1 and passes; with one digit less it
          // fails.
          if (i + 3 > str.size() - 1 || !isxdigit(UBYTE(str[i + 1])) || !isxdigit(UBYTE(str[i + 2]))) {
            Error_t("bad escape in " + str);
          }
          strOut += char(strtol(str.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
          break;
        }
        default:
          strOut += ch;
          break;
      }
    } else {
      strOut += ch;
    }
  }
  return strOut;
}

// Tries nan and inf, then a decimal float, then an integer expression. The operand's type is not
// known here, so the spelling alone sets po_bFloat, and EncodeImmediate_t converts or refuses the
// value later.
void CAssembler::ParseImmediate_t(const std::string& strIn, CParsedOperand& po) const {
  std::string str = Trim(strIn);
  po.po_iMode = VOM_CONSTANT;
  po.po_iKind = OPK_IMMEDIATE;
  std::string strLower;
  for (char ch : str) strLower += char(tolower(UBYTE(ch)));
  if (strLower == "nan" || strLower == "inf" || strLower == "+inf" || strLower == "-inf") {
    po.po_bFloat = TRUE;
    po.po_dValue = strLower == "nan"    ? std::numeric_limits<DOUBLE>::quiet_NaN()
                   : strLower[0] == '-' ? -std::numeric_limits<DOUBLE>::infinity()
                                        : std::numeric_limits<DOUBLE>::infinity();
    return;
  }
  // An e may be a hex digit, so text with 0x is not read as a float: 0x1E is 30, while 1e3 is
  // 1000.0.
  const BOOL bHex = strLower.find("0x") != std::string::npos;
  const size_t iFirstDigit = strLower.find_first_not_of("+-");
  // Without this test names such as RESULT and CALLERBP would go to strtod, because they contain
  // an e in lower case.
  const BOOL bNumeric = iFirstDigit != std::string::npos &&
                        (isdigit(UBYTE(strLower[iFirstDigit])) || strLower[iFirstDigit] == '.');
  if (!bHex && bNumeric && strLower.find_first_of(".e") != std::string::npos) {
    char* pchEnd = nullptr;
    po.po_bFloat = TRUE;
    po.po_dValue = strtod(str.c_str(), &pchEnd);
    // strtod has to use up the whole text, so "1.5+2" is an error rather than 1.5.
    if (pchEnd == str.c_str() || *pchEnd != 0) {
      Error_t("bad number \"" + str + "\"");
    }
    return;
  }
  po.po_sqValue = ParseExpression_t(str);
}

// Chooses the mode from the first characters and checks that the value fits the field of that
// mode. The order of the tests counts: "#ext:" must come before "#", and "[[" and "[this" before
// "[".
CParsedOperand CAssembler::ParseOperand_t(const std::string& str) const {
  CParsedOperand po;
  if (str.compare(0, 5, "mode(") == 0 && str.back() == ')') {
    po.po_iMode = INDEX(ParseInteger_t(str.substr(5, str.size() - 6)));
    // Only modes for which ModeSize gives 0 can be written this way, since there is no place here
    // for the operand bytes of the others. The disassembler prints such modes in the same form.
    if (po.po_iMode < 0 || po.po_iMode > 15 || ModeSize(po.po_iMode) != 0) {
      Error_t("mode() takes 0 or 11..15");
    }
    return po;
  }
  if (str.compare(0, 5, "#ext:") == 0) {
    // A constant holding the index of an instance link (calls name their native so).
    po.po_iMode = VOM_CONSTANT;
    po.po_iKind = OPK_EXTNAME;
    po.po_strText = Trim(str.substr(5));
    return po;
  }
  if (str[0] == '#') {
    ParseImmediate_t(str.substr(1), po);
    return po;
  }
  // The name is not looked up yet, so a branch may use a label that is defined further down.
  if (str[0] == '@' || str[0] == '&') {
    po.po_iMode = VOM_CONSTANT;
    po.po_iKind = str[0] == '@' ? OPK_LABELRELATIVE : OPK_LABELABSOLUTE;
    po.po_strText = Trim(str.substr(1));
    if (po.po_strText.empty()) {
      Error_t("missing label name");
    }
    return po;
  }
  if (str[0] == '"') {
    po.po_iMode = VOM_STRING;
    po.po_iKind = OPK_STRING;
    po.po_strText = ParseQuoted_t(str);
    return po;
  }
  if (str[0] == '\'') {
    po.po_iMode = VOM_IDENT;
    po.po_iKind = OPK_IDENT;
    po.po_strText = ParseQuoted_t(str);
    return po;
  }
  // The bracketed forms, with an optional width suffix.
  std::string strBody = str;
  std::string strSuffix;
  // Text after the last bracket is the suffix: "[bp+4]:16" splits into "[bp+4]" and ":16".
  const size_t iClose = str.rfind(']');
  if (iClose != std::string::npos && iClose + 1 < str.size()) {
    strBody = str.substr(0, iClose + 1);
    strSuffix = Trim(str.substr(iClose + 1));
  }
  // Returns what stands between the prefix and the last bracket. For "pool[12]" with the prefix
  // "pool[" it takes 8 - 5 - 1 = 2 characters from position 5, "12".
  auto Inner = [&](const std::string& strPrefix) -> std::string {
    if (strBody.compare(0, strPrefix.size(), strPrefix) != 0 || strBody.back() != ']') {
      Error_t("bad operand \"" + str + "\"");
    }
    return strBody.substr(strPrefix.size(), strBody.size() - strPrefix.size() - 1);
  };
  if (strBody.compare(0, 2, "[[") == 0) {
    // With fewer than four characters the opening and closing pairs would share brackets and the
    // length for substr would drop below zero.
    if (strBody.size() < 4 || strBody.compare(strBody.size() - 2, 2, "]]") != 0) {
      Error_t("bad operand \"" + str + "\"");
    }
    po.po_iMode = VOM_STACKINDIRECT;
    po.po_sqValue = ParseOffset_t(strBody.substr(2, strBody.size() - 4), "bp");
  } else if (strBody.compare(0, 5, "[this") == 0) {
    po.po_iMode = VOM_THISMEMBER;
    po.po_sqValue = ParseOffset_t(Inner("["), "this");
  } else if (strBody.compare(0, 1, "[") == 0) {
    po.po_sqValue = ParseOffset_t(Inner("["), "bp");
    // The short form is taken when the offset fits a signed byte: [bp+100] takes 1 byte, [bp+200]
    // takes 2. The suffix :16 asks for the wide form of a small offset.
    po.po_iMode = po.po_sqValue >= -128 && po.po_sqValue <= 127 ? VOM_STACK8 : VOM_STACK16;
    if (strSuffix == ":16") {
      po.po_iMode = VOM_STACK16;
      strSuffix.clear();
    }
  } else if (strBody.compare(0, 2, "*[") == 0) {
    // Begins with the 16-bit form; the suffix :32 changes the mode and with it the range allowed
    // below.
    po.po_iMode = VOM_POINTERLOCAL16;
    po.po_sqValue = ParseOffset_t(Inner("*["), "bp");
    if (strSuffix == ":32") {
      po.po_iMode = VOM_POINTERLOCAL;
      strSuffix.clear();
    }
  } else if (strBody.compare(0, 5, "pool[") == 0) {
    po.po_iMode = VOM_CONSTANT;
    // A byte offset into the constant pool as it stands. The kind stays OPK_PLAIN, so Emit_t makes
    // no new constant for it.
    po.po_sqValue = ParseInteger_t(Inner("pool["));
  } else if (strBody.compare(0, 4, "ext[") == 0) {
    po.po_iMode = VOM_EXTERN;
    po.po_sqValue = ParseInteger_t(Inner("ext["));
  } else if (strBody.compare(0, 4, "ext:") == 0) {
    po.po_iMode = VOM_EXTERN;
    po.po_iKind = OPK_EXTNAME;
    // Reads from str rather than strBody, since everything after "ext:" belongs to the name, even
    // behind a bracket.
    po.po_strText = Trim(str.substr(4));
    return po;
  } else if (strBody.compare(0, 4, "str[") == 0) {
    po.po_iMode = VOM_STRING;
    po.po_sqValue = ParseInteger_t(Inner("str["));
  } else if (strBody.compare(0, 3, "id[") == 0) {
    po.po_iMode = VOM_IDENT;
    po.po_sqValue = ParseInteger_t(Inner("id["));
  } else {
    Error_t("bad operand \"" + str + "\"");
  }
  // The forms that know a suffix have cleared it by now, so one still here does not belong, like
  // ":16" after "pool[4]".
  if (!strSuffix.empty()) {
    Error_t("bad operand suffix \"" + strSuffix + "\"");
  }
  // Range of the stored field.
  SQUAD sqMin = -32768, sqMax = 32767;
  // Pool offsets and extern indices are checked as unsigned 32-bit values, the :32 form as a
  // signed 32-bit one and the rest as signed 16-bit ones. It has to happen here, because Emit_t
  // narrows the values with plain casts.
  if (po.po_iMode == VOM_CONSTANT || po.po_iMode == VOM_EXTERN) {
    sqMin = 0;
    sqMax = 0xFFFFFFFFll;
  } else if (po.po_iMode == VOM_POINTERLOCAL) {
    sqMin = -0x80000000ll;
    sqMax = 0x7FFFFFFFll;
  }
  if (po.po_sqValue < sqMin || po.po_sqValue > sqMax) {
    Error_t("operand value out of range in \"" + str + "\"");
  }
  return po;
}

// Gives the index that a link has, or will have once pass 2 has added it. New names count on
// behind the links already there: with 3 links in the table, the second .extern name gets 3 + 1 =
// 4. A name found in the table is taken from there first.
INDEX CAssembler::FindExtern(const std::string& strName) const {
  for (INDEX i = 0; i < as_code.scm_amleInstanceLinks.Count(); i++) {
    if (as_code.scm_amleInstanceLinks[i].mle_strName == strName.c_str()) {
      return i;
    }
  }
  for (size_t i = 0; i < as_astrExterns.size(); i++) {
    if (as_astrExterns[i] == strName) {
      return as_code.scm_amleInstanceLinks.Count() + INDEX(i);
    }
  }
  return -1;
}

// First called after pass 1, when every label of the source has its address, so forward references
// work. Labels of earlier assemblies into the same holder are not searched.
SLONG CAssembler::FindLabel_t(const std::string& strName) const {
  for (size_t i = 0; i < as_astrLabels.size(); i++) {
    if (as_astrLabels[i] == strName) {
      return as_aslLabels[i];
    }
  }
  Error_t("unknown label \"" + strName + "\"");
}

// The pool offset of the bytes: an equal constant at a 4-byte boundary, or a new one.
ULONG CAssembler::PoolOffset(const UBYTE* pub, SLONG ct) {
  CStaticStackArray<UBYTE>& aub = as_code.scm_aubConstants;
  // The bound keeps memcmp inside the pool. Only the bytes count, not the type they were stored
  // for, so a match may lie within a longer constant or across two neighbours.
  for (INDEX i = 0; i + ct <= aub.Count(); i += 4) {
    if (memcmp(&aub[i], pub, size_t(ct)) == 0) {
      return ULONG(i);
    }
  }
  // A pool of uneven length is filled up first, because the search above finds a constant only at
  // a multiple of 4.
  while (aub.Count() % 4 != 0) {
    aub.Push() = 0;
  }
  const INDEX iOffset = aub.Count();
  // Rounds up to a multiple of 4: a 1-byte constant takes 4 bytes with zeros behind it, an 8-byte
  // one stays at 8.
  const SLONG ctPadded = (ct + 3) / 4 * 4;
  UBYTE* p = aub.Push(ctPadded);
  memset(p, 0, size_t(ctPadded));
  memcpy(p, pub, size_t(ct));
  return ULONG(iOffset);
}

// Returns the index of an equal string in the holder's table or appends a new one; null entries
// are passed over before strcmp would read them.
SWORD CAssembler::StringIndex(const std::string& str) {
  CStaticStackArray<CString>& astr = as_code.scm_astrStrings;
  for (INDEX i = 0; i < astr.Count(); i++) {
    if (!astr[i].IsNull() && strcmp(astr[i].c_str(), str.c_str()) == 0) {
      return SWORD(i);
    }
  }
  astr.Push() = CString(str.c_str(), INDEX(str.size()));
  return SWORD(astr.Count() - 1);
}

// Compares the converted identifiers and not the text, and appends one only when the table lacks
// it.
SWORD CAssembler::IdentIndex(const std::string& str) {
  const IDENT id = strConvertStringToID(str.c_str());
  CStaticStackArray<IDENT>& aid = as_code.scm_aidIdentifiers;
  for (INDEX i = 0; i < aid.Count(); i++) {
    if (aid[i] == id) {
      return SWORD(i);
    }
  }
  aid.Push() = id;
  return SWORD(aid.Count() - 1);
}

// Writes the bytes of a constant to pub, which needs room for 8, and their number to ctBytes. It
// changes neither the assembler nor the holder, so it can run first as a check in Assemble_t and
// again for the real bytes in Emit_t.
void CAssembler::EncodeImmediate_t(const CParsedOperand& po, const std::string& strType, SLONG slNextAddress,
                                   UBYTE* pub, SLONG& ctBytes) const {
  ctBytes = ConstantWidth(strType);
  if (po.po_iKind == OPK_EXTNAME) {
    const SLONG slIndex = FindExtern(po.po_strText);
    // Link indices, like the label values below, take 4 bytes whatever width the operand's type
    // has.
    ctBytes = 4;
    memcpy(pub, &slIndex, 4);
    return;
  }
  if (po.po_iKind == OPK_LABELRELATIVE || po.po_iKind == OPK_LABELABSOLUTE) {
    const SLONG slLabel = FindLabel_t(po.po_strText);
    // For an instruction of 8 bytes at 0x10 the next address is 0x18, so a relative label at 0x10
    // gives 0x10 - 0x18 = -8.
    const SLONG slValue = po.po_iKind == OPK_LABELRELATIVE ? slLabel - slNextAddress : slLabel;
    ctBytes = 4;
    memcpy(pub, &slValue, 4);
    return;
  }
  if (IsFloatType(strType)) {
    // An integer is taken for a float operand, so #2 gives 2.0; the other way round is refused
    // below.
    const DOUBLE d = po.po_bFloat ? po.po_dValue : DOUBLE(po.po_sqValue);
    if (ctBytes == 8) {
      memcpy(pub, &d, 8);
    } else {
      const FLOAT f = FLOAT(d);
      memcpy(pub, &f, 4);
    }
    return;
  }
  if (po.po_bFloat) {
    Error_t("a floating-point constant for an integer operand");
  }
  const SQUAD sq = po.po_sqValue;
  // Allows the signed and the unsigned reading of a width: for 1 byte the range is -128 to 255,
  // and both -1 and 255 end up as 0xFF. Eight bytes are left out, as a shift by 64 bits is
  // undefined and each SQUAD fits.
  if (ctBytes < 8) {
    const SQUAD sqMin = -(SQUAD(1) << (ctBytes * 8 - 1));
    const SQUAD sqMax = (SQUAD(1) << (ctBytes * 8)) - 1;
    if (sq < sqMin || sq > sqMax) {
      Error_t("constant out of range for a " + strType + " operand");
    }
  }
  const UQUAD uq = UQUAD(sq);
  // Takes the low bytes of the value, which relies on little-endian order.
  memcpy(pub, &uq, size_t(ctBytes));
}

// Writes one parsed line at the end of the holder's code. Instructions go through the cdcEmit
// functions, which work on the cursor that Assemble_t has pointed at this holder. The bytes
// written must add up to pl_slSize, or the labels behind this line would no longer match the code.
void CAssembler::Emit_t(const CParsedLine& pl) {
  as_iLine = pl.pl_iLine;
  if (pl.pl_iKind == LK_RAW) {
    CStaticStackArray<UBYTE>& aub = as_code.scm_aubCode;
    UBYTE* p = aub.Push(INDEX(pl.pl_aubRaw.size()));
    if (!pl.pl_aubRaw.empty()) {
      memcpy(p, pl.pl_aubRaw.data(), pl.pl_aubRaw.size());
    }
    // Raw bytes go past the emitter, so the cursor is moved by hand to stay level with the end of
    // the code.
    cdc_slCurrentAddress += SLONG(pl.pl_aubRaw.size());
    return;
  }
  if (pl.pl_iKind == LK_FUNCTION) {
    as_code.AddFunction(pl.pl_strName.c_str(), pl.pl_slAddress);
    return;
  }
  if (pl.pl_iKind == LK_EXTERN) {
    // Pass 1 has already found an instance under this name, and the links are added in source
    // order, which the indices from FindExtern depend on.
    as_code.AddInstanceLink(mdFindDataByName(pl.pl_strName.c_str()));
    return;
  }
  if (pl.pl_iKind != LK_INSTRUCTION) {
    return;
  }
  const std::vector<std::string> astrTypes = OperandTypes(pl.pl_iOpcode);
  const SLONG slNextAddress = pl.pl_slAddress + pl.pl_slSize;
  cdcEmitOpcode(UWORD(pl.pl_iOpcode), 0);
  for (size_t i = 0; i < pl.pl_apo.size(); i++) {
    const CParsedOperand& po = pl.pl_apo[i];
    const SLONG slValue = SLONG(po.po_sqValue);
    switch (po.po_iMode) {
      case VOM_STACK8:
        cdcEmitStackOperand(SWORD(slValue), FALSE, FALSE);
        break;
      case VOM_STACK16:
        cdcEmitStackOperand(SWORD(slValue), TRUE, FALSE);
        break;
      case VOM_STACKINDIRECT:
        cdcEmitStackOperand(SWORD(slValue), TRUE, TRUE);
        break;
      case VOM_CONSTANT: {
        ULONG ulOffset = ULONG(po.po_sqValue);
        // A plain operand already is a pool offset. The other kinds are encoded and placed in the
        // pool first, and the code gets only the 4-byte offset.
        if (po.po_iKind != OPK_PLAIN) {
          UBYTE aub[8] = {};
          SLONG ctBytes = 0;
          EncodeImmediate_t(po, astrTypes[i], slNextAddress, aub, ctBytes);
          ulOffset = PoolOffset(aub, ctBytes);
        }
        cdcEmitInlineOperand(&ulOffset, 4);
        break;
      }
      case VOM_POINTERLOCAL:
        cdcEmitPointerLocalOperand(slValue);
        break;
      case VOM_EXTERN: {
        const SLONG slIndex = po.po_iKind == OPK_EXTNAME ? FindExtern(po.po_strText) : slValue;
        cdcEmitExternInstanceOperand(slIndex);
        break;
      }
      case VOM_THISMEMBER:
        cdcEmitThisMemberOperand(SWORD(slValue));
        break;
      case VOM_POINTERLOCAL16:
        cdcEmitPointerLocal16Operand(SWORD(slValue));
        break;
      case VOM_STRING: {
        const SWORD sw = po.po_iKind == OPK_STRING ? StringIndex(po.po_strText) : SWORD(slValue);
        cdcEmitStringOperand(sw);
        break;
      }
      case VOM_IDENT: {
        const SWORD sw = po.po_iKind == OPK_IDENT ? IdentIndex(po.po_strText) : SWORD(slValue);
        cdcEmitIdentOperand(sw);
        break;
      }
      default:
        cdcSetOperandMode(cdc_ubOperandIndex, po.po_iMode);
        // No emit function runs for an operand without bytes, so the index is moved on here for
        // the next operand.
        cdc_ubOperandIndex++;
        break;
    }
  }
}

// Appends the source to the code the holder already has, so addresses start at the present length
// and labels count from the start of the whole code. A null source counts as empty.
void CAssembler::Assemble_t(const char* strSource) {
  std::vector<CParsedLine> apl;
  SLONG slAddress = as_code.scm_aubCode.Count();
  const std::string strAll = strSource != nullptr ? strSource : "";
  size_t iStart = 0;
  as_iLine = 0;
  // Pass 1: read every line, place every label; nothing is changed yet.
  while (iStart <= strAll.size()) {
    size_t iEnd = strAll.find('\n', iStart);
    if (iEnd == std::string::npos) {
      iEnd = strAll.size();
    }
    as_iLine++;
    std::string strLine = Trim(StripComment(strAll.substr(iStart, iEnd - iStart)));
    // After the last line iEnd is the text's length, so iStart ends up one past it and stops the
    // loop. Text without a final line break is read in full.
    iStart = iEnd + 1;
    // Labels.
    for (;;) {
      size_t i = 0;
      while (i < strLine.size() && IsNameChar(strLine[i])) i++;
      // A label is a name with a colon directly behind it. "a: b:" puts two labels on one address,
      // while in "op [bp+4]:16" the name ends at a space, so the later colon is left alone.
      if (i == 0 || i >= strLine.size() || strLine[i] != ':') {
        break;
      }
      const std::string strLabel = strLine.substr(0, i);
      for (const std::string& str : as_astrLabels) {
        if (str == strLabel) {
          Error_t("label \"" + strLabel + "\" defined twice");
        }
      }
      as_astrLabels.push_back(strLabel);
      // slAddress grows only after a line has been read, so the label gets the address of the next
      // bytes, on this line or a later one.
      as_aslLabels.push_back(slAddress);
      strLine = Trim(strLine.substr(i + 1));
    }
    if (strLine.empty()) {
      continue;
    }
    CParsedLine pl;
    pl.pl_iLine = as_iLine;
    pl.pl_slAddress = slAddress;
    size_t iWord = 0;
    while (iWord < strLine.size() && !isspace(UBYTE(strLine[iWord]))) iWord++;
    const std::string strWord = strLine.substr(0, iWord);
    const std::string strRest = Trim(strLine.substr(iWord));
    if (strWord == ".function" || strWord == ".extern") {
      if (strRest.empty()) {
        Error_t(strWord + " needs a name");
      }
      pl.pl_iKind = strWord == ".function" ? LK_FUNCTION : LK_EXTERN;
      pl.pl_strName = strRest;
      if (pl.pl_iKind == LK_EXTERN) {
        // Looked up already here, so that an unknown name fails before the holder has been
        // changed.
        if (mdFindDataByName(strRest.c_str()) == nullptr) {
          Error_t("no registered instance \"" + strRest + "\"");
        }
        as_astrExterns.push_back(strRest);
      }
    } else if (strWord == ".raw") {
      pl.pl_iKind = LK_RAW;
      size_t i = 0;
      while (i < strRest.size()) {
        while (i < strRest.size() && isspace(UBYTE(strRest[i]))) i++;
        size_t j = i;
        while (j < strRest.size() && !isspace(UBYTE(strRest[j]))) j++;
        if (j > i) {
          const SQUAD sq = ParseInteger_t(strRest.substr(i, j - i));
          // Accepts both spellings of a byte: -1 and 255 are stored as 0xFF.
          if (sq < -128 || sq > 255) {
            Error_t("a raw byte out of range");
          }
          pl.pl_aubRaw.push_back(UBYTE(sq));
        }
        i = j;
      }
      pl.pl_slSize = SLONG(pl.pl_aubRaw.size());
    } else {
      pl.pl_iKind = LK_INSTRUCTION;
      pl.pl_iOpcode = vmFindOpcode(strWord.c_str());
      if (pl.pl_iOpcode < 0) {
        Error_t("unknown opcode \"" + strWord + "\"");
      }
      const std::vector<std::string> astrOperands = SplitOperands(strRest);
      const INDEX ctExpected = vmGetOpcodeOperandsCount(pl.pl_iOpcode);
      // Later steps look up types by operand number, so a surplus operand must not get through.
      if (INDEX(astrOperands.size()) != ctExpected) {
        Error_t(strWord + " takes " + std::to_string(ctExpected) + " operands");
      }
      // Size of the header plus the bytes of each mode: with [bp+4] and a constant as operands it
      // is the header + 1 + 4.
      pl.pl_slSize = VM_INSTRUCTION_HEADER_SIZE;
      for (const std::string& strOperand : astrOperands) {
        CParsedOperand po = ParseOperand_t(strOperand);
        // Checked while reading, so an .extern line must stand above the operand that names it.
        // When pass 2 reaches the operand, that link is already in the table.
        if (po.po_iKind == OPK_EXTNAME && FindExtern(po.po_strText) < 0) {
          Error_t("no instance link \"" + po.po_strText + "\"");
        }
        pl.pl_slSize += ModeSize(po.po_iMode);
        pl.pl_apo.push_back(po);
      }
    }
    slAddress += pl.pl_slSize;
    apl.push_back(pl);
  }
  // Labels and constants must be encodable before anything is emitted.
  for (const CParsedLine& pl : apl) {
    as_iLine = pl.pl_iLine;
    if (pl.pl_iKind != LK_INSTRUCTION) {
      continue;
    }
    const std::vector<std::string> astrTypes = OperandTypes(pl.pl_iOpcode);
    for (size_t i = 0; i < pl.pl_apo.size(); i++) {
      if (pl.pl_apo[i].po_iMode == VOM_CONSTANT && pl.pl_apo[i].po_iKind != OPK_PLAIN) {
        UBYTE aub[8];
        SLONG ctBytes;
        // Called only for its errors; the bytes are dropped. Emit_t encodes the same operands with
        // the same addresses later, so an unknown label or a constant out of range shows up before
        // the first byte is written.
        EncodeImmediate_t(pl.pl_apo[i], astrTypes[i], pl.pl_slAddress + pl.pl_slSize, aub, ctBytes);
      }
    }
  }
  // Pass 2: emit at the end of the code, on a cursor of our own.
  CScriptCode* pmodSaved = cdc_pmodCurrentModule;
  // The emitter keeps its module and cursor in globals. They are saved here and put back below, so
  // that an emission under way elsewhere can go on where it was.
  const SLONG slSavedAddress = cdc_slCurrentAddress;
  const SLONG slSavedModeWord = cdc_slModeWordPosition;
  const UBYTE ubSavedOperand = cdc_ubOperandIndex;
  cdc_pmodCurrentModule = &as_code;
  cdc_slCurrentAddress = as_code.scm_aubCode.Count();
  for (const CParsedLine& pl : apl) {
    Emit_t(pl);
  }
  // Handed over only after all lines are emitted, so a source that fails in pass 1 or in the check
  // leaves no labels behind.
  for (size_t i = 0; i < as_astrLabels.size(); i++) {
    as_code.ac_astrLabels.Push() = as_astrLabels[i].c_str();
    as_code.ac_aslLabels.Push() = as_aslLabels[i];
  }
  cdc_pmodCurrentModule = pmodSaved;
  cdc_slCurrentAddress = slSavedAddress;
  cdc_slModeWordPosition = slSavedModeWord;
  cdc_ubOperandIndex = ubSavedOperand;
}

// ---- Disassembling ----

class CDisassembler {
 public:
  // Turns the code from slBegin up to, but not including, slEnd into assembler text. A first pass
  // collects instruction starts and branch targets, a second one prints, because a label may have
  // to appear above the branch that uses it. The object only refers to the code, which must
  // outlive it, and it expects a range already clipped as vmDisassemble does.
  CDisassembler(const CScriptCode& code, SLONG slBegin, SLONG slEnd)
      : ds_code(code), ds_slBegin(slBegin), ds_slEnd(slEnd) {}
  CString Disassemble();

 private:
  const CScriptCode& ds_code;
  SLONG ds_slBegin;
  SLONG ds_slEnd;
  // Addresses at which the first pass began to decode. A branch is printed with a label only if
  // its target is one of them, since a label line cannot stand inside an instruction.
  std::set<SLONG> ds_setStarts;
  // Targets of the branches found in the first pass; some may lie outside the range or within an
  // instruction.
  std::set<SLONG> ds_setTargets;

  struct COperandText {
    std::string ot_strText;
    BOOL ot_bBranch = FALSE;      // a branch offset read from the pool
    SQUAD ot_sqBranchTarget = 0;  // its target address
  };
  // Decodes one instruction at slAddress; FALSE when it has no handler or is cut off.
  BOOL DecodeInstruction(SLONG slAddress, INDEX& iOpcode, std::vector<COperandText>& aot,
                         SLONG& slNext) const;
  // Copies a value out of the code and moves slAddress past it; when the value would reach beyond
  // ds_slEnd it changes nothing. The size is subtracted from the end rather than added to the
  // address, so a large address cannot overflow. memcpy is used because values in the code need
  // not be aligned.
  template <class T>
  BOOL ReadCode(SLONG& slAddress, T& value) const {
    if (slAddress < 0 || slAddress > ds_slEnd - SLONG(sizeof(T))) {
      return FALSE;
    }
    memcpy(&value, &ds_code.scm_aubCode.sa_Array[slAddress], sizeof(T));
    slAddress += SLONG(sizeof(T));
    return TRUE;
  }
  std::string ConstantText(ULONG ulOffset, const std::string& strType) const;
  static std::string Quote(const char* str, char chQuote);
  static std::string Offset(const char* strBase, SLONG sl);
};

// Writes text in the form that ParseQuoted_t reads back, with the quote character and backslashes
// escaped.
std::string CDisassembler::Quote(const char* str, char chQuote) {
  std::string strOut(1, chQuote);
  for (const char* pch = str; *pch != 0; pch++) {
    // Unsigned, so bytes from 0x80 up do not count as below 0x20 and pass through unchanged.
    const UBYTE ub = UBYTE(*pch);
    if (ub == UBYTE(chQuote) || ub == '\\') {
      strOut += '\\';
      strOut += char(ub);
    } else if (ub == '\n') {
      strOut += "\\n";
    } else if (ub == '\t') {
      strOut += "\\t";
    } else if (ub == '\r') {
      strOut += "\\r";
    } else if (ub < 0x20 || ub == 0x7F) {
      char ach[8];
      // Two digits exactly, as ParseQuoted_t expects: byte 1 gives \x01.
      snprintf(ach, sizeof(ach), "\\x%02X", ub);
      strOut += ach;
    } else {
      strOut += char(ub);
    }
  }
  strOut += chQuote;
  return strOut;
}

std::string CDisassembler::Offset(const char* strBase, SLONG sl) {
  char ach[64];
  // The sign is printed apart from the number: -4 gives "bp-4" and 0 gives "bp+0", both of which
  // ParseOffset_t accepts.
  snprintf(ach, sizeof(ach), "%s%c%d", strBase, sl < 0 ? '-' : '+', sl < 0 ? -sl : sl);
  return ach;
}

// Prints a pool constant in the way its operand type asks for. A type not listed below, or a
// constant that would reach past the end of the pool, gives pool[n], which the assembler also
// reads.
std::string CDisassembler::ConstantText(ULONG ulOffset, const std::string& strType) const {
  const SLONG ctBytes = ConstantWidth(strType);
  const CStaticStackArray<UBYTE>& aub = ds_code.scm_aubConstants;
  const BOOL bTyped = strType == "D" || strType == "F" || strType == "L" || strType == "LS" ||
                      strType == "W" || strType == "WS" || strType == "B" || strType == "BS" ||
                      strType == "H" || strType == "ID" || strType == "P";
  char ach[64];
  // Added in 64 bits, so that a very large offset cannot wrap around and pass the test.
  if (!bTyped || SQUAD(ulOffset) + ctBytes > aub.Count()) {
    snprintf(ach, sizeof(ach), "pool[%u]", ulOffset);
    return ach;
  }
  const UBYTE* pub = &aub.sa_Array[ulOffset];
  if (IsFloatType(strType)) {
    DOUBLE d;
    if (ctBytes == 8) {
      memcpy(&d, pub, 8);
    } else {
      FLOAT f;
      memcpy(&f, pub, 4);
      d = f;
    }
    if (std::isnan(d)) return "#nan";
    if (std::isinf(d)) return d < 0 ? "#-inf" : "#inf";
    // 17 significant digits bring back the same double, and 9 the same float.
    snprintf(ach, sizeof(ach), ctBytes == 8 ? "#%.17g" : "#%.9g", d);
    // A float constant keeps a mark of its kind so that it reads back the same.
    std::string str = ach;
    // 2.0 prints as "#2" and needs the ".0"; 1e+20 already has its e.
    if (str.find_first_of(".e") == std::string::npos) {
      str += ".0";
    }
    return str;
  }
  // Cleared first, so the upper bytes are 0 when the type is shorter than 8 bytes.
  UQUAD uq = 0;
  memcpy(&uq, pub, size_t(ctBytes));
  if (IsSignedType(strType)) {
    // Moves the sign bit to the top and shifts back to spread it: for the byte 0xFE the shift is
    // 56 and the result is -2.
    const SQUAD sq = SQUAD(uq << (64 - 8 * ctBytes)) >> (64 - 8 * ctBytes);
    snprintf(ach, sizeof(ach), "#%lld", static_cast<long long>(sq));
  } else {
    snprintf(ach, sizeof(ach), "#%llu", static_cast<unsigned long long>(uq));
  }
  return ach;
}

// Fills aot with the text of each operand. When it returns FALSE, slNext tells why: it is past the
// header for an opcode without a name, and still slAddress for a cut-off instruction. iOpcode
// stays -1 when not even the header could be read.
BOOL CDisassembler::DecodeInstruction(SLONG slAddress, INDEX& iOpcode, std::vector<COperandText>& aot,
                                      SLONG& slNext) const {
  aot.clear();
  iOpcode = -1;
  slNext = slAddress;
  UWORD uwOpcode, uwModes;
  SLONG sl = slAddress;
  // The header is two 16-bit words, the opcode and then the modes with 4 bits each.
  if (!ReadCode(sl, uwOpcode) || !ReadCode(sl, uwModes)) {
    return FALSE;
  }
  iOpcode = uwOpcode;
  if (vmGetOpcodeName(iOpcode) == nullptr) {
    slNext = sl;
    return FALSE;
  }
  const std::vector<std::string> astrTypes = OperandTypes(iOpcode);
  // Like the decoder: an operand without bytes does not move on to the next mode.
  INDEX iOperandIndex = 0;
  for (size_t i = 0; i < astrTypes.size(); i++) {
    // The lowest 4 bits come first: in 0x21 index 0 has mode 1 and index 1 has mode 2.
    const INDEX iMode = (uwModes >> (4 * iOperandIndex)) & 15;
    COperandText ot;
    char ach[64];
    switch (iMode) {
      case VOM_STACK8: {
        SBYTE sb;
        if (!ReadCode(sl, sb)) return FALSE;
        ot.ot_strText = "[" + Offset("bp", sb) + "]";
        break;
      }
      case VOM_STACK16:
      case VOM_STACKINDIRECT:
      case VOM_THISMEMBER:
      case VOM_POINTERLOCAL16: {
        SWORD sw;
        if (!ReadCode(sl, sw)) return FALSE;
        if (iMode == VOM_STACK16) {
          // A small offset in the wide form is marked with :16. Without it ParseOperand_t would
          // choose the 1-byte form, and the code after it would move.
          ot.ot_strText = "[" + Offset("bp", sw) + "]" + (sw >= -128 && sw <= 127 ? ":16" : "");
        } else if (iMode == VOM_STACKINDIRECT) {
          ot.ot_strText = "[[" + Offset("bp", sw) + "]]";
        } else if (iMode == VOM_THISMEMBER) {
          ot.ot_strText = "[" + Offset("this", sw) + "]";
        } else {
          ot.ot_strText = "*[" + Offset("bp", sw) + "]";
        }
        break;
      }
      case VOM_CONSTANT: {
        ULONG ul;
        if (!ReadCode(sl, ul)) return FALSE;
        ot.ot_strText = ConstantText(ul, astrTypes[i]);
        // The distance is read from the pool a second time, as ConstantText returns only text. An
        // offset too near the end of the pool leaves ot_bBranch FALSE.
        if (IsBranch(iOpcode, INDEX(i)) && SQUAD(ul) + 4 <= ds_code.scm_aubConstants.Count()) {
          SLONG slOffset;
          memcpy(&slOffset, &ds_code.scm_aubConstants.sa_Array[ul], 4);
          ot.ot_bBranch = TRUE;
          ot.ot_sqBranchTarget = slOffset;  // relative until the instruction's end is known
        }
        break;
      }
      case VOM_POINTERLOCAL: {
        SLONG slOffset;
        if (!ReadCode(sl, slOffset)) return FALSE;
        ot.ot_strText = "*[" + Offset("bp", slOffset) + "]:32";
        break;
      }
      case VOM_EXTERN: {
        ULONG ul;
        if (!ReadCode(sl, ul)) return FALSE;
        snprintf(ach, sizeof(ach), "ext[%u]", ul);
        ot.ot_strText = ach;
        break;
      }
      case VOM_STRING: {
        SWORD sw;
        if (!ReadCode(sl, sw)) return FALSE;
        const CStaticStackArray<CString>& astr = ds_code.scm_astrStrings;
        // A null string or an index outside the table prints as str[n], which keeps the number and
        // is read back as a plain index.
        if (sw >= 0 && sw < astr.Count() && !astr.sa_Array[sw].IsNull()) {
          ot.ot_strText = Quote(astr.sa_Array[sw].c_str(), '"');
        } else {
          snprintf(ach, sizeof(ach), "str[%d]", sw);
          ot.ot_strText = ach;
        }
        break;
      }
      case VOM_IDENT: {
        SWORD sw;
        if (!ReadCode(sl, sw)) return FALSE;
        const CStaticStackArray<IDENT>& aid = ds_code.scm_aidIdentifiers;
        if (sw >= 0 && sw < aid.Count()) {
          ot.ot_strText = Quote(strConvertIDToString(aid.sa_Array[sw]), '\'');
        } else {
          snprintf(ach, sizeof(ach), "id[%d]", sw);
          ot.ot_strText = ach;
        }
        break;
      }
      default:
        snprintf(ach, sizeof(ach), "mode(%d)", iMode);
        ot.ot_strText = ach;
        aot.push_back(ot);
        continue;
    }
    iOperandIndex++;
    aot.push_back(ot);
  }
  slNext = sl;
  // Branch offsets are relative to the next instruction.
  for (COperandText& ot : aot) {
    if (ot.ot_bBranch) {
      ot.ot_sqBranchTarget += slNext;
    }
  }
  return TRUE;
}

CString CDisassembler::Disassemble() {
  // Pass 1: instruction starts and branch targets.
  std::vector<COperandText> aot;
  INDEX iOpcode;
  SLONG slNext;
  for (SLONG sl = ds_slBegin; sl < ds_slEnd;) {
    // Entered before decoding, so an address with an unknown opcode also counts as a start and can
    // carry a label.
    ds_setStarts.insert(sl);
    if (!DecodeInstruction(sl, iOpcode, aot, slNext)) {
      // These steps must match those of the printing loop below, or the collected starts would not
      // fit the printed lines. An unknown opcode costs its header only; a cut-off instruction ends
      // the pass.
      if (vmGetOpcodeName(iOpcode) == nullptr && slNext > sl && sl + VM_INSTRUCTION_HEADER_SIZE <= ds_slEnd) {
        sl = slNext;  // an opcode without a handler: its header only
        continue;
      }
      break;
    }
    for (const COperandText& ot : aot) {
      if (ot.ot_bBranch) {
        ds_setTargets.insert(SLONG(ot.ot_sqBranchTarget));
      }
    }
    sl = slNext;
  }
  // Module functions by address.
  std::string strOut;
  char ach[64];
  for (SLONG sl = ds_slBegin; sl < ds_slEnd;) {
    for (INDEX i = 0; i < ds_code.scm_apdiInstances.Count(); i++) {
      const CDataInstance* pdi = ds_code.scm_apdiInstances[i];
      // A function whose address lies within an instruction gets no line, because sl stops only at
      // starts. Several functions at one address get one line each.
      if (pdi != nullptr && pdi->di_slValue == sl) {
        strOut += std::string(".function ") + pdi->GetNameText() + "\n";
      }
    }
    if (ds_setTargets.count(sl) != 0) {
      // The name comes from the address, 0x10 giving L0010, so the line matches the "@L0010" that
      // a branch to it prints below.
      snprintf(ach, sizeof(ach), "L%04X:\n", ULONG(sl));
      strOut += ach;
    }
    const BOOL bDecoded = DecodeInstruction(sl, iOpcode, aot, slNext);
    if (!bDecoded) {
      // No handler: the header as raw bytes, then on. Cut off: the rest as raw bytes.
      const BOOL bHeaderOnly =
          vmGetOpcodeName(iOpcode) == nullptr && sl + VM_INSTRUCTION_HEADER_SIZE <= ds_slEnd;
      const SLONG slRawEnd = bHeaderOnly ? sl + VM_INSTRUCTION_HEADER_SIZE : ds_slEnd;
      strOut += "    .raw";
      for (SLONG i = sl; i < slRawEnd; i++) {
        snprintf(ach, sizeof(ach), " 0x%02X", ds_code.scm_aubCode.sa_Array[i]);
        strOut += ach;
      }
      strOut += "\n";
      sl = slRawEnd;
      continue;
    }
    strOut += "    ";
    strOut += vmGetOpcodeName(iOpcode);
    for (size_t i = 0; i < aot.size(); i++) {
      strOut += i == 0 ? " " : ", ";
      const COperandText& ot = aot[i];
      // A target without a label line keeps the text of its constant, the distance as a number.
      // The range is tested on the 64-bit value, since the SLONG used for the set lookup could
      // have lost its upper bits.
      if (ot.ot_bBranch && ds_setStarts.count(SLONG(ot.ot_sqBranchTarget)) != 0 &&
          ot.ot_sqBranchTarget >= ds_slBegin && ot.ot_sqBranchTarget < ds_slEnd) {
        snprintf(ach, sizeof(ach), "@L%04X", ULONG(ot.ot_sqBranchTarget));
        strOut += ach;
      } else {
        strOut += ot.ot_strText;
      }
    }
    strOut += "\n";
    sl = slNext;
  }
  return CString(strOut.c_str(), INDEX(strOut.size()));
}

}  // namespace

// Each call has its own CAssembler, so two sources added to one holder may use the same label
// names. After an error in reading or checking, the holder is as it was before.
void vmAssemble_t(CAssembledCode& code, const char* strSource) {
  CAssembler as(code);
  as.Assemble_t(strSource);
}

// Clips the range to the code first: a negative slEnd, or one past the end, means up to the end,
// and an empty range gives an empty text. slBegin should be the start of an instruction, because
// the bytes there are read as a header.
CString vmDisassemble(const CScriptCode& code, SLONG slBegin, SLONG slEnd) {
  const SLONG slCodeEnd = code.scm_aubCode.Count();
  if (slEnd < 0 || slEnd > slCodeEnd) {
    slEnd = slCodeEnd;
  }
  if (slBegin < 0) {
    slBegin = 0;
  }
  if (slBegin >= slEnd) {
    return CString("");
  }
  CDisassembler ds(code, slBegin, slEnd);
  return ds.Disassemble();
}

}  // namespace DrovaneEngine

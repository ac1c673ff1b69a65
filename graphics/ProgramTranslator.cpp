// The GPU-program translator: the engine's program text (Direct3D 1.x-style assembly under a
// "QZvs."/"QZps." header, with per-API blocks and line prefixes) into Direct3D assembly, kept at
// its version or raised to 2.0, or into an ARB vertex or fragment program. Line by line, by
// fixed rules, with declarations gathered in a header that grows while the body is written.
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Core/Console.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {

namespace {

// Bits tested in gfx_ulFlags. The first permits half-precision "H" opcodes and the
// NV_fragment_program option, the second the NV_fragment_program2 option and a native NRM.
constexpr ULONG GFXF_NVFRAGMENTPROGRAM = 0x100000;
constexpr ULONG GFXF_NVFRAGMENTPROGRAM2 = 0x200000;

// Table sizes of the registers the translator keeps flags for.
constexpr INDEX CT_CONSTANTS = 1024;
// These sizes are also the limits that RegIndex checks, so a number at or above them ends the
// translation instead of reaching past a table.
constexpr INDEX CT_TEMPORARIES = 64;
constexpr INDEX CT_TEXTURES = 16;
constexpr INDEX CT_INPUTS = 16;
constexpr INDEX CT_SAMPLERS = 16;
constexpr INDEX CT_TEXCOORDOUTS = 16;
// A 1.x texture register raised to 2.0 lives in r(N+4), written as one digit.
constexpr INDEX MAX_RAISED_TEXTURE = 5;

// Flags of the register tables.
constexpr UBYTE RF_USED = 1;      // declared (constants, temporaries, inputs, texture registers)
// The value 2 has a different meaning in each table. In tr_aubV it is RF_COLOR for vertex programs
// and RF_INVERT for pixel programs, which cannot clash because one translation handles one kind of
// program.
constexpr UBYTE RF_RELATIVE = 2;  // constants: base of a relative address
constexpr UBYTE RF_COLOR = 2;     // vertex inputs: the vertex colour
constexpr UBYTE RF_INVERT = 2;    // pixel r, t, v: modifier temporaries valid
constexpr UBYTE RF_X2 = 4;
constexpr UBYTE RF_BIAS = 8;
constexpr UBYTE RF_BX2 = 16;

// SEL_XBPLUS lines are dropped for both APIs and SEL_XBMINUS lines are kept for both. SEL_NKD
// lines are copied to the body without translation.
enum Selector { SEL_NONE, SEL_OGL, SEL_D3D, SEL_NKD, SEL_PP1, SEL_PP2, SEL_XBPLUS, SEL_XBMINUS };

// A register number or table index beyond the tables: the translation fails.
struct CRegisterError {
  // The offending operand as written, used only for the warning text.
  std::string re_strToken;
};

// State of one translation. The line functions append to the header and the body, and the register
// tables remember what has been declared so that a second use adds no second declaration.
struct CTranslation {
  BOOL tr_bOGL = FALSE;
  BOOL tr_bVertex = FALSE;
  // True only for a pixel program that stays at 1.x. It is cleared when the program is raised, so
  // the later steps treat it as 2.0.
  BOOL tr_b1x = FALSE;
  BOOL tr_bRaise = FALSE;
  std::string tr_strHeader, tr_strBody, tr_strTail;
  std::vector<std::string> tr_astrOps;  // operands of the current line (at most six)
  UBYTE tr_aubC[CT_CONSTANTS];
  UBYTE tr_aubR[CT_TEMPORARIES];
  UBYTE tr_aubT[CT_TEXTURES];
  UBYTE tr_aubV[CT_INPUTS];
  UBYTE tr_aubOT[CT_TEXCOORDOUTS];
  UBYTE tr_aubS[CT_SAMPLERS];  // sampler targets: 0 2D, 1 1D, 2 rectangle, 3 volume, 4 cube
  // These flags and the tables above have no initial value here. ResetTranslation must run before
  // they are read.
  BOOL tr_bPos, tr_bFog, tr_bD0, tr_bD1, tr_bA0, tr_bFragV0, tr_bFragV1;
  // Bit N is set once "texcoord tN" was seen in a raised program. Such a register keeps its name,
  // while other t registers are renamed to r(N+4).
  ULONG tr_ulTexcoordMask = 0;
  BOOL tr_bRelative = FALSE;
  // Destination, without mask, of the latest pixel instruction. The closing "MOV oC0" copies it,
  // and an empty string means that no such move is wanted.
  std::string tr_strLastWritten;
  BOOL tr_bLastClosed = FALSE;  // oC0 was written: no final move
  // Points at the caller's flags and is valid only while gfuParseShaderProgram runs.
  ULONG* tr_pulFlags = nullptr;
};

// The one shared instance, which the helpers below use directly. Two translations must therefore
// not run at the same time.
CTranslation _tr;

// Clears what a former program left behind. The mode flags and tr_pulFlags are not touched, and
// the caller sets them right after this call.
void ResetTranslation() {
  CTranslation& tr = _tr;
  tr.tr_strHeader.clear();
  tr.tr_strBody.clear();
  tr.tr_strTail.clear();
  tr.tr_astrOps.clear();
  std::memset(tr.tr_aubC, 0, sizeof(tr.tr_aubC));
  std::memset(tr.tr_aubR, 0, sizeof(tr.tr_aubR));
  std::memset(tr.tr_aubT, 0, sizeof(tr.tr_aubT));
  std::memset(tr.tr_aubV, 0, sizeof(tr.tr_aubV));
  std::memset(tr.tr_aubOT, 0, sizeof(tr.tr_aubOT));
  std::memset(tr.tr_aubS, 0, sizeof(tr.tr_aubS));
  tr.tr_bPos = tr.tr_bFog = tr.tr_bD0 = tr.tr_bD1 = tr.tr_bA0 = tr.tr_bFragV0 = tr.tr_bFragV1 = FALSE;
  tr.tr_ulTexcoordMask = 0;
  tr.tr_bRelative = FALSE;
  // Pixel programs of version 1.x leave their colour in r0, so that is the default source of the
  // final move.
  tr.tr_strLastWritten = "r0";
  tr.tr_bLastClosed = FALSE;
}

// ---- Text helpers ----

BOOL IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }
BOOL IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Newlines are not trimmed, since the text has been cut into lines before. A string of blanks only
// gives an empty one.
std::string Trim(const std::string& str) {
  size_t i = 0, j = str.size();
  while (i < j && IsSpace(str[i])) i++;
  while (j > i && IsSpace(str[j - 1])) j--;
  return str.substr(i, j - i);
}
// compare() clips at the end of the string, so a string shorter than the head simply does not
// match.
BOOL Starts(const std::string& str, const char* strHead) {
  return str.compare(0, strlen(strHead), strHead) == 0;
}
// The cast to UBYTE matters: tolower() is undefined for the negative values that a signed char can
// hold.
std::string Lower(std::string str) {
  for (char& ch : str) ch = char(tolower(UBYTE(ch)));
  return str;
}
std::string Upper(std::string str) {
  for (char& ch : str) ch = char(toupper(UBYTE(ch)));
  return str;
}
BOOL StartsI(const std::string& str, const char* strHead) { return Starts(Lower(str), strHead); }
BOOL EqualsI(const std::string& str, const char* strOther) { return Lower(str) == Lower(strOther); }
std::string Num(INDEX i) { return std::to_string(i); }

// The number of digits from a position on; 0 without digits. Numbers far beyond every table
// stop growing, so that they still count as out of range.
INDEX NumberAt(const std::string& str, size_t i) {
  INDEX iNumber = 0;
  for (; i < str.size() && IsDigit(str[i]); i++) {
    if (iNumber < 1000000) iNumber = iNumber * 10 + (str[i] - '0');
  }
  return iNumber;
}
// A register's number: after the first character, or after the second for outputs and
// negated operands.
INDEX RegNum(const std::string& strOp) {
  // "c17" gives 17, "oT3.xy" gives 3 and "-r2" gives 2. A name without a digit at that place, such
  // as "oPos", gives 0.
  return NumberAt(strOp, !strOp.empty() && (strOp[0] == 'o' || strOp[0] == '-') ? 2 : 1);
}
// The exception unwinds to gfuParseShaderProgram, which warns and returns an empty program. The
// operand text is passed only for that message.
INDEX CheckedIndex(const std::string& strOp, INDEX iNumber, INDEX ctTable) {
  if (iNumber < 0 || iNumber >= ctTable) {
    throw CRegisterError{strOp};
  }
  return iNumber;
}
INDEX RegIndex(const std::string& strOp, INDEX ctTable) {
  return CheckedIndex(strOp, RegNum(strOp), ctTable);
}
// A register letter followed by its number.
BOOL IsReg(const std::string& strOp, char chLetter) {
  // Case matters here. Negated operands and "c[...]" fail this test, so relative addresses are not
  // mistaken for plain constants.
  return strOp.size() >= 2 && strOp[0] == chLetter && IsDigit(strOp[1]);
}
// The register without its mask or swizzle.
std::string WithoutMask(const std::string& strOp) { return strOp.substr(0, strOp.find('.')); }

// A token split into at most five parts: "1-" when it has one, the part up to the first
// underscore, then the pieces that each begin at an underscore (the last takes the rest).
std::vector<std::string> SplitParts(std::string strToken) {
  // "MUL_X2_SAT" becomes "MUL", "_X2", "_SAT", and "1-r0.a" becomes "1-", "r0.a". There is at
  // least one part even for an empty token, so callers may read the first without a check.
  std::vector<std::string> astr;
  if (strToken.find("1-") != std::string::npos) {
    astr.push_back("1-");
    strToken = strToken.size() >= 2 ? strToken.substr(2) : std::string();
  }
  size_t i = strToken.find('_');
  astr.push_back(strToken.substr(0, i));
  while (i != std::string::npos) {
    size_t j = strToken.find('_', i + 1);
    // With four parts already stored, the fifth takes the whole rest and ends the loop.
    if (astr.size() == 4) j = std::string::npos;
    astr.push_back(strToken.substr(i, j == std::string::npos ? std::string::npos : j - i));
    i = j;
  }
  return astr;
}

// Part 0 is the bare name and is not searched. The part to look for includes its underscore.
BOOL HasPartI(const std::vector<std::string>& astr, const char* strPart) {
  for (size_t i = 1; i < astr.size(); i++) {
    if (EqualsI(astr[i], strPart)) return TRUE;
  }
  return FALSE;
}

std::string JoinOps(const std::vector<std::string>& astrOps) {
  std::string str;
  // At most five operands are written. A sixth, which holds the unsplit rest of a long line, is
  // left out.
  for (size_t i = 0; i < astrOps.size() && i < 5; i++) {
    if (i > 0) str += ", ";
    str += astrOps[i];
  }
  return str;
}

// A missing operand reads as an empty string, so callers need no size check. The result is a copy,
// which lets code build a new tr_astrOps list from the old one.
std::string Op(size_t i) { return i < _tr.tr_astrOps.size() ? _tr.tr_astrOps[i] : std::string(); }

// A plain decimal, such as drivers accept: 0.5, 0.25, 0.33333334.
std::string Decimal(FLOAT f) {
  char ach[32];
  // The fixed format prevents an exponent, and to_chars ignores the locale, so the decimal sign is
  // a point on each system.
  const auto res = std::to_chars(ach, ach + sizeof(ach), f, std::chars_format::fixed);
  return std::string(ach, res.ptr);
}

// ---- Selectors ----

Selector BlockOpener(const std::string& strLine) {
  // The opener must match exactly, with one space before the brace. The caller drops the whole
  // line, including what follows the brace.
  if (Starts(strLine, "OGL {")) return SEL_OGL;
  if (Starts(strLine, "D3D {")) return SEL_D3D;
  if (Starts(strLine, "NKD {")) return SEL_NKD;
  if (Starts(strLine, "PP1 {")) return SEL_PP1;
  if (Starts(strLine, "PP2 {")) return SEL_PP2;
  return SEL_NONE;
}
Selector LinePrefix(const std::string& strLine) {
  // Each prefix is four characters long, and the main loop relies on this when it cuts the prefix
  // off.
  static const struct {
    const char* strPrefix;
    Selector eSelector;
  } _aps[] = {{"OGL:", SEL_OGL}, {"D3D:", SEL_D3D},    {"NKD:", SEL_NKD},    {"PP1:", SEL_PP1},
              {"PP2:", SEL_PP2}, {"XB+:", SEL_XBPLUS}, {"XB-:", SEL_XBMINUS}};
  for (const auto& ps : _aps) {
    if (Starts(strLine, ps.strPrefix)) return ps.eSelector;
  }
  return SEL_NONE;
}
// PP1 and PP2 exclude each other: PP1 is for Direct3D programs that are not raised, PP2 for raised
// ones and for OpenGL. NKD and XB- fall to the default and apply for both APIs.
BOOL SelectorApplies(Selector eSelector) {
  switch (eSelector) {
    case SEL_OGL:
      return _tr.tr_bOGL;
    case SEL_D3D:
      return !_tr.tr_bOGL;
    case SEL_PP1:
      return !_tr.tr_bOGL && !_tr.tr_bRaise;
    case SEL_PP2:
      return _tr.tr_bOGL || _tr.tr_bRaise;
    case SEL_XBPLUS:
      return FALSE;
    default:
      return TRUE;
  }
}

// ---- Direct3D ----

void D3DWrite(const std::string& strName, const std::string& strAfter = std::string()) {
  // strAfter must consist of complete lines with their own newline, because it is appended as it
  // is.
  _tr.tr_strBody += strName + " " + JoinOps(_tr.tr_astrOps) + "\n" + strAfter;
}

void D3DVertex(const std::string& strName) {
  // A "col" line only matters to the OpenGL path, which swizzles colour inputs. Direct3D gets
  // nothing for it.
  if (StartsI(strName, "col")) return;
  // Operand 0 is the destination, so the search for inputs begins at 1. The first use of v3 adds
  // "dcl_texcoord3 v3" to the header.
  for (size_t i = 1; i < _tr.tr_astrOps.size(); i++) {
    const std::string& strOp = _tr.tr_astrOps[i];
    if (!strOp.empty() && strOp[0] == 'v') {
      const INDEX iReg = RegIndex(strOp, CT_INPUTS);
      if (!(_tr.tr_aubV[iReg] & RF_USED)) {
        _tr.tr_aubV[iReg] |= RF_USED;
        _tr.tr_strHeader += "dcl_texcoord" + Num(iReg) + " v" + Num(iReg) + " \n";
      }
    }
  }
  D3DWrite(strName);
}

// Steps shared by kept and raised pixel programs: rectangle declarations, partial precision
// and the writing.
void D3DPixelFinish(std::string strName, const std::string& strAfter) {
  // Direct3D has no rectangle sampler type, so such textures are declared as 2D.
  if (EqualsI(strName, "dcl_rect")) strName = "dcl_2d";
  // Forced partial precision turns "mul" into "mul_pp" and "dcl t0" into "dcl_pp t0". Constants
  // and the declarations of v and s registers take no such suffix, and a name that already has it,
  // as raised instructions do, is left alone.
  if (!_tr.tr_b1x && d3d_bForcePixelProgramPartialPrecision) {
    const std::string strLower = Lower(strName);
    const BOOL bDclInput = Starts(strLower, "dcl") && (Starts(Op(0), "v") || Starts(Op(0), "s"));
    if (strLower.find("_pp") == std::string::npos && !Starts(strLower, "def") && !bDclInput) {
      strName += "_pp";
    }
  }
  D3DWrite(strName, strAfter);
}

// Handles a pixel program that keeps its version; only the operands and names that the engine's
// text adds to Direct3D assembly are removed.
void D3DPixelKept(std::string strName) {
  std::vector<std::string>& astrOps = _tr.tr_astrOps;
  // The projection is reported to the caller instead of being written. "txp t1" becomes "tex t1"
  // and sets bit 1 of the flags, and stages above 3 share bit 3.
  if (EqualsI(strName, "txp")) {
    strName = "tex";
    INDEX iStage = RegNum(Op(0));
    iStage = iStage < 0 ? 0 : iStage > 3 ? 3 : iStage;
    *_tr.tr_pulFlags |= 1u << iStage;
  }
  // This comes after the renaming of txp, so that the target name is cut from both forms. "tex t0,
  // CUBE" becomes "tex t0".
  if (EqualsI(strName, "tex") && astrOps.size() > 1) astrOps.resize(1);
  if (StartsI(strName, "texld")) {
    // Anything past the third operand goes first. The third then stays if it is a sampler such as
    // s0 and goes if it is a target name such as CUBE.
    if (astrOps.size() > 3) astrOps.erase(astrOps.begin() + 3);
    if (astrOps.size() > 2) {
      const std::string strTarget = Upper(astrOps[2]);
      if (strTarget == "CUBE" || strTarget == "RECT" || strTarget == "1D" || strTarget == "2D" ||
          strTarget == "3D") {
        astrOps.erase(astrOps.begin() + 2);
      }
    }
  }
  D3DPixelFinish(strName, std::string());
}

// Rewrites one 1.x line for version 2.0. Sampled textures move from tN to r(N+4), declarations go
// to the header, and scale suffixes become a second instruction.
void D3DPixelRaised(std::string strName) {
  std::vector<std::string>& astrOps = _tr.tr_astrOps;
  // Constants go to the header because 2.0 wants them ahead of the instructions. At most four
  // values are kept.
  if (EqualsI(strName, "def")) {
    std::string str = "def " + Op(0);
    for (size_t i = 1; i < astrOps.size() && i < 5; i++) str += ", " + astrOps[i];
    _tr.tr_strHeader += str + "\n";
    return;
  }
  // The plus sign pairs two instructions in 1.x. Version 2.0 has no such pairing, so the
  // instruction stands alone.
  if (!strName.empty() && strName[0] == '+') strName.erase(0, 1);
  const std::string strLower = Lower(strName);
  if (strLower == "texcoord") {
    const INDEX iReg = CheckedIndex(Op(0), RegNum(Op(0)), MAX_RAISED_TEXTURE + 1);
    // Remembering the register here keeps the renaming loop below from turning it into an r
    // register. The texcoord line must therefore come before its uses.
    _tr.tr_ulTexcoordMask |= 1u << iReg;
    _tr.tr_strHeader += "dcl_pp " + Op(0) + "\n";
    return;
  }
  // "tex t1" gives "dcl_pp t1" and "dcl_2d s1" in the header and a texld of r5 from t1 and s1 in
  // the body. Later reads of t1 are renamed to r5 to match.
  if (strLower == "tex" || strLower == "txp") {
    std::string strTarget = Op(1);
    if (strTarget.empty() || EqualsI(strTarget, "rect")) strTarget = "2d";
    const INDEX iReg = CheckedIndex(Op(0), RegNum(Op(0)), MAX_RAISED_TEXTURE + 1);
    _tr.tr_strHeader += "dcl_pp " + Op(0) + "\n" + "dcl_" + strTarget + " s" + Num(iReg) + "\n";
    _tr.tr_strBody += std::string("texld") + (strLower == "tex" ? " " : "p") + " r" + Num(iReg + 4) + ", " +
                      Op(0) + ", s" + Num(iReg) + "\n";
    return;
  }
  // The 1.4 form names no sampler; the stage is the number of the destination. "texld r2, t0"
  // declares t0 and s2 and becomes "texld r2, t0, s2".
  if (strLower == "texld") {
    std::string strTarget = Op(2);
    if (strTarget.empty() || EqualsI(strTarget, "rect")) strTarget = "2d";
    const INDEX iStage = CheckedIndex(Op(0), RegNum(Op(0)), CT_SAMPLERS);
    _tr.tr_strHeader += "dcl " + Op(1) + "\n" + "dcl_" + strTarget + " s" + Num(iStage) + "\n";
    astrOps = {Op(0), Op(1), "s" + Num(iStage)};
    D3DPixelFinish(strName, std::string());
    return;
  }
  // Version 2.0 has no phases, so the marker is dropped.
  if (strLower == "phase") return;

  for (size_t i = 0; i < astrOps.size() && i < 5; i++) {
    std::string& strOp = astrOps[i];
    if (!strOp.empty() && strOp[0] == 't') {
      const INDEX iReg = RegNum(strOp);
      // The test against 32 keeps the shift within the mask. Numbers that large then fail the
      // check on the next line.
      if (iReg < 32 && (_tr.tr_ulTexcoordMask & (1u << iReg))) continue;
      CheckedIndex(strOp, iReg, MAX_RAISED_TEXTURE + 1);
      strOp[0] = 'r';
      // The digit is replaced in place, so a swizzle survives: "t2.a" becomes "r6.a". This works
      // because the check above admits only t0 to t5, which give r4 to r9.
      if (strOp.size() >= 2) strOp[1] = char('0' + iReg + 4);
    }
  }
  const std::vector<std::string> astrParts = SplitParts(strName);
  const BOOL bSat = HasPartI(astrParts, "_sat");
  std::string strComponent;
  if (astrParts.size() > 1) {
    const std::string strScale = Lower(astrParts[1]);
    // The components match the c31 that the header defines as 8, 4, 2, 1: red holds 8, green 4 and
    // blue 2.
    strComponent = strScale == "_x2" ? "b" : strScale == "_x4" ? "g" : strScale == "_x8" ? "r" : "";
  }
  std::string strAfter;
  if (!strComponent.empty()) {
    // Saturation moves to the added multiplication, since clamping before scaling would give
    // another result. "mul_x2_sat r0.rgb, r1, r2" becomes "mul_pp r0.rgb, r1, r2" followed by
    // "mul_sat r0.rgb, r0, c31.b".
    strAfter = std::string("mul") + (bSat ? "_sat" : "") + " " + Op(0) + ", " + WithoutMask(Op(0)) +
               ", c31." + strComponent + " \n";
    strName = astrParts[0];
  }
  strName += "_pp";
  D3DPixelFinish(strName, strAfter);
}

// ---- OpenGL ----

void DeclareTemporary(const std::string& strName) {
  // All temporaries share a single TEMP statement in the header. The first name creates it and
  // later ones are inserted before its semicolon, so "TEMP r0;" grows to "TEMP r0, r1;".
  std::string& strHeader = _tr.tr_strHeader;
  const size_t iTemp = strHeader.find("TEMP ");
  if (iTemp == std::string::npos) {
    strHeader += "TEMP " + strName + ";\n";
    return;
  }
  const size_t iEnd = strHeader.find(';', iTemp);
  // The name as a whole entry of the list (r1 is not declared by r12).
  const std::string strList = strHeader.substr(iTemp + 5, iEnd - iTemp - 5);
  size_t iStart = 0;
  // Walks the comma-separated list; the last entry has no comma and ends at the end of the string.
  while (iStart <= strList.size()) {
    size_t iComma = strList.find(',', iStart);
    if (iComma == std::string::npos) iComma = strList.size();
    if (Trim(strList.substr(iStart, iComma - iStart)) == strName) return;
    iStart = iComma + 1;
  }
  strHeader.insert(iEnd, ", " + strName);
}

void DeclareConstant(const std::string& strOp) {
  const INDEX iReg = RegIndex(strOp, CT_CONSTANTS);
  // The flag may also come from a "def" line or from a relative address. The constant then gets no
  // declaration of its own here.
  if (!(_tr.tr_aubC[iReg] & RF_USED)) {
    _tr.tr_aubC[iReg] |= RF_USED;
    _tr.tr_strHeader += "PARAM c" + Num(iReg) + " = program.env[" + Num(iReg) + "];\n";
  }
}

void DeclareVertexInput(INDEX iReg) {
  if (!(_tr.tr_aubV[iReg] & RF_USED)) {
    _tr.tr_aubV[iReg] |= RF_USED;
    _tr.tr_strHeader += "ATTRIB v" + Num(iReg) + " = vertex.attrib[" + Num(iReg) + "];\n";
  }
}

void DeclareTexcoordAttribute(const std::string& strOp) {
  // RF_USED in tr_aubT also marks a t register declared as a temporary by "tex", so whichever
  // comes first decides what the register is and no second declaration follows.
  const INDEX iReg = RegIndex(strOp, CT_TEXTURES);
  if (!(_tr.tr_aubT[iReg] & RF_USED)) {
    _tr.tr_aubT[iReg] |= RF_USED;
    _tr.tr_strHeader += "ATTRIB t" + Num(iReg) + " = fragment.texcoord[" + Num(iReg) + "];\n";
  }
}

void DeclareOnce(BOOL& bDeclared, const char* strLine) {
  if (!bDeclared) {
    bDeclared = TRUE;
    _tr.tr_strHeader += strLine;
  }
}

// Runs on the operands as they stand in the program text, before OGLVertex or OGLPixel rewrites
// them. Vertex inputs and t registers are left to those two, because their declaration depends on
// the instruction.
void OGLDeclareOperands() {
  for (const std::string& strOp : _tr.tr_astrOps) {
    if (strOp.empty() || strOp[0] == '-') continue;
    if (IsReg(strOp, 'c')) {
      DeclareConstant(strOp);
    } else if (IsReg(strOp, 'r')) {
      const INDEX iReg = RegIndex(strOp, CT_TEMPORARIES);
      if (!(_tr.tr_aubR[iReg] & RF_USED)) {
        _tr.tr_aubR[iReg] |= RF_USED;
        DeclareTemporary("r" + Num(iReg));
      }
    }
    if (_tr.tr_bVertex) {
      if (Starts(strOp, "oT")) {
        const INDEX iReg = RegIndex(strOp, CT_TEXCOORDOUTS);
        if (!(_tr.tr_aubOT[iReg] & RF_USED)) {
          _tr.tr_aubOT[iReg] |= RF_USED;
          _tr.tr_strHeader += "OUTPUT oT" + Num(iReg) + " = result.texcoord[" + Num(iReg) + "];\n";
        }
      } else if (Starts(strOp, "oPos")) {
        DeclareOnce(_tr.tr_bPos, "OUTPUT oPos = result.position;\n");
      } else if (Starts(strOp, "oFog")) {
        DeclareOnce(_tr.tr_bFog, "OUTPUT oFog = result.fogcoord;\n");
      } else if (Starts(strOp, "oD0")) {
        DeclareOnce(_tr.tr_bD0, "OUTPUT oD0 = result.color.primary;\n");
      } else if (Starts(strOp, "oD1")) {
        DeclareOnce(_tr.tr_bD1, "OUTPUT oD1 = result.color.secondary;\n");
      } else if (Starts(strOp, "a0")) {
        DeclareOnce(_tr.tr_bA0, "ADDRESS a0;\n");
      }
    } else if (Starts(strOp, "v0")) {
      DeclareOnce(_tr.tr_bFragV0, "ATTRIB v0 = fragment.color.primary;\n");
    } else if (Starts(strOp, "v1")) {
      DeclareOnce(_tr.tr_bFragV1, "ATTRIB v1 = fragment.color.secondary;\n");
    }
  }
}

// strBefore and strAfter hold complete statements with their semicolons. Only the instruction
// itself gets one here.
void OGLWrite(const std::string& strName, const std::string& strBefore, const std::string& strAfter) {
  _tr.tr_strBody += strBefore + strName + " " + JoinOps(_tr.tr_astrOps) + ";\n" + strAfter;
}

// "c[a0.x+N]" or "c[N+a0.x]": the constant number gets the "_COFS_" placeholder.
void OGLRelativeAddress(std::string& strOp) {
  // Blanks are removed first, so that the tests below can look at fixed neighbours of the plus
  // sign and the bracket.
  std::string str;
  for (char ch : strOp) {
    if (!IsSpace(ch) && ch != '\n') str += ch;
  }
  const size_t iEnd = str.find(']');
  const size_t iPlus = str.rfind('+');
  // An operand without an offset, such as "c[a0.x]", is kept as it is and marks no base.
  if (iEnd == std::string::npos || iPlus == std::string::npos || iEnd == 0 || iPlus == 0 || iPlus >= iEnd) {
    strOp = str;
    return;
  }
  // The number stands either right after "c[" or after the plus sign. "c[12+a0.x]" becomes
  // "c[_COFS_12+a0.x]" and "c[a0.x+12]" becomes "c[a0.x+_COFS_12]".
  size_t iNumber;
  if ((str.size() > 2 && IsDigit(str[2])) || IsDigit(str[iPlus - 1])) {
    iNumber = 2;
  } else if (IsDigit(str[iEnd - 1]) || IsDigit(str[iPlus + 1])) {
    iNumber = iPlus + 1;
  } else {
    strOp = str;
    return;
  }
  const INDEX iReg = CheckedIndex(strOp, NumberAt(str, iNumber), CT_CONSTANTS);
  // The final offset depends on the lowest base in the whole program, which is not known yet. The
  // flag lets OGLFinishRelative find that base.
  _tr.tr_aubC[iReg] |= RF_USED | RF_RELATIVE;
  str.insert(iNumber, "_COFS_");
  strOp = str;
}

// The order of steps matters: inputs are declared and operands rewritten first, then the opcode is
// renamed, swizzles are padded, and matrix instructions are expanded from the finished operands.
void OGLVertex(std::string strName) {
  std::vector<std::string>& astrOps = _tr.tr_astrOps;
  // Marks the input as a colour and writes no instruction. It affects only the lines after it, so
  // it must precede the first use of that input.
  if (strName == "COL") {
    const INDEX iReg = RegIndex(Op(0), CT_INPUTS);
    _tr.tr_aubV[iReg] |= RF_COLOR;
    DeclareVertexInput(iReg);
    return;
  }
  for (const std::string& strOp : astrOps) {
    if (IsReg(strOp, 'v')) DeclareVertexInput(RegIndex(strOp, CT_INPUTS));
  }
  for (size_t i = 1; i < astrOps.size(); i++) {
    std::string& strOp = astrOps[i];
    if (IsReg(strOp, 'v') && (_tr.tr_aubV[RegIndex(strOp, CT_INPUTS)] & RF_COLOR) &&
        strOp.find('.') == std::string::npos) {
      // Red and blue change places for a colour input. An operand with a swizzle of its own is
      // left as written.
      strOp += ".zyxw";
    }
    if (Starts(strOp, "c[")) OGLRelativeAddress(strOp);
  }
  // ARB loads its address register with ARL, whatever the source opcode was. The flag makes the
  // caller build the constant array at the end.
  if (Starts(Op(0), "a0")) {
    strName = "ARL";
    _tr.tr_bRelative = TRUE;
  }
  const std::vector<std::string> astrParts = SplitParts(strName);
  std::string strBare = astrParts[0];
  // ARB's EXP and LOG are the approximate forms, while EX2 and LG2 are the full ones. The tests
  // form one chain so that an EXPP just renamed to EXP is not renamed again to EX2.
  if (strBare == "EXPP") {
    strBare = "EXP";
  } else if (strBare == "EXP") {
    strBare = "EX2";
  } else if (strBare == "LOGP") {
    strBare = "LOG";
  } else if (strBare == "LOG" && astrParts.size() == 1) {
    strBare = "LG2";
  }
  // Of the suffixes only saturation is kept.
  strName = strBare + (HasPartI(astrParts, "_SAT") ? "_SAT" : "");
  for (size_t i = 1; i < astrOps.size(); i++) {
    std::string& strOp = astrOps[i];
    // ARB accepts a swizzle of one or four components, so the last one is repeated: "r1.xy"
    // becomes "r1.xyyy". The loop begins at 1 because a destination mask must stay as it is.
    const size_t iDot = strOp.rfind('.');
    if (iDot == std::string::npos) continue;
    const size_t ctComponents = strOp.size() - iDot - 1;
    // Only a swizzle is padded; the dot inside "c[a0.x+N]" starts none.
    if ((ctComponents == 2 || ctComponents == 3) &&
        strOp.find_first_not_of("xyzwrgba", iDot + 1) == std::string::npos) {
      strOp.append(4 - ctComponents, strOp.back());
    }
  }
  // ARB has no matrix instructions, so each row becomes a dot product. "m4x3 r0, v0, c4" gives
  // three DP4 lines that write r0.x, r0.y and r0.z from c4, c5 and c6.
  const std::string strLower = Lower(strName);
  INDEX ctLines = 0;
  const char* strDot = nullptr;
  if (strLower == "m4x4" || strLower == "m3x4") ctLines = 4;
  if (strLower == "m4x3" || strLower == "m3x3") ctLines = 3;
  if (strLower == "m3x2") ctLines = 2;
  if (ctLines > 0) {
    strDot = Starts(strLower, "m4") ? "DP4 " : "DP3 ";
    static const char* const _astrComponents[4] = {".x, ", ".y, ", ".z, ", ".w, "};
    std::string strConstant = Op(2);
    for (INDEX iLine = 0; iLine < ctLines; iLine++) {
      if (iLine > 0 && strConstant.size() >= 2) {
        strConstant = strConstant.substr(0, 1) + Num(RegNum(strConstant) + 1);
        // Only the first row's constant appears in the program text and was declared from there.
        // The following rows are declared here.
        if (IsReg(strConstant, 'c')) DeclareConstant(strConstant);
      }
      _tr.tr_strBody +=
          std::string(strDot) + Op(0) + _astrComponents[iLine] + Op(1) + ", " + strConstant + ";\n";
    }
    return;
  }
  OGLWrite(strName, std::string(), std::string());
}

// The numbers are those stored in tr_aubS. A sampler without a declaration has 0 after the reset
// and so counts as 2D.
const char* SamplerTargetName(UBYTE ubTarget) {
  switch (ubTarget) {
    case 1:
      return "1D";
    case 2:
      return "RECT";
    case 3:
      return "3D";
    case 4:
      return "CUBE";
    default:
      return "2D";
  }
}

// Rewrites the opcode and its operands first, then collects helper statements: strBefore computes
// modified sources and strAfter scales the result.
void OGLPixel(std::string strName) {
  std::vector<std::string>& astrOps = _tr.tr_astrOps;
  if (strName == "PHASE") return;
  if (!strName.empty() && strName[0] == '+') strName.erase(0, 1);
  const std::vector<std::string> astrParts = SplitParts(strName);
  std::string strBare = astrParts[0];
  std::string strSat = HasPartI(astrParts, "_SAT") ? "_SAT" : "";
  // Half precision needs the "_pp" suffix, a program above 1.x and the NVIDIA extension. When
  // partial precision is forced, an option in the header covers the whole program and the letter
  // is not needed.
  const std::string strH = HasPartI(astrParts, "_PP") && !ogl_bForcePixelProgramPartialPrecision &&
                                   !_tr.tr_b1x && (gfx_ulFlags & GFXF_NVFRAGMENTPROGRAM)
                               ? "H"
                               : "";
  if (strBare == "DCL") {
    // Writes nothing, but stores the target for later texld lines: after "dcl_cube s1", sampling
    // through s1 uses CUBE. The declaration must therefore come first.
    if (IsReg(Op(0), 's') && astrParts.size() > 1) {
      const INDEX iSampler = RegIndex(Op(0), CT_SAMPLERS);
      const std::string strType = astrParts[1];
      if (strType == "_CUBE") _tr.tr_aubS[iSampler] = 4;
      if (strType == "_VOLUME") _tr.tr_aubS[iSampler] = 3;
      if (strType == "_2D") _tr.tr_aubS[iSampler] = 0;
      if (strType == "_RECT") _tr.tr_aubS[iSampler] = 2;
    } else if (IsReg(Op(0), 't')) {
      DeclareTexcoordAttribute(Op(0));
    }
    return;
  }
  if (strBare == "TEXCOORD") {
    if (IsReg(Op(0), 't')) DeclareTexcoordAttribute(Op(0));
    return;
  }
  // Reading a texture coordinate is a plain move once the coordinate is declared as an attribute.
  if (strBare == "TEXCRD") {
    if (IsReg(Op(1), 't')) DeclareTexcoordAttribute(Op(1));
    strBare = "MOV";
  } else if (strBare == "TEXLD" || strBare == "TEXLDP") {
    BOOL bProjected = strBare == "TEXLDP";
    // Makes room for the texture unit and the target, so that operands 1 to 3 can be indexed even
    // in a short line.
    astrOps.resize(astrOps.size() < 4 ? 4 : astrOps.size());
    // With a sampler operand, unit and target come from the sampler's number and declaration.
    // Without one, the unit is the number of the destination and the third operand names the
    // target: "texld r2, t0" becomes "TEX r2, t0, texture[2], 2D".
    if (IsReg(astrOps[2], 's')) {
      const INDEX iSampler = RegIndex(astrOps[2], CT_SAMPLERS);
      astrOps[3] = SamplerTargetName(_tr.tr_aubS[iSampler]);
      astrOps[2] = "texture[" + Num(iSampler) + "]";
    } else {
      astrOps[3] = astrOps[2].empty() ? std::string("2D") : Upper(astrOps[2]);
      astrOps[2] = "texture[" + Num(RegIndex(astrOps[0], CT_TEXTURES)) + "]";
      if (astrOps[1].size() > 1 && Lower(astrOps[1]).find("_dw", 1) != std::string::npos) bProjected = TRUE;
    }
    if (IsReg(astrOps[1], 't')) DeclareTexcoordAttribute(astrOps[1]);
    strBare = bProjected ? "TXP" : "TEX";
  } else if (strBare == "TEX" || strBare == "TXP") {
    // In this form tN is both coordinate set and result. The coordinate is read from
    // fragment.texcoord directly, which leaves the name tN free for a temporary that holds the
    // sampled colour.
    const INDEX iReg = RegIndex(Op(0), CT_TEXTURES);
    if (!(_tr.tr_aubT[iReg] & RF_USED)) {
      _tr.tr_aubT[iReg] |= RF_USED;
      DeclareTemporary("t" + Num(iReg));
    }
    const std::string strTarget = Op(1).empty() ? std::string("2D") : Upper(Op(1));
    astrOps = {Op(0), "fragment.texcoord[" + Num(iReg) + "]", "texture[" + Num(iReg) + "]", strTarget};
  } else if (strBare == "EXP") {
    strBare = "EX2";
  } else if (strBare == "LOG") {
    strBare = "LG2";
  } else if (strBare == "CMP" && astrOps.size() >= 4) {
    // The program text's cmp takes its second source where the first is at least 0, ARB's CMP
    // where it is negative: the two choices change places.
    std::swap(astrOps[2], astrOps[3]);
  }

  std::string strBefore, strAfter;
  const std::string strDestReg = WithoutMask(Op(0));
  // Without a native NRM the vector is normalised in three steps: its squared length goes into the
  // destination's w, RSQ turns that into the reciprocal length, and the instruction itself becomes
  // a MUL with the source.
  if (strBare == "NRM" && !(gfx_ulFlags & GFXF_NVFRAGMENTPROGRAM2)) {
    const std::string strSource = Op(1);
    strBefore += "DP3" + strH + " " + strDestReg + ".w, " + strSource + ", " + strSource + ";\n";
    strBefore += "RSQ" + strH + " " + strDestReg + ", " + strDestReg + ".w;\n";
    strBare = "MUL";
    astrOps = {Op(0), strSource, strDestReg};
  }
  if (astrParts.size() > 1) {
    const std::string& strMod = astrParts[1];
    // "mul_x2_sat r0, r1, r2" becomes "MUL r0, r1, r2" and "MUL_SAT r0, r0, 2", while "_d4"
    // multiplies by 0.25. The clamp moves to the second statement so that it acts on the scaled
    // value. A factor of 0 adds nothing, which also avoids dividing by it.
    if ((Starts(strMod, "_D") || Starts(strMod, "_X")) && strMod.size() > 2 && IsDigit(strMod[2])) {
      const INDEX iFactor = NumberAt(strMod, 2);
      if (iFactor > 0) {
        const std::string strFactor = strMod[1] == 'D' ? Decimal(1.0f / FLOAT(iFactor)) : Num(iFactor);
        strAfter += "MUL" + strH + strSat + " " + Op(0) + ", " + strDestReg + ", " + strFactor + ";\n";
        strSat.clear();
      }
    }
  }
  strName = strBare + strH + strSat;

  // ARB knows no source modifiers beyond the sign, so a modified register is computed into a
  // temporary first. "r0.a_bx2" adds "MAD Rs0, r0, 2, -1;" before the instruction and becomes
  // "Rs0.a".
  for (size_t i = 1; i < astrOps.size() && i < 5; i++) {
    std::string& strOp = astrOps[i];
    const std::vector<std::string> astrOpParts = SplitParts(strOp);
    const BOOL bInvert = astrOpParts[0] == "1-";
    std::string strReg = bInvert ? astrOpParts[1] : astrOpParts[0];
    const BOOL bNegated = !strReg.empty() && strReg[0] == '-';
    if (bNegated) strReg.erase(0, 1);
    if (strReg.size() < 2 || !IsDigit(strReg[1])) continue;
    // The letter chooses the table whose flags tell which modifier temporaries still hold current
    // values. Constants and other operands have no table and pass unchanged.
    UBYTE* pubFlags = strReg[0] == 'r'   ? &_tr.tr_aubR[RegIndex(strReg, CT_TEMPORARIES)]
                      : strReg[0] == 't' ? &_tr.tr_aubT[RegIndex(strReg, CT_TEXTURES)]
                      : strReg[0] == 'v' ? &_tr.tr_aubV[RegIndex(strReg, CT_INPUTS)]
                                         : nullptr;
    if (pubFlags == nullptr) continue;
    const INDEX iReg = RegNum(strReg);
    const size_t iDot = strReg.find('.');
    const std::string strSwizzle = iDot == std::string::npos ? std::string() : strReg.substr(iDot);
    const std::string strPlain = strReg.substr(0, iDot);
    const std::string strModifier = bInvert                  ? std::string("1-")
                                    : astrOpParts.size() > 1 ? Lower(astrOpParts[1])
                                                             : "";
    // The temporaries of t and v registers carry the register's letter, so that "1-t0" and
    // "1-r0" never share one.
    const std::string strKind = strReg[0] == 'r' ? std::string() : strReg.substr(0, 1);
    std::string strTemp, strLine;
    UBYTE ubFlag = 0;
    if (strModifier == "1-") {
      strTemp = "Ri" + strKind + Num(iReg);
      strLine = "ADD " + strTemp + ", -" + strPlain + ", 1;\n";
      ubFlag = RF_INVERT;
    } else if (strModifier == "_x2") {
      strTemp = "Rx" + strKind + Num(iReg);
      strLine = "MUL " + strTemp + ", " + strPlain + ", 2;\n";
      ubFlag = RF_X2;
    } else if (strModifier == "_bias") {
      strTemp = "Rb" + strKind + Num(iReg);
      strLine = "ADD " + strTemp + ", " + strPlain + ", -0.5;\n";
      ubFlag = RF_BIAS;
    } else if (strModifier == "_bx2") {
      strTemp = "Rs" + strKind + Num(iReg);
      strLine = "MAD " + strTemp + ", " + strPlain + ", 2, -1;\n";
      ubFlag = RF_BX2;
    } else {
      continue;
    }
    // A temporary is computed once and reused until its register is written again. It holds the
    // whole register, so uses with different swizzles can share it.
    if (!(*pubFlags & ubFlag)) {
      strBefore += strLine;
      DeclareTemporary(strTemp);
      *pubFlags |= ubFlag;
    }
    strOp = (bNegated ? "-" : "") + strTemp + strSwizzle;
  }
  // What the destination held before is gone, and with it its modifier temporaries.
  if (strDestReg.size() >= 2 && IsDigit(strDestReg[1])) {
    // This must follow the operand loop, since an instruction reads its sources before it writes.
    // Masking with RF_USED drops the modifier flags but keeps the register declared.
    if (strDestReg[0] == 'r') _tr.tr_aubR[RegIndex(strDestReg, CT_TEMPORARIES)] &= RF_USED;
    if (strDestReg[0] == 't') _tr.tr_aubT[RegIndex(strDestReg, CT_TEXTURES)] &= RF_USED;
    if (strDestReg[0] == 'v') _tr.tr_aubV[RegIndex(strDestReg, CT_INPUTS)] &= RF_USED;
  }
  // A program that writes oC0 itself needs no closing move. Clearing the name tells the caller so,
  // and the flag stops later instructions from setting it again.
  if (Starts(Op(0), "oC0")) {
    _tr.tr_bLastClosed = TRUE;
    _tr.tr_strLastWritten.clear();
  } else if (!_tr.tr_bLastClosed && !_tr.tr_strLastWritten.empty()) {
    _tr.tr_strLastWritten = strDestReg;
  }
  OGLWrite(strName, strBefore, strAfter);
}

void OGLInstruction(const std::string& strName) {
  // Opcodes in the program text may have any case, while ARB wants capitals. The code below
  // compares against capitals only.
  const std::string strUpper = Upper(strName);
  if (strUpper == "DEF") {
    // Marking the constant and returning before OGLDeclareOperands keeps it from also being bound
    // to program.env.
    _tr.tr_aubC[RegIndex(Op(0), CT_CONSTANTS)] |= RF_USED;
    _tr.tr_strBody +=
        "PARAM " + Op(0) + " = { " + Op(1) + ", " + Op(2) + ", " + Op(3) + ", " + Op(4) + " };\n";
    return;
  }
  OGLDeclareOperands();
  if (_tr.tr_bVertex) {
    OGLVertex(strUpper);
  } else {
    OGLPixel(strUpper);
  }
}

// Relative addressing: the array of constants from the first base on, with the placeholders
// turned into offsets into it.
void OGLFinishRelative() {
  const INDEX ctLimit =
      gfx_ctMaxVertexProgramConstants < CT_CONSTANTS ? gfx_ctMaxVertexProgramConstants : CT_CONSTANTS;
  // The first relative base starts the array and is itself not counted in ctUsed. The other used
  // constants are counted, below it as well as above.
  INDEX iFirst = -1, ctUsed = 0, iHighest = -1;
  for (INDEX i = 0; i < ctLimit; i++) {
    if (iFirst < 0 && (_tr.tr_aubC[i] & RF_RELATIVE)) {
      iFirst = i;
    } else if (_tr.tr_aubC[i] & RF_USED) {
      ctUsed++;
      iHighest = i;
    }
  }
  if (iFirst < 0) return;
  // With no used constant above the base there is no hint of the array's size, so it reaches
  // towards the limit. With a limit of 96, a base at c10 and only c0 to c3 besides, iHighest
  // becomes 95 and the array has 85 entries, c10 to c94.
  if (iHighest < iFirst) iHighest = ctLimit - 1;
  const INDEX ctArray = iHighest - iFirst < ctLimit - ctUsed ? iHighest - iFirst : ctLimit - ctUsed;
  const INDEX iEnd = iFirst + ctArray - 1;
  std::string& strBody = _tr.tr_strBody;
  for (size_t i = strBody.find("_COFS_"); i != std::string::npos; i = strBody.find("_COFS_", i + 1)) {
    // Six is the length of "_COFS_"; the digits of the constant's number follow directly.
    const size_t iDigits = i + 6;
    size_t iAfter = iDigits;
    while (iAfter < strBody.size() && IsDigit(strBody[iAfter])) iAfter++;
    if (iAfter == iDigits) continue;
    const INDEX iNumber = NumberAt(strBody, iDigits);
    if (iNumber >= iFirst && iNumber <= iEnd) {
      // The array begins at iFirst, so with a first base of 10 the text "_COFS_10" becomes "0".
      strBody.replace(i, iAfter - i, Num(iNumber - iFirst));
    }
  }
  _tr.tr_strHeader +=
      "PARAM c[" + Num(ctArray) + "] = { program.env[" + Num(iFirst) + ".." + Num(iEnd) + "] };\n";
}

// Even an empty text gives one line, so the caller may read the first without a check. A carriage
// return stays at the end of a line until Trim removes it.
std::vector<std::string> SplitLines(const std::string& str) {
  std::vector<std::string> astr;
  size_t i = 0;
  for (;;) {
    const size_t j = str.find('\n', i);
    astr.push_back(str.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return astr;
}

void TranslateLine(const std::string& strLine) {
  std::string strName;
  std::string strRest;
  // Only a space ends the opcode. A line without one is an opcode with no operands, such as
  // "phase".
  const size_t iSpace = strLine.find(' ');
  if (iSpace == std::string::npos) {
    strName = strLine;
  } else {
    strName = strLine.substr(0, iSpace);
    strRest = strLine.substr(iSpace + 1);
  }
  std::vector<std::string>& astrOps = _tr.tr_astrOps;
  astrOps.clear();
  if (iSpace != std::string::npos) {
    size_t i = 0;
    for (;;) {
      // After five operands the search for commas stops, and the sixth takes the rest of the line.
      const size_t j = astrOps.size() == 5 ? std::string::npos : strRest.find(',', i);
      astrOps.push_back(Trim(strRest.substr(i, j == std::string::npos ? std::string::npos : j - i)));
      if (j == std::string::npos) break;
      i = j + 1;
    }
  }
  if (_tr.tr_bOGL) {
    OGLInstruction(strName);
  } else if (_tr.tr_bVertex) {
    D3DVertex(strName);
  } else if (_tr.tr_bRaise) {
    D3DPixelRaised(strName);
  } else {
    D3DPixelKept(strName);
  }
}

}  // namespace

// An empty result means failure, with a warning on the console. Text that already suits the API,
// or whose header is not recognised, is returned unchanged.
CString gfuParseShaderProgram(GfxAPI eAPI, const char* strProgram, ULONG& ulFlags) {
  // Cleared before the early returns, so the caller does not see stale bits when nothing is
  // translated.
  ulFlags = 0;
  const std::string strText = strProgram != nullptr ? strProgram : "";
  if (strText.size() < 8) {
    conWarningF(" ! GPU program too short:\n%1\n", strText.c_str());
    return CString("");
  }
  if (eAPI != GFX_API_OGL && eAPI != GFX_API_D3D) {
    return CString(strText.c_str());
  }
  const BOOL bOGL = eAPI == GFX_API_OGL;
  const std::string strHead = Trim(strText.substr(0, 8));
  const BOOL bARB = Starts(strHead, "!!ARBvp") || Starts(strHead, "!!ARBfp");
  const BOOL bD3D = Starts(strHead, "vs.") || Starts(strHead, "ps.") || Starts(strHead, "vs_") ||
                    Starts(strHead, "ps_") || Starts(strHead, "xps.");
  if ((bARB && bOGL) || (bD3D && !bOGL)) {
    return CString(strText.c_str());
  }
  // Finished assembly for the other API cannot be converted; only the engine's own form is
  // translated.
  if (bARB || bD3D) {
    conWarningF("Cannot create GPU program for different graphics API.\n");
    conTraceF("%1\n", strText.c_str());
    return CString("");
  }
  BOOL bVertex;
  if (Starts(strHead, "QZvs.")) {
    bVertex = TRUE;
  } else if (Starts(strHead, "QZps.")) {
    bVertex = FALSE;
  } else {
    return CString(strText.c_str());
  }

  // Without the first two characters the text begins with "vs." or "ps.", which serves as the
  // Direct3D version line.
  std::string strCopy = strText.substr(2);
  ResetTranslation();
  CTranslation& tr = _tr;
  tr.tr_bOGL = bOGL;
  tr.tr_bVertex = bVertex;
  tr.tr_b1x = !bVertex && Starts(strCopy, "ps.1.");
  tr.tr_bRaise = FALSE;
  tr.tr_pulFlags = &ulFlags;
  if (!bOGL && tr.tr_b1x && d3d_bForcePixelProgramVersion2 && gfx_iPixelProgramVersion >= 20) {
    // "ps.1.4" becomes "ps.2.0". Both positions exist, because the text has at least eight
    // characters and only two were removed.
    strCopy[3] = '2';
    strCopy[5] = '0';
    tr.tr_b1x = FALSE;
    tr.tr_bRaise = TRUE;
  }
  const std::vector<std::string> astrLines = SplitLines(strCopy);
  // The version line must come first in the output. The OpenGL branches below replace it with
  // their own header.
  tr.tr_strHeader = Trim(astrLines[0]) + "\n";
  if (tr.tr_bRaise) {
    // c31 supplies the factors for the scale suffixes that D3DPixelRaised expands, and is
    // therefore taken in a raised program. Version 2.0 takes its colour from oC0, so the tail
    // copies r0 there.
    tr.tr_strHeader += "def  c31,  8.0, 4.0, 2.0, 1.0 \n";
    tr.tr_strHeader += "dcl  v0 \n";
    tr.tr_strTail = "mov  oC0, r0 \n";
  } else if (bOGL && !bVertex) {
    tr.tr_strHeader = "!!ARBfp1.0\n";
    if (gfx_ulFlags & GFXF_NVFRAGMENTPROGRAM2) tr.tr_strHeader += "OPTION NV_fragment_program2;\n";
    // Three cases ask for the fastest precision for the whole program: forced partial precision, a
    // 1.x program, or no NVIDIA extension. Otherwise the extension is enabled so that single
    // instructions can carry the "H" suffix.
    if (ogl_bForcePixelProgramPartialPrecision || tr.tr_b1x || !(gfx_ulFlags & GFXF_NVFRAGMENTPROGRAM)) {
      tr.tr_strHeader += "OPTION ARB_precision_hint_fastest;\n";
    } else if (!(gfx_ulFlags & GFXF_NVFRAGMENTPROGRAM2)) {
      tr.tr_strHeader += "OPTION NV_fragment_program;\n";
    }
    // With this option the driver applies linear fog to the program's result, so the body needs no
    // fog code.
    tr.tr_strHeader += "OPTION ARB_fog_linear;\n";
    tr.tr_strHeader += "OUTPUT oC0 = result.color;\n";
    tr.tr_strTail = "END";
  } else if (bOGL) {
    tr.tr_strHeader = "!!ARBvp1.0\n";
    tr.tr_strTail = "END";
  }

  const char* strLineEnd = bOGL ? ";\n" : "\n";
  // One variable holds the open block, so blocks do not nest: a new opener replaces the former one
  // and any closing brace ends it.
  Selector eBlock = SEL_NONE;
  try {
    for (size_t iLine = 1; iLine < astrLines.size(); iLine++) {
      std::string strLine = Trim(astrLines[iLine]);
      if (strLine.empty()) continue;
      if (!bOGL && Starts(strLine, "//")) continue;
      if (bOGL && Starts(strLine, "#")) continue;
      const Selector eOpener = BlockOpener(strLine);
      if (eOpener != SEL_NONE) {
        eBlock = eOpener;
        continue;
      }
      if (Starts(strLine, "}")) {
        eBlock = SEL_NONE;
        continue;
      }
      // These lines skip the translation, so registers named only there get no declaration and do
      // not count as last written.
      if (eBlock == SEL_NKD) {
        tr.tr_strBody += strLine + strLineEnd;
        continue;
      }
      // A prefixed line inside a block needs both selectors to apply.
      if (eBlock != SEL_NONE && !SelectorApplies(eBlock)) continue;
      const Selector ePrefix = LinePrefix(strLine);
      if (ePrefix != SEL_NONE) {
        if (!SelectorApplies(ePrefix)) continue;
        strLine = Trim(strLine.substr(4));
        if (ePrefix == SEL_NKD) {
          tr.tr_strBody += strLine + strLineEnd;
          continue;
        }
        if (strLine.empty()) continue;
      }
      TranslateLine(strLine);
    }
  } catch (const CRegisterError& re) {
    // What was built so far is dropped. The shared state needs no cleaning here, as the next
    // translation resets it.
    conWarningF(" ! GPU program register out of range (%1):\n%2\n", re.re_strToken.c_str(), strText.c_str());
    return CString("");
  }
  // ARB programs give their colour through result.color, so the last written register is copied to
  // it unless the program wrote oC0 itself.
  if (bOGL && !bVertex && !tr.tr_strLastWritten.empty()) {
    tr.tr_strBody += "MOV oC0, " + tr.tr_strLastWritten + ";\n";
  }
  // Can run only after the last line, when all bases and used constants are known. It changes
  // offsets in the body and adds the array to the header, so it must come before the parts are
  // joined.
  if (bOGL && bVertex && tr.tr_bRelative) {
    OGLFinishRelative();
  }
  const std::string strResult = tr.tr_strHeader + tr.tr_strBody + tr.tr_strTail;
  return CString(strResult.c_str());
}

}  // namespace DrovaneEngine

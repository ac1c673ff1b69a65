// The software back-end's GPU-program interpreter. The text is read as the OpenGL translation
// reads it: OGL, PP2 and XB- lines are taken, D3D, PP1 and XB+ lines skipped, "#" lines are
// comments. Each instruction computes what its ARB translation computes: EXP and LOG are the
// full-precision scalar forms, EXPP and LOGP the partial ones, an a0 destination floors, cmp
// picks its second source where the first is at least 0 (the translation exchanges the sources
// of ARB's CMP, which picks the second where the first is negative), a "col" register read without swizzle
// is turned from the colour's byte order.
#include "graphics/SoftwareProgram.h"

#include <cmath>
#include <cstring>
#include <string>

namespace DrovaneEngine {

namespace {

// Turns GPU program text into a list of instructions once, then runs that list for one vertex or
// pixel at a time. swpParse splits the text into lines, drops those not meant for it and hands the
// rest to Parser, which appends instructions and notes in SwpProgram what the program reads and
// writes. swpRunVertex and swpRunPixel each build a fresh Machine, load its registers, step
// through the list in order and collect the outputs, so no register value passes from one run to
// the next. Parsing must succeed first, because Machine indexes its registers without checks and
// relies on the parser's range checks.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
  return s.substr(b, e - b);
}

// Changes only A to Z, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return s;
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// A decimal number of 1..4 digits.
bool ReadNumber(const std::string& s, size_t& i, SLONG& sl) {
  const size_t i0 = i;
  sl = 0;
  while (i < s.size() && IsDigit(s[i]) && i - i0 < 5) sl = sl * 10 + (s[i++] - '0');
  // The loop takes up to five digits so that a fifth can be seen and refused: "12345" ends with i
  // - i0 at 5 and fails, while sl stays far from overflow. On success i stands behind the digits,
  // and the caller judges what follows them.
  return i > i0 && i - i0 <= 4;
}

// Position and colour letters share the numbers 0..3, so ".rgb" and ".xyz" mean the same.
// Upper-case letters give -1 like any other unknown character.
INDEX Component(char ch) {
  switch (ch) {
    case 'x':
    case 'r':
      return 0;
    case 'y':
    case 'g':
      return 1;
    case 'z':
    case 'b':
      return 2;
    case 'w':
    case 'a':
      return 3;
    default:
      return -1;
  }
}

// Translates one line at a time into sp, which it holds by reference and changes as it goes. After
// a failure sp may be half filled, so swpParse clears it.
struct Parser {
  bool bVertex;
  SwpProgram& sp;
  std::string strError;
  // Set once a pixel program names oC0 as a destination. From then on sp_soLastWritten stays as it
  // is, since the result comes from oC0.
  bool bWroteOutput = false;

  // Keeps the first message, so the precise reason given by Operand or Suffixes survives the more
  // general one that Line reports for the same failure. Returning false lets callers write "return
  // Fail(...)".
  bool Fail(const std::string& str) {
    if (strError.empty()) strError = str;
    return false;
  }

  // Parses ".swizzle" / ".mask" and "_modifier" pieces after a register, in either order.
  bool Suffixes(const std::string& s, size_t i, SwpOperand& so, bool bDest) {
    bool bSwizzle = false;
    while (i < s.size()) {
      if (s[i] == '.') {
        if (bSwizzle) return Fail("two swizzles in \"" + s + "\"");
        bSwizzle = true;
        size_t j = i + 1;
        INDEX aiComp[4], ct = 0;
        while (j < s.size() && s[j] != '_' && s[j] != '.') {
          const INDEX iComp = Component(s[j]);
          // A fifth component fails here before it could be stored past the end of aiComp.
          if (iComp < 0 || ct == 4) return Fail("bad swizzle in \"" + s + "\"");
          aiComp[ct++] = iComp;
          j++;
        }
        if (ct == 0) return Fail("bad swizzle in \"" + s + "\"");
        if (bDest) {
          UBYTE ubMask = 0;
          for (INDEX k = 0; k < ct; k++) {
            // A write mask must list its components in rising order without repeats: ".xz" gives 1
            // | 4 = 5, while ".zx" and ".xx" are refused. A source swizzle has no such rule.
            if (k > 0 && aiComp[k] <= aiComp[k - 1]) return Fail("bad write mask in \"" + s + "\"");
            ubMask |= UBYTE(1 << aiComp[k]);
          }
          so.so_ubMask = ubMask;
        } else {
          // One component is replicated; two or three are padded with the last.
          for (INDEX k = 0; k < 4; k++) so.so_aubSwizzle[k] = UBYTE(aiComp[k < ct ? k : ct - 1]);
        }
        i = j;
      } else if (s[i] == '_') {
        size_t j = i + 1;
        while (j < s.size() && s[j] != '_' && s[j] != '.') j++;
        const std::string strMod = Lower(s.substr(i, j - i));
        // Modifiers belong to pixel program sources in r, t or v registers, one at most. A leading
        // "1-" has already filled so_ubModifier, so "1-r0_x2" is refused as well.
        if (bDest || bVertex || so.so_ubModifier != SWP_SRC_PLAIN ||
            (so.so_eFile != SWP_TEMP && so.so_eFile != SWP_TEXTURE && so.so_eFile != SWP_INPUT)) {
          return Fail("modifier not allowed in \"" + s + "\"");
        }
        if (strMod == "_x2") {
          so.so_ubModifier = SWP_SRC_X2;
        } else if (strMod == "_bias") {
          so.so_ubModifier = SWP_SRC_BIAS;
        } else if (strMod == "_bx2") {
          so.so_ubModifier = SWP_SRC_BX2;
        } else {
          return Fail("unknown modifier in \"" + s + "\"");
        }
        i = j;
      } else {
        // Anything directly behind the register number that starts neither a swizzle nor a
        // modifier ends up here, such as the "x" of "r0x".
        return Fail("bad register \"" + s + "\"");
      }
    }
    return true;
  }

  // Parses one register with its sign, number and suffixes into so, and records in sp which inputs
  // and outputs the program touches. The caller passes a fresh operand, because fields that the
  // text does not mention keep their defaults.
  bool Operand(const std::string& strIn, SwpOperand& so, bool bDest) {
    std::string s = strIn;
    if (s.empty()) return Fail("missing operand");
    // The "1-" test has to come before the test for a plain minus sign, and both prefixes must be
    // gone before s[0] can be taken as the register letter.
    if (!bDest && !bVertex && s.compare(0, 2, "1-") == 0) {
      so.so_ubModifier = SWP_SRC_INVERT;
      s = Trim(s.substr(2));
    }
    if (!bDest && !s.empty() && s[0] == '-') {
      so.so_bNegate = true;
      s = Trim(s.substr(1));
    }
    if (s.empty()) return Fail("missing register in \"" + strIn + "\"");
    size_t i = 1;
    SLONG sl = 0;
    if (s[0] == 'o') {
      if (!bDest) return Fail("output read in \"" + strIn + "\"");
      // Outputs are matched by name and i is set behind it, so that Suffixes starts at the write
      // mask. In "oPos.xyz" that is index 4.
      if (s.compare(0, 4, "oPos") == 0 && bVertex) {
        so.so_eFile = SWP_OPOS, i = 4;
      } else if (s.compare(0, 4, "oFog") == 0 && bVertex) {
        so.so_eFile = SWP_OFOG, i = 4, sp.sp_bFog = true;
      } else if ((s.compare(0, 3, "oD0") == 0 || s.compare(0, 3, "oD1") == 0) && bVertex) {
        so.so_eFile = SWP_OCOLOR, so.so_swIndex = SWORD(s[2] - '0'), i = 3;
        sp.sp_bColor[so.so_swIndex] = true;
      } else if (s.compare(0, 3, "oC0") == 0 && !bVertex) {
        so.so_eFile = SWP_OCOLOR, i = 3;
        bWroteOutput = true;
      } else if (s.compare(0, 2, "oT") == 0 && bVertex) {
        i = 2;
        if (!ReadNumber(s, i, sl) || sl >= SWP_TEXCOORDS) return Fail("bad output \"" + strIn + "\"");
        so.so_eFile = SWP_OTEX, so.so_swIndex = SWORD(sl);
        // One bit per written coordinate set: oT0 and oT2 together give 1 | 4 = 5.
        sp.sp_ulTexOutputs |= 1u << sl;
      } else {
        return Fail("unknown output \"" + strIn + "\"");
      }
      return Suffixes(s, i, so, true);
    }
    if (s[0] == 'c' && s.size() > 1 && s[1] == '[') {
      if (!bVertex || bDest) return Fail("relative address not allowed in \"" + strIn + "\"");
      // c[a0.x+N] or c[N+a0.x], spaces allowed inside.
      const size_t e = s.find(']');
      if (e == std::string::npos) return Fail("bad relative address \"" + strIn + "\"");
      std::string strInside;
      for (size_t k = 2; k < e; k++) {
        if (s[k] != ' ' && s[k] != '\t') strInside += s[k];
      }
      const size_t p = strInside.find('+');
      if (p == std::string::npos) return Fail("bad relative address \"" + strIn + "\"");
      std::string strA = strInside.substr(0, p), strN = strInside.substr(p + 1);
      // Brings both orders to one form: "c[5+a0.x]" splits into "5" and "a0.x", which are
      // exchanged so that strN holds the number. If neither half is "a0.x", the test below refuses
      // the operand.
      if (strA != "a0.x") std::swap(strA, strN);
      size_t k = 0;
      if (strA != "a0.x" || !ReadNumber(strN, k, sl) || k != strN.size() || sl >= SWP_CONSTANTS) {
        return Fail("bad relative address \"" + strIn + "\"");
      }
      // Only the fixed part is checked at parse time. Machine::Constant checks the sum with the
      // address register at each read.
      so.so_eFile = SWP_CONST, so.so_bRelative = true, so.so_swIndex = SWORD(sl);
      return Suffixes(s, e + 1, so, false);
    }
    if (s[0] == 'a') {
      if (!bVertex || s.compare(0, 2, "a0") != 0) return Fail("bad register \"" + strIn + "\"");
      so.so_eFile = SWP_ADDRESS;
      i = 2;
      return Suffixes(s, i, so, bDest);
    }
    // Exclusive upper limit of the register number, matching the array sizes in Machine. For t
    // registers in a vertex program it is 0, so each number is refused.
    SLONG slMax = 0;
    switch (s[0]) {
      case 'r':
        so.so_eFile = SWP_TEMP, slMax = 64;
        break;
      case 'v':
        so.so_eFile = SWP_INPUT, slMax = bVertex ? 16 : 2;
        break;
      case 'c':
        so.so_eFile = SWP_CONST, slMax = SWP_CONSTANTS;
        break;
      case 't':
        so.so_eFile = SWP_TEXTURE, slMax = bVertex ? 0 : SWP_TEXCOORDS;
        break;
      default:
        return Fail("unknown register \"" + strIn + "\"");
    }
    if (!ReadNumber(s, i, sl) || sl >= slMax) return Fail("bad register \"" + strIn + "\"");
    so.so_swIndex = SWORD(sl);
    // Inputs and constants are read-only to instructions. Constants get their values from "def"
    // lines or from the caller.
    if (bDest && (so.so_eFile == SWP_INPUT || so.so_eFile == SWP_CONST)) {
      return Fail("input written in \"" + strIn + "\"");
    }
    if (!Suffixes(s, i, so, bDest)) return false;
    // Usage is noted for sources after the suffixes have parsed.
    if (so.so_eFile == SWP_INPUT && !bDest) {
      if (bVertex) {
        sp.sp_ulInputs |= 1u << sl;
      } else {
        // sp_bColor has two meanings: in a pixel program it marks the colours v0 and v1 that are
        // read, in a vertex program the outputs oD0 and oD1 that are written.
        sp.sp_bColor[sl] = true;
      }
    }
    return true;
  }

  // Handles declarations first, then matrix macros, then sampling, and last the table of
  // arithmetic instructions. A line may append no instruction ("def", "col", "phase", "dcl"), one,
  // or several for a macro. The order of sp_asi is the order of execution.
  bool Line(const std::string& strLine) {
    // Name up to the first space, operands separated by commas (the sixth takes the rest).
    const size_t iSpace = strLine.find(' ');
    std::string strName = strLine.substr(0, iSpace);
    std::vector<std::string> astrOps;
    if (iSpace != std::string::npos) {
      std::string strRest = strLine.substr(iSpace + 1);
      for (INDEX k = 0; k < 6; k++) {
        const size_t iComma = k < 5 ? strRest.find(',') : std::string::npos;
        astrOps.push_back(Trim(strRest.substr(0, iComma)));
        if (iComma == std::string::npos) break;
        strRest = strRest.substr(iComma + 1);
      }
      if (astrOps.size() == 1 && astrOps[0].empty()) astrOps.clear();
    }
    // A pixel instruction marked with a leading "+" is treated like one without it and takes its
    // place in the list.
    if (!bVertex && !strName.empty() && strName[0] == '+') strName = strName.substr(1);
    strName = Lower(strName);
    // The bare name and its modifiers.
    std::vector<std::string> astrParts;
    // Cuts in front of each underscore: "mul_x2_sat" becomes "mul", "_x2" and "_sat". The search
    // starts at b + 1 because b itself stands on the underscore of the current piece.
    for (size_t b = 0; b <= strName.size();) {
      const size_t u = strName.find('_', b + 1);
      astrParts.push_back(strName.substr(b, u == std::string::npos ? std::string::npos : u - b));
      if (u == std::string::npos) break;
      b = u;
    }
    const std::string& strOp = astrParts[0];
    // Constants defined in the text become data and not instructions. Machine loads them before
    // the first instruction runs, so the place of a "def" line does not matter. If a register is
    // defined twice, the later line wins.
    if (strOp == "def") {
      SLONG sl = 0;
      size_t i = 1;
      if (astrOps.size() < 5 || astrOps[0].size() < 2 || astrOps[0][0] != 'c' ||
          !ReadNumber(astrOps[0], i, sl) || i != astrOps[0].size() || sl >= SWP_CONSTANTS) {
        return Fail("bad def \"" + strLine + "\"");
      }
      FLOAT af[4];
      for (INDEX k = 0; k < 4; k++) {
        const char* pch = astrOps[size_t(k + 1)].c_str();
        char* pchEnd = nullptr;
        af[k] = std::strtof(pch, &pchEnd);
        // The whole operand must be a number: leftover characters such as the "f" of "1.0f" fail,
        // and so do infinities and NaN.
        if (pchEnd == pch || *pchEnd != 0 || !std::isfinite(af[k]))
          return Fail("bad def \"" + strLine + "\"");
      }
      sp.sp_aDefs.push_back({INDEX(sl), {af[0], af[1], af[2], af[3]}});
      return true;
    }
    // Names the vertex input that holds a packed colour. The line has to stand before the
    // instructions that read this input, because their swizzle is chosen while they are parsed.
    if (bVertex && strOp == "col") {
      SwpOperand so;
      if (astrOps.size() != 1 || !Operand(astrOps[0], so, false) || so.so_eFile != SWP_INPUT) {
        return Fail("bad col \"" + strLine + "\"");
      }
      sp.sp_iColorInput = so.so_swIndex;
      return true;
    }
    // These lines are accepted but leave no trace in the program. "dcl_2d" also arrives here,
    // since its suffix has been split off.
    if (!bVertex && (strOp == "phase" || strOp == "dcl")) return true;
    SwpInstruction si;
    bool bRenamedLog = false;
    // Destination modifiers: saturation anywhere, the pixel scale in the first part only.
    for (size_t k = 1; k < astrParts.size(); k++) {
      const std::string& strMod = astrParts[k];
      if (strMod == "_sat") {
        si.si_bSaturate = true;
      } else if (strMod == "_pp") {
      } else if (!bVertex && k == 1 && strMod.size() == 3 && (strMod[1] == 'x' || strMod[1] == 'd') &&
                 (strMod[2] == '2' || strMod[2] == '4' || strMod[2] == '8')) {
        // "_x4" multiplies the result by 4 and "_d2" by 1/2. The test k == 1 means that
        // "mul_x2_sat" is accepted and "mul_sat_x2" is not.
        const FLOAT f = FLOAT(strMod[2] - '0');
        si.si_fScale = strMod[1] == 'x' ? f : 1.0f / f;
      } else if (bVertex) {
        // Remembered because a modifier decides between the two forms of "log" further down.
        bRenamedLog = true;  // other modifiers are dropped on vertex programs
      } else {
        return Fail("unknown modifier in \"" + strLine + "\"");
      }
    }
    // One row per instruction name: the operation, the number of sources, and which program kinds
    // may use it. The source count is checked strictly, so a line with one operand too many fails.
    struct OpForm {
      const char* strName;
      SwpOp eOp;
      INDEX ctSources;
      bool bVertex, bPixel;
    };
    static const OpForm aof[] = {
        {"mov", SWP_MOV, 1, true, true},   {"add", SWP_ADD, 2, true, true},
        {"sub", SWP_SUB, 2, true, true},   {"mul", SWP_MUL, 2, true, true},
        {"mad", SWP_MAD, 3, true, true},   {"dp3", SWP_DP3, 2, true, true},
        {"dp4", SWP_DP4, 2, true, true},   {"min", SWP_MIN, 2, true, true},
        {"max", SWP_MAX, 2, true, true},   {"slt", SWP_SLT, 2, true, true},
        {"sge", SWP_SGE, 2, true, true},   {"rcp", SWP_RCP, 1, true, true},
        {"rsq", SWP_RSQ, 1, true, true},   {"exp", SWP_EX2, 1, true, true},
        {"expp", SWP_EXP, 1, true, false}, {"log", SWP_LG2, 1, true, true},
        {"logp", SWP_LOG, 1, true, false}, {"lit", SWP_LIT, 1, true, true},
        {"dst", SWP_DST, 2, true, true},   {"frc", SWP_FRC, 1, true, true},
        {"lrp", SWP_LRP, 3, false, true},  {"cmp", SWP_CMP, 3, false, true},
    };
    // Matrix macros: rows of dot products over consecutive constants.
    static const struct {
      const char* strName;
      SwpOp eOp;
      INDEX ctRows;
    } amm[] = {{"m4x4", SWP_DP4, 4},
               {"m4x3", SWP_DP4, 3},
               {"m3x4", SWP_DP3, 4},
               {"m3x3", SWP_DP3, 3},
               {"m3x2", SWP_DP3, 2}};
    // A macro is expanded here, so Machine needs no matrix operation of its own. "m4x4 oPos, v0,
    // c1" becomes four dp4 instructions of v0 with c1, c2, c3 and c4, writing x, y, z and w in
    // turn.
    if (bVertex) {
      for (const auto& mm : amm) {
        if (strOp != mm.strName) continue;
        SwpOperand soDest, soVec, soMat;
        // The last row must still lie inside the constant file: with m4x4 the first register may
        // be at most SWP_CONSTANTS - 4.
        if (astrOps.size() != 3 || !Operand(astrOps[0], soDest, true) || !Operand(astrOps[1], soVec, false) ||
            !Operand(astrOps[2], soMat, false) || soMat.so_eFile != SWP_CONST ||
            soMat.so_swIndex + mm.ctRows > SWP_CONSTANTS) {
          return Fail("bad matrix macro \"" + strLine + "\"");
        }
        for (INDEX k = 0; k < mm.ctRows; k++) {
          // Each row starts as a copy of si, so a saturation given on the macro applies to each
          // component.
          SwpInstruction siRow = si;
          siRow.si_eOp = mm.eOp;
          siRow.si_soDest = soDest;
          // The row number replaces the mask from the text. Components beyond the last row keep
          // their values, so m3x2 leaves z and w alone.
          siRow.si_soDest.so_ubMask = UBYTE(1 << k);
          siRow.si_asoSrc[0] = soVec;
          siRow.si_asoSrc[1] = soMat;
          siRow.si_asoSrc[1].so_swIndex = SWORD(soMat.so_swIndex + k);
          sp.sp_asi.push_back(siRow);
        }
        return true;
      }
    }
    if (!bVertex) {
      // Sampling and texture coordinates.
      if (strOp == "tex" || strOp == "txp") {
        if (astrOps.empty() || astrOps.size() > 2 || !Operand(astrOps[0], si.si_soDest, true) ||
            si.si_soDest.so_eFile != SWP_TEXTURE || si.si_soDest.so_ubMask != 15) {
          return Fail("bad sampling \"" + strLine + "\"");
        }
        const INDEX iN = si.si_soDest.so_swIndex;
        si.si_eOp = SWP_TEX;
        si.si_bProjected = strOp == "txp";
        si.si_ubStage = UBYTE(iN);
        si.si_asoSrc[0].so_eFile = SWP_TEXTURE;
        si.si_asoSrc[0].so_swIndex = SWORD(iN);
        si.si_asoSrc[0].so_ubModifier = 0xFF;  // the interpolated set itself
        if (astrOps.size() == 2 && !Target(astrOps[1], si)) return false;
        sp.sp_ulTexCoords |= 1u << iN;
        sp.sp_ulStages |= 1u << iN;
        // Without oC0, the register written last supplies the pixel's colour, so each sampling
        // that comes before any oC0 write is a candidate.
        if (!bWroteOutput) sp.sp_soLastWritten = si.si_soDest;
        sp.sp_asi.push_back(si);
        return true;
      }
      // "texcoord t1" loads t1 with its own interpolated set, while "texcrd r0, t1" names the
      // target and the set separately. Both become SWP_TEXCOORD with the set number in the first
      // source.
      if (strOp == "texcoord" || strOp == "texcrd") {
        SwpOperand soDest, soSrc;
        const bool bCrd = strOp == "texcrd";
        if (astrOps.size() != (bCrd ? 2u : 1u) || !Operand(astrOps[0], soDest, true)) {
          return Fail("bad texture coordinates \"" + strLine + "\"");
        }
        if (bCrd && (!Operand(astrOps[1], soSrc, false) || soSrc.so_eFile != SWP_TEXTURE)) {
          return Fail("bad texture coordinates \"" + strLine + "\"");
        }
        if (!bCrd && soDest.so_eFile != SWP_TEXTURE)
          return Fail("bad texture coordinates \"" + strLine + "\"");
        const INDEX iSet = bCrd ? soSrc.so_swIndex : soDest.so_swIndex;
        si.si_eOp = SWP_TEXCOORD;
        si.si_soDest = soDest;
        si.si_asoSrc[0] = bCrd ? soSrc : SwpOperand();
        si.si_asoSrc[0].so_swIndex = SWORD(iSet);
        sp.sp_ulTexCoords |= 1u << iSet;
        if (bCrd && !bWroteOutput) sp.sp_soLastWritten = si.si_soDest;
        sp.sp_asi.push_back(si);
        return true;
      }
      if (strOp == "texld" || strOp == "texldp") {
        if (astrOps.size() < 2 || astrOps.size() > 3 || !Operand(astrOps[0], si.si_soDest, true) ||
            si.si_soDest.so_eFile != SWP_TEMP) {
          return Fail("bad sampling \"" + strLine + "\"");
        }
        // The "_dw" has to be cut out before Operand sees the text, because Suffixes knows no such
        // modifier and would refuse it. "t1_dw" is passed on as "t1" with the projection flag set.
        std::string strCoord = astrOps[1];
        // "_dw" on the coordinates makes the read projected.
        const size_t iDW = Lower(strCoord).find("_dw");
        if (iDW != std::string::npos && iDW > 0) {
          si.si_bProjected = true;
          strCoord.erase(iDW, 3);
        }
        if (strOp == "texldp") si.si_bProjected = true;
        // Coordinates must be a plain t or r register. An r register allows a read that depends on
        // earlier results.
        if (!Operand(strCoord, si.si_asoSrc[0], false) || si.si_asoSrc[0].so_ubModifier != SWP_SRC_PLAIN ||
            si.si_asoSrc[0].so_bNegate ||
            (si.si_asoSrc[0].so_eFile != SWP_TEXTURE && si.si_asoSrc[0].so_eFile != SWP_TEMP)) {
          return Fail("bad sampling \"" + strLine + "\"");
        }
        si.si_eOp = SWP_TEX;
        // Without a sampler operand the destination number chooses the stage: "texld r2, t0"
        // samples stage 2. With "s3" as third operand it is stage 3.
        si.si_ubStage = UBYTE(si.si_soDest.so_swIndex);
        if (astrOps.size() == 3) {
          const std::string& str = astrOps[2];
          SLONG sl = 0;
          size_t i = 1;
          if (!str.empty() && str[0] == 's') {
            if (!ReadNumber(str, i, sl) || i != str.size() || sl >= SWP_TEXCOORDS) {
              return Fail("bad sampler \"" + strLine + "\"");
            }
            si.si_ubStage = UBYTE(sl);
          } else if (!Target(str, si)) {
            return false;
          }
        }
        // Temporaries may be numbered higher than there are stages, so a stage taken from the
        // destination still needs this check. It also keeps the shift below within range.
        if (si.si_ubStage >= SWP_TEXCOORDS) return Fail("bad sampling \"" + strLine + "\"");
        // Coordinates taken from an r register need no interpolated set, so no bit is set for
        // them.
        if (si.si_asoSrc[0].so_eFile == SWP_TEXTURE) {
          sp.sp_ulTexCoords |= 1u << si.si_asoSrc[0].so_swIndex;
        }
        sp.sp_ulStages |= 1u << si.si_ubStage;
        if (!bWroteOutput) sp.sp_soLastWritten = si.si_soDest;
        sp.sp_asi.push_back(si);
        return true;
      }
    }
    // The table holds names together with the program kinds that know them. "lrp" in a vertex
    // program is therefore passed over and ends at the "cannot run" message.
    for (const OpForm& of : aof) {
      if (strOp != of.strName || !(bVertex ? of.bVertex : of.bPixel)) continue;
      si.si_eOp = of.eOp;
      // "log" without modifiers is the full-precision form; with modifiers the partial one.
      if (bVertex && of.eOp == SWP_LG2 && (bRenamedLog || astrParts.size() > 1)) si.si_eOp = SWP_LOG;
      if (astrOps.size() != size_t(1 + of.ctSources))
        return Fail("wrong operand count in \"" + strLine + "\"");
      if (!Operand(astrOps[0], si.si_soDest, true)) return false;
      for (INDEX k = 0; k < of.ctSources; k++) {
        if (!Operand(astrOps[size_t(k + 1)], si.si_asoSrc[k], false)) return false;
        // The address register can be used only inside "c[a0.x+N]", and Machine::Read has no case
        // for it.
        if (si.si_asoSrc[k].so_eFile == SWP_ADDRESS) return Fail("a0 read in \"" + strLine + "\"");
        // The colour input without a swizzle is read in the colour's byte order.
        SwpOperand& so = si.si_asoSrc[k];
        if (bVertex && so.so_eFile == SWP_INPUT && so.so_swIndex == sp.sp_iColorInput &&
            astrOps[size_t(k + 1)].find('.') == std::string::npos) {
          // Exchanges the first and third component: an input holding (0.1, 0.2, 0.3, 1) is read
          // as (0.3, 0.2, 0.1, 1). An operand with a swizzle in its text is left as written.
          so.so_aubSwizzle[0] = 2, so.so_aubSwizzle[1] = 1, so.so_aubSwizzle[2] = 0, so.so_aubSwizzle[3] = 3;
        }
      }
      const SwpFile eDest = si.si_soDest.so_eFile;
      // Machine::Target has no slot for a0, so writes to it get an operation of their own, which
      // swpRunVertex carries out before Arithmetic would be reached.
      if (eDest == SWP_ADDRESS) si.si_eOp = SWP_ARL;
      if (eDest == SWP_TEXTURE && bVertex) return Fail("bad destination in \"" + strLine + "\"");
      if (!bVertex && eDest != SWP_OCOLOR && !bWroteOutput) sp.sp_soLastWritten = si.si_soDest;
      sp.sp_asi.push_back(si);
      return true;
    }
    return Fail("cannot run \"" + strLine + "\"");
  }

  // "2d" and "cube" are accepted without leaving a mark in the instruction. "rect" sets a flag
  // that is handed to the sampler with each read.
  bool Target(const std::string& strTarget, SwpInstruction& si) {
    const std::string str = Lower(strTarget);
    if (str == "2d" || str == "cube") return true;
    if (str == "rect") {
      si.si_bRect = true;
      return true;
    }
    return Fail("texture target \"" + strTarget + "\" not supported");
  }
};

}  // namespace

// Returns true with sp filled, or false with strReason set and sp empty. The first line that
// cannot be understood refuses the whole program. strReason is not touched on success.
bool swpParse(const char* strText, bool bVertex, SwpProgram& sp, CString& strReason) {
  sp = SwpProgram();
  sp.sp_bVertex = bVertex;
  // Gives swpRunPixel a register to read even when no instruction writes one. Temporaries start at
  // 0, so such a program yields a zero colour.
  sp.sp_soLastWritten.so_eFile = SWP_TEMP;
  Parser p{bVertex, sp, {}};
  auto fail = [&](const std::string& str) {
    strReason = str.c_str();
    // Lines before the failing one have already added instructions, and these must not remain for
    // a caller to run.
    sp = SwpProgram();
    return false;
  };
  if (strText == nullptr) return fail("no program text");
  const std::string strAll = strText;
  std::vector<std::string> astrLines;
  // The condition b <= size makes even an empty text produce one empty line, so astrLines[0] below
  // exists. A text that ends with a line break yields one more empty line, which is skipped later.
  for (size_t b = 0; b <= strAll.size();) {
    const size_t e = strAll.find('\n', b);
    astrLines.push_back(strAll.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  const std::string strHeader = Trim(astrLines[0]);
  // Compares seven characters, so the digit after "1." is free. The header must be the very first
  // line, with no blank or comment line above it.
  if (strHeader.compare(0, 7, bVertex ? "QZvs.1." : "QZps.1.") != 0) {
    return fail("not a " + std::string(bVertex ? "vertex" : "pixel") + " program of the 1.x generation");
  }
  // Which block is open: 0 none, 1 taken, 2 skipped, 3 copied as it is.
  INDEX iBlock = 0;
  for (size_t iLine = 1; iLine < astrLines.size(); iLine++) {
    std::string strLine = Trim(astrLines[iLine]);
    if (strLine.empty() || strLine[0] == '#') continue;
    static const char* const astrTaken[] = {"OGL", "PP2", "XB-"};
    static const char* const astrSkipped[] = {"D3D", "PP1", "XB+"};
    bool bOpener = false;
    for (const char* str : {"OGL {", "D3D {", "NKD {", "PP1 {", "PP2 {"}) {
      if (strLine.compare(0, 5, str) == 0) {
        bOpener = true;
        // Told apart by single letters: "NKD" by its N, "OGL" by its O and "PP2" by the 2 in third
        // place. "D3D" and "PP1" remain and are skipped.
        iBlock = str[0] == 'N' ? 3 : (str[0] == 'O' || str[2] == '2') ? 1 : 2;
      }
    }
    // The opening line itself carries no instruction, so text behind its brace is ignored.
    if (bOpener) continue;
    if (strLine[0] == '}') {
      iBlock = 0;
      continue;
    }
    if (iBlock == 3) return fail("native lines cannot be run: \"" + strLine + "\"");
    if (iBlock == 2) continue;
    // A selector for one line, as in "OGL: mov r0, c0". It is looked at only outside skipped
    // blocks, because those lines have already been passed over above.
    if (strLine.size() >= 4 && strLine[3] == ':') {
      const std::string strSel = strLine.substr(0, 3);
      bool bKnown = false, bTaken = false;
      for (const char* str : astrTaken) {
        if (strSel == str) bKnown = bTaken = true;
      }
      for (const char* str : astrSkipped) {
        if (strSel == str) bKnown = true;
      }
      if (strSel == "NKD") return fail("native lines cannot be run: \"" + strLine + "\"");
      // An unknown selector leaves the line whole. It then reaches Parser::Line, which refuses it
      // as an unknown instruction.
      if (bKnown) {
        if (!bTaken) continue;
        strLine = Trim(strLine.substr(4));
        if (strLine.empty()) continue;
      }
    }
    if (!p.Line(strLine)) return fail(p.strError);
  }
  sp.sp_bWritesOutput = p.bWroteOutput;
  return true;
}

namespace {

// NaN gives 0, because the first comparison is false for it.
inline FLOAT Sat(FLOAT f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

// The registers of one run. They start at 0, so a program that reads a register before writing it
// gets the same result each time.
struct Machine {
  const SwpProgram& sp;
  const Vector4f* pvConstants;
  Vector4f avTemp[64] = {};
  Vector4f avInput[16] = {};
  Vector4f avTexture[SWP_TEXCOORDS] = {};
  // A pixel program uses the slot of oD0 as its oC0, which is why swpRunPixel returns avOut[2].
  Vector4f avOut[1 + 1 + 2 + SWP_TEXCOORDS] = {};  // oPos, oFog, oD0, oD1, oT0..
  SLONG slAddress = 0;
  // Entries without a "def" are not initialized. They must be read through Constant, which looks
  // at abDef first.
  Vector4f avDefs[SWP_CONSTANTS];
  bool abDef[SWP_CONSTANTS] = {};

  Machine(const SwpProgram& spIn, const Vector4f* pv) : sp(spIn), pvConstants(pv) {
    for (const auto& d : sp.sp_aDefs) {
      avDefs[d.first] = d.second;
      abDef[d.first] = true;
    }
  }

  // A value from the program text takes precedence over the caller's constant with the same
  // number. Without a caller's array the other constants read 0; otherwise the array must reach as
  // far as the program's addresses do, up to SWP_CONSTANTS entries.
  Vector4f Constant(SLONG sl) const {
    if (sl < 0 || sl >= SWP_CONSTANTS) return {0, 0, 0, 0};
    if (abDef[sl]) return avDefs[sl];
    return pvConstants != nullptr ? pvConstants[sl] : Vector4f{0, 0, 0, 0};
  }

  // Applies the modifier first, then the swizzle, and the minus sign last. For "-r0_bx2" a
  // component of 0.75 becomes 2 * 0.75 - 1 = 0.5 and then -0.5.
  Vector4f Read(const SwpOperand& so) const {
    Vector4f v = {0, 0, 0, 0};
    switch (so.so_eFile) {
      case SWP_TEMP:
        v = avTemp[so.so_swIndex];
        break;
      case SWP_INPUT:
        v = avInput[so.so_swIndex];
        break;
      case SWP_TEXTURE:
        v = avTexture[so.so_swIndex];
        break;
      case SWP_CONST:
        // Relative addresses outside the constant file read 0.
        v = Constant(so.so_bRelative ? SLONG(so.so_swIndex) + slAddress : SLONG(so.so_swIndex));
        break;
      default:
        break;
    }
    switch (so.so_ubModifier) {
      case SWP_SRC_INVERT:
        v = {1 - v.x, 1 - v.y, 1 - v.z, 1 - v.w};
        break;
      case SWP_SRC_X2:
        v = {2 * v.x, 2 * v.y, 2 * v.z, 2 * v.w};
        break;
      case SWP_SRC_BIAS:
        v = {v.x - 0.5f, v.y - 0.5f, v.z - 0.5f, v.w - 0.5f};
        break;
      case SWP_SRC_BX2:
        v = {2 * v.x - 1, 2 * v.y - 1, 2 * v.z - 1, 2 * v.w - 1};
        break;
      default:
        break;
    }
    // Indexing from x relies on Vector4f holding x, y, z and w as consecutive floats. Write does
    // the same.
    const FLOAT* pf = &v.x;
    Vector4f r = {pf[so.so_aubSwizzle[0]], pf[so.so_aubSwizzle[1]], pf[so.so_aubSwizzle[2]],
                  pf[so.so_aubSwizzle[3]]};
    if (so.so_bNegate) r = {-r.x, -r.y, -r.z, -r.w};
    return r;
  }

  // Gives null for files that cannot be written, and Write then drops the result.
  Vector4f* Target(const SwpOperand& so) {
    switch (so.so_eFile) {
      case SWP_TEMP:
        return &avTemp[so.so_swIndex];
      case SWP_TEXTURE:
        return &avTexture[so.so_swIndex];
      case SWP_OPOS:
        return &avOut[0];
      case SWP_OFOG:
        return &avOut[1];
      case SWP_OCOLOR:
        return &avOut[2 + so.so_swIndex];
      case SWP_OTEX:
        return &avOut[4 + so.so_swIndex];
      default:
        return nullptr;
    }
  }

  // Scales before it saturates: 0.6 with "_x2" becomes 1.2 and then 1. Components outside the mask
  // keep their old values, so a register can be filled by several instructions.
  void Write(const SwpInstruction& si, Vector4f v) {
    FLOAT* pf = &v.x;
    for (INDEX k = 0; k < 4; k++) {
      pf[k] *= si.si_fScale;
      if (si.si_bSaturate) pf[k] = Sat(pf[k]);
    }
    Vector4f* pvDest = Target(si.si_soDest);
    if (pvDest == nullptr) return;
    FLOAT* pfDest = &pvDest->x;
    for (INDEX k = 0; k < 4; k++) {
      if (si.si_soDest.so_ubMask & (1 << k)) pfDest[k] = pf[k];
    }
  }

  static Vector4f All(FLOAT f) { return {f, f, f, f}; }

  // One arithmetic instruction.
  void Arithmetic(const SwpInstruction& si) {
    // All three sources are copied before anything is written, so an instruction may use its
    // destination as a source. Sources that the operation does not have are read too, but not
    // used.
    const Vector4f a = Read(si.si_asoSrc[0]), b = Read(si.si_asoSrc[1]), c = Read(si.si_asoSrc[2]);
    Vector4f r = {0, 0, 0, 0};
    switch (si.si_eOp) {
      case SWP_MOV:
        r = a;
        break;
      case SWP_ADD:
        r = {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
        break;
      case SWP_SUB:
        r = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
        break;
      case SWP_MUL:
        r = {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
        break;
      case SWP_MAD:
        r = {a.x * b.x + c.x, a.y * b.y + c.y, a.z * b.z + c.z, a.w * b.w + c.w};
        break;
      case SWP_DP3:
        // A dot product fills all four components, and the write mask picks where it goes. The
        // rows of a matrix macro depend on this.
        r = All(a.x * b.x + a.y * b.y + a.z * b.z);
        break;
      case SWP_DP4:
        r = All(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
        break;
      case SWP_MIN:
        // If one of the two values is NaN, fmin and fmax return the other one.
        r = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), std::fmin(a.w, b.w)};
        break;
      case SWP_MAX:
        r = {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), std::fmax(a.w, b.w)};
        break;
      case SWP_SLT:
        r = {a.x < b.x ? 1.0f : 0.0f, a.y < b.y ? 1.0f : 0.0f, a.z < b.z ? 1.0f : 0.0f,
             a.w < b.w ? 1.0f : 0.0f};
        break;
      case SWP_SGE:
        r = {a.x >= b.x ? 1.0f : 0.0f, a.y >= b.y ? 1.0f : 0.0f, a.z >= b.z ? 1.0f : 0.0f,
             a.w >= b.w ? 1.0f : 0.0f};
        break;
      // Scalar instructions read the first component of their swizzled source.
      case SWP_RCP:
        r = All(1.0f / a.x);
        break;
      case SWP_RSQ:
        // The sign is dropped before the root, so -4 gives 0.5 and not NaN.
        r = All(1.0f / std::sqrt(std::fabs(a.x)));
        break;
      case SWP_EX2:
        r = All(std::exp2(a.x));
        break;
      case SWP_EXP: {
        // Gives the power of the whole part, the fraction and the full power: 2.5 becomes (4, 0.5,
        // 5.657, 1).
        const FLOAT f = std::floor(a.x);
        r = {std::exp2(f), a.x - f, std::exp2(a.x), 1.0f};
        break;
      }
      case SWP_LG2:
        r = All(std::log2(std::fabs(a.x)));
        break;
      case SWP_LOG: {
        // Splits the magnitude into exponent and mantissa: 12 has a base-2 logarithm of about
        // 3.585, so the result is (3, 12 / 8 = 1.5, 3.585, 1).
        const FLOAT fAbs = std::fabs(a.x);
        const FLOAT f = std::floor(std::log2(fAbs));
        r = {f, fAbs / std::exp2(f), std::log2(fAbs), 1.0f};
        break;
      }
      case SWP_LIT: {
        // x the diffuse factor, y the specular's, w the power clamped to -128..128.
        const FLOAT fD = std::fmax(a.x, 0.0f), fS = std::fmax(a.y, 0.0f);
        const FLOAT fP = std::fmin(std::fmax(a.w, -128.0f), 128.0f);
        // The specular term needs a positive diffuse factor. With x = 0.5, y = 0.5 and w = 2 the
        // result is (1, 0.5, 0.25, 1), while x = -0.5 gives (1, 0, 0, 1).
        r = {1.0f, fD, a.x > 0.0f ? std::pow(fS, fP) : 0.0f, 1.0f};
        if (a.x > 0.0f && fS == 0.0f && fP == 0.0f) r.z = 1.0f;
        break;
      }
      case SWP_DST:
        // Builds a distance vector: with d * d in y and z of the first source and 1 / d in y and w
        // of the second, the result is (1, d, d * d, 1 / d).
        r = {1.0f, a.y * b.y, a.z, b.w};
        break;
      case SWP_FRC:
        // Floor makes the result non-negative for negative values too: -0.25 gives 0.75.
        r = {a.x - std::floor(a.x), a.y - std::floor(a.y), a.z - std::floor(a.z), a.w - std::floor(a.w)};
        break;
      case SWP_LRP:
        // The first source is the weight of the second: 0.25 takes a quarter of b and three
        // quarters of c.
        r = {a.x * b.x + (1 - a.x) * c.x, a.y * b.y + (1 - a.y) * c.y, a.z * b.z + (1 - a.z) * c.z,
             a.w * b.w + (1 - a.w) * c.w};
        break;
      case SWP_CMP:
        // Each component decides for itself. Zero picks b, and NaN picks c because the comparison
        // is false.
        r = {a.x >= 0 ? b.x : c.x, a.y >= 0 ? b.y : c.y, a.z >= 0 ? b.z : c.z, a.w >= 0 ? b.w : c.w};
        break;
      default:
        break;
    }
    Write(si, r);
  }
};

Vector4f Clamp01(const Vector4f& v) { return {Sat(v.x), Sat(v.y), Sat(v.z), Sat(v.w)}; }

}  // namespace

// Runs the program for one vertex. sp must come from a successful swpParse of a vertex program.
void swpRunVertex(const SwpProgram& sp, const Vector4f* pvConstants, const Vector4f avInputs[16],
                  SwpVertexOutput& svo) {
  Machine m(sp, pvConstants);
  for (INDEX i = 0; i < 16; i++) m.avInput[i] = avInputs[i];
  // A program that leaves w of oPos unwritten still returns 1 there. The other outputs start at 0.
  m.avOut[0] = {0, 0, 0, 1};
  for (const SwpInstruction& si : sp.sp_asi) {
    if (si.si_eOp == SWP_ARL) {
      // Rounds down, so -0.5 addresses one register below N and not N itself. The range test below
      // also catches NaN and values too large for the conversion to an integer.
      const FLOAT f = std::floor(m.Read(si.si_asoSrc[0]).x);
      // Far outside the constant file: any such address reads 0.
      m.slAddress = f >= -100000.0f && f <= 100000.0f ? SLONG(f) : SLONG(1000000);
      continue;
    }
    m.Arithmetic(si);
  }
  svo.svo_vPos = m.avOut[0];
  // Fog is a single value, taken from x of oFog whatever the other components hold.
  svo.svo_fFog = m.avOut[1].x;
  // Colours leave clamped to 0..1, while position, fog and texture coordinates are passed on
  // unclamped.
  svo.svo_avColor[0] = Clamp01(m.avOut[2]);
  svo.svo_avColor[1] = Clamp01(m.avOut[3]);
  for (INDEX i = 0; i < SWP_TEXCOORDS; i++) svo.svo_avTex[i] = m.avOut[4 + i];
}

// Runs the program for one pixel and returns its colour unclamped. Without a sampler each texture
// read gives 0, and pvContext is handed to the sampler unchanged.
Vector4f swpRunPixel(const SwpProgram& sp, const Vector4f* pvConstants, const Vector4f avColors[2],
                     const Vector4f avTexCoords[SWP_TEXCOORDS], SwpSampler pSampler, void* pvContext) {
  Machine m(sp, pvConstants);
  m.avInput[0] = avColors[0];
  m.avInput[1] = avColors[1];
  // Texture registers not yet sampled hold their coordinates.
  for (INDEX i = 0; i < SWP_TEXCOORDS; i++) m.avTexture[i] = avTexCoords[i];
  for (const SwpInstruction& si : sp.sp_asi) {
    if (si.si_eOp == SWP_TEXCOORD) {
      // Takes the set from the caller's array and not from the t register, so the interpolated
      // values arrive even if an earlier instruction has overwritten that register.
      m.Write(si, avTexCoords[si.si_asoSrc[0].so_swIndex]);
      continue;
    }
    if (si.si_eOp == SWP_TEX) {
      const SwpOperand& so = si.si_asoSrc[0];
      // Tells the sampler which interpolated set the coordinates come from, and stays -1 when the
      // program computed them.
      INDEX iSet = -1;
      Vector4f vCoord;
      if (so.so_ubModifier == 0xFF) {
        iSet = so.so_swIndex;
        vCoord = avTexCoords[iSet];
      } else {
        // A texture register not written since the start is its interpolated set.
        vCoord = m.Read(so);
        if (so.so_eFile == SWP_TEXTURE) {
          bool bWritten = false;
          // Looks through the instructions in front of this one for a write to the same t
          // register. The address comparison ends the search at the current instruction, so later
          // writes do not count.
          for (const SwpInstruction& siEarlier : sp.sp_asi) {
            if (&siEarlier == &si) break;
            bWritten = bWritten || (siEarlier.si_soDest.so_eFile == SWP_TEXTURE &&
                                    siEarlier.si_soDest.so_swIndex == so.so_swIndex);
          }
          if (!bWritten) iSet = so.so_swIndex;
        }
      }
      if (si.si_bProjected) {
        // Divides by w before the sampler is called: (2, 4, 0, 2) arrives as (1, 2, 0, 1). The
        // projection flag is passed along with coordinates that are already divided.
        const FLOAT f1oQ = 1.0f / vCoord.w;
        vCoord = {vCoord.x * f1oQ, vCoord.y * f1oQ, vCoord.z * f1oQ, 1.0f};
      }
      const Vector4f vTexel = pSampler != nullptr ? pSampler(pvContext, si.si_ubStage, vCoord, iSet,
                                                             si.si_bProjected, si.si_bRect)
                                                  : Vector4f{0, 0, 0, 0};
      // Texels go through Write as well, so mask, scale and saturation apply to them as to
      // arithmetic results.
      m.Write(si, vTexel);
      continue;
    }
    m.Arithmetic(si);
  }
  // The colour: oC0 when written, else the register last written.
  if (sp.sp_bWritesOutput) return m.avOut[2];
  // The register was stored as a destination operand, so it is turned into a plain read of all
  // four components. After "mov r0.xyz, c0" the result also includes the w that r0 held before.
  return m.Read([&] {
    SwpOperand so = sp.sp_soLastWritten;
    so.so_ubMask = 15;
    so.so_ubModifier = SWP_SRC_PLAIN;
    so.so_bNegate = false;
    for (INDEX k = 0; k < 4; k++) so.so_aubSwizzle[k] = UBYTE(k);
    return so;
  }());
}

}  // namespace DrovaneEngine

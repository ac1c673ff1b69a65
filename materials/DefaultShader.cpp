// The default shader's program texts and the GPU-skinning text generator.
#include "materials/DefaultShader.h"

#include <string>

#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// Every line ends with a space and a newline, as the translator takes them.
const char* const sha_strDefaultUnlitVertexProgram =
    "QZvs.1.1 \n"
    "def    c0, 0.0, 0.5, 1.0, 3.0 \n"
    "col    v2 \n"
    "mad    r0, v2, c6.x, c6.y \n"
    "mul    r0, r0, c5 \n"
    "mov   oD0, r0 \n"
    "m4x4 oPos, v0, c1 \n"
    "mov  oFog, c0.x \n"
    "mad   oT0.xy, v3, c7.xy, c7.zw \n";

// The harmonics of the vertex normal: c8 + x c9 + y c10 + z c11 + xz c12 + yz c13 + xy c14
// + (3z² - 1) c15 + (x² - y²) c16, times the pass colour, times the vertex colour when bound.
const char* const sha_strDefaultLitVertexProgram =
    "QZvs.1.1 \n"
    "def    c0, 0.0, 0.5, 1.0, 3.0 \n"
    "col    v2 \n"
    "mov    r0, c8 \n"
    "mul    r1, v1, v1 \n"
    "mul    r2, v1, v1.zxyw \n"
    "mad    r0, v1.x, c9,  r0 \n"
    "mad    r0, v1.y, c10,  r0 \n"
    "mad    r0, v1.z, c11, r0 \n"
    "mad    r0, r2.x, c12, r0 \n"
    "mad    r0, r2.z, c13, r0 \n"
    "mad    r0, r2.y, c14, r0 \n"
    "mad    r2, r1.z, c0.w, -c0.z \n"
    "sub    r1, r1.x, r1.y \n"
    "mad    r0, r2, c15, r0 \n"
    "mad    r0, r1, c16, r0 \n"
    "mul    r0.xyz, r0, c5 \n"
    "mov    r0.w, c5.w \n"
    "mad    r1, v2, c6.x, c6.y \n"
    "mul    r0, r0, r1 \n"
    "mov   oD0, r0 \n"
    "m4x4 oPos, v0, c1 \n"
    "mov  oFog, c0.x \n"
    "mad   oT0.xy, v3, c7.xy, c7.zw \n";

// Colour = 2 x texture x vertex colour, alpha = texture alpha x vertex alpha.
const char* const sha_strDefaultPixelProgram =
    "QZps.1.1  \n"
    "tex    t0 \n"
    "mul_x2 r0.rgb, t0, v0 \n"
    "+mul   r0.a,   t0, v0 \n";

const INDEX sha_aiDefaultSkinningRegisters[SSR_COUNT] = {17, 4, -1, 0, 1, -1};

namespace {

// Bone fetch for 1 to 4 weights. Indices arrive as normalised bytes; times 765.01 (3 x 255 and
// a margin) they give the first register of the bone's three rows. The last weight is 1 minus
// the others. Direct3D reads the components byte-swapped.
const char* const _astrBoneFetch[4] = {
    "def  cLast, 1.0, 0.5, 0.0, 765.01 \n"
    "D3D: mul  r0.x, vInIdx.z, cLast.w \n"
    "OGL: mul  r0.x, vInIdx.x, cLast.w \n"
    "mov  a0.x, r0.x \n"
    "mov  r2, c[a0.x +cOfs0] \n"
    "mov  r3, c[a0.x +cOfs1] \n"
    "mov  r4, c[a0.x +cOfs2] \n",

    "def  cLast, 1.0, 0.5, 0.0, 765.01 \n"
    "D3D: mul  r0.xy, vInIdx.zy, cLast.w \n"
    "OGL: mul  r0.xy, vInIdx.xy, cLast.w \n"
    "D3D: mov  r1.x, vInWgh.z \n"
    "OGL: mov  r1.x, vInWgh.x \n"
    "add  r1.y, -r1.x, cLast.x \n"
    "mov  a0.x, r0.x \n"
    "mul  r2, r1.x, c[a0.x +cOfs0] \n"
    "mul  r3, r1.x, c[a0.x +cOfs1] \n"
    "mul  r4, r1.x, c[a0.x +cOfs2] \n"
    "mov  a0.x, r0.y \n"
    "mad  r2, r1.y, c[a0.x +cOfs0], r2 \n"
    "mad  r3, r1.y, c[a0.x +cOfs1], r3 \n"
    "mad  r4, r1.y, c[a0.x +cOfs2], r4 \n",

    "def  cLast, 1.0, 0.5, 0.0, 765.01 \n"
    "D3D: mul  r0.xyz, vInIdx.zyx, cLast.w \n"
    "OGL: mul  r0.xyz, vInIdx.xyz, cLast.w \n"
    "D3D: mov  r1.xy, vInWgh.zy \n"
    "OGL: mov  r1.xy, vInWgh.xy \n"
    "add  r1.z,  r1.x,  r1.y \n"
    "add  r1.z, -r1.z, cLast.x \n"
    "mov  a0.x, r0.x \n"
    "mul  r2, r1.x, c[a0.x +cOfs0] \n"
    "mul  r3, r1.x, c[a0.x +cOfs1] \n"
    "mul  r4, r1.x, c[a0.x +cOfs2] \n"
    "mov  a0.x, r0.y \n"
    "mad  r2, r1.y, c[a0.x +cOfs0], r2 \n"
    "mad  r3, r1.y, c[a0.x +cOfs1], r3 \n"
    "mad  r4, r1.y, c[a0.x +cOfs2], r4 \n"
    "mov  a0.x, r0.z \n"
    "mad  r2, r1.z, c[a0.x +cOfs0], r2 \n"
    "mad  r3, r1.z, c[a0.x +cOfs1], r3 \n"
    "mad  r4, r1.z, c[a0.x +cOfs2], r4 \n",

    "def  cLast, 1.0, 0.5, 0.0, 765.01 \n"
    "D3D: mul  r0, vInIdx.zyxw, cLast.w \n"
    "OGL: mul  r0, vInIdx.xyzw, cLast.w \n"
    "D3D: mov  r1.xyz, vInWgh.zyx \n"
    "OGL: mov  r1.xyz, vInWgh.xyz \n"
    "dp3  r1.w,  r1,   cLast.x \n"
    "add  r1.w, -r1.w, cLast.x \n"
    "mov  a0.x, r0.x \n"
    "mul  r2, r1.x, c[a0.x +cOfs0] \n"
    "mul  r3, r1.x, c[a0.x +cOfs1] \n"
    "mul  r4, r1.x, c[a0.x +cOfs2] \n"
    "mov  a0.x, r0.y \n"
    "mad  r2, r1.y, c[a0.x +cOfs0], r2 \n"
    "mad  r3, r1.y, c[a0.x +cOfs1], r3 \n"
    "mad  r4, r1.y, c[a0.x +cOfs2], r4 \n"
    "mov  a0.x, r0.z \n"
    "mad  r2, r1.z, c[a0.x +cOfs0], r2 \n"
    "mad  r3, r1.z, c[a0.x +cOfs1], r3 \n"
    "mad  r4, r1.z, c[a0.x +cOfs2], r4 \n"
    "mov  a0.x, r0.w \n"
    "mad  r2, r1.w, c[a0.x +cOfs0], r2 \n"
    "mad  r3, r1.w, c[a0.x +cOfs1], r3 \n"
    "mad  r4, r1.w, c[a0.x +cOfs2], r4 \n",
};

// The transforms of position, normal and tangent by the fetched bone rows r2..r4.
const char* const _astrTransform[3] = {
    "dp4  rOutPos.x, vInPos, r2 \n"
    "dp4  rOutPos.y, vInPos, r3 \n"
    "dp4  rOutPos.z, vInPos, r4 \n"
    "mov  rOutPos.w, cLast.x \n",

    "dp3  rOutNor.x, vInNor, r2 \n"
    "dp3  rOutNor.y, vInNor, r3 \n"
    "dp3  rOutNor.z, vInNor, r4 \n"
    "dp3  rOutNor.w, rOutNor, rOutNor \n"
    "rsq  rOutNor.w, rOutNor.w \n"
    "mul  rOutNor.xyz, rOutNor, rOutNor.w \n",

    "dp3  rOutTan.x, vInTan, r2 \n"
    "dp3  rOutTan.y, vInTan, r3 \n"
    "dp3  rOutTan.z, vInTan, r4 \n"
    "mov  rOutTan.w, vInTan.w \n"
    "dp3  r0.w, rOutTan, rOutTan \n"
    "rsq  r0.w, r0.w \n"
    "mul  rOutTan.xyz, rOutTan, r0.w \n",
};
const char* const _astrInName[3] = {"vInPos", "vInNor", "vInTan"};
const char* const _astrOutName[3] = {"rOutPos", "rOutNor", "rOutTan"};

bool IsWordChar(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// Where str occurs in strText as a whole word (no letter or digit on either side), from iFrom.
size_t FindWord(const std::string& strText, const std::string& str, size_t iFrom = 0) {
  for (size_t i = strText.find(str, iFrom); i != std::string::npos; i = strText.find(str, i + 1)) {
    const bool bBefore = i > 0 && IsWordChar(strText[i - 1]);
    const bool bAfter = i + str.size() < strText.size() && IsWordChar(strText[i + str.size()]);
    if (!bBefore && !bAfter) return i;
  }
  return std::string::npos;
}

// Every whole-word occurrence of strOld becomes strNew: "v1" is renamed, "v10" is not.
void ReplaceWords(std::string& strText, const std::string& strOld, const std::string& strNew) {
  for (size_t i = FindWord(strText, strOld); i != std::string::npos; i = FindWord(strText, strOld, i + strNew.size())) {
    strText.replace(i, strOld.size(), strNew);
  }
}

// The generator's own placeholders: every occurrence.
void ReplaceAll(std::string& strText, const std::string& strOld, const std::string& strNew) {
  for (size_t i = strText.find(strOld); i != std::string::npos; i = strText.find(strOld, i + strNew.size())) {
    strText.replace(i, strOld.size(), strNew);
  }
}

std::string Register(char ch, INDEX i) { return ch + std::to_string(i); }

// Where the skinning prologue goes: the first line after the first run of "def" lines (lines
// trimmed of spaces; empty lines and comments skipped), else the end of the text.
size_t InsertionPoint(const std::string& strText) {
  bool bSeenDef = false;
  size_t iLine = 0;
  while (iLine < strText.size()) {
    size_t iEnd = strText.find('\n', iLine);
    if (iEnd == std::string::npos) iEnd = strText.size();
    size_t iFirst = iLine;
    while (iFirst < iEnd && (strText[iFirst] == ' ' || strText[iFirst] == '\t' || strText[iFirst] == '\r')) iFirst++;
    const bool bEmpty = iFirst == iEnd || (strText[iFirst] == '\r');
    const bool bComment = iFirst + 1 < iEnd && strText[iFirst] == '/' && strText[iFirst + 1] == '/';
    if (!bEmpty && !bComment) {
      const bool bDef =
          strText.compare(iFirst, 3, "def") == 0 && !(iFirst + 3 < iEnd && IsWordChar(strText[iFirst + 3]));
      if (bDef) {
        bSeenDef = true;
      } else if (bSeenDef) {
        return iLine;
      }
    }
    iLine = iEnd + 1;
  }
  return strText.size();
}

}  // namespace

CString shaMakeSkinningProgram(const char* strProgram, INDEX ctWeights, const INDEX* aiRegisters) {
  if (strProgram == nullptr) return "";
  if (ctWeights < 1) return strProgram;
  // No bone fetch exists for more weights.
  if (ctWeights > 4 || aiRegisters == nullptr) return "";
  // The bone rows and the skinning constant must fit the constant file, the constant after the
  // bones: without room for one bone below it, no text can be made.
  const INDEX iFirstBone = aiRegisters[SSR_FIRSTBONE];
  const INDEX iLast = gfx_ctMaxVertexProgramConstants - 1;
  if (iFirstBone < 0 || iLast < iFirstBone + 3) return "";

  const std::string strInput = strProgram;
  std::string strText = strInput;
  const INDEX aiInput[3] = {aiRegisters[SSR_POSITION], aiRegisters[SSR_NORMAL], aiRegisters[SSR_TANGENT]};
  const INDEX ctVectors = 1 + (aiInput[1] >= 0) + (aiInput[2] >= 0);

  // One free temporary per vector, from r5 on, each after the previous one's.
  INDEX aiFree[3] = {-1, -1, -1};
  INDEX iNext = 5;
  for (INDEX iVector = 0; iVector < ctVectors; iVector++) {
    for (; iNext <= 11; iNext++) {
      if (FindWord(strInput, Register('r', iNext)) == std::string::npos) {
        aiFree[iVector] = iNext++;
        break;
      }
    }
  }

  std::string strSkin = _astrBoneFetch[ctWeights - 1];
  // A tangent without a normal takes the normal's slot and is not skinned.
  for (INDEX iSlot = 0; iSlot < ctVectors; iSlot++) {
    if (aiInput[iSlot] < 0) continue;
    if (aiFree[iSlot] < 0) return "";
    const std::string strIn = Register('v', aiInput[iSlot]);
    const std::string strFree = Register('r', aiFree[iSlot]);
    ReplaceWords(strText, strIn, strFree);
    std::string strTransform = _astrTransform[iSlot];
    ReplaceAll(strTransform, _astrInName[iSlot], strIn);
    ReplaceAll(strTransform, _astrOutName[iSlot], strFree);
    strSkin += strTransform;
  }
  ReplaceAll(strSkin, "cOfs0", std::to_string(iFirstBone));
  ReplaceAll(strSkin, "cOfs1", std::to_string(iFirstBone + 1));
  ReplaceAll(strSkin, "cOfs2", std::to_string(iFirstBone + 2));
  ReplaceAll(strSkin, "cLast", Register('c', iLast));
  ReplaceAll(strSkin, "vInWgh", Register('v', aiRegisters[SSR_WEIGHTS]));
  ReplaceAll(strSkin, "vInIdx", Register('v', aiRegisters[SSR_INDICES]));

  const size_t iInsert = InsertionPoint(strText);
  strText.insert(iInsert, strSkin);
  return strText.c_str();
}

}  // namespace DrovaneEngine

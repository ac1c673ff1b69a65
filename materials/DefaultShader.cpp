// The default shader's program texts and the GPU-skinning text generator.
#include "materials/DefaultShader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/GfxSlots.h"
#include "graphics/Graphics.h"
#include "materials/Lights.h"
#include "materials/Shader.h"
#include "materials/ShadingState.h"
#include "materials/Texture.h"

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

bool IsWordChar(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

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
  for (size_t i = FindWord(strText, strOld); i != std::string::npos;
       i = FindWord(strText, strOld, i + strNew.size())) {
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
    while (iFirst < iEnd && (strText[iFirst] == ' ' || strText[iFirst] == '\t' || strText[iFirst] == '\r'))
      iFirst++;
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
  if (strProgram == nullptr || aiRegisters == nullptr) {
    corLogGuardBreach();
    return "";
  }
  if (ctWeights < 1) return strProgram;
  // No bone fetch exists for more weights.
  if (ctWeights > 4) return "";
  // The bone rows and the skinning constant must fit the constant file, the constant after the
  // bones: without room for one bone below it, no text can be made.
  const INDEX iFirstBone = aiRegisters[SSR_FIRSTBONE];
  const INDEX iLast = gfx_ctMaxVertexProgramConstants - 1;
  if (iFirstBone < 0 || iFirstBone > iLast - 3) return "";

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

// ---- The default shader ----

namespace {

// Constant registers of the programs.
constexpr INDEX REG_COLOR = 5;
constexpr INDEX REG_COLORSWITCH = 6;
constexpr INDEX REG_UVTRANSFORM = 7;
constexpr INDEX REG_HARMONICS = 8;
constexpr INDEX REG_MVP = 1;
constexpr INDEX REG_FIRSTBONE = 17;

// Programs 0 unlit, 1 unlit skinned, 2 lit, 3 lit skinned (vertex), 4 the pixel program; 0
// while the shader is shut down.
constexpr INDEX SHA_DEFAULT_PROGRAMS = 5;
SLONG _sha_ahDefaultPrograms[SHA_DEFAULT_PROGRAMS] = {};

// The block as the default shader's own class; null for none or a block of another class.
CDefaultShaderArgs* DefaultArgs(CShaderArgs* psa) { return dynamic_cast<CDefaultShaderArgs*>(psa); }

// Deletes every program that is set, so a startup that made only some of them leaves nothing.
void ShutdownDefaultShader() {
  for (INDEX i = 0; i < SHA_DEFAULT_PROGRAMS; i++) {
    SLONG& h = _sha_ahDefaultPrograms[i];
    if (h == 0) continue;
    if (i < 4) {
      gfxDeleteVertexProgram(h);
    } else {
      gfxDeletePixelProgram(h);
    }
    h = 0;
  }
}

INDEX ExecuteDefaultShader(CShaderArgs* psa);

void StartupDefaultShader(CShader* psh) {
  psh->sh_pfnExecute = &ExecuteDefaultShader;
  psh->sh_pfnShutdown = &ShutdownDefaultShader;
  ShutdownDefaultShader();
  const CString strUnlitSkinned =
      shaMakeSkinningProgram(sha_strDefaultUnlitVertexProgram, 1, sha_aiDefaultSkinningRegisters);
  const CString strLitSkinned =
      shaMakeSkinningProgram(sha_strDefaultLitVertexProgram, 1, sha_aiDefaultSkinningRegisters);
  _sha_ahDefaultPrograms[0] = _gfxCreateProgram(sha_strDefaultUnlitVertexProgram, TRUE);
  _sha_ahDefaultPrograms[1] = _gfxCreateProgram(strUnlitSkinned.c_str(), TRUE);
  _sha_ahDefaultPrograms[2] = _gfxCreateProgram(sha_strDefaultLitVertexProgram, TRUE);
  _sha_ahDefaultPrograms[3] = _gfxCreateProgram(strLitSkinned.c_str(), TRUE);
  _sha_ahDefaultPrograms[4] = _gfxCreateProgram(sha_strDefaultPixelProgram, FALSE);
}

BOOL IsOpaqueAlpha(COLOR col) {
  const ULONG ulA = col >> 24;
  return ulA == 0 || ulA == 255;
}

void GetDefaultShaderState(CShaderArgs* psa, CShaderState* pss) {
  *pss = CShaderState();
  CDefaultShaderArgs* pdsa = DefaultArgs(psa);
  if (pdsa == nullptr) return;
  const COLOR colWire = pdsa->dsa_savcWire.value, colFill = pdsa->dsa_savcFill.value;
  const COLOR colBackWire = pdsa->dsa_savcBackWire.value, colBackFill = pdsa->dsa_savcBackFill.value;
  pss->ss_bOpaque = IsOpaqueAlpha(colWire) && IsOpaqueAlpha(colFill) && IsOpaqueAlpha(colBackWire) &&
                    IsOpaqueAlpha(colBackFill);
  pss->ss_eBlendType = pss->ss_bOpaque ? GFU_BT_OPAQUE : GFU_BT_TRANSLUCENT;
  pss->ss_bSingleSided = (colBackWire >> 24) == 0 && (colBackFill >> 24) == 0;
  pss->ss_bFullBright = pdsa->dsa_savbFullBright.value;
  pss->ss_fAlphaRef = 0.0f;
  pss->ss_ptoAlphaTexture = nullptr;
  pss->ss_eDepthFunc = GFX_LESS_EQUAL;
  pss->ss_idUVMap = IDENT();
  pss->ss_fUScale = 1.0f;
  pss->ss_fVScale = 1.0f;
  pss->ss_fUOffset = 0.0f;
  pss->ss_fVOffset = 0.0f;
  // Three constants per bone after the 17 fixed ones and the skinning constant; never negative
  // (no back-end has no constants).
  pss->ss_ctMaxBones = std::max(INDEX(0), (gfx_ctMaxVertexProgramConstants - 18) / 3);
}

void UploadConstant(INDEX iRegister, const Vector4f& v) { _gfxVertexProgramConstants(iRegister, 1, &v.x); }

// One pass in one colour: the blend by its alpha, the colour in c5, culling and polygon mode.
void DrawPass(COLOR col, GfxPolyFace eCull, GfxPolyMode eMode) {
  if ((col >> 24) == 255) {
    gfuBlendType(GFU_BT_OPAQUE);
    _gfxEnableDepthWrite();
  } else {
    gfuBlendType(GFU_BT_TRANSLUCENT);
    _gfxDisableDepthWrite();
  }
  gfu_colCurrentConstant = col;
  UploadConstant(REG_COLOR, {FLOAT((col >> 16) & 0xFF) / 255.0f, FLOAT((col >> 8) & 0xFF) / 255.0f,
                             FLOAT(col & 0xFF) / 255.0f, FLOAT(col >> 24) / 255.0f});
  _gfxCullFace(eCull);
  _gfxPolygonMode(eMode);
  shaRender();
}

INDEX ExecuteDefaultShader(CShaderArgs* psa) {
  CDefaultShaderArgs* pdsa = DefaultArgs(psa);
  if (pdsa == nullptr) return -1;
  // More weights per vertex are skinned with the first one.
  const INDEX iSkinned = shaGetWeightsPerVertex() > 0 ? 1 : 0;
  const BOOL bLit = !pdsa->dsa_savbFullBright.value && shaIsChannelSet(SHA_NORMAL);
  _gfxBindVertexProgram(_sha_ahDefaultPrograms[iSkinned + 2 * (bLit ? 1 : 0)]);
  _gfxBindPixelProgram(_sha_ahDefaultPrograms[4]);
  _gfxUnbindVertexBuffers();
  shaBindChannel(0, SHA_POSITION);

  if (bLit) {
    shaApproximateLights();
    Vector4f avSHC[9];
    shaGetSphericalHarmonics(avSHC, FALSE);
    _gfxVertexProgramConstants(REG_HARMONICS, 9, &avSHC[0].x);
    shaBindChannel(1, SHA_NORMAL);
  }

  gfu_eCurrentSimpleShader = GFU_SHD_POS;
  Vector4f vColorSwitch = {0, 1, 0, 0};
  const ShaChannel eColor = shaGetChannel(pdsa->dsa_savcmColorMap.value);
  if (eColor >= SHA_COLOR0 && eColor <= SHA_COLOR7) {
    gfu_eCurrentSimpleShader = GFU_SHD_POS_COL;
    shaBindChannel(2, eColor);
    vColorSwitch = {1, 0, 0, 0};
  }
  UploadConstant(REG_COLORSWITCH, vColorSwitch);

  gfxBindMatrix(GFX_MODELVIEWPROJ, REG_MVP);
  if (iSkinned) {
    shaBindBoneMatrices(REG_FIRSTBONE);
    shaBindChannel(4, SHA_INDICES);
  }
  _gfxDisableAlphaTest();
  _gfxEnableDepthBuffer();

  CTexture* ptex = pdsa->dsa_savtTexture.value.Get();
  if (ptex != nullptr && pdsa->dsa_savuvUVMap.value.IsValid()) {
    gfuCurrentTexture(0, ptex, TBT_WHITE);
    shaBindChannel(3, shaGetChannel(pdsa->dsa_savuvUVMap.value));
    UploadConstant(REG_UVTRANSFORM, {pdsa->dsa_savfUScale.value, pdsa->dsa_savfVScale.value,
                                     pdsa->dsa_savfUOffset.value, pdsa->dsa_savfVOffset.value});
  } else {
    _gfxBindTexture(0, gfx_hGrayTexture);
    _gfxTextureWrapping(0, GFX_REPEAT, GFX_REPEAT, GFX_REPEAT);
  }

  // Back faces, then front faces; a fill under its wireframe is pushed back by the offset.
  const COLOR colBackFill = pdsa->dsa_savcBackFill.value, colBackWire = pdsa->dsa_savcBackWire.value;
  const COLOR colFill = pdsa->dsa_savcFill.value, colWire = pdsa->dsa_savcWire.value;
  auto Draws = [](COLOR col) { return (col >> 24) != 0; };
  INDEX ctPasses = 0;
  if (Draws(colBackFill)) {
    if (Draws(colBackWire)) _gfxPolygonOffset(1.0f, 0.0f);
    DrawPass(colBackFill, GFX_FRONT, GFX_FILL);
    ctPasses++;
  }
  if (Draws(colBackWire)) {
    _gfxPolygonOffset(0.0f, 0.0f);
    DrawPass(colBackWire, GFX_FRONT, GFX_LINE);
    ctPasses++;
  }
  if (Draws(colFill)) {
    if (Draws(colWire)) _gfxPolygonOffset(1.0f, 0.0f);
    DrawPass(colFill, GFX_BACK, GFX_FILL);
    ctPasses++;
  }
  if (Draws(colWire)) {
    _gfxPolygonOffset(0.0f, 0.0f);
    DrawPass(colWire, GFX_BACK, GFX_LINE);
    ctPasses++;
  }
  _gfxPolygonMode(GFX_FILL);
  _gfxCullFace(GFX_BACK);
  return ctPasses > 0 ? ctPasses : -1;
}

}  // namespace

void shaDeclareDefaultShader(CShader* psh) {
  psh->sh_pfnStartup = &StartupDefaultShader;
  psh->sh_pfnGetState = &GetDefaultShaderState;
  psh->sh_psaDefault = shaNewObject<CDefaultShaderArgs>();
  psh->sh_psaScratch = shaNewObject<CDefaultShaderArgs>();
  // The shader does not own its blocks: they live as long as the program, also after the shader
  // goes with its module file. Held here, they stay reachable.
  static std::vector<CShaderArgs*>* _papsaBlocks = new std::vector<CShaderArgs*>;
  _papsaBlocks->push_back(psh->sh_psaDefault);
  _papsaBlocks->push_back(psh->sh_psaScratch);
}

}  // namespace DrovaneEngine

// The texture-oven shader modifier: the model bake runs its baker into a static texture, and
// drawing shows that texture through the modifier's UV map.
#include "materials/BakersOven.h"

#include "Core/Console.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "graphics/Bitmap.h"
#include "materials/ShadingState.h"
#include "materials/Texture.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

CTextureOvenShaderModifier::CTextureOvenShaderModifier(const CTextureOvenShaderModifier& tosm)
    : CShaderModifier(tosm),
      sm_valTex(tosm.sm_valTex),
      sm_idDstTex(tosm.sm_idDstTex),
      sm_valMap(tosm.sm_valMap),
      sm_idDstMap(tosm.sm_idDstMap),
      sm_ptbBaker(tbCloneBaker(tosm.sm_ptbBaker)) {}

CTextureOvenShaderModifier& CTextureOvenShaderModifier::operator=(const CTextureOvenShaderModifier& tosm) {
  if (this == &tosm) return *this;
  sm_valTex.value = tosm.sm_valTex.value;
  sm_idDstTex = tosm.sm_idDstTex;
  sm_valMap.value = tosm.sm_valMap.value;
  sm_idDstMap = tosm.sm_idDstMap;
  // Cloned before the old one goes, so a baker that the other's shares nothing with survives.
  CTextureBaker* ptbNew = tbCloneBaker(tosm.sm_ptbBaker);
  tbDeleteBaker(sm_ptbBaker);
  sm_ptbBaker = ptbNew;
  return *this;
}

CTextureOvenShaderModifier::~CTextureOvenShaderModifier() {
  tbDeleteBaker(sm_ptbBaker);
  sm_ptbBaker = nullptr;
}

void CTextureOvenShaderModifier::Copy(const CObject* pobj) {
  if (auto* p = dynamic_cast<const CTextureOvenShaderModifier*>(pobj)) *this = *p;
}

CObject* CTextureOvenShaderModifier::Clone() const {
  CTextureOvenShaderModifier* p = shaNewObject<CTextureOvenShaderModifier>();
  p->Copy(this);
  p->sm_ulPlatforms = sm_ulPlatforms;
  return p;
}

void CTextureOvenShaderModifier::ApplyModifications() {
  shaModifyValue(IDENT{}, sm_idDstMap, &sm_valMap);
  shaModifyValue(IDENT{}, sm_idDstTex, &sm_valTex);
}

void CTextureOvenShaderModifier::Bake(CModelInstance* pmi, const Matrix34f& mPlacement) {
  CTexture* ptx = sm_valTex.value.Get();
  if (sm_ptbBaker == nullptr || ptx == nullptr) return;
  // Only static textures are baked into.
  if (ptx->mdGetDataType() != CStaticTexture::md_pdtDataType) return;
  CStaticTexture& tex = *static_cast<CStaticTexture*>(ptx);
  // A cube map's resident copy holds six faces, which no baker fills.
  if (tex.IsCubeMap()) {
    conWarningF("Cannot bake into the cube map \"%1\".\n", tex.GetFileName());
    return;
  }
  if (tex.GetWidth() < 1 || tex.GetHeight() < 1) {
    tex.Prepare(256, 256, TXF_RGB8, TXF_MIPMAPS);
    tex.SetWrapping(GFX_CLAMP, GfxTexWrap(0));
  }
  // Sides that no texture can hold (set in the editor) would wrap the buffer's size.
  const CString strShape = tex.CheckShape();
  if (strShape.Length() != 0) {
    conWarningF("Cannot bake \"%1\": %2\n", tex.GetFileName(), strShape);
    return;
  }
  CBakingInterface bi;
  bi.bi_pixWidth = tex.GetWidth();
  bi.bi_pixHeight = tex.GetHeight();
  bi.bi_ctPlanes = 1;
  bi.bi_ctLayers = 1;
  bi.bi_pulPixels = tex.tx_pulResident;
  bi.bi_ptexTarget = &tex;
  bi.bi_pmiModel = pmi;
  bi.bi_mPlacement = mPlacement;
  bi.bi_idUVMap = sm_valMap.value;
  const BOOL bInPlace = (tex.GetFlags() & TXF_MODIFIED) && tex.tx_pulResident != nullptr;
  if (!bInPlace) {
    bi.bi_pulPixels = static_cast<ULONG*>(memMAlloc(SLONG(SQUAD(bi.bi_pixWidth) * bi.bi_pixHeight * 4)));
    if (bi.bi_pulPixels == nullptr) {
      conWarningF("Cannot bake \"%1\" %2x%3: out of memory.\n", tex.GetFileName(), bi.bi_pixWidth,
                  bi.bi_pixHeight);
      return;
    }
    tex.tx_ulFlags &= ~TXF_MODIFIED;
  }
  // Each target reports its own progress, ending with its "Baked" line.
  const CString strTarget = tex.GetFileName();
  const BOOL bReports = tbBeginBakeProgress(strTarget.c_str(), bi.bi_pixWidth, bi.bi_pixHeight);
  sm_ptbBaker->Bake(bi);
  if (!bInPlace) {
    tex.SetContent(bi.bi_pulPixels);
    memFree(bi.bi_pulPixels);
  } else if (tex.HasMipmaps()) {
    // The bake wrote level 0 of the resident chain; the smaller levels follow it again.
    bmpMakeMipmaps(tex.tx_pulResident, tex.GetWidth(), tex.GetHeight(), FALSE);
  }
  tex.Upload();
  tex.MarkChanged(1);
  if (bReports) tbEndBakeProgress(TRUE);
}

void mdDeclareTextureOvenShaderModifier() {
  if (mdIsDeclared(CTextureOvenShaderModifier::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CTextureOvenShaderModifier, "CTextureOvenShaderModifier", 3, "CShaderModifier", 0);
  MD_MEMBER(sm_valTex, "CShaderArgValTexture", "Texture", "4", 0x40);
  MD_MEMBER(sm_idDstTex, "IDENT", "Texture dst", "1", 0);
  MD_MEMBER(sm_valMap, "CShaderArgValUVMap", "UVmap", "3", 0x40);
  MD_MEMBER(sm_idDstMap, "IDENT", "UVmap dst", "2", 0);
  MD_MEMBER(sm_ptbBaker, "CTextureBaker*", "Baker", "6", 0x2105);
  MD_HOOK(MD_GETNAME, &CTextureOvenShaderModifier::mdGetName);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

// The host's bake of a world: the world starts as a play does, takes one step (its scripts give
// the entities their models and lights), and is then baked and written back.
#include "BakeHost.h"

#include <algorithm>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "graphics/Graphics.h"
#include "materials/Texture.h"
#include "renderer/domain/Renderable.h"
#include "renderer/frame/Frame.h"
#include "renderer/lighting/LightBake.h"
#include "renderer/lighting/ShadowBuffer.h"
#include "world/entities/World.h"

namespace drovane_host {

namespace {

// What a resource was before the bake: a texture's change counter, a shadow buffer's content.
struct CBefore {
  Ptr<CResource> bf_pres;
  UQUAD bf_uqChanges = 0;
  INDEX bf_iWidth = 0, bf_iHeight = 0;
  std::vector<UWORD> bf_auwContent;
};

CBefore Snapshot(CResource* pres) {
  CBefore bf;
  bf.bf_pres = pres;
  bf.bf_uqChanges = pres->GetChangeCounter();
  if (auto* psb = dynamic_cast<CShadowBuffer*>(pres)) {
    bf.bf_iWidth = psb->sb_pixWidth;
    bf.bf_iHeight = psb->sb_pixHeight;
    bf.bf_auwContent.assign(
        psb->sb_auwContent.Count() > 0 ? &psb->sb_auwContent[0] : nullptr,
        psb->sb_auwContent.Count() > 0 ? &psb->sb_auwContent[0] + psb->sb_auwContent.Count() : nullptr);
  }
  return bf;
}

BOOL Changed(CResource* pres, const CBefore* pbf) {
  if (pbf == nullptr) return pres->GetChangeCounter() > 0 || dynamic_cast<CShadowBuffer*>(pres) != nullptr;
  if (pres->GetChangeCounter() != pbf->bf_uqChanges) return TRUE;
  if (auto* psb = dynamic_cast<CShadowBuffer*>(pres)) {
    if (psb->sb_pixWidth != pbf->bf_iWidth || psb->sb_pixHeight != pbf->bf_iHeight) return TRUE;
    if (size_t(psb->sb_auwContent.Count()) != pbf->bf_auwContent.size()) return TRUE;
    for (INDEX i = 0; i < psb->sb_auwContent.Count(); i++) {
      if (psb->sb_auwContent[i] != pbf->bf_auwContent[size_t(i)]) return TRUE;
    }
  }
  return FALSE;
}

// The stock's textures and shadow buffers.
void ListBakeTargets(CDynamicContainer<CResource>& cres) {
  resListResourcesByDataType(CTexture::md_pdtDataType, cres);
  resListResourcesByDataType(CShadowBuffer::md_pdtDataType, cres);
}

int BakeCurrentWorld(const CString& strWorld) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) {
    conErrorF("No world runs: nothing to bake.\n");
    return 1;
  }
  CDynamicContainer<CResource> cresBefore;
  ListBakeTargets(cresBefore);
  std::vector<CBefore> abf;
  abf.reserve(size_t(cresBefore.Count()));
  for (INDEX i = 0; i < cresBefore.Count(); i++) abf.push_back(Snapshot(cresBefore[i]));

  // Bakes draw on the software rasteriser through the shaders that a display mode starts: a
  // small headless mode of the software back-end serves them, whatever the host draws with.
  try {
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 64, 0, 0, 0);
  } catch (const CException& ex) {
    conErrorF("Cannot bake without the software graphics back-end: %1\n", ex.GetDescription());
    return 1;
  }
  CDynamicContainer<CRenderable> creOrder;
  renGetBakeOrder(creOrder);
  for (INDEX i = 0; i < creOrder.Count(); i++) renBake(creOrder[i]);
  gfxStopDisplayMode();

  // The files of what changed, each written once. A world file is never rewritten: it holds
  // the running world's entities too.
  CDynamicContainer<CResource> cresAfter;
  ListBakeTargets(cresAfter);
  std::vector<CResourceFile*> aprfWritten;
  INDEX ctTextures = 0, ctShadowBuffers = 0;
  int iResult = 0;
  for (INDEX i = 0; i < cresAfter.Count(); i++) {
    CResource* pres = cresAfter[i];
    const auto it =
        std::find_if(abf.begin(), abf.end(), [&](const CBefore& bf) { return bf.bf_pres.Get() == pres; });
    if (!Changed(pres, it != abf.end() ? &*it : nullptr)) continue;
    const BOOL bShadow = dynamic_cast<CShadowBuffer*>(pres) != nullptr;
    CResourceFile* prf = pres->GetResourceFile();
    if (prf == nullptr || prf->IsUnnamed() || !prf->IsLoaded()) {
      conWarningF("A baked %1 lies in no file of its own and is not written.\n",
                  bShadow ? "shadow buffer" : "texture");
      continue;
    }
    BOOL bWorldFile = prf == pwo->GetResourceFile() || prf->GetFileName() == strWorld;
    for (const CResourceFile::CEntry& en : prf->rf_aenEntries) {
      if (en.en_pres != nullptr && dynamic_cast<CWorld*>(en.en_pres) != nullptr) bWorldFile = TRUE;
    }
    if (bWorldFile) {
      conWarningF(
          "The baked %1 lies in the world file %2, which a bake does not rewrite; keep it in a file of its "
          "own.\n",
          bShadow ? "shadow buffer" : "texture", strArg(prf->GetFileName(), "q"));
      continue;
    }
    if (std::find(aprfWritten.begin(), aprfWritten.end(), prf) == aprfWritten.end()) {
      try {
        prf->SaveFile_t();
      } catch (const CException& ex) {
        conErrorF("%1\n", ex.GetDescription());
        iResult = 1;
        continue;
      }
      aprfWritten.push_back(prf);
    }
    (bShadow ? ctShadowBuffers : ctTextures)++;
  }
  conInfoF("Baked %1: %2 renderables, %3 textures and %4 shadow buffers written.\n", strArg(strWorld, "q"),
           creOrder.Count(), ctTextures, ctShadowBuffers);
  return iResult;
}

}  // namespace

int bhBakeWorld(const CPlayOptions& poIn) {
  CPlayOptions po = poIn;
  // One step starts the world (its scripts place the models and lights); the bake ends the play.
  po.po_dRunSeconds = 0.0;
  int iBaked = 0;
  bool bBaked = false;
  po.po_fnFrame = [&]() {
    iBaked = BakeCurrentWorld(CString(poIn.po_strWorld.c_str()));
    bBaked = true;
    return false;
  };
  const int iPlayed = hpPlay(po);
  if (iPlayed != 0) return iPlayed;
  if (!bBaked) {
    if (hp_iStopSignal == 0)
      conErrorF("The world %1 ended before it was baked.\n", strArg(poIn.po_strWorld.c_str(), "q"));
    return hp_iStopSignal != 0 ? 0 : 1;
  }
  return iBaked;
}

}  // namespace drovane_host

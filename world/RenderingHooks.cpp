/*
 * Passes a world's requests to create, size and delete its rendering domain through a table of
 * function pointers, testing each pointer for null before the call.
 */
#include "world/RenderingHooks.h"

namespace DrovaneEngine {

// Constant-initialised: the renderer's start-up code may fill it before this file's own.
CRenderingDomainHooks wld_rdhRendering = {nullptr, nullptr, nullptr};

CRenderingDomain* wldCreateRenderingDomain() {
  return wld_rdhRendering.rdh_pfnCreate != nullptr ? wld_rdhRendering.rdh_pfnCreate() : nullptr;
}

void wldInitializeRenderingGrids(CRenderingDomain* prd, INDEX ctLevels, FLOAT fWorldSize) {
  if (prd != nullptr && wld_rdhRendering.rdh_pfnInitializeGrids != nullptr) {
    wld_rdhRendering.rdh_pfnInitializeGrids(prd, ctLevels, fWorldSize);
  }
}

void wldDeleteRenderingDomain(CRenderingDomain*& prd) {
  // The caller's pointer is cleared first, so it is already null while the delete call runs.
  CRenderingDomain* prdDead = prd;
  prd = nullptr;
  if (prdDead != nullptr && wld_rdhRendering.rdh_pfnDelete != nullptr) {
    wld_rdhRendering.rdh_pfnDelete(prdDead);
  }
}

}  // namespace DrovaneEngine

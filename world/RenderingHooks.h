// The rendering domain as the world sees it: the calls with which a world makes, sizes and
// deletes its domain.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

class CRenderingDomain;

// The renderer sits above the world, so the world never includes it; the renderer puts its own
// functions in when the engine library loads. While a call is empty a world has no rendering
// domain: creation answers null, and sizing and deleting do nothing.
struct CRenderingDomainHooks {
  CRenderingDomain* (*rdh_pfnCreate)();
  void (*rdh_pfnInitializeGrids)(CRenderingDomain* prd, INDEX ctLevels, FLOAT fWorldSize);
  void (*rdh_pfnDelete)(CRenderingDomain* prd);
};
extern CRenderingDomainHooks wld_rdhRendering;

// The calls, each with its answer when empty.
CRenderingDomain* wldCreateRenderingDomain();
void wldInitializeRenderingGrids(CRenderingDomain* prd, INDEX ctLevels, FLOAT fWorldSize);
void wldDeleteRenderingDomain(CRenderingDomain*& prd);

}  // namespace DrovaneEngine

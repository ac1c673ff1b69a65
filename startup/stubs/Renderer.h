// The scene renderer's rendering domain, as far as worlds use it, until the renderer exists: an
// object per world that carries the three 2D grids of lights, renderables and visibility groups.
#pragma once

#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "startup/GenericGrid2D.h"

namespace DrovaneEngine {

class CTexture;

// A counted reference to the texture resource of a file, through the resource stock; throws a
// CException when it cannot be obtained.
Ptr<CTexture> renObtainTexture_t(const CString& strFileName);

class CRenderingDomain {
  MD_DECLARE_ROOT_CLASS(CRenderingDomain)
 public:
  CRenderingDomain();
  CRenderingDomain(const CRenderingDomain&) = delete;
  CRenderingDomain& operator=(const CRenderingDomain&) = delete;
  virtual ~CRenderingDomain();

  // Owned, never null; not declared, so neither saved nor copied (the world sets them up again).
  CGenericGrid2D* rd_plgLightGrid;
  CGenericGrid2D* rd_prgRenderables;
  CGenericGrid2D* rd_prgVisGroups;
};

}  // namespace DrovaneEngine

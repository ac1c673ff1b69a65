// The host's world view: finding the camera, setting the view and projection, and the frame.
#include "WorldView.h"

#include <algorithm>

#include "Core/Geometry.h"
#include "Core/Stock.h"
#include "graphics/GfxBackEnd.h"
#include "renderer/frame/Frame.h"
#include "renderer/renderables/EntityRenderables.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace drovane_host {

using namespace DrovaneEngine;

namespace {
// The running world is a copy without entity properties: names are those of the world file's
// properties, whose entity ids the running entities carry. The file is held while its world
// plays; a world change takes the new world's.
Ptr<CResource> _wv_presNames;
}  // namespace

void wvForgetNames() { _wv_presNames = nullptr; }

QuatVect wvCameraPlacement(CWorld* pwo) {
  CSimulation* psim = simGetCurrent();
  const CString strWorld = psim != nullptr ? psim->GetWorldName() : CString();
  const CResourceFile* prfNames = _wv_presNames.Get() != nullptr ? _wv_presNames->GetResourceFile() : nullptr;
  if (prfNames == nullptr || prfNames->GetFileName() != strWorld) {
    _wv_presNames = nullptr;
    if (strWorld.Length() > 0) {
      _wv_presNames = resObtainResource(CWorld::md_pdtDataType, 0, 0, 0, strWorld.c_str(), nullptr);
    }
  }
  CWorld* pwoNames = dynamic_cast<CWorld*>(_wv_presNames.Get());
  if (pwo != nullptr && pwoNames != nullptr) {
    for (INDEX i = 0; i < pwoNames->wo_cepProperties.Count(); i++) {
      CEntityProperties* pep = pwoNames->wo_cepProperties.Pointer(i);
      if (pep == nullptr || pep->ep_strName != CString("Camera")) continue;
      // The first entity of the name is the camera: the placement its script set, else the
      // one the file gives it.
      QuatVect qv = QuatVect::Identity();
      CEntity* pen = pwo->FindEntityByID(pep->ep_ulEntityID);
      if (pen != nullptr && renGetEntityPlacement(pen, qv)) return qv;
      return pep->GetPlacement();
    }
  }
  QuatVect qv = QuatVect::Identity();
  qv.v = Vector3f{0.0f, 0.0f, 10.0f};
  return qv;
}

void wvRenderWorld(CDrawPort* pdp) {
  CWorld* pwo = wldGetCurrent();
  if (pdp == nullptr || pwo == nullptr) return;
  CCurrentDrawPort cdp(pdp, TRUE);
  const QuatVect qvCamera = wvCameraPlacement(pwo);
  // 90 degrees across: the near plane is as wide as twice its distance.
  constexpr FLOAT fNear = 0.05f, fFar = 1000.0f;
  const FLOAT fAspect = FLOAT(pdp->GetHeight()) / FLOAT(std::max<SLONG>(pdp->GetWidth(), 1));
  _gfxProjectionMatrix(mthFrustum(-fNear, fNear, fNear * fAspect, -fNear * fAspect, fNear, fFar));
  // The view takes world space to the camera's: the inverse of the camera's placement.
  _gfx_mCurrentView = mthInvertRTM34f(mthQuatVectToMatrix(qvCamera));
  _gfx_vCurrentViewPos = qvCamera.v;
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = {0.0f, 0.0f, 0.0f};
  _gfx_ulCachedMatrices &= ~ULONG(0xF);
  renRender();
}

}  // namespace drovane_host

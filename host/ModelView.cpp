// The host's model view: loading, the animation played looping, the camera and the draw.
#include "ModelView.h"

#include <cmath>
#include <cstdio>

#include "Core/Exception.h"
#include "Core/Geometry.h"
#include "Core/Ident.h"
#include "Core/Stock.h"
#include "graphics/GfxBackEnd.h"
#include "models/AnimQueue.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelRender.h"
#include "renderer/domain/RenderState.h"

namespace drovane_host {

using namespace DrovaneEngine;

// Shows one model: loads its configuration, makes an instance of it, and draws that instance with
// a camera fitted to its bounding box. Load is the only way to get a view, as the constructor is
// private, and Draw then works from the instance it left. The animation clock, matrices and render
// flags are globals of the engine, so Draw sets what it needs on each call. The instance is
// deleted here before the reference to its configuration is dropped.
CModelView::~CModelView() {
  if (mv_pmi != nullptr) mdlDeleteModelInstance(mv_pmi);
  mv_pmc = nullptr;
}

// An early return frees the half-built view through pmv; the destructor allows for an instance
// that was not made yet.
std::unique_ptr<CModelView> CModelView::Load(const std::string& strFile, const std::string& strAnimation,
                                             bool bSkeleton) {
  std::unique_ptr<CModelView> pmv(new CModelView);
  try {
    pmv->mv_pmc = static_cast<CModelConfiguration*>(
        resObtainResource_t(CModelConfiguration::md_pdtDataType, strFile.c_str()));
  } catch (const CException& ex) {
    fprintf(stderr, "Cannot load the model %s: %s\n", strFile.c_str(), ex.GetDescription());
    return nullptr;
  }
  if (pmv->mv_pmc.Get() == nullptr) {
    fprintf(stderr, "Cannot load the model %s.\n", strFile.c_str());
    return nullptr;
  }
  pmv->mv_pmi = mdlCreateModelInstance();
  mdlModelInstanceSetConfiguration(pmv->mv_pmi, pmv->mv_pmc.Get());
  pmv->mv_bSkeleton = bSkeleton;
  if (!strAnimation.empty()) {
    const IDENT idAnimation = strConvertStringToID(strAnimation.c_str());
    if (mdlAnimationExists(pmv->mv_pmc.Get(), idAnimation)) {
      // Played from frame 0 at the clock's start, looping.
      aniSetTime(Time::FromSeconds(0.0f));
      CAnimQueue* paq = mdlModelInstanceGetAnimQueue(pmv->mv_pmi);
      aniNewClearState(paq, 0.0f);
      aniPlayAnimation(paq, idAnimation, PAF_LOOPING, 1.0f, 1.0f, 0);
    } else {
      fprintf(stderr, "Warning: the model %s has no animation \"%s\"; it shows its rest pose.\n", strFile.c_str(),
              strAnimation.c_str());
    }
  }
  return pmv;
}

void CModelView::Draw(CDrawPort* pdp, INDEX iFrame) {
  if (pdp == nullptr || mv_pmi == nullptr) return;
  // The pose follows from the frame number, not from real time: frame 45 is 1.5 s, however long
  // drawing takes.
  aniSetTime(Time::FromSecondsD(DOUBLE(iFrame) / 30.0));
  CCurrentDrawPort cdp(pdp, TRUE);
  _gfxClear(GFX_DEPTH_BUFFER, 0xFF000000, 1.0f, 0);
  const Box3f box = mdlModelInstanceGetBoundingBox(mv_pmi);
  // Each bound is halved before the sum, so two very large bounds cannot overflow.
  const Vector3f vCentre{box.x0 * 0.5f + box.x1 * 0.5f, box.y0 * 0.5f + box.y1 * 0.5f, box.z0 * 0.5f + box.z1 * 0.5f};
  const FLOAT dx = box.x1 - box.x0, dy = box.y1 - box.y0, dz = box.z1 - box.z0;
  const FLOAT fHalfDiagonal = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  // A 2 x 2 x 2 box has a half-diagonal of about 1.73 and puts the camera about 2.08 away. A box
  // of zero or non-finite size counts as 1, giving 1.2.
  const FLOAT fDistance = 1.2f * (std::isfinite(fHalfDiagonal) && fHalfDiagonal > 0.0f ? fHalfDiagonal : 1.0f);
  // 90 degrees across: the near plane is as wide as twice its distance.
  constexpr FLOAT fNear = 0.01f, fFar = 1000.0f;
  // Height over width, so 640 x 480 gives 0.75; a width of 0 counts as 1 to avoid dividing by
  // zero.
  const FLOAT fAspect = FLOAT(pdp->GetHeight()) / FLOAT(std::max<SLONG>(pdp->GetWidth(), 1));
  _gfxProjectionMatrix(mthFrustum(-fNear, fNear, fNear * fAspect, -fNear * fAspect, fNear, fFar));
  const Vector3f vViewer{vCentre.x, vCentre.y, vCentre.z + fDistance};
  // The camera is not rotated, so the view matrix is just a shift by minus its position.
  _gfx_mCurrentView = Matrix34f{1, 0, 0, -vViewer.x, 0, 1, 0, -vViewer.y, 0, 0, 1, -vViewer.z};
  _gfx_vCurrentViewPos = vViewer;
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = {0.0f, 0.0f, 0.0f};
  _gfx_ulCachedMatrices &= ~ULONG(0xF);
  _gfxEnableDepthBuffer();
  _gfxEnableDepthWrite();
  // The flags are shared by other drawing, so they are saved here and put back after the model is
  // drawn.
  const ULONG ulFlags = ren_rs.rs_ulFlags;
  if (mv_bSkeleton) ren_rs.rs_ulFlags |= RSF_SKELETON;
  mdlRenderModel(mv_pmi, Matrix34f::Identity(), fDistance, FALSE);
  ren_rs.rs_ulFlags = ulFlags;
}

}  // namespace drovane_host

/*
 * Registers light sources with a rendering domain and finds those near a box. A light joins the
 * current world's domain in Initialize; from then on its ls_prdDomain routes its moves, and its
 * removal on destruction, to that same domain. The domain passes each step on to a light grid,
 * which files the light under the x and z extent of its world box and remembers the place in
 * ls_iEntry. Point lights also hand themselves to the shader code, with their colours scaled by
 * ls_fDynamic.
 */
#include "renderer/lighting/LightSource.h"

#include <cmath>

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "materials/Lights.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/RenderingDomain.h"
#include "startup/Engine.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

// Scales the three colour channels in 8-bit fixed point. A factor of 1.5 gives slK = 384, so a
// channel of 100 becomes 150 and one of 200 is cut from 300 to 255. The top byte survives only at
// a factor of exactly 1.
COLOR lsScaleColor(COLOR col, FLOAT fFactor) {
  if (fFactor == 1.0f) return col;
  // A factor that is not a number or not positive gives black; a huge one saturates (no channel
  // can grow past 255 beyond a factor of 256), so the integer product never overflows.
  SLONG slK = 0;
  if (fFactor > 0.0f) {
    slK = fFactor >= 256.0f ? 65536 : SLONG(fFactor * 256.0f);
  }
  COLOR colResult = 0;
  for (INDEX iShift = 0; iShift <= 16; iShift += 8) {
    const SLONG slChannel = SLONG((col >> iShift) & 0xFF);
    const SLONG slScaled = (slChannel * slK) >> 8;
    colResult |= COLOR(slScaled < 255 ? slScaled : 255) << iShift;
  }
  return colResult;
}

// ---- CLightSource ----

CDataType* CLightSource::mdGetDataType() const { return md_pdtDataType; }

void CLightSource::mdPostCopy(CMetaPointer mp) {
  if (ls_prdDomain == nullptr) ls_iEntry = -1;  // the original's entry; see CRenderable's
  CAspect::mdPostCopy(mp);
}

CLightSource::~CLightSource() {
  // The domain it registered in, not the current world's (which may be another world).
  if (ls_prdDomain != nullptr) ls_prdDomain->RemLight(this);
}

void CLightSource::Initialize() {
  CAspect::Initialize();
  CWorld* pwo = wldGetCurrent();
  // Without a world or domain the light stays unregistered, and OnMoved and the destructor then
  // skip the domain.
  if (pwo != nullptr && pwo->wo_prdRendering != nullptr) {
    pwo->wo_prdRendering->AddLight(this);
  }
}

void CLightSource::OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) {
  // The grid ignores both placements passed here and reads the light's own, so as_qvAbsPlacement
  // must already hold the new one.
  if (ls_prdDomain != nullptr) ls_prdDomain->MoveLight(this, qvOld, qvNew);
  CAspect::OnMoved(qvOld, qvNew);
}

// The negative z axis of the light's rotation, written out for a unit quaternion; with no rotation
// it gives (0, 0, -1).
Vector3f CLightSource::GetDirection() const {
  const Quaternion4f& q = as_qvAbsPlacement.q;
  return Vector3f{-2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.w * q.x - q.y * q.z),
                  2.0f * (q.x * q.x + q.y * q.y) - 1.0f};
}

Box3f CLightSource::GetWorldBox() {
  return mthTransformBoxM34f(mthQuatVectToMatrix(as_qvAbsPlacement), GetBoundingBox());
}

// Guards the grid: its cells are worked out from these numbers, so a light with an empty or
// endless box must stay out.
BOOL CLightSource::IsPlacementFinite() {
  const QuatVect& qv = as_qvAbsPlacement;
  if (!std::isfinite(qv.q.x) || !std::isfinite(qv.q.y) || !std::isfinite(qv.q.z) || !std::isfinite(qv.q.w)) {
    return FALSE;
  }
  if (!mthIsFiniteV3f(qv.v)) return FALSE;
  const Box3f box = GetBoundingBox();
  if (box.IsEmpty()) return FALSE;
  return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.z0) && std::isfinite(box.x1) &&
         std::isfinite(box.y1) && std::isfinite(box.z1);
}

// ---- CPointLightSource ----

Box3f CPointLightSource::GetBoundingBox() {
  // A cube as large as the fall-off in each direction, whatever the cone's angle or aim.
  const FLOAT f = ls_fFallOff;
  return Box3f{-f, -f, -f, f, f, f};
}

void CPointLightSource::Illuminate() {
  const COLOR colDiffuse = lsScaleColor(ls_colDiffuse, ls_fDynamic);
  const COLOR colAmbient = lsScaleColor(ls_colAmbient, ls_fDynamic);
  shaAddSpotLight(colDiffuse, colAmbient, GetPosition(), GetDirection(), ls_fHotSpot, ls_fFallOff, ls_fConeAngle,
                  ls_fSoftAngle, ls_bDarkLight);
}

// ---- The lights' half of the rendering domain ----

namespace {

// Scratch list shared by the lookups, emptied before and after use; a lookup must not start while
// another one is running.
CStaticStackArray<INDEX> _lg_aiEntries;

// The grid is flat: height is dropped, so results need a further test where y matters.
Box2f GridBox(const Box3f& box) { return Box2f{box.x0, box.z0, box.x1, box.z1}; }

}  // namespace

void CLightGrid::AddLight(CLightSource* pls) {
  // An entry of -1 means not in the grid. A light without a finite placement stays so, though its
  // domain still knows it, until MoveLight finds it finite and adds it.
  pls->ls_iEntry = -1;
  if (!pls->IsPlacementFinite()) return;
  const INDEX iEntry = AddEntry(GridBox(pls->GetWorldBox()));
  pls->ls_iEntry = iEntry;
  while (lg_clsLights.Count() < iEntry + 1) lg_clsLights.Add(nullptr);
  // The entry number is the index into lg_clsLights, so the list is first padded with nulls. With
  // 3 slots in use, entry 5 adds slots 3 to 5.
  lg_clsLights[iEntry] = pls;
}

void CLightGrid::MoveLight(CLightSource* pls) {
  if (!pls->IsPlacementFinite()) {
    RemLight(pls);
  } else if (pls->ls_iEntry == -1) {
    AddLight(pls);
  } else {
    MoveEntry(pls->ls_iEntry, GridBox(pls->GetWorldBox()));
  }
}

void CLightGrid::RemLight(CLightSource* pls) {
  const INDEX iEntry = pls->ls_iEntry;
  // The slot must hold this very light. An entry number that was copied or read from a file could
  // otherwise remove another one.
  if (iEntry < 0 || iEntry >= lg_clsLights.Count() || lg_clsLights[iEntry] != pls) return;
  RemoveEntry(iEntry);
  lg_clsLights[iEntry] = nullptr;
  pls->ls_iEntry = -1;
}

void CLightGrid::GetLightsNearBox(CDynamicContainer<CLightSource>& cls, const Box3f& box) {
  // The y bounds need no finiteness test, because the search uses only x and z.
  if (box.IsEmpty() || !std::isfinite(box.x0) || !std::isfinite(box.z0) || !std::isfinite(box.x1) ||
      !std::isfinite(box.z1)) {
    return;
  }
  _lg_aiEntries.PopAll();
  GetEntriesNearBox(_lg_aiEntries, GridBox(box));
  for (INDEX i = 0; i < _lg_aiEntries.Count(); i++) {
    const INDEX iEntry = _lg_aiEntries[i];
    // Freed slots are null and are skipped. Lights found are appended, so what the caller's list
    // already held stays.
    if (iEntry >= 0 && iEntry < lg_clsLights.Count() && lg_clsLights[iEntry] != nullptr) {
      cls.Add(lg_clsLights[iEntry]);
    }
  }
  _lg_aiEntries.PopAll();
}

void CRenderingDomain::AddLight(CLightSource* pls) {
  // The domain pointer, never saved, tells a registered light; the flag read from a file does not.
  if (pls->ls_prdDomain != nullptr) {
    // A light registered in another domain keeps its place there and gains nothing here.
    if (pls->ls_prdDomain == this) pls->as_ulFlags |= ASF_ADDEDTODOMAIN;
    return;
  }
  pls->ls_prdDomain = this;
  pls->as_ulFlags |= ASF_ADDEDTODOMAIN;
  rd_cliLights.Add(pls);
  rd_plgLightGrid->AddLight(pls);
}

void CRenderingDomain::RemLight(CLightSource* pls) {
  // Makes a second removal harmless, as the first one sets the pointer to null.
  if (pls->ls_prdDomain != this) return;
  pls->as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
  rd_cliLights.Remove(pls);
  rd_plgLightGrid->RemLight(pls);
  pls->ls_prdDomain = nullptr;
}

void CRenderingDomain::MoveLight(CLightSource* pls, const QuatVect&, const QuatVect&) {
  if (pls->ls_prdDomain != this) return;
  rd_plgLightGrid->MoveLight(pls);
}

void CRenderingDomain::CollectLightsInBox(CDynamicContainer<CLightSource>& cls, const Box3f& box) {
  rd_plgLightGrid->GetLightsNearBox(cls, box);
}

void CRenderingDomain::RenderLightGrid() {
  // The grid's lines are in world coordinates: the model matrix becomes the identity.
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = Vector3f{0.0f, 0.0f, 0.0f};
  // The model matrix was just replaced, so flags of cached matrices are cleared along with it.
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
  rd_plgLightGrid->RenderGrid(1.0f, 0xFFFFFF00);
}

// ---- Declarations ----

void mdDeclareLightSource() {
  if (mdIsDeclared(CLightSource::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CLightSource, "CLightSource", 4, "CAspect", DTF_ABSTRACT);
  MD_MEMBER(ls_colDiffuse, "COLOR", "", "1", 0);
  MD_MEMBER(ls_colAmbient, "COLOR", "", "2", 0);
  MD_MEMBER(ls_bDarkLight, "BOOL", "", "3", 0);
  MD_MEMBER(ls_bDontCastShadows, "BOOL", "", "4", 0);
  MD_MEMBER(ls_bLightMap, "BOOL", "", "5", 0);
  MD_MEMBER(ls_fDynamic, "FLOAT", "", "6", 0);
  // Since the entry is a declared member, copies and files can carry a foreign number; the hook
  // below resets it for unregistered copies.
  MD_MEMBER(ls_iEntry, "INDEX", "", "7", 0);
  MD_HOOK(MD_POSTCOPY, &CLightSource::mdPostCopy);
  MD_END_CLASS();
}

void mdDeclarePointLightSource() {
  if (mdIsDeclared(CPointLightSource::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CPointLightSource, "CPointLightSource", 8, "CLightSource", 0);
  MD_MEMBER(ls_fHotSpot, "FLOAT", "", "1", 0);
  MD_MEMBER(ls_fFallOff, "FLOAT", "", "2", 0);
  MD_MEMBER(ls_fConeAngle, "FLOAT", "", "6", 0);
  MD_MEMBER(ls_fSoftAngle, "FLOAT", "", "7", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

// The sky cubes, visibility boxes and primitives that entity scripts give their entities.
#include "renderer/renderables/SceneRenderables.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Stock.h"
#include "Core/MetaDeclare.h"
#include "renderer/renderables/BillboardRenderable.h"
#include "renderer/renderables/EntityRenderables.h"
#include "renderer/renderables/FlareRenderable.h"
#include "renderer/renderables/HazeRenderable.h"
#include "renderer/renderables/PrimitiveRenderable.h"
#include "renderer/renderables/VisGroupRenderable.h"
#include "startup/NativeCall.h"
#include "world/entities/Entity.h"

namespace DrovaneEngine {

namespace {

// Callers run this before they create anything, so a bad argument leaves the entity untouched.
// Infinities are refused as well as NaN, and the first bad value ends the check, giving one
// message per call.
BOOL AllFinite(const char* strFunction, std::initializer_list<FLOAT> af) {
  for (FLOAT f : af) {
    if (!std::isfinite(f)) {
      conErrorF("%1: a value is not a number\n", strFunction);
      return FALSE;
    }
  }
  return TRUE;
}

// Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5,
// cut to 255. A NaN would pass through the clamp and have no defined integer value, so callers
// check with AllFinite first.
ULONG Channel(FLOAT f) { return ULONG(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Packs alpha into the top byte, then red, green and blue: (1, 0.5, 0, 1) becomes 0xFFFF8000.
COLOR Color(FLOAT fRed, FLOAT fGreen, FLOAT fBlue, FLOAT fAlpha) {
  return (Channel(fAlpha) << 24) | (Channel(fRed) << 16) | (Channel(fGreen) << 8) | Channel(fBlue);
}

// Hands the renderable to the entity and initialises it at the entity's placement moved by the
// offset (in world axes).
void Place(Handle<CEntity> hen, CRenderable* pre, const Vector3f& vOffset) {
  QuatVect qv = QuatVect::Identity();
  // Fills qv with the entity's placement, which the lines below build on. On failure the
  // renderable is neither placed nor initialised.
  if (!renGiveEntityRenderable(hen, pre, qv)) return;
  // The offset is added without turning it by qv.q: an entity at (10, 0, 0) with offset (0, 0, 2)
  // puts the renderable at (10, 0, 2) whichever way it faces. The renderable itself keeps the
  // entity's rotation.
  qv.v = Vector3f{qv.v.x + vOffset.x, qv.v.y + vOffset.y, qv.v.z + vOffset.z};
  pre->SetAbsPlacement(qv);
  // Comes after the placement is set, so initialisation already sees the final position.
  pre->Initialize();
}

}  // namespace

void renEntityAddSkyCube(Handle<CEntity> hen, FLOAT fSize, FLOAT fRed, FLOAT fGreen, FLOAT fBlue) {
  if (!AllFinite("renEntityAddSkyCube", {fSize, fRed, fGreen, fBlue})) return;
  auto* pcr = new CCubeRenderable;
  pcr->SetSize(std::fabs(fSize));
  pcr->re_colModulate = Color(fRed, fGreen, fBlue, 0.0f);
  // The sky never turns with the entity: only its position counts.
  QuatVect qv = QuatVect::Identity();
  // Place is not used here because it would carry the entity's rotation over; only qv.v is taken
  // from the result.
  if (!renGiveEntityRenderable(hen, pcr, qv)) return;
  pcr->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), qv.v});
  pcr->Initialize();
}

void renEntityAddVisBox(Handle<CEntity> hen, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ, FLOAT fDX, FLOAT fDY,
                        FLOAT fDZ) {
  if (!AllFinite("renEntityAddVisBox", {fSizeX, fSizeY, fSizeZ, fDX, fDY, fDZ})) return;
  auto* pvb = new CVisBoxRenderable;
  // Signs are dropped, so a size of -2 gives the same box as 2.
  pvb->SetSize(Vector3f{std::fabs(fSizeX), std::fabs(fSizeY), std::fabs(fSizeZ)});
  Place(hen, pvb, Vector3f{fDX, fDY, fDZ});
}

void renEntityAddPrimitive(Handle<CEntity> hen, INDEX iType, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ, FLOAT fRed,
                           FLOAT fGreen, FLOAT fBlue, FLOAT fAlpha, FLOAT fDX, FLOAT fDY, FLOAT fDZ) {
  if (!AllFinite("renEntityAddPrimitive", {fSizeX, fSizeY, fSizeZ, fRed, fGreen, fBlue, fAlpha, fDX, fDY, fDZ})) {
    return;
  }
  // The number comes from the caller and is cast to the enumeration below, so anything outside the
  // known range has to stop here.
  if (iType < PRT_SPHERE || iType > PRT_ELIPSOID) {
    conErrorF("renEntityAddPrimitive: %1 is no primitive type (0 to 5)\n", iType);
    return;
  }
  CPrimitiveDesc pd;
  pd.pd_prtType = PrimitiveType(iType);
  pd.pd_fSizeX = std::fabs(fSizeX);
  pd.pd_fSizeY = std::fabs(fSizeY);
  pd.pd_fSizeZ = std::fabs(fSizeZ);
  // Alpha picks the pass through its rounded byte: 0.999 becomes 255 and draws opaque, 0.99
  // becomes 252 and blends. An alpha that rounds to 0 also makes the primitive ignore rays.
  Place(hen, new CPrimitiveRenderable(pd, Color(fRed, fGreen, fBlue, fAlpha), FALSE), Vector3f{fDX, fDY, fDZ});
}

void renEntityAddHaze(Handle<CEntity> hen, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ, FLOAT fRed, FLOAT fGreen,
                      FLOAT fBlue, FLOAT fNear, FLOAT fFar, FLOAT fDX, FLOAT fDY, FLOAT fDZ) {
  if (!AllFinite("renEntityAddHaze", {fSizeX, fSizeY, fSizeZ, fRed, fGreen, fBlue, fNear, fFar, fDX, fDY, fDZ})) {
    return;
  }
  auto* phz = new CHazeEffectRenderable;
  // The sizes are full side lengths, while the box is centred on the renderable's origin: sizes
  // 10, 4, 6 give a box from (-5, -2, -3) to (5, 2, 3).
  const Vector3f vHalf{std::fabs(fSizeX) * 0.5f, std::fabs(fSizeY) * 0.5f, std::fabs(fSizeZ) * 0.5f};
  phz->re_boxInfluence = Box3f{-vHalf.x, -vHalf.y, -vHalf.z, vHalf.x, vHalf.y, vHalf.z};
  // A fifth of the smallest half side, so the fade stays well inside the box on its thinnest axis:
  // half sides 5, 2, 3 give 0.4.
  phz->re_fFadeDistance = std::min({vHalf.x, vHalf.y, vHalf.z}) * 0.2f;
  phz->re_colHaze = Color(fRed, fGreen, fBlue, 1.0f);
  // Unlike the sizes, both distances are stored as given, with their sign and order.
  phz->re_fNear = fNear;
  phz->re_fFar = fFar;
  Place(hen, phz, Vector3f{fDX, fDY, fDZ});
}

void renEntityAddFlare(Handle<CEntity> hen, CString strFile, FLOAT fRed, FLOAT fGreen, FLOAT fBlue, FLOAT fHotSpot,
                       FLOAT fFallOff, FLOAT fDX, FLOAT fDY, FLOAT fDZ) {
  if (!AllFinite("renEntityAddFlare", {fRed, fGreen, fBlue, fHotSpot, fFallOff, fDX, fDY, fDZ})) return;
  // The configuration is obtained before the renderable is created, so a failed load leaves
  // nothing made and nothing attached to the entity.
  Ptr<CResource> pres;
  try {
    pres = resObtainResource_t(CFlareConfiguration::md_pdtDataType, strFile.c_str());
  } catch (const CException& ex) {
    // A load failure ends here as a console error and does not reach the caller as an exception.
    conErrorF("%1\n", ex.GetDescription());
    return;
  }
  // The null test must come first because the type test reads through the pointer. The type test
  // in turn is what makes the static_cast below valid, since the file name could lead to another
  // kind of resource.
  if (pres.Get() == nullptr || !mdIsDerivedFrom(pres->mdGetDataType(), CFlareConfiguration::md_pdtDataType)) {
    conErrorF("renEntityAddFlare: the flare %1 cannot be had\n", strArg(strFile, "q"));
    return;
  }
  auto* pfr = new CFlareRenderable;
  pfr->re_pfcConfig = static_cast<CFlareConfiguration*>(pres.Get());
  pfr->re_colColor = Color(fRed, fGreen, fBlue, 1.0f);
  pfr->re_fHotSpot = std::fabs(fHotSpot);
  // The falloff is never smaller than the hot spot: hot spot 30 with falloff 20 stores 30 for
  // both. It reads the stored hot spot, whose sign is already dropped, so the line above must run
  // first.
  pfr->re_fFallOff = std::max(std::fabs(fFallOff), pfr->re_fHotSpot);
  Place(hen, pfr, Vector3f{fDX, fDY, fDZ});
}

void renDeclareSceneFunctions() {
  // The first name stands for the whole set, as all five functions are declared together; a second
  // call does nothing.
  if (mdFindDataByName("renEntityAddSkyCube") != nullptr) return;
  const char* HEN = "Handle<CEntity>";
  // Each parameter list here and below repeats the C++ signature by hand in type names and order.
  // When a function's parameters change, its list has to change with it, or script calls would no
  // longer match the native function.
  mdDeclareFunction("renEntityAddSkyCube", "void",
                    {{HEN, "hen"}, {"FLOAT", "fSize"}, {"FLOAT", "fRed"}, {"FLOAT", "fGreen"}, {"FLOAT", "fBlue"}},
                    0, 0, "", vmNativeStubAddress<&renEntityAddSkyCube>());
  mdDeclareFunction("renEntityAddVisBox", "void",
                    {{HEN, "hen"},
                     {"FLOAT", "fSizeX"},
                     {"FLOAT", "fSizeY"},
                     {"FLOAT", "fSizeZ"},
                     {"FLOAT", "fDX"},
                     {"FLOAT", "fDY"},
                     {"FLOAT", "fDZ"}},
                    0, 0, "", vmNativeStubAddress<&renEntityAddVisBox>());
  mdDeclareFunction("renEntityAddPrimitive", "void",
                    {{HEN, "hen"},
                     {"INDEX", "iType"},
                     {"FLOAT", "fSizeX"},
                     {"FLOAT", "fSizeY"},
                     {"FLOAT", "fSizeZ"},
                     {"FLOAT", "fRed"},
                     {"FLOAT", "fGreen"},
                     {"FLOAT", "fBlue"},
                     {"FLOAT", "fAlpha"},
                     {"FLOAT", "fDX"},
                     {"FLOAT", "fDY"},
                     {"FLOAT", "fDZ"}},
                    0, 0, "", vmNativeStubAddress<&renEntityAddPrimitive>());
  mdDeclareFunction("renEntityAddHaze", "void",
                    {{HEN, "hen"},
                     {"FLOAT", "fSizeX"},
                     {"FLOAT", "fSizeY"},
                     {"FLOAT", "fSizeZ"},
                     {"FLOAT", "fRed"},
                     {"FLOAT", "fGreen"},
                     {"FLOAT", "fBlue"},
                     {"FLOAT", "fNear"},
                     {"FLOAT", "fFar"},
                     {"FLOAT", "fDX"},
                     {"FLOAT", "fDY"},
                     {"FLOAT", "fDZ"}},
                    0, 0, "", vmNativeStubAddress<&renEntityAddHaze>());
  mdDeclareFunction("renEntityAddFlare", "void",
                    {{HEN, "hen"},
                     {"CString", "strFile"},
                     {"FLOAT", "fRed"},
                     {"FLOAT", "fGreen"},
                     {"FLOAT", "fBlue"},
                     {"FLOAT", "fHotSpot"},
                     {"FLOAT", "fFallOff"},
                     {"FLOAT", "fDX"},
                     {"FLOAT", "fDY"},
                     {"FLOAT", "fDZ"}},
                    0, 0, "", vmNativeStubAddress<&renEntityAddFlare>());
}

}  // namespace DrovaneEngine

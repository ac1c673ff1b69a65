// The model and light that entity scripts give their entities, kept per entity, and the
// script-callable functions that reach them.
#include "renderer/renderables/EntityRenderables.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Resource.h"
#include "Core/Stock.h"
#include "models/AnimQueue.h"
#include "models/ModelConfiguration.h"
#include "renderer/lighting/LightSource.h"
#include "renderer/renderables/ModelRenderable.h"
#include "startup/NativeCall.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityProperties.h"

namespace DrovaneEngine {

namespace {

// One entity's aspects. The entity is held by handle, so an entity that is gone is noticed.
struct CEntityAspects {
  // Get() answers null once the entity is gone, which is how renSweepEntityAspects finds records
  // to drop.
  Handle<CEntity> ea_hen;
  QuatVect ea_qvPlacement = QuatVect::Identity();  // the entity's, as its script set it
  // Tells a placement that a script chose from the starting one that Obtain copied;
  // renGetEntityPlacement answers this record's placement only when it is set.
  BOOL ea_bPlaced = FALSE;                         // the script set the placement
  Vector3f ea_vLightOffset{0.0f, 0.0f, 0.0f};       // of the light from the placement, world axes
  // The pointers are plain and the struct deletes nothing itself, so the vector can shift records
  // about freely. In return, DeleteAspects must run before a record is erased, or its objects
  // leak.
  CModelRenderable* ea_pmr = nullptr;               // owned; null until a model is given
  CPointLightSource* ea_pls = nullptr;              // owned; null until a light is given
  std::vector<CRenderable*> ea_apreOthers;          // owned: what renGiveEntityRenderable gave
};

// Adding or erasing a record can move the others. A pointer from Find or Obtain therefore holds
// only until the next such change and must not be kept between calls.
std::vector<CEntityAspects> _ren_aeaEntities;

// Leaves the record empty but in place; the callers erase it. Pointers are set to null and the
// list is cleared, so a second call would find nothing to delete.
void DeleteAspects(CEntityAspects& ea) {
  delete ea.ea_pmr;
  ea.ea_pmr = nullptr;
  delete ea.ea_pls;
  ea.ea_pls = nullptr;
  // Newest first: a visibility group made after its members hands them back as it goes.
  for (auto it = ea.ea_apreOthers.rbegin(); it != ea.ea_apreOthers.rend(); ++it) delete *it;
  ea.ea_apreOthers.clear();
}

void ResetEntityAspects() {
  for (CEntityAspects& ea : _ren_aeaEntities) DeleteAspects(ea);
  _ren_aeaEntities.clear();
}
// Constructing this static object hands ResetEntityAspects to the reset mechanism.
CResetHook _rhEntityAspects(&ResetEntityAspects);

CEntityAspects* Find(CEntity* pen) {
  // Needed for more than speed: the handle of a gone entity also answers null, so a null pen would
  // match its record.
  if (pen == nullptr) return nullptr;
  for (CEntityAspects& ea : _ren_aeaEntities) {
    if (ea.ea_hen.Get() == pen) return &ea;
  }
  return nullptr;
}

// The placement an entity starts with: its properties', else its own answer.
QuatVect StartPlacement(CEntity* pen) {
  CEntityProperties* pep = pen->GetEntityProperties();
  return pep != nullptr ? pep->GetPlacement() : pen->GetAbsPlacement();
}

// The entity's record, made when it has none; null for an entity that is gone.
CEntityAspects* Obtain(Handle<CEntity> hen) {
  // The sweep comes before the search because erasing moves records and would spoil a pointer
  // already found.
  renSweepEntityAspects();
  CEntity* pen = hen.Get();
  if (pen == nullptr) return nullptr;
  CEntityAspects* pea = Find(pen);
  if (pea != nullptr) return pea;
  CEntityAspects& ea = _ren_aeaEntities.emplace_back();
  ea.ea_hen = hen;
  // A copy taken once, when the record is made. ea_bPlaced stays FALSE, so later questions about
  // the placement still go to the entity's properties.
  ea.ea_qvPlacement = StartPlacement(pen);
  return &ea;
}

// Makes the renderable on first need, whichever setter comes first, so a script may set stretch or
// cull distance before it names a model. Owner and placement are in place before Initialize runs.
CModelRenderable* ObtainModel(CEntityAspects& ea) {
  if (ea.ea_pmr == nullptr) {
    ea.ea_pmr = new CModelRenderable;
    ea.ea_pmr->SetOwner(ea.ea_hen.Get());
    ea.ea_pmr->SetAbsPlacement(ea.ea_qvPlacement);
    ea.ea_pmr->Initialize();
  }
  return ea.ea_pmr;
}

BOOL IsFinite(FLOAT f) { return std::isfinite(f); }

// The offset is added along world axes and is not turned with the entity: an entity at (10, 0, 5)
// with offset (0, 2, 0) has its light at (10, 2, 5) whatever its heading. The rotation is the
// entity's own.
QuatVect LightPlacement(const CEntityAspects& ea) {
  QuatVect qv = ea.ea_qvPlacement;
  qv.v = Vector3f{qv.v.x + ea.ea_vLightOffset.x, qv.v.y + ea.ea_vLightOffset.y, qv.v.z + ea.ea_vLightOffset.z};
  return qv;
}

// Identifiers of names that scripts give; the invalid one for an empty name.
IDENT NameID(const CString& str) { return str.Length() > 0 ? strConvertStringToID(str.c_str()) : _st_idInvalid; }

}  // namespace

void renSweepEntityAspects() {
  // The index moves on only when nothing was erased. After an erase at 2, the former record 3
  // stands at 2 and must be looked at next.
  for (size_t i = 0; i < _ren_aeaEntities.size();) {
    if (_ren_aeaEntities[i].ea_hen.Get() == nullptr) {
      DeleteAspects(_ren_aeaEntities[i]);
      _ren_aeaEntities.erase(_ren_aeaEntities.begin() + std::ptrdiff_t(i));
    } else {
      i++;
    }
  }
}

void renDeleteEntityAspectsOf(CRenderingDomain* prd) {
  // An aspect whose domain field is null would otherwise compare equal to a null prd and be
  // deleted.
  if (prd == nullptr) return;
  for (size_t i = 0; i < _ren_aeaEntities.size();) {
    CEntityAspects& ea = _ren_aeaEntities[i];
    const BOOL bModelHere = ea.ea_pmr != nullptr && ea.ea_pmr->re_prdDomain == prd;
    const BOOL bLightHere = ea.ea_pls != nullptr && ea.ea_pls->ls_prdDomain == prd;
    const BOOL bOtherHere = std::any_of(ea.ea_apreOthers.begin(), ea.ea_apreOthers.end(),
                                        [prd](CRenderable* pre) { return pre->re_prdDomain == prd; });
    // One aspect in the domain is enough to drop the whole record, with its placement and light
    // offset. If the entity lives on, the next script call makes a fresh record with its starting
    // placement.
    if (bModelHere || bLightHere || bOtherHere) {
      DeleteAspects(ea);
      _ren_aeaEntities.erase(_ren_aeaEntities.begin() + std::ptrdiff_t(i));
    } else {
      i++;
    }
  }
}

// Takes ownership of pre in both outcomes: it is kept in the record, or deleted before FALSE is
// returned. After FALSE the caller must not touch pre, and qvEntity is unchanged. pre must not be
// null.
BOOL renGiveEntityRenderable(Handle<CEntity> hen, CRenderable* pre, QuatVect& qvEntity) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) {
    delete pre;
    return FALSE;
  }
  pre->SetOwner(pea->ea_hen.Get());
  // Appending keeps the list in order of giving, on which the newest-first deletion in
  // DeleteAspects relies.
  pea->ea_apreOthers.push_back(pre);
  qvEntity = pea->ea_qvPlacement;
  return TRUE;
}

void renEntitySetModel(Handle<CEntity> hen, CString strFile) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) return;
  // Holds the resource until SetModel has been called at the end of the function.
  Ptr<CResource> pres;
  if (strFile.Length() == 0) {
    pres = rscCreateDefaultResource("CModelConfiguration");
  } else {
    try {
      pres = resObtainResource_t(CModelConfiguration::md_pdtDataType, strFile.c_str());
    } catch (const CException& ex) {
      conErrorF("%1\n", ex.GetDescription());
      // Returning here leaves the entity with the model it had.
      return;
    }
  }
  // Both ways of getting the resource end in a general CResource pointer, so its type is checked
  // before the cast; null and a foreign type both become a null pmc.
  CModelConfiguration* pmc =
      pres.Get() != nullptr && mdIsDerivedFrom(pres->mdGetDataType(), CModelConfiguration::md_pdtDataType)
          ? static_cast<CModelConfiguration*>(pres.Get())
          : nullptr;
  if (pmc == nullptr) {
    conErrorF("The model %1 cannot be had.\n", strArg(strFile, "q"));
    return;
  }
  // The renderable is obtained only now, so a model that cannot be had does not leave an empty one
  // behind.
  ObtainModel(*pea)->SetModel(pmc);
}

void renEntitySetStretch(Handle<CEntity> hen, FLOAT fX, FLOAT fY, FLOAT fZ) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) return;
  ObtainModel(*pea)->SetStretch(Vector3f{fX, fY, fZ});
}

void renEntitySetCullDistance(Handle<CEntity> hen, FLOAT fDistance) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) return;
  ObtainModel(*pea)->SetCullDistance(fDistance);
}

void renEntitySetFadeLength(Handle<CEntity> hen, FLOAT fLength) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) return;
  ObtainModel(*pea)->SetFadeLength(fLength);
}

void renEntityPlayAnimation(Handle<CEntity> hen, CString strAnimation, BOOL bLooping) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) return;
  CModelRenderable* pmr = ObtainModel(*pea);
  CModelConfiguration* pmc = pmr->GetModel();
  const IDENT idAnimation = NameID(strAnimation);
  // The order of the tests matters: mdlAnimationExists is asked only with a model and a valid
  // identifier. An empty name gives the invalid identifier and ends in the warning.
  if (pmc == nullptr || !idAnimation.IsValid() || !mdlAnimationExists(pmc, idAnimation)) {
    conWarningF("The model %1 has no animation %2.\n",
                strArg(pmc != nullptr ? pmc->GetFileName() : CString("Unknown"), "q"), strArg(strAnimation, "q"));
    return;
  }
  // The clear state comes first, so that the animation starts from it and not on top of what was
  // playing.
  pmr->NewClearState(0.0f);
  pmr->PlayAnimation(idAnimation, bLooping ? ULONG(PAF_LOOPING) : 0u, 1.0f, 1.0f, 0);
}

FLOAT renEntityGetAnimationLength(Handle<CEntity> hen, CString strAnimation) {
  CEntityAspects* pea = Obtain(hen);
  // A question makes no renderable, unlike the setters: without one the length is 0.
  if (pea == nullptr || pea->ea_pmr == nullptr) return 0.0f;
  CModelConfiguration* pmc = pea->ea_pmr->GetModel();
  const IDENT idAnimation = NameID(strAnimation);
  if (pmc == nullptr || !idAnimation.IsValid() || !mdlAnimationExists(pmc, idAnimation)) return 0.0f;
  return pea->ea_pmr->GetAnimationLength(idAnimation, FALSE);
}

void renEntitySetPlacement(Handle<CEntity> hen, FLOAT fX, FLOAT fY, FLOAT fZ, FLOAT fHeading, FLOAT fPitch,
                           FLOAT fBanking) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) return;
  // All six values are tested before any is stored, so a bad one cannot leave the placement half
  // changed.
  for (FLOAT f : {fX, fY, fZ, fHeading, fPitch, fBanking}) {
    if (!IsFinite(f)) {
      conErrorF("renEntitySetPlacement: a value is not a finite number; the entity stays where it is.\n");
      return;
    }
  }
  // Turns degrees into radians: a heading of 90 becomes about 1.5708.
  constexpr FLOAT DEGREES = 3.14159265f / 180.0f;
  pea->ea_qvPlacement.q = mthEulerToQuaternion(Vector3f{fHeading * DEGREES, fPitch * DEGREES, fBanking * DEGREES});
  pea->ea_qvPlacement.v = Vector3f{fX, fY, fZ};
  pea->ea_bPlaced = TRUE;
  // Without a model yet, the stored placement is enough, since ObtainModel applies it when it
  // makes one. The renderables in ea_apreOthers are not moved here.
  if (pea->ea_pmr != nullptr) pea->ea_pmr->SetAbsPlacement(pea->ea_qvPlacement);
  if (pea->ea_pls != nullptr) pea->ea_pls->SetAbsPlacement(LightPlacement(*pea));
}

Vector3f renEntityGetBonePosition(Handle<CEntity> hen, CString strBone) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) return Vector3f{0.0f, 0.0f, 0.0f};
  // Without a model there are no bones to ask, and the question does not make one.
  if (pea->ea_pmr == nullptr) return pea->ea_qvPlacement.v;
  return pea->ea_pmr->GetBoneAbsolutePlacement(NameID(strBone)).GetTranslation();
}

void renEntitySetPointLight(Handle<CEntity> hen, FLOAT fRed, FLOAT fGreen, FLOAT fBlue, FLOAT fHotSpot,
                            FLOAT fFallOff, FLOAT fDX, FLOAT fDY, FLOAT fDZ) {
  CEntityAspects* pea = Obtain(hen);
  if (pea == nullptr) return;
  // Tested before the light is made, so a bad value neither creates a light nor alters one.
  for (FLOAT f : {fRed, fGreen, fBlue, fHotSpot, fFallOff, fDX, fDY, fDZ}) {
    if (!IsFinite(f)) {
      conErrorF("renEntitySetPointLight: a value is not a finite number; the light is not changed.\n");
      return;
    }
  }
  // Brings a channel from 0..1 to 0..255. Adding 0.5 before the cast cuts the fraction rounds to
  // nearest: 0.5 gives 127.5, then 128. Values outside the range are clamped, so 2.0 gives 255.
  auto Channel = [](FLOAT f) { return COLOR(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const BOOL bNew = pea->ea_pls == nullptr;
  if (bNew) {
    pea->ea_pls = new CPointLightSource;
    pea->ea_pls->SetOwner(pea->ea_hen.Get());
  }
  CPointLightSource* pls = pea->ea_pls;
  // Red lies in bits 16 to 23, green in 8 to 15, blue in 0 to 7: (1, 0.5, 0) gives 0x00FF8000.
  pls->ls_colDiffuse = (Channel(fRed) << 16) | (Channel(fGreen) << 8) | Channel(fBlue);
  pls->ls_fHotSpot = std::max(fHotSpot, 0.0f);
  // Keeps 0 <= hot spot <= fall-off: a hot spot of 5 with a fall-off of 3 gives a fall-off of 5.
  pls->ls_fFallOff = std::max(fFallOff, pls->ls_fHotSpot);
  // Must be stored before the next line, because LightPlacement reads it from the record.
  pea->ea_vLightOffset = Vector3f{fDX, fDY, fDZ};
  pls->SetAbsPlacement(LightPlacement(*pea));
  // Only a new light is initialised, and last, once its owner, colour, ranges and placement are
  // set.
  if (bNew) pls->Initialize();
}

BOOL renGetEntityPlacement(CEntity* pen, QuatVect& qv) {
  renSweepEntityAspects();
  if (pen == nullptr) return FALSE;
  CEntityAspects* pea = Find(pen);
  // A record alone is not enough: without ea_bPlaced its placement is the old copy from Obtain,
  // and the properties give the current one. On FALSE, qv is left untouched.
  if (pea != nullptr && pea->ea_bPlaced) {
    qv = pea->ea_qvPlacement;
    return TRUE;
  }
  CEntityProperties* pep = pen->GetEntityProperties();
  if (pep == nullptr) return FALSE;
  qv = pep->GetPlacement();
  return TRUE;
}

// A plain lookup that makes nothing. The record still owns the answer, so it is good only as long
// as the entity's aspects are.
CModelRenderable* renGetEntityModel(CEntity* pen) {
  CEntityAspects* pea = Find(pen);
  return pea != nullptr ? pea->ea_pmr : nullptr;
}

CPointLightSource* renGetEntityLight(CEntity* pen) {
  CEntityAspects* pea = Find(pen);
  return pea != nullptr ? pea->ea_pls : nullptr;
}

void renDeclareEntityFunctions() {
  // The first function's name stands for the whole group, so a second call declares nothing twice.
  if (mdFindDataByName("renEntitySetModel") != nullptr) return;
  const char* HEN = "Handle<CEntity>";
  // The parameter lists are written by hand and must keep the order and types of the C++
  // signatures, because the stub is made from the function itself and not from the list.
  mdDeclareFunction("renEntitySetModel", "void", {{HEN, "hen"}, {"CString", "strFile"}}, 0, 0, "",
                    vmNativeStubAddress<&renEntitySetModel>());
  mdDeclareFunction("renEntitySetStretch", "void", {{HEN, "hen"}, {"FLOAT", "fX"}, {"FLOAT", "fY"}, {"FLOAT", "fZ"}},
                    0, 0, "", vmNativeStubAddress<&renEntitySetStretch>());
  mdDeclareFunction("renEntitySetCullDistance", "void", {{HEN, "hen"}, {"FLOAT", "fDistance"}}, 0, 0, "",
                    vmNativeStubAddress<&renEntitySetCullDistance>());
  mdDeclareFunction("renEntitySetFadeLength", "void", {{HEN, "hen"}, {"FLOAT", "fLength"}}, 0, 0, "",
                    vmNativeStubAddress<&renEntitySetFadeLength>());
  mdDeclareFunction("renEntityPlayAnimation", "void",
                    {{HEN, "hen"}, {"CString", "strAnimation"}, {"BOOL", "bLooping"}}, 0, 0, "",
                    vmNativeStubAddress<&renEntityPlayAnimation>());
  mdDeclareFunction("renEntityGetAnimationLength", "FLOAT", {{HEN, "hen"}, {"CString", "strAnimation"}}, 0, 0, "",
                    vmNativeStubAddress<&renEntityGetAnimationLength>());
  mdDeclareFunction("renEntitySetPlacement", "void",
                    {{HEN, "hen"},
                     {"FLOAT", "fX"},
                     {"FLOAT", "fY"},
                     {"FLOAT", "fZ"},
                     {"FLOAT", "fHeading"},
                     {"FLOAT", "fPitch"},
                     {"FLOAT", "fBanking"}},
                    0, 0, "", vmNativeStubAddress<&renEntitySetPlacement>());
  mdDeclareFunction("renEntityGetBonePosition", "Vector3f", {{HEN, "hen"}, {"CString", "strBone"}}, 0, 0, "",
                    vmNativeStubAddress<&renEntityGetBonePosition>());
  mdDeclareFunction("renEntitySetPointLight", "void",
                    {{HEN, "hen"},
                     {"FLOAT", "fRed"},
                     {"FLOAT", "fGreen"},
                     {"FLOAT", "fBlue"},
                     {"FLOAT", "fHotSpot"},
                     {"FLOAT", "fFallOff"},
                     {"FLOAT", "fDX"},
                     {"FLOAT", "fDY"},
                     {"FLOAT", "fDZ"}},
                    0, 0, "", vmNativeStubAddress<&renEntitySetPointLight>());
}

}  // namespace DrovaneEngine

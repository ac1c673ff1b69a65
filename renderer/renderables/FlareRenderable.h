// Lens flares. CFlarePart: one sprite of a flare's look; CFlareConfiguration: the ordered parts,
// the resource of ".lfx" files; CFlareRenderable: a bright point in the world that, while a
// small occlusion-tested square around it shows, paints the parts along the line from the light
// through the screen centre and adds a glare to the frame. CFlareRenCmd: its command, always
// executed by the frame's root view.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "materials/Texture.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/domain/Renderable.h"

namespace DrovaneEngine {

class CViewRenCmd;

enum FlareFlags : ULONG {
  FLF_FADEBYSIZE = 1,
  FLF_FADEBYINTENSITY = 2,
  FLF_FADEOFFCENTER = 4,
};

class CFlarePart {
  MD_DECLARE_CLASS(CFlarePart)
 public:
  // Clamps every value into its range (as after an edit in the editor); FALSE.
  BOOL mdPostChange(CMetaPointer mpObject, CMetaPointer mpMember);
  void Clamp();

  Ptr<CTexture> fp_ptxTexture;
  COLOR fp_colColor = 0xFFFFFFFFu;
  FLOAT fp_fOffset = 1.0f;             // 1 at the light, 0 at the screen centre
  FLOAT fp_fSizeOverScreen = 0.1f;     // half width over the draw port's width
  FLOAT fp_fSizeXOverSizeY = 1.0f;     // aspect
  FLOAT fp_fLightAmplification = 1.0f;
  FLOAT fp_fLightDesaturation = 0.5f;
  FLOAT fp_fFallOffFactor = 1.0f;
  FLOAT fp_fRotationFactor = 90.0f;    // degrees per half screen of horizontal offset
  ULONG fp_ulFlags = FLF_FADEBYINTENSITY;
};

class CFlareConfiguration : public CResource {
  MD_DECLARE_CLASS(CFlareConfiguration)
 public:
  CFlareConfiguration() = default;
  ~CFlareConfiguration() override = default;
  // A file's parts are clamped as an edit would clamp them: a stored aspect of 0 would make
  // an infinite sprite.
  void mdPostRead();
  BOOL mdPostChange(CMetaPointer, CMetaPointer) { return FALSE; }

  CStaticArray<CFlarePart> fc_afpParts;
};

class CFlareRenCmd : public CObjRenCmd {
 public:
  CFlareRenCmd() = default;
  ~CFlareRenCmd() override = default;
  // The renderable's RenderObject, without the object commands' occlusion bookkeeping.
  void Execute() override;

  CViewRenCmd* frc_pvrcCollecting = nullptr;  // the view the flare was collected in
};

class CFlareRenderable : public CRenderable {
  MD_DECLARE_CLASS(CFlareRenderable)
 public:
  CFlareRenderable() = default;
  ~CFlareRenderable() override = default;

  // The cube of the coverage around the light.
  Box3f GetBoundingBox() override;
  // A command of key 0x90000 in the root view, culled at the fall-off distance.
  void AddToRendering() override;
  // The occlusion square, the parts and the glare.
  void RenderObject(CObjRenCmd* porc) override;
  BOOL CheckRay() override { return FALSE; }

  Ptr<CFlareConfiguration> re_pfcConfig;
  COLOR re_colColor = 0xFFFFFFFFu;  // its alpha byte scales the glare
  FLOAT re_fHotSpot = 100.0f;
  FLOAT re_fFallOff = 160.0f;
  FLOAT re_fCoverage = 0.5f;  // half size of the occlusion square, world units
  FLOAT re_fGlaring = 0.0f;   // 0..1

  // Not declared: the last answer of the occlusion query and its key, kept while a newer
  // answer is not ready.
  ULONG re_ulLastQueryID = 0;
  SLONG re_slLastCount = 0;
};

// Registers the ".lfx" browse information while it runs.
extern CService _svc_FlareConfiguration;

}  // namespace DrovaneEngine

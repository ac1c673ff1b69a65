// Model instances: one live use of a shared model configuration, with its own stretch, its
// animation queue over the configuration's anim host, and the optional parts made on first
// request (shader modifiers, the envelope provider that shows the bones as animation targets).
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "models/AnimQueue.h"
#include "models/EnvelopeProvider.h"

namespace DrovaneEngine {

class CModelConfiguration;
class CModelInstance;
class CModelInstanceCache;
struct CModelMutator;
class CShaderModifierList;

// The queue embedded in an instance; it plays the anim host of the instance's configuration.
class CModelAnimQueue : public CAnimQueue {
  MD_DECLARE_CLASS(CModelAnimQueue)
 public:
  CModelInstance* maq_pmiModel = nullptr;  // the embedding instance; rebuilt after read and copy
  CAnimHost* FindAnimHost() const override;
  CAnimHost* GetAnimHost() const override;
};

// The instance's bones as animation targets, for the animation system and the editor.
class CModelEnvelopeProvider : public CEnvelopeProvider {
  MD_DECLARE_CLASS(CModelEnvelopeProvider)
 public:
  CModelInstance* maq_pmiModel = nullptr;  // the instance served; rebuilt after read and copy
  CAnimHost* GetAnimHost() override;
  CAnimQueue* GetAnimQueue() override;
  void GetEnvelopeTargets(CStaticStackArray<CEnvelopeTarget>& aetTargets) override;
  void GetEnvelopeDefaults(IDENT idTarget, CStaticStackArray<CChannelDefault>& acdDefaults) override;
  Matrix34f GetTargetAbsPlacement(IDENT idTarget) override;
  Matrix34f TargetAbsoluteToRelative(IDENT idTarget, Matrix34f mAbsolute) override;
  Box3f GetTargetBBox(IDENT idTarget) override;
  void RenderTarget(const Matrix34f& m, IDENT idTarget, BOOL bFirst, BOOL bSecond) override;
};

class CModelInstance {
  MD_DECLARE_CLASS(CModelInstance)
 public:
  CModelInstance();
  // A copy has its own stretch, queue, modifiers, provider and mutator and no cache entry.
  CModelInstance(const CModelInstance& mi);
  CModelInstance& operator=(const CModelInstance& mi);
  ~CModelInstance();

  Vector3f mi_vStretch{1.0f, 1.0f, 1.0f};
  CModelAnimQueue mi_aqAnimQueue;
  Ptr<CModelConfiguration> mi_pmcConfiguration;
  CShaderModifierList* mi_psmlModifiers = nullptr;     // owned, made on first use
  CModelEnvelopeProvider* mi_pmepEnvProvider = nullptr;  // owned, made on first use
  CModelMutator* mi_pmmMutator = nullptr;              // owned, made on first use
  CModelInstanceCache* mi_pmicCache = nullptr;         // lent by the instance cache; never stored or copied

  // Points the queue and the provider back at this instance.
  void RelinkParts();
  void mdPostRead();
  void mdPostCopy();

 private:
  void FreeParts();
  void CopyParts(const CModelInstance& mi);
};

CModelInstance* mdlCreateModelInstance();
void mdlDeleteModelInstance(CModelInstance* pmi);
void mdlModelInstanceSetConfiguration(CModelInstance* pmi, CModelConfiguration* pmc);
CModelConfiguration* mdlModelInstanceGetConfiguration(CModelInstance* pmi);
// Components below 0.00001 in size become 0.00001 with their sign.
void mdlModelInstanceSetStretch(CModelInstance* pmi, const Vector3f& vStretch);
const Vector3f& mdlModelInstanceGetStretch(const CModelInstance* pmi);
CAnimQueue* mdlModelInstanceGetAnimQueue(CModelInstance* pmi);
FLOAT mdlModelInstanceGetAnimationLength(CModelInstance* pmi, IDENT idAnimation, int bOneMore);
BOOL mdlModelInstanceHasModifiers(CModelInstance* pmi);
CShaderModifierList* mdlModelInstanceGetModifiers(CModelInstance* pmi);
CModelEnvelopeProvider* mdlGetEnvelopeProvider(CModelInstance* pmi);
// The configuration's box stretched per axis (a negative stretch mirrors it).
Box3f mdlModelInstanceGetBoundingBox(const CModelInstance* pmi);
// Without a configuration: 3e38 and a guard breach.
void mdlModelInstanceGetTranslucencyRange(const CModelInstance* pmi, FLOAT& fFadeStart, FLOAT& fFadeEnd);
FLOAT mdlModelInstanceGetMaxDistance(const CModelInstance* pmi);

}  // namespace DrovaneEngine

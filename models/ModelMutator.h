// Model mutators: what one model instance changes about its shared configuration at run time,
// children attached to that instance only and a material drawn on all its surfaces.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CModelInstance;
class CShaderPreset;
struct CModelConfigChild;

struct CModelMutator {
  MD_DECLARE_CLASS(CModelMutator)
 public:
  CModelMutator();
  ~CModelMutator();
  CModelMutator(const CModelMutator&) = delete;
  CModelMutator& operator=(const CModelMutator&) = delete;

  // With a material: each surface is drawn with its own material and then with this one.
  BOOL mm_bCombineMaterials = FALSE;
  Ptr<CShaderPreset> mm_pmtrMaterial;                 // drawn on every surface, or null
  CDynamicContainer<CModelConfigChild> mm_cmiChildren;  // owned, attached at run time

  // Destroys every child and empties the container.
  void DeleteChildren();
  // A damaged file may leave empty child slots; they go.
  void mdPostRead();
};

// The instance's mutator, made with its defaults on first use.
CModelMutator* mdlCreateMutator(CModelInstance* pmi);
CModelMutator* mdlGetMutator(CModelInstance* pmi);
// Destroys the mutator with its children.
void mdlDeleteMutator(CModelInstance* pmi);
// The mutator (made if needed) takes the child over.
void mdlDynamicallyAddChild(CModelInstance* pmi, CModelConfigChild* pmcc);
// Hands the child back to the caller, undestroyed; the others keep their order.
void mdlDynamicallyRemoveChild(CModelInstance* pmi, CModelConfigChild* pmcc);
CModelConfigChild* mdlGetDynamicChild(CModelInstance* pmi, IDENT idName);
void mdlEnumDynamicChildren(CModelInstance* pmi, CDynamicContainer<CModelConfigChild>& cmccResult);
void mdlDeleteAllDynamicChildren(CModelInstance* pmi);

// The materials a surface of the instance is drawn with, in drawing order, given the surface's
// own (after mesh modifiers; null draws with the default shader): the own one without a mutator
// material, the mutator's instead of it, or both when the mutator combines. Returns how many
// (1 or 2).
INDEX mdlGetMutatedSurfaceMaterials(CModelInstance* pmi, CShaderPreset* pmtrOwn, CShaderPreset* apmtrResult[2]);

}  // namespace DrovaneEngine

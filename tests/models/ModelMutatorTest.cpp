// Model mutators and mesh modifiers: run-time children owned by one instance, their order and
// hand-back, copies and deletion; the materials a mutator draws; modifier names and the
// material a modifier list forces on a surface.
#include <string>
#include <vector>

#include "AniTestSupport.h"
#include "ModelTestSupport.h"
#include "materials/ShaderArgs.h"
#include "models/ModelConfiguration.h"
#include "models/ModelMutator.h"
#include "physics/PhysicsDeclarationUnits.h"

namespace mdltest {
namespace {

// The base set-up runs before every test, while the type declarations run only before the first
// one: the function's static flag keeps its value from one test to the next.
class ModelMutator : public CModelFixture {
 protected:
  void SetUp() override {
    CModelFixture::SetUp();
    static bool bDone = false;
    if (!bDone) {
      bDone = true;
      DeclareModelTypes();
      anitest::DeclareAnimTypes();
      mdModuleDeclareBeg("Engine");
      mdDeclareModelConfiguration();
      mdDeclareMechanismTemplate();
      mdModuleDeclareEnd();
    }
  }
};

IDENT I(const char* str) { return strConvertStringToID(str); }

// Makes a child that belongs to the caller until mdlDynamicallyAddChild takes it over. A test that
// never attaches it, or takes it back, has to call mdlDeleteChild. Without a configuration the
// child's model is left as mdlCreateChild set it.
CModelConfigChild* NewChild(const char* strName, CModelConfiguration* pmc = nullptr) {
  CModelConfigChild* pmcc = mdlCreateChild();
  mdlSetChildName(pmcc, I(strName));
  if (pmc != nullptr) mdlSetChildModel(pmcc, pmc);
  return pmcc;
}

// Reads the children through mdlEnumDynamicChildren and keeps their order, so comparing the result
// checks order and names at once. The names are copied into strings and stay usable after the
// children are gone.
std::vector<std::string> DynamicNames(CModelInstance* pmi) {
  CDynamicContainer<CModelConfigChild> cmcc;
  mdlEnumDynamicChildren(pmi, cmcc);
  std::vector<std::string> astr;
  for (INDEX i = 0; i < cmcc.Count(); i++) astr.push_back(strConvertIDToString(cmcc.Pointer(i)->mcc_idName));
  return astr;
}

TEST_F(ModelMutator, IsMadeOnceWithItsDefaultsAndDeletedOnRequest) {
  CModelInstance* pmi = mdlCreateModelInstance();
  EXPECT_EQ(mdlGetMutator(pmi), nullptr);
  CModelMutator* pmm = mdlCreateMutator(pmi);
  ASSERT_NE(pmm, nullptr);
  // A second create returns the mutator already there, so it also serves as "get or make". Later
  // tests depend on this when they call mdlCreateMutator after adding children and expect to keep
  // them.
  EXPECT_EQ(mdlCreateMutator(pmi), pmm);
  EXPECT_EQ(mdlGetMutator(pmi), pmm);
  EXPECT_FALSE(pmm->mm_bCombineMaterials);
  EXPECT_EQ(pmm->mm_pmtrMaterial.Get(), nullptr);
  EXPECT_EQ(pmm->mm_cmiChildren.Count(), 0);
  mdlDeleteMutator(pmi);
  EXPECT_EQ(mdlGetMutator(pmi), nullptr);
  // A second delete has nothing to delete: a guard breach, nothing else.
  const INDEX ctBreaches = corGetGuardBreachCount();
  mdlDeleteMutator(pmi);
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  mdlDeleteModelInstance(pmi);
}

TEST_F(ModelMutator, ANullInstanceGetsNeutralAnswersAndGuardBreaches) {
  const INDEX ctBreaches = corGetGuardBreachCount();
  CModelConfigChild* pmcc = NewChild("Orphan");
  CDynamicContainer<CModelConfigChild> cmcc;
  EXPECT_EQ(mdlCreateMutator(nullptr), nullptr);
  EXPECT_EQ(mdlGetMutator(nullptr), nullptr);
  mdlDeleteMutator(nullptr);
  mdlDynamicallyAddChild(nullptr, pmcc);
  mdlDynamicallyRemoveChild(nullptr, pmcc);
  EXPECT_EQ(mdlGetDynamicChild(nullptr, I("Orphan")), nullptr);
  mdlEnumDynamicChildren(nullptr, cmcc);
  mdlDeleteAllDynamicChildren(nullptr);
  EXPECT_EQ(cmcc.Count(), 0);
  // One breach for each of the eight null calls above. The total is exact, so a function that
  // passed its null on to another guarded one would count twice and fail here.
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 8);
  mdlDeleteChild(pmcc);  // never taken over
}

TEST_F(ModelMutator, DynamicChildrenKeepTheirOrderAndARemovedOneGoesBackToTheCaller) {
  CModelInstance* pmi = mdlCreateModelInstance();
  // Adding a child makes the mutator.
  mdlDynamicallyAddChild(pmi, NewChild("Hat"));
  ASSERT_NE(mdlGetMutator(pmi), nullptr);
  // The pointer is kept because removal goes by pointer and not by name.
  CModelConfigChild* pmccGun = NewChild("Gun");
  mdlDynamicallyAddChild(pmi, pmccGun);
  mdlDynamicallyAddChild(pmi, NewChild("Lamp"));
  // A second child may carry a name already in use. Only adding the same pointer again is ignored,
  // as the next two calls show.
  CModelConfigChild* pmccSecondHat = NewChild("Hat");
  mdlDynamicallyAddChild(pmi, pmccSecondHat);
  mdlDynamicallyAddChild(pmi, pmccSecondHat);  // already held: not twice
  EXPECT_EQ(DynamicNames(pmi), (std::vector<std::string>{"Hat", "Gun", "Lamp", "Hat"}));
  // The first of two names.
  EXPECT_EQ(mdlGetDynamicChild(pmi, I("Hat")), mdlGetMutator(pmi)->mm_cmiChildren.Pointer(0));
  EXPECT_EQ(mdlGetDynamicChild(pmi, I("Boot")), nullptr);

  // Removal closes the gap and keeps the order of the rest: Hat, Gun, Lamp, Hat becomes Hat, Lamp,
  // Hat.
  mdlDynamicallyRemoveChild(pmi, pmccGun);
  EXPECT_EQ(DynamicNames(pmi), (std::vector<std::string>{"Hat", "Lamp", "Hat"}));
  // Handed back whole: the caller may attach it elsewhere or delete it.
  EXPECT_EQ(mdlGetChildName(pmccGun), I("Gun"));
  mdlDynamicallyRemoveChild(pmi, pmccGun);  // not there any more: nothing changes
  EXPECT_EQ(DynamicNames(pmi).size(), 3u);
  mdlDeleteChild(pmccGun);

  // Enumeration appends after what the container holds.
  CDynamicContainer<CModelConfigChild> cmcc;
  // The null is a marker at index 0. With the three remaining children the count must be 1 + 3 =
  // 4, which fails if the enumeration clears the container first.
  cmcc.Add(nullptr);
  mdlEnumDynamicChildren(pmi, cmcc);
  EXPECT_EQ(cmcc.Count(), 4);
  EXPECT_EQ(cmcc.Pointer(0), nullptr);

  mdlDeleteAllDynamicChildren(pmi);
  EXPECT_TRUE(DynamicNames(pmi).empty());
  // Emptying the list leaves the mutator itself in place.
  EXPECT_NE(mdlGetMutator(pmi), nullptr);
  mdlDeleteModelInstance(pmi);

  // Without a mutator, lookups and removal change nothing and make none.
  CModelInstance* pmiBare = mdlCreateModelInstance();
  CModelConfigChild* pmcc = NewChild("Hat");
  mdlDynamicallyRemoveChild(pmiBare, pmcc);
  EXPECT_EQ(mdlGetDynamicChild(pmiBare, I("Hat")), nullptr);
  mdlDeleteAllDynamicChildren(pmiBare);
  EXPECT_EQ(mdlGetMutator(pmiBare), nullptr);
  mdlDeleteChild(pmcc);
  mdlDeleteModelInstance(pmiBare);
}

TEST_F(ModelMutator, DeletingTheInstanceOrMutatorReleasesTheChildrenAndTheirModels) {
  Ptr<CModelConfiguration> pmcHat(mdlCreateModelConfiguration());
  Ptr<CShaderPreset> pspGlow(shaNewShaderPreset());
  // The counts are read while the local Ptrs hold their own references. These keep both objects
  // alive after the deletion below, so the counts can still be read then, and only the differences
  // matter.
  const SLONG ctHat = pmcHat->GetReferencesCount();
  const SLONG ctGlow = pspGlow->GetReferencesCount();
  for (BOOL bWholeInstance : {FALSE, TRUE}) {
    CModelInstance* pmi = mdlCreateModelInstance();
    mdlDynamicallyAddChild(pmi, NewChild("Hat", pmcHat.Get()));
    mdlDynamicallyAddChild(pmi, NewChild("Cap", pmcHat.Get()));
    mdlCreateMutator(pmi)->mm_pmtrMaterial = pspGlow.Get();
    // Both children share one configuration and each holds a reference to it, hence + 2. The
    // mutator's material adds one to the preset.
    EXPECT_EQ(pmcHat->GetReferencesCount(), ctHat + 2);
    EXPECT_EQ(pspGlow->GetReferencesCount(), ctGlow + 1);
    if (bWholeInstance) {
      mdlDeleteModelInstance(pmi);
    } else {
      mdlDeleteMutator(pmi);
    }
    EXPECT_EQ(pmcHat->GetReferencesCount(), ctHat) << bWholeInstance;
    EXPECT_EQ(pspGlow->GetReferencesCount(), ctGlow) << bWholeInstance;
    // When only the mutator was deleted, the instance is still alive and has to go here. In the
    // other pass it is already gone, and deleting it again would be a double delete.
    if (!bWholeInstance) mdlDeleteModelInstance(pmi);
  }
}

TEST_F(ModelMutator, ACopiedInstanceHasAMutatorAndChildrenOfItsOwn) {
  Ptr<CModelConfiguration> pmcHat(mdlCreateModelConfiguration());
  CModelInstance* pmi = mdlCreateModelInstance();
  mdlDynamicallyAddChild(pmi, NewChild("Hat", pmcHat.Get()));
  mdlCreateMutator(pmi)->mm_bCombineMaterials = TRUE;
  // The two passes cover both ways to copy: the copy constructor, and mdCopy, which works from the
  // type's metadata. Both must give the same result.
  for (BOOL bGeneric : {FALSE, TRUE}) {
    CModelInstance* pmiCopy = nullptr;
    if (bGeneric) {
      pmiCopy = static_cast<CModelInstance*>(mdCopy(CMetaPointer(CModelInstance::md_pdtDataType, pmi)).mp_pObject);
    } else {
      pmiCopy = new CModelInstance(*pmi);
    }
    ASSERT_NE(pmiCopy, nullptr);
    CModelMutator* pmmCopy = mdlGetMutator(pmiCopy);
    ASSERT_NE(pmmCopy, nullptr) << bGeneric;
    EXPECT_NE(pmmCopy, mdlGetMutator(pmi));
    EXPECT_TRUE(pmmCopy->mm_bCombineMaterials);
    ASSERT_EQ(pmmCopy->mm_cmiChildren.Count(), 1);
    CModelConfigChild* pmccCopy = pmmCopy->mm_cmiChildren.Pointer(0);
    // The child is a new object, but its configuration is shared: the next check finds the same
    // pointer in the copy as in the source.
    EXPECT_NE(pmccCopy, mdlGetDynamicChild(pmi, I("Hat")));
    EXPECT_EQ(mdlGetChildModel(pmccCopy), pmcHat.Get());
    if (bGeneric) {
      // Each copy is released in the way that pairs with how it was made: plain delete for the one
      // from new, the model function for the one from mdCopy.
      mdlDeleteModelInstance(pmiCopy);
    } else {
      delete pmiCopy;
    }
    // The original's child is untouched by the copy's deletion.
    ASSERT_NE(mdlGetDynamicChild(pmi, I("Hat")), nullptr);
    EXPECT_EQ(mdlGetChildModel(mdlGetDynamicChild(pmi, I("Hat"))), pmcHat.Get());
  }
  // Assignment replaces the target's mutator by a copy of the source's.
  CModelInstance* pmiOther = mdlCreateModelInstance();
  // The target starts with a child of its own, so the single "Hat" expected after the assignment
  // proves a replacement and not a merge.
  mdlDynamicallyAddChild(pmiOther, NewChild("Boot"));
  *pmiOther = *pmi;
  EXPECT_EQ(DynamicNames(pmiOther), (std::vector<std::string>{"Hat"}));
  mdlDeleteModelInstance(pmiOther);
  mdlDeleteModelInstance(pmi);
}

TEST_F(ModelMutator, TheMutatorMaterialReplacesOrFollowsTheSurfacesOwn) {
  Ptr<CShaderPreset> pspOwn(shaNewShaderPreset()), pspMutator(shaNewShaderPreset());
  // The four flags set up the mutator, its material, the combine switch and the surface's own
  // material. The list holds the expected result in order, where a null entry counts as a material
  // like the others.
  struct {
    BOOL bMutator, bMaterial, bCombine, bOwn;
    std::vector<CShaderPreset*> apsp;
  } acases[] = {
      {FALSE, FALSE, FALSE, TRUE, {pspOwn.Get()}},
      {TRUE, FALSE, TRUE, TRUE, {pspOwn.Get()}},  // combining without a material: the own one
      {TRUE, TRUE, FALSE, TRUE, {pspMutator.Get()}},
      {TRUE, TRUE, TRUE, TRUE, {pspOwn.Get(), pspMutator.Get()}},
      {TRUE, TRUE, TRUE, FALSE, {nullptr, pspMutator.Get()}},  // no own material: the default shader first
      {FALSE, FALSE, FALSE, FALSE, {nullptr}},
  };
  for (const auto& c : acases) {
    CModelInstance* pmi = mdlCreateModelInstance();
    if (c.bMutator) {
      CModelMutator* pmm = mdlCreateMutator(pmi);
      pmm->mm_bCombineMaterials = c.bCombine;
      if (c.bMaterial) pmm->mm_pmtrMaterial = pspMutator.Get();
    }
    // Two slots are enough for the longest result, the own material followed by the mutator's.
    // Only the first ct entries are compared, so what the call leaves in the rest does not matter.
    CShaderPreset* apsp[2] = {nullptr, nullptr};
    const INDEX ct = mdlGetMutatedSurfaceMaterials(pmi, c.bOwn ? pspOwn.Get() : nullptr, apsp);
    EXPECT_EQ(std::vector<CShaderPreset*>(apsp, apsp + ct), c.apsp) << c.bMutator << c.bMaterial << c.bCombine << c.bOwn;
    mdlDeleteModelInstance(pmi);
  }
}

TEST_F(ModelMutator, ModifierNamesShowAnyForInvalidNames) {
  struct {
    const char *strLOD, *strSurface, *strName;
  } acases[] = {
      {nullptr, nullptr, "<any>:<any>"},
      {"L0", "Body", "L0:Body"},
      {nullptr, "Body", "<any>:Body"},
      {"L1", nullptr, "L1:<any>"},
  };
  for (const auto& c : acases) {
    // Ids without a string in the case stay as the constructor left them, and those are the ones
    // expected to print as <any>.
    CMeshModifier mm;
    if (c.strLOD != nullptr) mm.mm_idMeshLOD = I(c.strLOD);
    if (c.strSurface != nullptr) mm.mm_idSurface = I(c.strSurface);
    EXPECT_EQ(std::string(mm.mdGetName().c_str()), c.strName);
  }
}

TEST_F(ModelMutator, TheFirstMatchingModifierForcesItsMaterialEvenANullOne) {
  Ptr<CShaderPreset> pspA(shaNewShaderPreset()), pspB(shaNewShaderPreset());
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  mdlModelConfigAddMesh(pmc.Get(), mshCreateMesh());
  mdlModelConfigAddMesh(pmc.Get(), mshCreateMesh());
  // Mesh 0: (L0, Body) -> A, then (any, any) -> B. Mesh 1: (any, Head) -> null, then (any, any) -> B.
  CMeshModifierList* apmml[2];
  // The same new list goes into the mesh entry and into the local array, so the pushes below fill
  // the configuration directly.
  for (INDEX i = 0; i < 2; i++) apmml[i] = pmc->mc_amshMeshes[i].mshi_pmmlModifiers = new CMeshModifierList;
  // This reference is finished with before the next Push on the same list, so it does not matter
  // whether growing the list moves its elements.
  CMeshModifier& mmBody = apmml[0]->mml_ammModifiers.Push();
  mmBody.mm_idMeshLOD = I("L0");
  mmBody.mm_idSurface = I("Body");
  mmBody.mm_pmtrMaterial = pspA.Get();
  // With both ids left unset this modifier matches every LOD and surface. It has to come after the
  // specific one: placed first, it would also answer for L0:Body and A would never be found.
  apmml[0]->mml_ammModifiers.Push().mm_pmtrMaterial = pspB.Get();
  // No material is set here, yet a match still ends the search: mesh 1 with L0:Head gives null and
  // does not go on to B.
  apmml[1]->mml_ammModifiers.Push().mm_idSurface = I("Head");
  apmml[1]->mml_ammModifiers.Push().mm_pmtrMaterial = pspB.Get();
  // In mesh 0, L1:Body fails the first modifier on its LOD and L0:Head fails it on its surface, so
  // both fall through to B. In mesh 1, L3:Body misses Head and gets B.
  struct {
    SLONG iMesh;
    const char *strLOD, *strSurface;
    CShaderPreset* psp;
  } acases[] = {
      {0, "L0", "Body", pspA.Get()}, {0, "L1", "Body", pspB.Get()}, {0, "L0", "Head", pspB.Get()},
      {1, "L0", "Head", nullptr},    {1, "L3", "Body", pspB.Get()},
  };
  for (const auto& c : acases) {
    EXPECT_EQ(mdlGetForcedSurfaceMaterial(pmc.Get(), c.iMesh, I(c.strLOD), I(c.strSurface)), c.psp)
        << c.iMesh << " " << c.strLOD << ":" << c.strSurface;
  }
  // A mesh without a list forces nothing.
  mdlModelConfigAddMesh(pmc.Get(), mshCreateMesh());
  // This null looks the same as the one forced by mesh 1's Head modifier, so the return value
  // alone does not tell the two apart.
  EXPECT_EQ(mdlGetForcedSurfaceMaterial(pmc.Get(), 2, I("L0"), I("Body")), nullptr);
}

}  // namespace
}  // namespace mdltest

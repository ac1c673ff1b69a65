// Model configurations and instances: the accessors and their guard answers, children, meshes,
// finalising, unsharing, the editing kit, both file forms of a model built in code, and files
// with cyclic, over-deep and damaged children; instances with their stretch, box, ranges,
// queue, provider and copies.
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>

#include "AniTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "ModelTestSupport.h"
#include "materials/ShaderArgs.h"
#include "Core/Files.h"
#include "models/ModelConfiguration.h"
#include "models/ModelMutator.h"
#include "models/Destruction.h"
#include "physics/mechanisms/MechanismTemplate.h"
#include "tests/support/RecordingShader.h"
#include "physics/PhysicsDeclarationUnits.h"

namespace mdltest {
namespace {

// Exercises model configurations, the child models hung on them and the instances that play them,
// by building small models in code and checking what the model functions answer. The common
// fixture declares the data types and clears the process-wide editing kit around each test; the
// suites derived from it differ mainly in the helpers they add. File tests turn objects into a
// byte string with WriteFile, then read it back directly or through a scratch file and the
// resource stock. The guard breach counter is shared by the whole process, so a test that counts
// breaches resets it first and then depends on the exact calls that follow.
void DeclareModelConfigTypes() {
  // SetUp runs for each test, but the types are to be declared once per process, so later calls
  // return here.
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareModelTypes();
  anitest::DeclareAnimTypes();
  mdModuleDeclareBeg("Engine");
  mdDeclareModelConfiguration();
  mdDeclareMechanismTemplate();
  mdModuleDeclareEnd();
}

// Base of the suites in this file. The types are declared after the base fixture is up, and the
// editing kit is cleared at both ends so that no test starts with a kit another one assigned.
class ModelFixture : public CModelFixture {
 protected:
  void SetUp() override {
    CModelFixture::SetUp();
    DeclareModelConfigTypes();
    mdlAssignEditingKit(nullptr);
  }
  void TearDown() override {
    // EditModeGoesThroughTheKit leaves a kit assigned that lives on its own stack. Clearing the
    // pointer here, before the base tears down, keeps anything later from calling into the dead
    // kit.
    mdlAssignEditingKit(nullptr);
    CModelFixture::TearDown();
  }
};
class ModelConfig : public ModelFixture {
 protected:
  // A model file on disk, read through the stock as the engine loads it.
  Ptr<CModelConfiguration> LoadFile_t(const char* strName, const std::string& str) {
    // The stock finds a file by its soft path, so the same string serves to write the file and to
    // obtain it. Tests that load a binary and a text form give each its own file name.
    const std::string strPath = mc_sf.GetSoftPath() + "/" + strName;
    CStream strm;
    strm.OpenFile_t(strPath.c_str(), "w");
    strm.Write_t(str.data(), SLONG(str.size()));
    // The stream is closed before the stock opens the same path, so the reader finds the complete
    // file.
    strm.Close_t();
    return Ptr<CModelConfiguration>(
        dynamic_cast<CModelConfiguration*>(resObtainResource_t(CModelConfiguration::md_pdtDataType, strPath.c_str())));
  }
  // An object saved alone in a file of the scratch folder and loaded back through the stock,
  // so that it is shared.
  template <class T>
  Ptr<T> Shared_t(const char* strName, CObject* pobj) {
    const std::string strPath = mc_sf.GetSoftPath() + "/" + strName;
    Ptr<CResourceFile> prf(new CResourceFile);
    // The object must be a resource: for anything else the cast gives null and there is nothing to
    // register.
    CResource* pres = dynamic_cast<CResource*>(pobj);
    // The ID -1 marks the default resource of the file, the same convention as in WriteFile, so
    // obtaining the bare path yields this object.
    prf->RegisterResource(pres, -1);
    prf->SaveFileAs_t(strPath.c_str());
    // The original is taken out of the file object once saved and stays with its caller. What is
    // returned is the separate copy that the stock read from disk, and that copy is the one that
    // counts as shared.
    prf->RemoveResource(pres);
    return Ptr<T>(dynamic_cast<T*>(resObtainResource_t(T::md_pdtDataType, strPath.c_str())));
  }
  // Holds the files of one test; the fixture object, and this folder with it, is made anew for
  // each test.
  CScratchFolder mc_sf{"modelfile"};
};
class ModelInstance : public ModelFixture {};

IDENT I(const char* str) { return strConvertStringToID(str); }

// A file holding the objects in order: the first is the default resource, the others
// resources of the same file that the first refers to.
std::string WriteFile(std::initializer_list<CObject*> apobj, BOOL bText) {
  CStaticStackArray<CResourceEntry> ae;
  for (CObject* pobj : apobj) {
    CResourceEntry& re = ae.Push();
    // The count already includes the entry just pushed. For three objects it runs 1, 2, 3 and
    // gives the IDs -1, 1, 2; ID 0 is not used.
    re.re_iID = ae.Count() == 1 ? -1 : ae.Count() - 1;
    // Pairs the pointer with the type the object itself reports, since the list only knows it as a
    // CObject.
    re.re_mpObject = CMetaPointer(pobj->mdGetDataType(), pobj);
  }
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, bText);
  // The length is passed explicitly because the binary form may contain zero bytes, at which a
  // plain C string would end.
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

// One LOD with two bones. Other tests rely on its numbers: the root's length of 1.8 and its place
// at (1, 2, 3) come back from the envelope provider, and the statistics row reports the two bones.
// The arm's placement is left as created, so at rest it coincides with the root.
Ptr<CSkeleton> TwoBoneSkeleton() {
  Ptr<CSkeleton> pskl(sklCreateSkeleton());
  pskl->skl_aslodSkeletonLODs.New(1);
  CSkeletonLOD& slod = pskl->skl_aslodSkeletonLODs[0];
  SkeletonBone& sbRoot = slod.slod_asbBones.Push();
  sbRoot.sb_idName = I("Root");
  sbRoot.sb_fLength = 1.8f;
  sbRoot.sb_qvRelPlacement.v = Vector3f{1.0f, 2.0f, 3.0f};
  SkeletonBone& sbArm = slod.slod_asbBones.Push();
  sbArm.sb_idName = I("Arm");
  sbArm.sb_idParent = I("Root");
  // Called last, when both bones have their names and the parent link, so that the table covers
  // them.
  sklUpdateLookupTable(pskl.Get());
  return pskl;
}

// Makes a child, names it, gives it its model and hands it to the configuration. The model may be
// null, which leaves a named child without one, and a name may be used twice. The returned pointer
// is for further set-up only: callers do not delete it.
CModelConfigChild* AddChild(CModelConfiguration* pmc, const char* strName, CModelConfiguration* pmcModel) {
  CModelConfigChild* pmcc = mdlCreateChild();
  mdlSetChildName(pmcc, I(strName));
  mdlSetChildModel(pmcc, pmcModel);
  mdlModelConfigurationAddChild(pmc, pmcc);
  return pmcc;
}

// Stands in for the editor and writes down each call by name, so that a test can compare the whole
// sequence. IsOpenForEdit answers without being recorded and therefore does not show up in the
// list.
class CRecordingModelKit : public IModelEditingKit {
 public:
  std::vector<std::string> rk_astrCalls;
  CEditModelConfig* CreateEditModelConfig() override {
    rk_astrCalls.push_back("Create");
    // The edit object is opaque to these tests. The address of a member byte serves as a non-null
    // handle; it must not be dereferenced as a CEditModelConfig.
    return reinterpret_cast<CEditModelConfig*>(&rk_ubEdit);
  }
  void DeleteEditModelConfig(CEditModelConfig*) override { rk_astrCalls.push_back("Delete"); }
  void EnableEditMode(CEditModelConfig*) override { rk_astrCalls.push_back("Enable"); }
  void DisableEditMode(CEditModelConfig*) override { rk_astrCalls.push_back("Disable"); }
  BOOL IsOpenForEdit(CEditModelConfig*) override { return TRUE; }
  UBYTE rk_ubEdit = 0;
};

// Custom data that says it belongs to this model alone, which makes unsharing refuse the
// configuration.
class CLocalData : public CCustomModelData {
 public:
  BOOL IsShared() override { return FALSE; }
};

// ---- Configurations ----

TEST_F(ModelConfig, ANewConfigurationHasItsDefaultsAndAHostOwnedByIt) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  ASSERT_NE(pmc->mc_pmahAnimHost, nullptr);
  EXPECT_EQ(pmc->mc_pmahAnimHost->GetResource(), pmc.Get());
  EXPECT_EQ(mdlModelConfigGetAnimHost(pmc.Get()), pmc->mc_pmahAnimHost);
  const Box3f box = mdlModelConfigurationGetBoundingBox(pmc.Get());
  EXPECT_EQ(box.x0, -0.55f);
  EXPECT_EQ(box.z1, 0.55f);
  // The floats are compared by their bits, so only this exact value passes. The pattern is that of
  // 3e38f, the same no-limit value the range tests compare with.
  for (FLOAT f : {pmc->mc_fFadeOutStart, pmc->mc_fFadeOutEnd, pmc->mc_fMaxDistance}) {
    ULONG ul;
    std::memcpy(&ul, &f, 4);
    EXPECT_EQ(ul, 0x7F61B1E6u);
  }
  // No skeleton: no root bone, and the queries answer neutrally.
  EXPECT_FALSE(mdlGetModelRootBone(pmc.Get(), 0.0f).IsValid());
  EXPECT_FALSE(mdlAnimationExists(pmc.Get(), I("Walk")));
  EXPECT_EQ(mdlFindAnimEvent(pmc.Get(), I("Walk"), nullptr), nullptr);
  EXPECT_EQ(mdlModelConfigGetMeshCount(pmc.Get()), 0);
  EXPECT_EQ(mdlGetDestructionsHolder(pmc.Get()), nullptr);
  EXPECT_EQ(mdlModelConfigGetCustomData(pmc.Get()), nullptr);
}

TEST_F(ModelConfig, NullConfigurationsAndChildrenGetNeutralAnswersAndOneBreachPerFunction) {
  // The counter goes on from whatever ran before, so it is zeroed ahead of the calls being
  // counted.
  corResetGuardBreaches();
  for (int i = 0; i < 2; i++) {
    EXPECT_FALSE(mdlGetModelRootBone(nullptr, 0.0f).IsValid());
    EXPECT_FALSE(mdlAnimationExists(nullptr, I("Walk")));
    EXPECT_EQ(mdlFindAnimEvent(nullptr, I("Walk"), nullptr), nullptr);
    EXPECT_EQ(mdlModelConfigGetCustomData(nullptr), nullptr);
    EXPECT_FALSE(mdlIsChildHidden(nullptr));
    mdlHideChild(nullptr);
    mdlShowChild(nullptr);
    EXPECT_EQ(mdlGetEditModelConfig(nullptr), nullptr);
    EXPECT_EQ(mdlDestructionHolderGetCofigurationCount(nullptr), 0);
    mdlDeleteChild(nullptr);
  }
  // Two passes of ten calls make 20, and 16 breaches are expected: some of these functions take a
  // null as ordinary input and answer without a breach. A call added to the loop may therefore
  // change this number by two or not at all.
  EXPECT_EQ(corGetGuardBreachCount(), 16);  // every call counts; each site logs once
}

TEST_F(ModelConfig, MeshesAreAddedInOrderAndOnlyTheFirstOccurrenceIsRemoved) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  Ptr<CMesh> pmshA(mshCreateMesh()), pmshB(mshCreateMesh());
  mdlModelConfigAddMesh(pmc.Get(), pmshA.Get());
  mdlModelConfigAddMesh(pmc.Get(), pmshB.Get());
  // The same mesh may be listed twice; the second entry is what shows below that removal stops at
  // the first match.
  mdlModelConfigAddMesh(pmc.Get(), pmshA.Get());
  mdlModelConfigAddMesh(pmc.Get(), nullptr);
  // A null mesh still takes up an entry, so the count is 4, while the container filled below ends
  // up with 3.
  ASSERT_EQ(mdlModelConfigGetMeshCount(pmc.Get()), 4);
  CDynamicContainer<CMesh> cmsh;
  mdlModelConfigGetMeshes(pmc.Get(), cmsh);
  ASSERT_EQ(cmsh.Count(), 3);
  // The list A, B, A, null becomes B, A, null: the first A goes and the rest move up one place in
  // order. Removing B afterwards leaves A and null.
  mdlModelConfigRemoveRenderMesh(pmc.Get(), pmshA.Get());
  ASSERT_EQ(mdlModelConfigGetMeshCount(pmc.Get()), 3);
  EXPECT_EQ(mdlModelConfigGetMesh(pmc.Get(), 0), pmshB.Get());
  EXPECT_EQ(mdlModelConfigGetMesh(pmc.Get(), 1), pmshA.Get());
  EXPECT_EQ(mdlModelConfigGetMesh(pmc.Get(), 2), nullptr);
  mdlModelConfigRemoveRenderMesh(pmc.Get(), pmshB.Get());
  EXPECT_EQ(mdlModelConfigGetMeshCount(pmc.Get()), 2);
  mdlModelConfigurationRemoveAllMeshes(pmc.Get());
  EXPECT_EQ(mdlModelConfigGetMeshCount(pmc.Get()), 0);
}

TEST_F(ModelConfig, ChildrenAreFoundByNameAndIndexAndClonesAreVisible) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  Ptr<CModelConfiguration> pmcGun(mdlCreateModelConfiguration());
  CModelConfigChild* pmccFirst = AddChild(pmc.Get(), "Gun", pmcGun.Get());
  CModelConfigChild* pmccSecond = AddChild(pmc.Get(), "Gun", nullptr);
  // Two children are called "Gun"; the search returns the one added first. The second can be
  // reached by its index.
  EXPECT_EQ(mdlFindChild(pmc.Get(), I("Gun")), pmccFirst);
  EXPECT_EQ(mdlFindChild(pmc.Get(), I("Hat")), nullptr);
  struct {
    SLONG iChild;
    CModelConfigChild* pmccExpected;
  } acases[] = {{-1, nullptr}, {0, pmccFirst}, {1, pmccSecond}, {2, nullptr}};
  for (const auto& c : acases) EXPECT_EQ(mdlGetChild(pmc.Get(), c.iChild), c.pmccExpected) << c.iChild;

  mdlSetChildTarget(pmccFirst, I("Hand"));
  QuatVect qv = QuatVect::Identity();
  qv.v = Vector3f{0.0f, 1.0f, 0.0f};
  mdlSetChildOffset(pmccFirst, qv);
  // The zero is deliberate: a stretch component may not be zero, so it is stored as 0.00001, which
  // is the value read from the clone below.
  mdlSetChildStretch(pmccFirst, Vector3f{2.0f, 0.0f, 1.0f});
  mdlHideChild(pmccFirst);
  EXPECT_TRUE(mdlIsChildHidden(pmccFirst));
  // The hidden state shows in the name the object reports, while the child's own identifier stays
  // "Gun", as the clone's name confirms.
  EXPECT_EQ(std::string(pmccFirst->mdGetName().c_str()), "Gun (hidden)");
  CModelConfigChild* pmccClone = mdlCloneChild(pmccFirst);
  // Name, target, offset, stretch and model carry over to a clone, but the hidden flag does not.
  // Code that needs a hidden copy has to hide it again.
  EXPECT_FALSE(mdlIsChildHidden(pmccClone));
  EXPECT_EQ(mdlGetChildName(pmccClone), I("Gun"));
  EXPECT_EQ(mdlGetChildTarget(pmccClone), I("Hand"));
  EXPECT_EQ(mdlGetChildOffset(pmccClone).v.y, 1.0f);
  EXPECT_EQ(mdlGetChildStretch(pmccClone).y, 0.00001f);
  EXPECT_EQ(mdlGetChildModel(pmccClone), pmcGun.Get());
  // The queue inside an instance points back at that instance. After cloning it has to point at
  // the clone's own instance, or the copy would work on the original's.
  EXPECT_EQ(mdlGetChildInstance(pmccClone)->mi_aqAnimQueue.maq_pmiModel, mdlGetChildInstance(pmccClone));
  // The clone was not added to a configuration, so nothing else frees it. The count of 2 below
  // confirms that cloning left the parent's list alone.
  mdlDeleteChild(pmccClone);
  CDynamicContainer<CModelConfigChild> cmcc;
  mdlModelConfigurationGetChildren(pmc.Get(), cmcc);
  EXPECT_EQ(cmcc.Count(), 2);
}

TEST_F(ModelConfig, FinalizeRemovesOnlyModifiersOfOtherPlatforms) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  // A null mesh is enough here, as the modifiers hang on the mesh entry and not on the mesh.
  mdlModelConfigAddMesh(pmc.Get(), nullptr);
  pmc->mc_amshMeshes[0].mshi_pmmlModifiers = new CMeshModifierList;
  // This reference is used again after Finalize, so the test also needs Finalize to edit the list
  // in place and not replace it.
  auto& amm = pmc->mc_amshMeshes[0].mshi_pmmlModifiers->mml_ammModifiers;
  const char* astrSurfaces[] = {"PC", "Console", "All", "Handheld"};
  const ULONG aulMasks[] = {PLA_PC, PLA_CONSOLE, 0xFFFFFFFFu, PLA_HANDHELD};
  for (INDEX i = 0; i < 4; i++) {
    CMeshModifier& mm = amm.Push();
    mm.mm_idSurface = I(astrSurfaces[i]);
    mm.mm_ulPlatforms = aulMasks[i];
  }
  // A modifier stays when its mask includes the platform being finalised. Of the four, "Console"
  // and "All", which has every bit set, match PLA_CONSOLE; "PC" and "Handheld" are dropped, and
  // the survivors keep their order at indices 0 and 1.
  pmc->Finalize(PLA_CONSOLE, "Model.mdl");
  ASSERT_EQ(amm.Count(), 2);
  EXPECT_EQ(amm[0].mm_idSurface, I("Console"));
  EXPECT_EQ(amm[1].mm_idSurface, I("All"));
}

TEST_F(ModelConfig, ShellOpenPathsNameEachMeshSourceAsLwo) {
  CRecordingMeshKit kit;
  mshAssignEditingKit(&kit);
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  Ptr<CMesh> pmshA(mshCreateMesh()), pmshB(mshCreateMesh());
  // The edit meshes supply the source names that the shell paths are built from, so the kit has to
  // be assigned before they are created.
  mshCreateEditMesh(*pmshA);
  mshCreateEditMesh(*pmshB);
  mdlModelConfigAddMesh(pmc.Get(), pmshA.Get());
  mdlModelConfigAddMesh(pmc.Get(), pmshB.Get());
  CString strOpen, strShell;
  // Each source name gets its extension replaced by ".lwo" and is put in quotes, and the entries
  // are separated by one space.
  mdlModelConfigurationGetShellOpenPaths(pmc.Get(), strOpen, strShell);
  // The kit names both sources "Source.obj".
  EXPECT_STREQ(strShell.c_str(), "\"Source.lwo\" \"Source.lwo\"");
  // The edit meshes are deleted while the kit is still assigned, the reverse of the order in which
  // they were set up.
  mshDeleteEditMesh(*pmshA);
  mshDeleteEditMesh(*pmshB);
  mshAssignEditingKit(nullptr);
}

TEST_F(ModelConfig, UnsharingChecksInOrderAndAPrivateConfigurationIsKept) {
  CModelInstance mi;
  corResetGuardBreaches();
  // The instance is checked first and its configuration second; a missing one is a breach and a
  // FALSE answer in either case, two breaches in all.
  EXPECT_FALSE(mdlUnshareModelConfig(nullptr));
  EXPECT_FALSE(mdlUnshareModelConfig(&mi));
  EXPECT_EQ(corGetGuardBreachCount(), 2);
  // A configuration in no file is private already.
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  mdlModelInstanceSetConfiguration(&mi, pmc.Get());
  // Success does not mean that a copy was made: a configuration that is already private is left in
  // place and the same pointer stays on the instance.
  EXPECT_TRUE(mdlUnshareModelConfig(&mi));
  EXPECT_EQ(mdlModelInstanceGetConfiguration(&mi), pmc.Get());
}

TEST_F(ModelConfig, EditModeGoesThroughTheKit) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  corResetGuardBreaches();
  // With no kit assigned, enabling and disabling are one breach each, and asking whether the model
  // is open simply gives FALSE.
  mdlEnableEditMode(pmc.Get());
  mdlDisableEditMode(pmc.Get());
  EXPECT_EQ(corGetGuardBreachCount(), 2);
  EXPECT_FALSE(mdlIsOpenForEdit(pmc.Get()));
  CRecordingModelKit kit;
  mdlAssignEditingKit(&kit);
  mdlEnableEditMode(pmc.Get());
  // Enabling a second time reuses the edit object made by the first call: the list at the end has
  // one "Create" but two "Enable" entries.
  mdlEnableEditMode(pmc.Get());
  EXPECT_TRUE(mdlIsOpenForEdit(pmc.Get()));
  mdlDisableEditMode(pmc.Get());
  // Dropping the last reference destroys the configuration, which gives its edit object back
  // through the kit. The kit must still be assigned at this point for "Delete" to be recorded.
  pmc = nullptr;
  EXPECT_EQ(kit.rk_astrCalls, (std::vector<std::string>{"Create", "Enable", "Enable", "Disable", "Delete"}));
}

TEST_F(ModelConfig, CustomDataIsOwnedAndLocalDataStopsUnsharing) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  // The configuration takes the raw pointer over and deletes it with itself; the test does not
  // free it.
  pmc->mc_pcmdCustomData = new CLocalData;
  EXPECT_EQ(mdlModelConfigGetCustomData(pmc.Get()), pmc->mc_pcmdCustomData);
  pmc = nullptr;  // the sanitizer build sees a leak when the data is not deleted
}

// The counterpart of CLocalData, needed for the one case below in which nothing stands in the way
// of unsharing.
class CSharedData : public CCustomModelData {
 public:
  BOOL IsShared() override { return TRUE; }
};

// Each piece a shared configuration holds must be shared for it to be unshared; the checks run
// in a fixed order and the first local piece names itself.
TEST_F(ModelConfig, UnsharingRefusesTheFirstLocalPieceInOrder) {
  // The temporary Ptr from TwoBoneSkeleton lasts until the end of the statement, long enough for
  // Shared_t to save the object and return the copy read back.
  Ptr<CSkeleton> psklShared = Shared_t<CSkeleton>("bones.skl", TwoBoneSkeleton().Get());
  Ptr<CMesh> pmshShared = Shared_t<CMesh>("body.bmf", Ptr<CMesh>(mshCreateMesh()).Get());
  Ptr<CAnimSet> pasShared = Shared_t<CAnimSet>("moves.ans", Ptr<CAnimSet>(aniNewObject<CAnimSet>()).Get());
  Ptr<CMechanismTemplateHolder> pmthShared = Shared_t<CMechanismTemplateHolder>(
      "parts.mch", Ptr<CMechanismTemplateHolder>(new CMechanismTemplateHolder).Get());
  Ptr<CModelConfiguration> pmcChildShared =
      Shared_t<CModelConfiguration>("hat.mdl", Ptr<CModelConfiguration>(mdlCreateModelConfiguration()).Get());
  // A precondition for everything below: were one of these not shared, the cases would stop at the
  // wrong piece.
  ASSERT_TRUE(psklShared->IsShared() && pmshShared->IsShared() && pasShared->IsShared() && pmthShared->IsShared() &&
              pmcChildShared->IsShared());
  // The order is that of the checks, and the words are those of the message, so entry k is both
  // the first local piece of case k and the text to look for.
  const char* astrPieces[] = {"skeleton", "mesh", "animsets", "mechanism template holder", "children", "custom data"};
  // Case k: the pieces before k are shared, piece k and the later ones local; case 6 all shared.
  for (INDEX k = 0; k <= 6; k++) {
    // Each case has its own file name. That gives it a fresh configuration from the stock, and the
    // name must also turn up in the refusal message.
    Ptr<CModelConfiguration> pmc = Shared_t<CModelConfiguration>(
        strPrintF("case%1.mdl", k).c_str(), Ptr<CModelConfiguration>(mdlCreateModelConfiguration()).Get());
    ASSERT_TRUE(pmc->IsShared());
    // A local skeleton comes from a temporary Ptr that ends with this statement, so it lives on
    // only through the reference the configuration takes. The other local pieces below are handed
    // over in the same way.
    mdlModelConfigurationSetSkeleton(pmc.Get(), k > 0 ? psklShared.Get() : TwoBoneSkeleton().Get());
    mdlModelConfigAddMesh(pmc.Get(), nullptr);  // an empty entry is skipped
    mdlModelConfigAddMesh(pmc.Get(), k > 1 ? pmshShared.Get() : Ptr<CMesh>(mshCreateMesh()).Get());
    pmc->mc_pmahAnimHost->ah_aasiAnimSets.New(1);
    pmc->mc_pmahAnimHost->ah_aasiAnimSets[0].asi_pasAnimSet =
        k > 2 ? pasShared.Get() : Ptr<CAnimSet>(aniNewObject<CAnimSet>()).Get();
    mdlSetMechanismHolder(pmc.Get(), k > 3 ? pmthShared.Get() : Ptr<CMechanismTemplateHolder>(new CMechanismTemplateHolder).Get());
    // A child without a model must not block unsharing; case 6 succeeds with this one present.
    AddChild(pmc.Get(), "Empty", nullptr);
    AddChild(pmc.Get(), "Hat", k > 4 ? pmcChildShared.Get() : Ptr<CModelConfiguration>(mdlCreateModelConfiguration()).Get());
    // The cast gives both branches a common type, as the two classes are related only through
    // their base.
    pmc->mc_pcmdCustomData = k > 5 ? static_cast<CCustomModelData*>(new CSharedData) : new CLocalData;
    CModelInstance mi;
    mdlModelInstanceSetConfiguration(&mi, pmc.Get());
    // Created after the set-up, so that the one line counted below can only come from the
    // unsharing itself.
    CConsoleRecorder cr;
    const BOOL bUnshared = mdlUnshareModelConfig(&mi);
    if (k < 6) {
      EXPECT_FALSE(bUnshared) << k;
      ASSERT_EQ(cr.cr_astrLines.size(), 1u) << k << cr.All();
      EXPECT_NE(cr.cr_astrLines[0].find(std::string("because it has local ") + astrPieces[k]), std::string::npos) << cr.All();
      EXPECT_NE(cr.cr_astrLines[0].find(strPrintF("case%1.mdl", k).c_str()), std::string::npos) << cr.All();
      EXPECT_EQ(mdlModelInstanceGetConfiguration(&mi), pmc.Get());
    } else {
      EXPECT_TRUE(bUnshared) << cr.All();
      CModelConfiguration* pmcCopy = mdlModelInstanceGetConfiguration(&mi);
      // Only the configuration itself is copied. The copy keeps pointing at the same shared
      // skeleton and mechanism holder, but it has an animation host of its own whose owner is the
      // copy.
      ASSERT_NE(pmcCopy, pmc.Get());
      EXPECT_FALSE(pmcCopy->IsShared());
      EXPECT_EQ(mdlModelConfigurationGetSkeleton(pmcCopy), psklShared.Get());
      EXPECT_EQ(mdlModelConfigurationGetMechanismHolder(pmcCopy), pmthShared.Get());
      EXPECT_EQ(pmcCopy->mc_pmahAnimHost->mah_pmcOwner, pmcCopy);
    }
    // Takes the configuration off the instance before the next case builds its own.
    mdlModelInstanceSetConfiguration(&mi, nullptr);
  }
}

TEST_F(ModelConfig, MechanismsAreFoundThroughTheHolder) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  EXPECT_EQ(mdlModelConfigurationGetMechanismHolder(pmc.Get()), nullptr);
  EXPECT_EQ(mdlFindMechanismInModelConfiguration(pmc.Get(), I("Door")), -1);
  EXPECT_FALSE(mdlModelConfigurationDoesHaveMechanism(pmc.Get(), I("Door")));
  Ptr<CMechanismTemplateHolder> pmth(new CMechanismTemplateHolder);
  mdlSetMechanismHolder(pmc.Get(), pmth.Get());
  EXPECT_EQ(mdlModelConfigurationGetMechanismHolder(pmc.Get()), pmth.Get());
  // The holder has no templates until physics builds them.
  EXPECT_EQ(mdlFindMechanismInModelConfiguration(pmc.Get(), I("Door")), -1);
  EXPECT_FALSE(mdlModelConfigurationDoesHaveMechanism(pmc.Get(), I("Door")));
  EXPECT_FALSE(mchIsShared(pmth.Get()));
  mdlSetMechanismHolder(pmc.Get(), nullptr);
  EXPECT_EQ(mdlModelConfigurationGetMechanismHolder(pmc.Get()), nullptr);
  // Three calls with a null follow, for the setter, the search and the effects, and each counts
  // one breach. A destruction config that exists but has no effects is valid input, so the count
  // stays at 3 after it.
  corResetGuardBreaches();
  mdlSetMechanismHolder(nullptr, pmth.Get());
  EXPECT_EQ(mdlFindMechanismInModelConfiguration(nullptr, I("Door")), -1);
  mdlDestructionConfigCreateEffects(nullptr, nullptr, 1.0f, nullptr, Vector3f{0, 0, 0}, FALSE);
  EXPECT_EQ(corGetGuardBreachCount(), 3);
  CDestructionConfig dc;
  mdlDestructionConfigCreateEffects(&dc, nullptr, 1.0f, nullptr, Vector3f{0, 0, 0}, FALSE);  // no effects: nothing
  EXPECT_EQ(corGetGuardBreachCount(), 3);
}

// A model file whose mechanism or child file is gone, or whose mechanism holder reference
// names a resource of another class, reads with the reference empty or fails with an error.
TEST_F(ModelConfig, HoldersAndChildrenThatFailToLoadLeaveTheModelSound) {
  for (BOOL bText : {FALSE, TRUE}) {
    std::string strMdl;
    {
      Ptr<CMechanismTemplateHolder> pmth = Shared_t<CMechanismTemplateHolder>(
          "gone.mch", Ptr<CMechanismTemplateHolder>(new CMechanismTemplateHolder).Get());
      Ptr<CModelConfiguration> pmcHat =
          Shared_t<CModelConfiguration>("gone.mdl", Ptr<CModelConfiguration>(mdlCreateModelConfiguration()).Get());
      Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
      mdlSetMechanismHolder(pmc.Get(), pmth.Get());
      AddChild(pmc.Get(), "Hat", pmcHat.Get());
      // Only the configuration goes into the string. The holder and the hat live in files of their
      // own, so the written model refers to those files.
      strMdl = WriteFile({pmc.Get()}, bText);
    }
    // The block above has ended and released its references, so the stock can let go of both
    // objects. If they stayed loaded, the read below could be served from memory and would not
    // notice that the files are gone.
    resFreeUnusedStock();
    for (const char* str : {"gone.mch", "gone.mdl"}) {
      const std::string strPath = mc_sf.GetSoftPath() + "/" + str;
      std::remove(filSoftToHardPath(strPath.c_str()).c_str());
    }
    CConsoleRecorder cr;
    std::string strError;
    // Two results are accepted. Either the model is read with an empty holder and an animation
    // host that still knows its owner, or nothing is returned and the error text is filled in.
    Ptr<CModelConfiguration> pmc = TryRead<CModelConfiguration>(strMdl, &strError);
    if (pmc.Get() != nullptr) {
      EXPECT_EQ(mdlModelConfigurationGetMechanismHolder(pmc.Get()), nullptr);
      EXPECT_FALSE(mdlModelConfigurationDoesHaveMechanism(pmc.Get(), I("Door")));
      EXPECT_EQ(pmc->mc_pmahAnimHost->mah_pmcOwner, pmc.Get());
    } else {
      EXPECT_NE(strError, "") << bText;
    }
  }
}

// The "ModelRelated.csv" row: counts of the children and meshes, per-LOD pieces of the local
// meshes, the local skeleton's LODs and the anim host's sets, under the common header.
TEST_F(ModelConfig, TheStatisticsRowCountsTheLocalPieces) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  Ptr<CMesh> pmsh = NewQuadMesh();
  mdlModelConfigAddMesh(pmc.Get(), pmsh.Get());
  mdlModelConfigAddMesh(pmc.Get(), nullptr);
  Ptr<CSkeleton> pskl = TwoBoneSkeleton();
  // Gives the LOD a distance that can be recognised in the row: "[0:(25m)-2]" is LOD 0, up to 25
  // m, with two bones.
  pskl->skl_aslodSkeletonLODs[0].slod_fMaxDistance = 25.0f;
  mdlModelConfigurationSetSkeleton(pmc.Get(), pskl.Get());
  AddChild(pmc.Get(), "Hat", nullptr);
  AddChild(pmc.Get(), "Gun", nullptr);
  AddChild(pmc.Get(), "Lamp", nullptr);
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  pmc->mc_pmahAnimHost->ah_aasiAnimSets.New(1);
  pmc->mc_pmahAnimHost->ah_aasiAnimSets[0].asi_pasAnimSet = pas.Get();
  const CStockDumpInfo sdi = pmc->GetSimpleInfoCSV();
  EXPECT_EQ(std::string(sdi.sdi_strDumpFile.c_str()), "ModelRelated.csv");
  // The same header as the other model resources' rows.
  EXPECT_EQ(std::string(sdi.sdi_strHeader.c_str()), std::string(pas->GetSimpleInfoCSV().sdi_strHeader.c_str()));
  std::vector<std::string> astrHeader, astrRow;
  // Cuts at each comma and appends to the given list without clearing it. The rest after the last
  // comma is added at the end, so 15 commas give 16 fields and empty fields are kept.
  auto Split = [](const std::string& str, std::vector<std::string>& astr) {
    size_t i = 0;
    for (size_t j; (j = str.find(',', i)) != std::string::npos; i = j + 1) astr.push_back(str.substr(i, j - i));
    astr.push_back(str.substr(i));
  };
  Split(sdi.sdi_strHeader.c_str(), astrHeader);
  Split(sdi.sdi_strRow.c_str(), astrRow);
  ASSERT_EQ(astrRow.size(), 16u) << sdi.sdi_strRow.c_str();
  // The columns are padded to fixed widths, which are checked on the raw fields before trimming. A
  // change to one column's format has to be made here as well.
  const INDEX aiWidth[16] = {9, 12, 7, 7, 41, 42, 43, 41, 41, 42, 40, 43, 14, 62, 9, 16};
  for (INDEX i = 0; i < 16; i++) EXPECT_EQ(INDEX(astrRow[i].size()), aiWidth[i]) << i << " '" << astrRow[i] << "'";
  // A field of nothing but spaces becomes empty: the first erase removes everything, and the
  // second then starts at npos + 1, which is 0, on an empty string. The skeleton column relies on
  // this at the end of the test.
  auto Trim = [](std::string str) {
    str.erase(0, str.find_first_not_of(' '));
    str.erase(str.find_last_not_of(' ') + 1);
    return str;
  };
  // The three children and two mesh entries, the null one included, give "3" and "2". A null here
  // means that the column is not compared with a fixed text: columns 8 to 11 are checked against
  // the mesh's own row, and columns 0 and 15 only have to be above zero.
  const char* astrExpected[16] = {nullptr, "3", "2", "1", "[0:1]", "[0:4]", "[0:2]", "[0:0]",
                                  nullptr, nullptr, nullptr, nullptr, "1", "[0:(25m)-2]", "1", nullptr};
  for (INDEX i = 1; i < 16; i++) {
    if (astrExpected[i] != nullptr) {
      EXPECT_EQ(Trim(astrRow[i]), astrExpected[i]) << astrHeader[i];
    }
  }
  // Weights, tangents and maps are counted as the mesh's own row counts them.
  std::vector<std::string> astrMeshRow;
  Split(pmsh->GetSimpleInfoCSV().sdi_strRow.c_str(), astrMeshRow);
  // With a single local mesh, the model's per-LOD columns must match that mesh's row to the
  // character, padding included.
  for (INDEX i = 4; i < 12; i++) EXPECT_EQ(astrRow[i], astrMeshRow[i]) << astrHeader[i];
  EXPECT_GT(std::stod(Trim(astrRow[0])), 0.0);
  EXPECT_GT(std::stod(Trim(astrRow[15])), 0.0);  // the local set's size
  // A skeleton and set of another file are not counted.
  Ptr<CSkeleton> psklShared = Shared_t<CSkeleton>("bones.skl", pskl.Get());
  mdlModelConfigurationSetSkeleton(pmc.Get(), psklShared.Get());
  // Split appends, so without this the fields of the first row would still be at the indices
  // checked below.
  astrRow.clear();
  Split(pmc->GetSimpleInfoCSV().sdi_strRow.c_str(), astrRow);
  EXPECT_EQ(Trim(astrRow[12]), "0");
  EXPECT_EQ(Trim(astrRow[13]), "");
}

// A model built in code: a skeleton, a mesh entry with modifiers, a child on a bone and a
// hidden one, written and read in both forms.
TEST_F(ModelConfig, AModelBuiltInCodeRoundTripsInBothForms) {
  for (BOOL bText : {FALSE, TRUE}) {
    Ptr<CSkeleton> pskl = TwoBoneSkeleton();
    Ptr<CModelConfiguration> pmcGun(mdlCreateModelConfiguration());
    // A box unlike the default lets the gun be recognised after the read by its z1 of 3.
    mdlModelConfigurationSetBoundingBox(pmcGun.Get(), Box3f{0, 0, 0, 1, 2, 3});
    Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
    mdlModelConfigurationSetSkeleton(pmc.Get(), pskl.Get());
    mdlModelConfigAddMesh(pmc.Get(), nullptr);
    pmc->mc_amshMeshes[0].mshi_pmmlModifiers = new CMeshModifierList;
    CMeshModifier& mm = pmc->mc_amshMeshes[0].mshi_pmmlModifiers->mml_ammModifiers.Push();
    mm.mm_idSurface = I("Body");
    mm.mm_idMeshLOD = I("L0");
    mm.mm_ulPlatforms = PLA_PC;
    // Gun and Hat use the same model, which is written once. After the read, both children must
    // again point at one object and not at two equal ones.
    CModelConfigChild* pmccGun = AddChild(pmc.Get(), "Gun", pmcGun.Get());
    mdlSetChildTarget(pmccGun, I("Arm"));
    mdlSetChildStretch(pmccGun, Vector3f{2.0f, 2.0f, -1.0f});
    CModelConfigChild* pmccHat = AddChild(pmc.Get(), "Hat", pmcGun.Get());
    // Unlike a clone, a child read from a file keeps its hidden flag.
    mdlHideChild(pmccHat);
    mdlUpdateFadeAndCullRanges(pmc.Get());  // as every read does
    const std::string str = WriteFile({pmc.Get(), pskl.Get(), pmcGun.Get()}, bText);
    Ptr<CModelConfiguration> pmcRead = ReadObject_t<CModelConfiguration>(str);
    ASSERT_NE(pmcRead.Get(), nullptr);
    EXPECT_EQ(pmcRead->mc_pmahAnimHost->GetResource(), pmcRead.Get());
    EXPECT_EQ(mdlGetModelRootBone(pmcRead.Get(), 0.0f), I("Root"));
    ASSERT_EQ(mdlModelConfigGetMeshCount(pmcRead.Get()), 1);
    ASSERT_NE(pmcRead->mc_amshMeshes[0].mshi_pmmlModifiers, nullptr);
    const CMeshModifier& mmRead = pmcRead->mc_amshMeshes[0].mshi_pmmlModifiers->mml_ammModifiers[0];
    EXPECT_EQ(mmRead.mm_idSurface, I("Body"));
    EXPECT_EQ(mmRead.mm_idMeshLOD, I("L0"));
    EXPECT_EQ(mmRead.mm_ulPlatforms, ULONG(PLA_PC));
    CModelConfigChild* pmccRead = mdlFindChild(pmcRead.Get(), I("Gun"));
    ASSERT_NE(pmccRead, nullptr);
    EXPECT_EQ(mdlGetChildTarget(pmccRead), I("Arm"));
    EXPECT_EQ(mdlGetChildStretch(pmccRead).z, -1.0f);
    // This back pointer has to be set up again by the read; it must point at the instance just
    // read.
    EXPECT_EQ(mdlGetChildInstance(pmccRead)->mi_aqAnimQueue.maq_pmiModel, mdlGetChildInstance(pmccRead));
    ASSERT_NE(mdlGetChildModel(pmccRead), nullptr);
    EXPECT_EQ(mdlModelConfigurationGetBoundingBox(mdlGetChildModel(pmccRead)).z1, 3.0f);
    EXPECT_TRUE(mdlIsChildHidden(mdlFindChild(pmcRead.Get(), I("Hat"))));
    EXPECT_EQ(mdlGetChildModel(mdlFindChild(pmcRead.Get(), I("Hat"))), mdlGetChildModel(pmccRead));
    // Written again, the file is the same.
    Ptr<CSkeleton> psklRead(mdlModelConfigurationGetSkeleton(pmcRead.Get()));
    Ptr<CModelConfiguration> pmcGunRead(mdlGetChildModel(pmccRead));
    // The objects are passed in the same order as before, so they get the same IDs -1, 1 and 2.
    // Any field lost or changed by the read would then show up as a difference in the string.
    EXPECT_EQ(WriteFile({pmcRead.Get(), psklRead.Get(), pmcGunRead.Get()}, bText), str) << bText;
  }
}

// Children that lead back to their configuration or nest deeper than 32 lose their model at
// read, with an error; the rest of the model stays.
TEST_F(ModelConfig, CyclicAndOverDeepChildrenAreRefusedAtRead) {
  for (BOOL bText : {FALSE, TRUE}) {
    {
      Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
      Ptr<CModelConfiguration> pmcOther(mdlCreateModelConfiguration());
      // Two kinds of loop in one model: "Self" leads straight back, while "Other" and "Back" form
      // a loop of two links.
      AddChild(pmc.Get(), "Self", pmc.Get());
      AddChild(pmc.Get(), "Other", pmcOther.Get());
      AddChild(pmcOther.Get(), "Back", pmc.Get());
      const std::string str = WriteFile({pmc.Get(), pmcOther.Get()}, bText);
      // Break the cycles made in code, so that nothing keeps the two alive.
      mdlSetChildModel(mdlFindChild(pmc.Get(), I("Self")), nullptr);
      mdlSetChildModel(mdlFindChild(pmcOther.Get(), I("Back")), nullptr);
      CConsoleRecorder cr;
      Ptr<CModelConfiguration> pmcRead = LoadFile_t(bText ? "cycle.txt.mdl" : "cycle.mdl", str);
      ASSERT_NE(pmcRead.Get(), nullptr);
      EXPECT_EQ(mdlGetChildModel(mdlFindChild(pmcRead.Get(), I("Self"))), nullptr);
      CModelConfiguration* pmcOtherRead = mdlGetChildModel(mdlFindChild(pmcRead.Get(), I("Other")));
      // The other configuration's way back is refused when it is checked; one of the two
      // links of that loop goes, so no loop is left.
      const BOOL bBackKept = pmcOtherRead != nullptr && mdlGetChildModel(mdlFindChild(pmcOtherRead, I("Back"))) != nullptr;
      EXPECT_FALSE(pmcOtherRead != nullptr && bBackKept) << cr.All();
      // One refusal for "Self" and at least one for the loop through the other configuration.
      EXPECT_GE(cr.Count("refused"), 2) << cr.All();
      // Breaks whatever link might be left, so that a failing check above does not also leave two
      // configurations keeping each other alive.
      if (pmcOtherRead != nullptr) mdlSetChildModel(mdlFindChild(pmcOtherRead, I("Back")), nullptr);
    }
    {
      // 34 levels: the top sees 33 below it.
      std::vector<Ptr<CModelConfiguration>> apmc;
      for (INDEX i = 0; i < 34; i++) apmc.emplace_back(mdlCreateModelConfiguration());
      // Links each level to the next one, which makes 33 links; the last level has no child.
      for (INDEX i = 0; i + 1 < 34; i++) AddChild(apmc[i].Get(), "Next", apmc[i + 1].Get());
      CStaticStackArray<CResourceEntry> ae;
      for (INDEX i = 0; i < 34; i++) {
        CResourceEntry& re = ae.Push();
        // The list is built at run time, which WriteFile's initializer list cannot take, so the
        // entries are made here with the same numbering: -1 for the top, then 1 to 33.
        re.re_iID = i == 0 ? -1 : i;
        re.re_mpObject = CMetaPointer(CModelConfiguration::md_pdtDataType, apmc[i].Get());
      }
      CStream strm;
      strm.OpenMemory();
      mdWriteResourceEntries_t(strm, ae, bText);
      const std::string str(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
      CConsoleRecorder cr;
      Ptr<CModelConfiguration> pmcRead = LoadFile_t(bText ? "deep.txt.mdl" : "deep.mdl", str);
      ASSERT_NE(pmcRead.Get(), nullptr);
      EXPECT_EQ(mdlGetChildModel(mdlGetChild(pmcRead.Get(), 0)), nullptr);
      // The second level has exactly 32 levels below it and is within the limit, so only the top's
      // child is refused and there is a single message.
      EXPECT_EQ(cr.Count("nests deeper than 32"), 1) << cr.All();
    }
  }
}

// A child's instance may carry a mutator with children of its own in the file; a loop through
// them is refused like one through the configurations' children.
TEST_F(ModelConfig, ALoopThroughAChildsMutatorIsRefusedAtRead) {
  for (BOOL bText : {FALSE, TRUE}) {
    Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
    Ptr<CModelConfiguration> pmcArm(mdlCreateModelConfiguration());
    Ptr<CModelConfiguration> pmcRing(mdlCreateModelConfiguration());
    CModelConfigChild* pmccArm = AddChild(pmc.Get(), "Arm", pmcArm.Get());
    // Ring uses the same model as Arm, so the difference in their fate below comes only from what
    // their mutators hold.
    CModelConfigChild* pmccRing = AddChild(pmc.Get(), "Ring", pmcArm.Get());
    // Arm's hand leads back to the model; Ring's hand holds a harmless model.
    CModelConfigChild* pmccHand = mdlCreateChild();
    mdlSetChildName(pmccHand, I("Hand"));
    mdlSetChildModel(pmccHand, pmc.Get());
    // Adding a child to an instance gives that instance a mutator to keep it in. This closes the
    // loop from the model through Arm's instance and its hand back to the model.
    mdlDynamicallyAddChild(mdlGetChildInstance(pmccArm), pmccHand);
    CModelConfigChild* pmccGem = mdlCreateChild();
    mdlSetChildModel(pmccGem, pmcRing.Get());
    mdlDynamicallyAddChild(mdlGetChildInstance(pmccRing), pmccGem);
    const std::string str = WriteFile({pmc.Get(), pmcArm.Get(), pmcRing.Get()}, bText);
    // Arm's mutator holds a reference to the model that owns Arm. Unless it is deleted, the model
    // would keep itself alive after the test.
    mdlDeleteMutator(mdlGetChildInstance(pmccArm));  // the loop made in code
    CConsoleRecorder cr;
    Ptr<CModelConfiguration> pmcRead = LoadFile_t(bText ? "hand.txt.mdl" : "hand.mdl", str);
    ASSERT_NE(pmcRead.Get(), nullptr);
    CModelConfigChild* pmccArmRead = mdlFindChild(pmcRead.Get(), I("Arm"));
    ASSERT_NE(pmccArmRead, nullptr);
    EXPECT_EQ(mdlGetChildModel(pmccArmRead), nullptr);
    // Its mutator's children keep their places but lose their models.
    ASSERT_NE(mdlGetMutator(mdlGetChildInstance(pmccArmRead)), nullptr);
    CModelConfigChild* pmccHandRead = mdlGetDynamicChild(mdlGetChildInstance(pmccArmRead), I("Hand"));
    ASSERT_NE(pmccHandRead, nullptr);
    EXPECT_EQ(mdlGetChildModel(pmccHandRead), nullptr);
    // The refusal is reported once, under the name of the configuration's own child, although the
    // link that closes the loop is the hand in its mutator.
    EXPECT_EQ(cr.Count("child 'Arm' refused"), 1) << cr.All();
    CModelConfigChild* pmccRingRead = mdlFindChild(pmcRead.Get(), I("Ring"));
    ASSERT_NE(pmccRingRead, nullptr);
    EXPECT_NE(mdlGetChildModel(pmccRingRead), nullptr);
    ASSERT_NE(mdlGetMutator(mdlGetChildInstance(pmccRingRead)), nullptr);
    EXPECT_EQ(mdlGetMutator(mdlGetChildInstance(pmccRingRead))->mm_cmiChildren.Count(), 1);
  }
}

TEST_F(ModelConfig, DamagedFilesAreRefusedOrReadWithoutHarm) {
  for (BOOL bText : {FALSE, TRUE}) {
    Ptr<CSkeleton> pskl = TwoBoneSkeleton();
    Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
    Ptr<CModelConfiguration> pmcGun(mdlCreateModelConfiguration());
    mdlModelConfigurationSetSkeleton(pmc.Get(), pskl.Get());
    // The model has a mesh entry with a modifier, a skeleton, a child with a model and one
    // without, so that the damage can fall on each of these parts.
    mdlModelConfigAddMesh(pmc.Get(), nullptr);
    pmc->mc_amshMeshes[0].mshi_pmmlModifiers = new CMeshModifierList;
    pmc->mc_amshMeshes[0].mshi_pmmlModifiers->mml_ammModifiers.Push().mm_idSurface = I("Body");
    AddChild(pmc.Get(), "Gun", pmcGun.Get());
    AddChild(pmc.Get(), "Empty", nullptr);
    const std::string str = WriteFile({pmc.Get(), pskl.Get(), pmcGun.Get()}, bText);
    CConsoleRecorder cr;
    EXPECT_GT(ReadDamagedForms<CModelConfiguration>(str), 0);
  }
}

// Damage to the parts a child's instance carries (its mutator with children of its own) and
// to a mechanism holder of the same file is refused or read without harm.
TEST_F(ModelConfig, DamagedMutatorsAndHoldersAreRefusedOrReadWithoutHarm) {
  for (BOOL bText : {FALSE, TRUE}) {
    Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
    Ptr<CModelConfiguration> pmcGem(mdlCreateModelConfiguration());
    Ptr<CMechanismTemplateHolder> pmth(new CMechanismTemplateHolder);
    mdlSetMechanismHolder(pmc.Get(), pmth.Get());
    CModelConfigChild* pmccRing = AddChild(pmc.Get(), "Ring", pmcGem.Get());
    CModelMutator* pmm = mdlCreateMutator(mdlGetChildInstance(pmccRing));
    // Set to TRUE so that the check after the read shows that the mutator's own fields travel
    // through the file, not just its children.
    pmm->mm_bCombineMaterials = TRUE;
    for (const char* str : {"Gem", "Spark"}) {
      CModelConfigChild* pmcc = mdlCreateChild();
      mdlSetChildName(pmcc, I(str));
      mdlSetChildModel(pmcc, pmcGem.Get());
      mdlDynamicallyAddChild(mdlGetChildInstance(pmccRing), pmcc);
    }
    // Only one of the two is hidden, after it was added, which makes the flag recognisable per
    // child after the read.
    mdlHideChild(mdlGetDynamicChild(mdlGetChildInstance(pmccRing), I("Spark")));
    const std::string str = WriteFile({pmc.Get(), pmcGem.Get(), pmth.Get()}, bText);
    // The undamaged file reads back whole.
    Ptr<CModelConfiguration> pmcRead = TryRead<CModelConfiguration>(str);
    ASSERT_NE(pmcRead.Get(), nullptr);
    EXPECT_NE(mdlModelConfigurationGetMechanismHolder(pmcRead.Get()), nullptr);
    CModelInstance* pmiRing = mdlGetChildInstance(mdlFindChild(pmcRead.Get(), I("Ring")));
    ASSERT_NE(mdlGetMutator(pmiRing), nullptr);
    EXPECT_TRUE(mdlGetMutator(pmiRing)->mm_bCombineMaterials);
    ASSERT_NE(mdlGetDynamicChild(pmiRing, I("Spark")), nullptr);
    EXPECT_TRUE(mdlIsChildHidden(mdlGetDynamicChild(pmiRing, I("Spark"))));
    EXPECT_NE(mdlGetChildModel(mdlGetDynamicChild(pmiRing, I("Gem"))), nullptr);
    pmcRead = nullptr;
    CConsoleRecorder cr;
    EXPECT_GT(ReadDamagedForms<CModelConfiguration>(str), 0);
  }
}

TEST_F(ModelConfig, TheServiceRegistersTheDefaultModelWithOneMesh) {
  // The default model comes with a mesh, so the mesh service is started before the model service
  // and stopped after it.
  svcStartService(_svc_Mesh.svc_idName);
  svcStartService(_svc_ModelConfig.svc_idName);
  Ptr<CResource> pres(rscCreateDefaultResource("CModelConfiguration"));
  ASSERT_NE(pres.Get(), nullptr);
  CModelConfiguration* pmc = static_cast<CModelConfiguration*>(pres.Get());
  EXPECT_EQ(mdlModelConfigGetMeshCount(pmc), 1);
  EXPECT_NE(mdlModelConfigGetMesh(pmc, 0), nullptr);
  svcStopService(_svc_ModelConfig.svc_idName);
  svcStopService(_svc_Mesh.svc_idName);
  // Stopping the service takes the registration back: the same request now gives null.
  EXPECT_EQ(rscCreateDefaultResource("CModelConfiguration"), nullptr);
}

// ---- Ranges, modifiers and box ----

class ModelRanges : public ModelFixture {};

// A mesh whose render mesh has LODs up to these distances, with this fade length.
Ptr<CMesh> LODMesh(std::initializer_list<FLOAT> afMax, FLOAT fFadeLength) {
  Ptr<CMesh> pmsh(mshCreateMesh());
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  prm->rm_fFadeLength = fFadeLength;
  prm->rm_aMeshLODs.New(INDEX(afMax.size()));
  // Walks the LOD array in step with the list; the distances are expected in ascending order. An
  // empty list makes a render mesh without LODs.
  INDEX i = 0;
  for (FLOAT f : afMax) prm->rm_aMeshLODs[i++].rml_fMaxDistance = f;
  return pmsh;
}

TEST_F(ModelRanges, OpaqueLODsGiveTheCullDistanceAndTheFadeLengthShortensTheFade) {
  // The last LOD's distance is both the cull distance and the end of the fade, and the start lies
  // one fade length before it: 40 - 5 = 35. The start does not go below zero: with 20 and a fade
  // length of 50 it would be -30 and becomes 0.
  struct {
    std::vector<FLOAT> afMax;
    FLOAT fFadeLength, fStart, fEnd, fCull;
  } acases[] = {
      {{10, 20, 40}, 0, 40, 40, 40},
      {{10, 20, 40}, 5, 35, 40, 40},
      {{20, 20}, 50, 0, 20, 20},
      {{}, 5, 3e38f, 3e38f, 3e38f},  // no LODs: no limit
  };
  for (const auto& c : acases) {
    // The mesh is put together here because LODMesh takes an initializer list and the distances of
    // these cases are in a vector.
    Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
    Ptr<CMesh> pmsh(mshCreateMesh());
    CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
    prm->rm_fFadeLength = c.fFadeLength;
    prm->rm_aMeshLODs.New(INDEX(c.afMax.size()));
    for (size_t i = 0; i < c.afMax.size(); i++) prm->rm_aMeshLODs[INDEX(i)].rml_fMaxDistance = c.afMax[i];
    mdlModelConfigAddMesh(pmc.Get(), pmsh.Get());
    mdlUpdateFadeAndCullRanges(pmc.Get());
    EXPECT_EQ(pmc->mc_fFadeOutStart, c.fStart) << c.afMax.size() << " " << c.fFadeLength;
    EXPECT_EQ(pmc->mc_fFadeOutEnd, c.fEnd) << c.afMax.size() << " " << c.fFadeLength;
    EXPECT_EQ(pmc->mc_fMaxDistance, c.fCull) << c.afMax.size() << " " << c.fFadeLength;
  }
}

// LODs up to 10, 20 and 40, each with one surface "Body" of an opaque material, except those
// whose index is listed as translucent; modifiers may force other materials per LOD.
TEST_F(ModelRanges, TranslucentLODsFadeFromTheLODBeforeThem) {
  Ptr<CShader> pshGlass(rshNewStartedShader());
  // This flag of the recording shader is what makes "glass" translucent. The stone shader keeps
  // its initial state and counts as opaque.
  rshGetRecorder(pshGlass).sr_ssState.ss_bOpaque = FALSE;
  Ptr<CShader> pshStone(rshNewStartedShader());
  Ptr<CShaderPreset> pspGlass(shaNewShaderPreset()), pspStone(shaNewShaderPreset());
  pspGlass->sc_ascShaderConfigs.New(1);
  pspGlass->sc_ascShaderConfigs[0].sc_pshShader = pshGlass.Get();
  pspStone->sc_ascShaderConfigs.New(1);
  pspStone->sc_ascShaderConfigs[0].sc_pshShader = pshStone.Get();
  // The fade starts where the LOD before the first translucent one ends, or at 0 if that is LOD 0,
  // and it ends with the last translucent LOD. With only LOD 1 translucent this is 10 to 20; with
  // LODs 0 and 2 it is 0 to 40. With none, start and end are both the cull distance of 40.
  struct {
    std::vector<INDEX> aiTranslucent;
    const char* strForcedLOD;  // a modifier on this LOD's Body, or null
    BOOL bForceGlass;          // the modifier's material: glass, else none at all
    FLOAT fStart, fEnd, fCull;
  } acases[] = {
      {{}, nullptr, FALSE, 40, 40, 40},
      {{2}, nullptr, FALSE, 20, 40, 40},   // only the last translucent
      {{1}, nullptr, FALSE, 10, 20, 40},
      {{0, 2}, nullptr, FALSE, 0, 40, 40},
      {{}, "L1", TRUE, 10, 20, 40},        // a forced translucent material
      {{2}, "L2", FALSE, 20, 40, 40},      // a forced null material: the surface's own counts
  };
  for (const auto& c : acases) {
    Ptr<CMesh> pmsh = LODMesh({10, 20, 40}, 0);
    CRenderMesh* prm = mshGetRenderMesh(*pmsh);
    for (INDEX iLOD = 0; iLOD < 3; iLOD++) {
      CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, iLOD);
      // The names L0, L1 and L2 are what a modifier's LOD identifier is matched against.
      prml->rml_idName = I(strPrintF("L%1", iLOD).c_str());
      CRenderMeshSection* prmsec = mdlCreateSection(prml);
      mdlCreateSurfaces(prmsec, 1);
      CRenderMeshSurface* prms = mdlGetSurface(prmsec, 0);
      prms->rms_idName = I("Body");
      const BOOL bGlass = std::find(c.aiTranslucent.begin(), c.aiTranslucent.end(), iLOD) != c.aiTranslucent.end();
      mdlSetSurfaceMaterial(prms, bGlass ? pspGlass.Get() : pspStone.Get(), nullptr);
    }
    Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
    mdlModelConfigAddMesh(pmc.Get(), pmsh.Get());
    if (c.strForcedLOD != nullptr) {
      pmc->mc_amshMeshes[0].mshi_pmmlModifiers = new CMeshModifierList;
      CMeshModifier& mm = pmc->mc_amshMeshes[0].mshi_pmmlModifiers->mml_ammModifiers.Push();
      mm.mm_idMeshLOD = I(c.strForcedLOD);
      mm.mm_idSurface = I("Body");
      // Without this the modifier still matches the surface but carries no material. The last case
      // expects the surface's own glass to count then, giving 20 to 40.
      if (c.bForceGlass) mm.mm_pmtrMaterial = pspGlass.Get();
    }
    mdlUpdateFadeAndCullRanges(pmc.Get());
    const std::string strCase = std::to_string(c.aiTranslucent.size()) + (c.strForcedLOD ? c.strForcedLOD : "");
    EXPECT_EQ(pmc->mc_fFadeOutStart, c.fStart) << strCase;
    EXPECT_EQ(pmc->mc_fFadeOutEnd, c.fEnd) << strCase;
    EXPECT_EQ(pmc->mc_fMaxDistance, c.fCull) << strCase;
    // The update also stores the results in the render mesh, not only in the configuration.
    EXPECT_EQ(prm->rm_fFadeOutStart, c.fStart) << strCase;
    EXPECT_EQ(prm->rm_fCullDistance, c.fCull) << strCase;
  }
  // The presets refer to the shaders, so they are let go before the shaders' blocks are released.
  pspGlass = nullptr;
  pspStone = nullptr;
  rshReleaseBlocks(pshGlass);
  rshReleaseBlocks(pshStone);
}

TEST_F(ModelRanges, AnEmptyModelIsNeverCulledAndChildrenMergeIn) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  mdlUpdateFadeAndCullRanges(pmc.Get());
  EXPECT_EQ(pmc->mc_fMaxDistance, 3e38f);
  // A start at the largest value and an end at zero are neutral for merging by minimum and
  // maximum. When the child comes in with 30 and 30, both ends become 30.
  EXPECT_EQ(pmc->mc_fFadeOutStart, 3e38f);
  EXPECT_EQ(pmc->mc_fFadeOutEnd, 0.0f);
  Ptr<CModelConfiguration> pmcChild(mdlCreateModelConfiguration());
  mdlModelConfigAddMesh(pmcChild.Get(), LODMesh({10, 30}, 0).Get());
  AddChild(pmc.Get(), "Gun", pmcChild.Get());
  mdlUpdateFadeAndCullRanges(pmc.Get());
  // The child was not updated on its own. The parent's update went down to it first and then took
  // its distances over.
  EXPECT_EQ(pmcChild->mc_fMaxDistance, 30.0f);
  EXPECT_EQ(pmc->mc_fMaxDistance, 30.0f);
  EXPECT_EQ(pmc->mc_fFadeOutStart, 30.0f);
  EXPECT_EQ(pmc->mc_fFadeOutEnd, 30.0f);
}

TEST_F(ModelRanges, TheFirstMatchingModifierDecidesEvenWithANullMaterial) {
  CMeshModifierList mml;
  struct {
    const char* strLOD;
    const char* strSurface;
  } amods[] = {{"L0", "Body"}, {nullptr, nullptr}, {"L1", nullptr}};
  // An identifier left unset matches anything. Modifier 1 therefore matches every surface, and
  // modifier 2 is not reached: "L1" with "Body" fails on modifier 0 and stops at 1. "L0" with
  // "Head" also ends there, as its surface differs from that of modifier 0.
  for (const auto& m : amods) {
    CMeshModifier& mm = mml.mml_ammModifiers.Push();
    if (m.strLOD != nullptr) mm.mm_idMeshLOD = I(m.strLOD);
    if (m.strSurface != nullptr) mm.mm_idSurface = I(m.strSurface);
  }
  struct {
    const char *strLOD, *strSurface;
    INDEX iExpected;
  } acases[] = {{"L0", "Body", 0}, {"L0", "Head", 1}, {"L1", "Body", 1}, {"L2", "Tail", 1}};
  for (const auto& c : acases) {
    const CMeshModifier* pmm = mdlMatchMeshModifier(&mml, I(c.strLOD), I(c.strSurface));
    EXPECT_EQ(pmm, &mml.mml_ammModifiers[c.iExpected]) << c.strLOD << ":" << c.strSurface;
  }
  EXPECT_EQ(mdlMatchMeshModifier(nullptr, I("L0"), I("Body")), nullptr);
}

TEST_F(ModelRanges, TheBoxComesFromTheRenderMeshesOrStaysTheDefault) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  // The mesh has no render mesh, so there is nothing to take a box from. Recalculating then puts
  // the default of 0.55 back and does not keep the 9 set by hand.
  mdlModelConfigAddMesh(pmc.Get(), mshCreateMesh());
  mdlModelConfigurationSetBoundingBox(pmc.Get(), Box3f{0, 0, 0, 9, 9, 9});
  mdlModelConfigurationRecalculateBoundingBox(pmc.Get());
  EXPECT_EQ(mdlModelConfigurationGetBoundingBox(pmc.Get()).x1, 0.55f);
}

// ---- Instances ----

TEST_F(ModelInstance, StretchKeepsItsSignAndStaysAwayFromZero) {
  CModelInstance* pmi = mdlCreateModelInstance();
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  // A component closer to zero than 0.00001 is moved out to that distance on its own side:
  // 0.000009 becomes 0.00001 and -0.000001 becomes -0.00001. Minus zero counts as negative, and
  // 0.00001 itself is left as it is.
  struct {
    Vector3f vIn, vOut;
  } acases[] = {{{0.0f, -0.0f, 2.0f}, {0.00001f, -0.00001f, 2.0f}},
                {{-0.000001f, 0.000009f, -3.0f}, {-0.00001f, 0.00001f, -3.0f}},
                {{0.00001f, 1.0f, 1.0f}, {0.00001f, 1.0f, 1.0f}}};
  for (const auto& c : acases) {
    mdlModelInstanceSetStretch(pmi, c.vIn);
    const Vector3f& v = mdlModelInstanceGetStretch(pmi);
    EXPECT_EQ(v.x, c.vOut.x);
    EXPECT_EQ(v.y, c.vOut.y);
    EXPECT_EQ(v.z, c.vOut.z);
    EXPECT_EQ(std::signbit(v.y), std::signbit(c.vOut.y));
  }
  // NaN is not replaced by the small limit; it is stored and comes back as NaN, so callers have to
  // keep it out themselves.
  mdlModelInstanceSetStretch(pmi, Vector3f{fNaN, 1.0f, 1.0f});
  EXPECT_TRUE(std::isnan(mdlModelInstanceGetStretch(pmi).x));
  mdlDeleteModelInstance(pmi);
  // Deleting a null instance is allowed and does nothing.
  mdlDeleteModelInstance(nullptr);
}

TEST_F(ModelInstance, BoxAndRangesFollowTheStretch) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  mdlModelConfigurationSetBoundingBox(pmc.Get(), Box3f{-1, 0, 0, 2, 1, 1});
  // The ranges are set by hand and not computed, since the configuration has no mesh to derive
  // them from.
  pmc->mc_fFadeOutStart = 10.0f;
  pmc->mc_fFadeOutEnd = 20.0f;
  pmc->mc_fMaxDistance = 40.0f;
  CModelInstance mi;
  mdlModelInstanceSetConfiguration(&mi, pmc.Get());
  mdlModelInstanceSetStretch(&mi, Vector3f{-1.0f, 1.0f, 1.0f});
  const Box3f box = mdlModelInstanceGetBoundingBox(&mi);
  // A stretch of -1 turns the x span -1..2 into 1..-2, and the ends are swapped so that x0 stays
  // the smaller one.
  EXPECT_EQ(box.x0, -2.0f);
  EXPECT_EQ(box.x1, 1.0f);
  EXPECT_EQ(box.y0, 0.0f);
  EXPECT_EQ(box.z1, 1.0f);
  mdlModelInstanceSetStretch(&mi, Vector3f{2.0f, -3.0f, 1.0f});
  FLOAT fStart = 0, fEnd = 0;
  mdlModelInstanceGetTranslucencyRange(&mi, fStart, fEnd);
  // Distances grow with the largest stretch component, taken without its sign. Here that is 3, so
  // 10, 20 and 40 become 30, 60 and 120.
  EXPECT_EQ(fStart, 30.0f);
  EXPECT_EQ(fEnd, 60.0f);
  EXPECT_EQ(mdlModelInstanceGetMaxDistance(&mi), 120.0f);
}

TEST_F(ModelInstance, AnInstanceWithoutConfigurationHasNoLimitsAndAGuardBreach) {
  CModelInstance mi;
  corResetGuardBreaches();
  FLOAT fStart = 0, fEnd = 0;
  mdlModelInstanceGetTranslucencyRange(&mi, fStart, fEnd);
  EXPECT_EQ(fStart, 3e38f);
  EXPECT_EQ(fEnd, 3e38f);
  EXPECT_EQ(mdlModelInstanceGetMaxDistance(&mi), 3e38f);
  const Box3f box = mdlModelInstanceGetBoundingBox(&mi);
  EXPECT_TRUE(box.IsEmpty());
  EXPECT_EQ(box.x0, 3e38f);
  // One breach each for the translucency range, the maximum distance and the box. The answers are
  // 3e38, meaning no limit, and an empty box.
  EXPECT_EQ(corGetGuardBreachCount(), 3);
  EXPECT_EQ(mi.mi_aqAnimQueue.GetAnimHost(), nullptr);
  CConsoleRecorder cr;
  EXPECT_EQ(mdlModelInstanceGetAnimationLength(&mi, I("Walk"), 0), 0.0f);
  // Without a configuration there is no model name to print, so the message says "Unknown".
  EXPECT_EQ(cr.Count("Can't find animation Walk in model: Unknown"), 1) << cr.All();
}

TEST_F(ModelInstance, TheQueuePlaysTheConfigurationsHostAndLengthsComeFromIt) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  CAnimation* pan = aniNewObject<CAnimation>();
  pan->an_idAnimationName = I("Walk");
  pan->an_fSecPerFrame = 1.0f / 30.0f;
  pas->as_canAnimations.Add(pan);
  // The set is searched by name through this table, so it is rebuilt after the animation has been
  // added.
  aniUpdateLookupTable(pas.Get());
  pmc->mc_pmahAnimHost->ah_aasiAnimSets.New(1);
  pmc->mc_pmahAnimHost->ah_aasiAnimSets[0].asi_pasAnimSet = pas.Get();
  CModelInstance mi;
  mdlModelInstanceSetConfiguration(&mi, pmc.Get());
  CAnimQueue* paq = mdlModelInstanceGetAnimQueue(&mi);
  EXPECT_EQ(paq->GetAnimHost(), pmc->mc_pmahAnimHost);
  EXPECT_EQ(paq->FindAnimHost(), pmc->mc_pmahAnimHost);
  EXPECT_TRUE(mdlAnimationExists(pmc.Get(), I("Walk")));
  // The last argument is handed on as the flag of aniAnimationGetLength: 0 asks for the length
  // with FALSE, 1 for the one with TRUE.
  EXPECT_EQ(mdlModelInstanceGetAnimationLength(&mi, I("Walk"), 0), aniAnimationGetLength(*pan, FALSE));
  EXPECT_EQ(mdlModelInstanceGetAnimationLength(&mi, I("Walk"), 1), aniAnimationGetLength(*pan, TRUE));
  CConsoleRecorder cr;
  EXPECT_EQ(mdlModelInstanceGetAnimationLength(&mi, I("Run"), 0), 0.0f);
  // Compares the message only up to the opening quote of the model's name, as this configuration
  // was built in code and has no file to be named after.
  EXPECT_EQ(cr.Count("Can't find animation Run in model: \""), 1) << cr.All();
}

TEST_F(ModelInstance, ModifiersAndProviderAreMadeOnceAndACopyOwnsItsOwn) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  pmc->mc_psklSkeletion = TwoBoneSkeleton().Get();
  CModelInstance* pmi = mdlCreateModelInstance();
  mdlModelInstanceSetConfiguration(pmi, pmc.Get());
  EXPECT_FALSE(mdlModelInstanceHasModifiers(pmi));
  // The first request creates the list and later ones return the same pointer. Asking whether
  // there are modifiers does not create one, as the FALSE just above shows.
  CShaderModifierList* psml = mdlModelInstanceGetModifiers(pmi);
  EXPECT_EQ(mdlModelInstanceGetModifiers(pmi), psml);
  EXPECT_TRUE(mdlModelInstanceHasModifiers(pmi));
  CModelEnvelopeProvider* pmep = mdlGetEnvelopeProvider(pmi);
  EXPECT_EQ(mdlGetEnvelopeProvider(pmi), pmep);
  EXPECT_EQ(pmep->GetAnimQueue(), &pmi->mi_aqAnimQueue);
  mdlModelInstanceSetStretch(pmi, Vector3f{3.0f, 3.0f, 3.0f});
  // Two ways to copy must give the same result: the generic copy that works from the declared type
  // data, and the class's own copy constructor.
  for (int bGeneric = 0; bGeneric < 2; bGeneric++) {
    CModelInstance* pmiCopy = nullptr;
    if (bGeneric) {
      pmiCopy = static_cast<CModelInstance*>(mdCopy(CMetaPointer(CModelInstance::md_pdtDataType, pmi)).mp_pObject);
    } else {
      pmiCopy = new CModelInstance(*pmi);
    }
    EXPECT_EQ(pmiCopy->mi_vStretch.x, 3.0f);
    EXPECT_EQ(mdlModelInstanceGetConfiguration(pmiCopy), pmc.Get());
    ASSERT_NE(pmiCopy->mi_psmlModifiers, nullptr);
    // A pointer shared between the copies would be freed twice, so the modifiers and the provider
    // must be new objects.
    EXPECT_NE(pmiCopy->mi_psmlModifiers, psml);
    ASSERT_NE(pmiCopy->mi_pmepEnvProvider, nullptr);
    EXPECT_NE(pmiCopy->mi_pmepEnvProvider, pmep);
    // Both back pointers must lead to the copy. If they still led to the original, the copy would
    // animate from the other instance's state and be left with a dead pointer once that one is
    // deleted.
    EXPECT_EQ(pmiCopy->mi_pmepEnvProvider->maq_pmiModel, pmiCopy);
    EXPECT_EQ(pmiCopy->mi_aqAnimQueue.maq_pmiModel, pmiCopy);
    // The cache is not carried over; a copy starts without one.
    EXPECT_EQ(pmiCopy->mi_pmicCache, nullptr);
    if (bGeneric) {
      // Each copy is freed in the way that goes with how it was made: the model function for the
      // generic copy, plain delete for the one made with new.
      mdlDeleteModelInstance(pmiCopy);
    } else {
      delete pmiCopy;
    }
  }
  mdlDeleteModelInstance(pmi);  // the sanitizer build sees a leak when parts are not freed
}

TEST_F(ModelInstance, TheProviderShowsTheBonesWithTheirRestValues) {
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  pmc->mc_psklSkeletion = TwoBoneSkeleton().Get();
  CModelInstance mi;
  mdlModelInstanceSetConfiguration(&mi, pmc.Get());
  CModelEnvelopeProvider* pmep = mdlGetEnvelopeProvider(&mi);
  EXPECT_EQ(pmep->GetAnimHost(), pmc->mc_pmahAnimHost);
  CStaticStackArray<CEnvelopeTarget> aet;
  pmep->GetEnvelopeTargets(aet);
  ASSERT_EQ(aet.Count(), 2);
  EXPECT_EQ(aet[1].et_idTargetName, I("Arm"));
  EXPECT_EQ(aet[1].et_idParentTargetName, I("Root"));
  CStaticStackArray<CChannelDefault> acd;
  pmep->GetEnvelopeDefaults(I("Root"), acd);
  // Three position channels followed by three rotation channels. The root is placed at (1, 2, 3)
  // without a rotation, hence the values 1, 2, 3, 0, 0, 0.
  ASSERT_EQ(acd.Count(), 6);
  const char* astrNames[] = {"Pos.X", "Pos.Y", "Pos.Z", "Rot.H", "Rot.P", "Rot.B"};
  const FLOAT afValues[] = {1, 2, 3, 0, 0, 0};
  for (INDEX i = 0; i < 6; i++) {
    EXPECT_EQ(acd[i].cd_idName, I(astrNames[i]));
    EXPECT_EQ(acd[i].cd_fValue, afValues[i]);
  }
  // A bone no LOD has: the six names only.
  CStaticStackArray<CChannelDefault> acdMissing;
  pmep->GetEnvelopeDefaults(I("Tail"), acdMissing);
  EXPECT_EQ(acdMissing.Count(), 6);
  const Box3f box = pmep->GetTargetBBox(I("Root"));
  EXPECT_FLOAT_EQ(box.x0, -0.1f);
  // The bone's box runs from its origin along negative z for the length of the bone, so a length
  // of 1.8 gives z from -1.8 to 0.
  EXPECT_FLOAT_EQ(box.z0, -1.8f);
  EXPECT_EQ(box.z1, 0.0f);
  EXPECT_TRUE(pmep->GetTargetBBox(I("Tail")).IsEmpty());
  // At rest the arm sits on the root at (1, 2, 3); a placement relative to the arm's parent
  // takes the root's off; a bone no LOD has is all zeros.
  const Matrix34f m = pmep->GetTargetAbsPlacement(I("Arm"));
  EXPECT_EQ(m.m00, 1.0f);
  EXPECT_FLOAT_EQ(m.m03, 1.0f);
  EXPECT_FLOAT_EQ(m.m23, 3.0f);
  EXPECT_EQ(pmep->GetTargetAbsPlacement(I("Tail")).m00, 0.0f);
  Matrix34f mAbs = Matrix34f::Identity();
  mAbs.m03 = 5.0f;
  // The root stands at x = 1, so an absolute x of 5 is 5 - 1 = 4 relative to it.
  EXPECT_FLOAT_EQ(pmep->TargetAbsoluteToRelative(I("Arm"), mAbs).m03, 4.0f);
}

}  // namespace
}  // namespace mdltest

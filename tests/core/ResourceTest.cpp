// Tests of resources and resource files: registration and lookups, file types chosen by priority
// and by content, the generic type in both forms, post-load tasks outside loads, default
// resources and browse information.
#include "Core/Module.h"
#include "ResourceTestFixture.h"

using namespace DrovaneEngine;
using namespace DrovaneEngine::restest;

namespace {

// Checks how a CResourceFile holds resources and finds them again, how a file type is picked for a
// load, and how the registries around them behave. Resources are made with NewResource and
// registered by ID and name or as the default, after which the file holds a reference to them.
// Tests on disk write a file, load it through resObtainFile_t or resObtainResource_t and examine
// the items. File types, default creators and browse entries outlast a single test, so whoever
// registers one also removes it.
class ResourceTest : public CResourceTestBase {};

TEST_F(ResourceTest, CoreResourceClassesAreDeclaredWithGlue) {
  for (const char* str : {"CResource", "CResourceFile", "CResourceFileType", "CModule", "CModuleBeacon",
                          "CDummyResource", "CResourceProxy", "CModuleLoader"}) {
    SCOPED_TRACE(str);
    CDataType* pdt = mdFindByName(str);
    ASSERT_NE(pdt, nullptr);
    // The comparison with the whole mask fails if any bit of DTF_CORE is missing, which a plain
    // test for non-zero would let pass.
    EXPECT_EQ(pdt->GetFlags() & DTF_CORE, DTF_CORE);
    EXPECT_EQ(static_cast<CDataType_Struct*>(pdt)->GetGlueMask(), MD_CONCRETE_MASK);
    // Live objects are compared with the count before mdNew, since others of the class may already
    // exist.
    const SLONG ctBefore = pdt->dt_ctObjects.load();
    CMetaPointer mp = mdNew(pdt);
    ASSERT_NE(mp.mp_pObject, nullptr);
    EXPECT_EQ(pdt->dt_ctObjects.load(), ctBefore + 1);
    mdDelete(mp);
    EXPECT_EQ(pdt->dt_ctObjects.load(), ctBefore);
  }
  EXPECT_EQ(mdFindByName("CResource"), CResource::md_pdtDataType);
  EXPECT_TRUE(mdIsDerivedFrom(CModuleBeacon::md_pdtDataType, mdFindByName("CSmartObject")));
  EXPECT_TRUE(mdIsAbstract(mdFindByName("CResourceTask")));
}

TEST_F(ResourceTest, FileLooksUpResourcesByIdAndNameAndHoldsOneReferenceEach) {
  Ptr<CResourceFile> pf = NewResource<CResourceFile>();
  CRtItem* pitDefault = NewResource<CRtItem>();
  CRtItem* pitBeacon = NewResource<CRtItem>();
  // Without an ID the resource becomes the default one of the file and reports -1 as its ID. The
  // raw pointer holds no reference, so the count of 1 below is the file's.
  pf->RegisterResource(pitDefault);
  pf->RegisterModuleResource(pitBeacon, 1000, "Beacon");
  EXPECT_EQ(pitDefault->GetReferencesCount(), 1);
  EXPECT_EQ(pf->FindDefaultResource(), pitDefault);
  EXPECT_EQ(pf->FindResourceByID(1000), pitBeacon);
  EXPECT_EQ(pf->FindResourceByName("Beacon"), pitBeacon);
  EXPECT_EQ(pf->FindResourceByName("Nothing"), nullptr);
  EXPECT_EQ(pf->FindResourceByID(5), nullptr);
  EXPECT_EQ(pitBeacon->GetResourceID(), 1000);
  EXPECT_EQ(pitDefault->GetResourceID(), -1);
  EXPECT_EQ(pitBeacon->GetResourceFile(), pf.Get());
  EXPECT_EQ(pf->GetResourcesCount(), 2);
  EXPECT_EQ(pf->GetResource(1), pitBeacon);
  EXPECT_EQ(pf->GetResource(2), nullptr);
  EXPECT_FALSE(pitDefault->IsShared());  // unnamed: in no stock
  EXPECT_TRUE(pf->IsUnnamed());
  EXPECT_EQ(resGetSubResourcePath(pitBeacon), "");

  // A resource of one file is refused by another.
  Ptr<CResourceFile> pfOther = NewResource<CResourceFile>();
  conBeginCapture();
  // The refusal gives one console line and changes neither file: pitBeacon stays with pf.
  pfOther->RegisterResource(pitBeacon, 3);
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(pfOther->GetResourcesCount(), 0);
  EXPECT_EQ(pitBeacon->GetResourceFile(), pf.Get());

  // The file's reference is the only one so far. Without pHeld, the checks after RemoveResource
  // would read a resource that nobody holds.
  Ptr<CRtItem> pHeld = pitBeacon;
  pf->RemoveResource(pitBeacon);
  EXPECT_EQ(pitBeacon->GetResourceFile(), nullptr);
  EXPECT_EQ(pitBeacon->GetReferencesCount(), 1);
}

TEST_F(ResourceTest, SecondDefaultReplacesTheFirstWithAWarning) {
  Ptr<CResourceFile> pf = NewResource<CResourceFile>();
  CRtItem* pitFirst = NewResource<CRtItem>();
  // Taken before the registration, because the file lets go of pitFirst when the second default
  // arrives and the test still reads it afterwards.
  Ptr<CRtItem> pKeepFirst = pitFirst;
  CRtItem* pitSecond = NewResource<CRtItem>();
  pf->RegisterResource(pitFirst);
  conBeginCapture();
  pf->RegisterResource(pitSecond);
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(pf->FindDefaultResource(), pitSecond);
  EXPECT_EQ(pitFirst->GetResourceFile(), nullptr);
  EXPECT_EQ(pitFirst->GetReferencesCount(), 1);  // only ours is left
}

TEST_F(ResourceTest, LookupsGiveTheNewestReplacement) {
  Ptr<CResourceFile> pf = NewResource<CResourceFile>();
  CRtItem* pitOld = NewResource<CRtItem>();
  pf->RegisterModuleResource(pitOld, 4, "Four");
  CRtItem* pitNew = NewResource<CRtItem>();
  CRtItem* pitNewest = NewResource<CRtItem>();
  pitOld->SetReplacement(pitNew);
  pitNew->SetReplacement(pitNewest);
  // Only pitOld is registered. Both lookups find it first and then follow the replacements to the
  // end: pitOld, pitNew, pitNewest.
  EXPECT_EQ(pf->FindResourceByID(4), pitNewest);
  EXPECT_EQ(pf->FindResourceByName("Four"), pitNewest);
}

TEST_F(ResourceTest, DeleteUnreferencedResourcesKeepsTheHeldOnes) {
  Ptr<CResourceFile> pf = NewResource<CResourceFile>();
  CRtItem* pitFree = NewResource<CRtItem>();
  pitFree->it_strText = "some text to count";
  CRtItem* pitHeld = NewResource<CRtItem>();
  pf->RegisterResource(pitFree, 1);
  pf->RegisterResource(pitHeld, 2);
  // The file's own reference does not count as use. This second one is what saves pitHeld, while
  // pitFree has only the file's and goes.
  Ptr<CRtItem> pHeld = pitHeld;
  const SLONG ctItems = CRtItem::md_pdtDataType->dt_ctObjects.load();
  // The result is in bytes and may include what the item owns, such as its text, so only a lower
  // bound is checked. pitFree must not be used after this call.
  EXPECT_GE(pf->DeleteUnreferencedResources(), SLONG(sizeof(CRtItem)));
  EXPECT_EQ(CRtItem::md_pdtDataType->dt_ctObjects.load(), ctItems - 1);
  EXPECT_EQ(pf->GetResourcesCount(), 1);
  EXPECT_EQ(pf->FindResourceByID(2), pitHeld);
}

TEST_F(ResourceTest, MarkChangedCountsAndCollectsFlags) {
  Ptr<CRtItem> pit = NewResource<CRtItem>();
  EXPECT_EQ(pit->GetChangeCounter(), 0u);
  pit->MarkChanged(0x1);
  pit->MarkChanged(0x4);
  EXPECT_EQ(pit->GetChangeCounter(), 2u);
  // The flags are combined by OR, 0x1 | 0x4 = 0x5, while the counter goes up by one per call.
  EXPECT_EQ(pit->GetChangeFlags(), 0x5u);
}

TEST_F(ResourceTest, GenericTypeRoundTripsBothFormsAndKeepsTheFormOnResave) {
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    // Each form has its own file name, so the second pass cannot be given the file loaded by the
    // first.
    const char* strFile = bText ? "Content/Items.txt.res" : "Content/Items.res";
    WriteItemFile(strFile, 42, bText, 2);
    EXPECT_EQ(ReadHard(strFile).substr(0, 4), bText ? "DRVT" : "DRVB");
    CResourceFile* prf = resObtainFile_t(strFile);
    // The default item and the two extra ones. Item1 is the second of these, with ID 11 and value
    // 44.
    ASSERT_EQ(prf->GetResourcesCount(), 3);
    EXPECT_EQ(static_cast<CRtItem*>(prf->FindDefaultResource())->it_slValue, 42);
    EXPECT_EQ(static_cast<CRtItem*>(prf->FindDefaultResource())->it_strText, "default");
    EXPECT_EQ(static_cast<CRtItem*>(prf->FindResourceByName("Item1"))->it_slValue, 44);
    EXPECT_EQ(prf->FindResourceByID(11), prf->FindResourceByName("Item1"));
    EXPECT_EQ(prf->IsTextForm(), bText);
    // Saved back, the file keeps its form and its bytes.
    const std::string strBefore = ReadHard(strFile);
    prf->SaveFile_t();
    // Equal bytes mean that a load and a save lose nothing and that the form found on loading, not
    // a fixed one, is written.
    EXPECT_EQ(ReadHard(strFile), strBefore);
  }
}

TEST_F(ResourceTest, SavingAnUnnamedFileFails) {
  Ptr<CResourceFile> pf = NewResource<CResourceFile>();
  pf->RegisterResource(NewResource<CRtItem>());
  // A file that was neither loaded nor named has no path to write to, which is reported by an
  // exception.
  EXPECT_THROW(pf->SaveFile_t(), CFileException);
}

// ---- File types ----

// A text format "RTXT <value>" recognised by its content only.
class CRtTextType : public CResourceFileType {
  MD_DECLARE_CLASS(CRtTextType)
 public:
  // Above the generic type's 100, so this type is asked first and has to refuse generic files by
  // their content.
  INDEX ft_iPriority = 200;
  BOOL ft_bAnyContent = FALSE;  // accept every stream (the fallback type)
  CString ft_strTag;
  INDEX GetLoadPriority() override { return ft_iPriority; }
  // Accepts every name, which leaves the decision to TestStream.
  BOOL TestFileName(const char*) override { return TRUE; }
  BOOL TestStream(CStream& strm) override {
    if (ft_bAnyContent) return TRUE;
    char ach[4] = {};
    // All four bytes must be there, so a stream shorter than the mark is refused.
    return strm.Peek_t(ach, 4) == 4 && memcmp(ach, "RTXT", 4) == 0;
  }
  // Puts ft_strTag into the item, which lets a test see which of the registered types did the
  // load. The item is registered without an ID, as the default, and is thus what a request for the
  // plain file path gives back.
  CResourceFile* Load_t(CStream& strm) override {
    CString strLine;
    strm.GetLine_t(strLine);
    CResourceFile* prf = NewResource<CResourceFile>();
    CRtItem* pit = NewResource<CRtItem>();
    pit->it_strText = ft_strTag;
    pit->it_slValue = strLine.Length();
    prf->RegisterResource(pit);
    return prf;
  }
};

class ResourceFileTypeTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    static std::once_flag of;
    // SetUp runs for each test, but the class may be described only once per process, and before
    // its first object is made.
    std::call_once(of, [] {
      MD_BEGIN_CLASS(CRtTextType, "CRtTextType", 1, "CResourceFileType", 0);
      MD_END_CLASS();
    });
    m_pftText = NewResource<CRtTextType>();
    m_pftText->ft_strTag = "text type";
    m_pftText->AddRef();  // the test's own reference
    m_pftText->Register();
    m_pftLast = NewResource<CRtTextType>();
    // A type that accepts any content has to rank below all others; higher up it would take their
    // files too.
    m_pftLast->ft_iPriority = INDEX(0x80000001);
    m_pftLast->ft_bAnyContent = TRUE;
    m_pftLast->ft_strTag = "every name";
    m_pftLast->AddRef();
    m_pftLast->Register();
  }
  // Unregistering comes before RemRef: the test's own references keep both objects alive until the
  // last use of the pointers. The base fixture is taken down last, in reverse of SetUp.
  void TearDown() override {
    m_pftText->Unregister();
    m_pftLast->Unregister();
    m_pftText->RemRef();
    m_pftLast->RemRef();
    ResourceTest::TearDown();
  }
  CRtTextType* m_pftText = nullptr;
  CRtTextType* m_pftLast = nullptr;
};

TEST_F(ResourceFileTypeTest, TypeIsChosenByContentThenByPriority) {
  WriteItemFile("Content/Generic.dat", 7);
  WriteHard("Content/Text.dat", "RTXT hello\n");
  WriteHard("Content/Other.dat", "something else\n");
  struct {
    const char* strFile;
    const char* strTag;
  } aCases[] = {
      {"Content/Generic.dat", "default"},   // the generic magic: the generic type (100)
      {"Content/Text.dat", "text type"},    // the higher priority type's content test accepts
      {"Content/Other.dat", "every name"},  // only the lowest type accepts it, and is tried last
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strFile);
    CRtItem* pit = static_cast<CRtItem*>(resObtainResource_t(CRtItem::md_pdtDataType, c.strFile));
    EXPECT_EQ(pit->it_strText, c.strTag);
  }
}

TEST_F(ResourceFileTypeTest, WithoutAnAcceptingTypeTheLoadFails) {
  // Now only the text type and the generic type are left to ask, and neither accepts this content.
  m_pftLast->Unregister();
  WriteHard("Content/Other.dat", "something else\n");
  try {
    resObtainFile_t("Content/Other.dat");
    // Not FAIL, which would leave the test at once and skip the Register call at the end.
    ADD_FAILURE() << "loaded";
  } catch (const CFileException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "No resource file type can load Content/Other.dat.");
  }
  // Registered again because TearDown unregisters both types.
  m_pftLast->Register();
}

// ---- Post-load tasks outside loads, default resources, browse information ----

TEST_F(ResourceTest, TaskOutsideALoadRunsAtOnceAndIsDeleted) {
  Ptr<CRtItem> pit = NewResource<CRtItem>();
  const SLONG ctTasks = CRtTask::md_pdtDataType->dt_ctObjects.load();
  mlAddPostLoadTask(pit, NewTask("now"));
  // The other overload takes the task first and a raw pointer. With no load running there is
  // nothing to wait for, so both tasks run inside their calls, in the order given.
  mlAddPostLoadTask(NewTask("again"), pit.Get());
  EXPECT_EQ(Log().Events(), (std::vector<std::string>{"task now main after 0 post-reads on CRtItem",
                                                      "task again main after 0 post-reads on CRtItem"}));
  // The test deletes no task itself; the count shows that both were deleted after running.
  EXPECT_EQ(CRtTask::md_pdtDataType->dt_ctObjects.load(), ctTasks);
}

CResource* CreateDefaultItem(IDENT idClass) {
  CRtItem* pit = NewResource<CRtItem>();
  // Stores the name it was asked for, so that one creator under two names shows which request
  // reached it.
  pit->it_strText = strConvertIDToString(idClass);
  return pit;
}

TEST_F(ResourceTest, DefaultResourceCreatorGetsTheClassItWasAskedFor) {
  EXPECT_EQ(rscCreateDefaultResource("CRtItem"), nullptr);
  rscRegisterDefaultResourceCreator("CRtItem", &CreateDefaultItem);
  rscRegisterDefaultResourceCreator("CRtItemAlias", &CreateDefaultItem);
  Ptr<CRtItem> pit = static_cast<CRtItem*>(rscCreateDefaultResource("CRtItemAlias"));
  ASSERT_NE(pit.Get(), nullptr);
  EXPECT_EQ(pit->it_strText, "CRtItemAlias");
  EXPECT_EQ(pit->GetResourceFile(), nullptr);
  // Removed again, since the first check of this test relies on CRtItem having no creator.
  rscUnregisterDefaultResourceCreator("CRtItem");
  rscUnregisterDefaultResourceCreator("CRtItemAlias");
  EXPECT_EQ(rscCreateDefaultResource("CRtItem"), nullptr);
}

TEST_F(ResourceTest, BrowseInfoIsListedInOrderAndRemovedByAllFiveStrings) {
  // Entries may exist already, so positions and counts are taken relative to ct.
  const INDEX ct = rscGetBrowseInfoCount();
  rscRegisterBrowseInfo("CTexture", "Textures", "*.tex", "CStaticTexture;CAnimTexture", "Texture");
  rscRegisterBrowseInfo("CSound", "Sounds", "*.wav", "CStaticSound", "Sound");
  ASSERT_EQ(rscGetBrowseInfoCount(), ct + 2);
  EXPECT_EQ(rscGetBrowseInfo(ct).rbi_strClasses, "CStaticTexture;CAnimTexture");
  EXPECT_EQ(rscGetBrowseInfo(ct + 1).rbi_strCategory, "Sounds");
  // An index past the end gives an entry with empty strings instead of failing.
  EXPECT_EQ(rscGetBrowseInfo(ct + 2).rbi_strClass, "");                                   // out of range
  // Only the class list differs from the registered entry, and that is enough to leave the entry
  // in place.
  rscUnregisterBrowseInfo("CTexture", "Textures", "*.tex", "CStaticTexture", "Texture");  // differs
  EXPECT_EQ(rscGetBrowseInfoCount(), ct + 2);
  rscUnregisterBrowseInfo("CTexture", "Textures", "*.tex", "CStaticTexture;CAnimTexture", "Texture");
  ASSERT_EQ(rscGetBrowseInfoCount(), ct + 1);
  // Removal closes the gap: CSound moves from ct + 1 to ct.
  EXPECT_EQ(rscGetBrowseInfo(ct).rbi_strClass, "CSound");
  rscUnregisterBrowseInfo("CSound", "Sounds", "*.wav", "CStaticSound", "Sound");
}

}  // namespace

// Tests of the stock: sharing by name, reloading with replacement, freeing unused files, errors
// that leave the stock unchanged, references between files, and the stock's queries and dumps.
#include "ResourceTestFixture.h"

using namespace DrovaneEngine;
using namespace DrovaneEngine::restest;

namespace {

// Writes small resource files, obtains them through the stock and checks which objects are shared,
// which files the stock still lists and how many items are alive. Many tests free the stock after
// writing, so that the next obtain has to read the file, and then hold or drop smart pointers to
// see what may be freed. The file list shows what the stock keeps, while the object count of
// CRtItem's data type shows whether the items themselves are gone. Error tests catch
// CFileException or capture the console, then check that the stock still holds what it held
// before.
class StockTest : public CResourceTestBase {
 protected:
  // Without a name this gives the file's default item. The result is a raw pointer that holds no
  // reference, so a test that frees the stock and still needs the item must put it in a Ptr first.
  CRtItem* ObtainItem(const char* strFile, const char* strName = nullptr) {
    return static_cast<CRtItem*>(resObtainResource_t(CRtItem::md_pdtDataType, strFile, strName));
  }
  // Writes strFile with one default item whose Ptr refers to presOther (a resource of a named file).
  void WriteReferringFile(const char* strFile, SLONG slValue, CRtItem* pitOther) {
    Ptr<CResourceFile> pf = NewResource<CResourceFile>();
    CRtItem* pit = NewResource<CRtItem>();
    pit->it_slValue = slValue;
    // The reference must be set before the save, since it is part of what the file stores.
    pit->it_pOther = pitOther;
    pf->RegisterResource(pit);
    pf->SaveFileAs_t(strFile);
  }
};

TEST_F(StockTest, ObtainingAFileTwiceGivesOneSharedObject) {
  WriteItemFile("Content/A.res", 5);
  Ptr<CRtItem> p1 = ObtainItem("Content/A.res");
  Ptr<CRtItem> p2 = ObtainItem("Content/A.res");
  EXPECT_EQ(p1.Get(), p2.Get());
  // Backslashes and a leading "./" lead to the same stock entry, so one file cannot be loaded
  // twice under two spellings.
  EXPECT_EQ(ObtainItem("Content\\A.res"), p1.Get());
  EXPECT_EQ(ObtainItem("./Content/A.res"), p1.Get());
  EXPECT_EQ(p1->it_slValue, 5);
  EXPECT_TRUE(p1->IsShared());
  EXPECT_EQ(p1->GetFileName(), "Content/A.res");
  EXPECT_EQ(p1->GetStorageFileName(), "Content/A.res");
  EXPECT_EQ(resObtainFile_t("Content/A.res"), p1->GetResourceFile());
  EXPECT_EQ(p1->GetReferencesCount(), 3);  // the file's and our two
  EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/A.res"});
}

TEST_F(StockTest, ReleasedFileIsFreedByFreeUnusedStock) {
  WriteItemFile("Content/A.res", 5);
  // The count is compared with this starting value, not with zero, so items alive for other
  // reasons do not matter.
  const SLONG ctItems = CRtItem::md_pdtDataType->dt_ctObjects.load();
  Ptr<CRtItem> p = ObtainItem("Content/A.res");
  EXPECT_EQ(CRtItem::md_pdtDataType->dt_ctObjects.load(), ctItems + 1);
  resFreeUnusedStock();
  EXPECT_EQ(StockFiles().size(), 1u);  // still held
  p = nullptr;
  resFreeUnusedStock();
  EXPECT_TRUE(StockFiles().empty());
  EXPECT_EQ(CRtItem::md_pdtDataType->dt_ctObjects.load(), ctItems);
}

TEST_F(StockTest, FullFreeRepeatsUntilFilesReleasedByFreedFilesGo) {
  WriteItemFile("Content/B.res", 2);
  WriteReferringFile("Content/A.res", 1, ObtainItem("Content/B.res"));
  // Drops what writing the files brought in, so that the next obtain really loads A and has to
  // follow its reference to B.
  resFreeUnusedStock();
  ASSERT_TRUE(StockFiles().empty());

  // A's item holds B's: B becomes unused only once A is gone.
  EXPECT_EQ(ObtainItem("Content/A.res")->it_pOther->it_slValue, 2);
  // B is listed first because it is loaded while A is still being read.
  EXPECT_EQ(StockFiles(), (std::vector<std::string>{"Content/B.res", "Content/A.res"}));
  // This call does not go round again: B was still held by A's item when the call began, so B
  // survives it although nothing uses it afterwards.
  resFreeUnusedStockTrivial();
  EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/B.res"});
  // B is in the stock already and A is loaded again, which restores the same starting point for
  // the full free.
  ObtainItem("Content/A.res");
  resFreeUnusedStock();
  EXPECT_TRUE(StockFiles().empty());
}

// Resources of one file that hold each other through smart pointers (a mesh and the vertex
// buffers registered beside it) go with their file once nothing outside the file holds any of
// them; while something does, the whole file stays, and so does a ring of them.
TEST_F(StockTest, FileWhoseResourcesHoldEachOtherIsFreedOnceNothingOutsideHoldsThem) {
  // Each case says which pointers are set before the file is saved. The checks after loading use
  // the same flags to know what to expect.
  const struct {
    const char* strName;
    bool bDefaultHoldsPart, bPartHoldsDefault, bPartHoldsItself;
  } aCases[] = {
      {"the default holds the part", true, false, false},
      {"the part holds itself (a ring of one)", true, false, true},
      {"each holds the other (a ring)", true, true, false},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strName);
    {
      Ptr<CResourceFile> pf = NewResource<CResourceFile>();
      CRtItem* pitDefault = NewResource<CRtItem>();
      CRtItem* pitPart = NewResource<CRtItem>();
      pitDefault->it_slValue = 1;
      pitPart->it_slValue = 2;
      pf->RegisterResource(pitDefault);
      pf->RegisterModuleResource(pitPart, 10, "Part");
      if (c.bDefaultHoldsPart) pitDefault->it_pOther = pitPart;
      if (c.bPartHoldsDefault) pitPart->it_pOther = pitDefault;
      if (c.bPartHoldsItself) pitPart->it_pOther = pitPart;
      pf->SaveFileAs_t("Content/Linked.res");
      // Breaks the rings in memory once they are saved. Otherwise the items just written would
      // hold each other, and the stock could not be emptied before the load.
      pitDefault->it_pOther = nullptr;
      pitPart->it_pOther = nullptr;
    }
    resFreeUnusedStock();
    ASSERT_TRUE(StockFiles().empty());
    // Taken with an empty stock, so the equal count at the end of the case proves that both items
    // are gone, not only the file entry.
    const SLONG ctItems = CRtItem::md_pdtDataType->dt_ctObjects.load();

    // Obtaining the part loads the whole file, so the default item comes with it and is already
    // linked.
    Ptr<CRtItem> pitPart = ObtainItem("Content/Linked.res", "Part");
    Ptr<CRtItem> pitDefault = ObtainItem("Content/Linked.res");
    ASSERT_EQ(pitDefault->it_pOther.Get(), pitPart.Get());
    EXPECT_EQ(pitPart->it_pOther.Get(), c.bPartHoldsDefault  ? pitDefault.Get()
                                        : c.bPartHoldsItself ? pitPart.Get()
                                                             : nullptr);
    pitDefault = nullptr;
    resFreeUnusedStock();
    EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/Linked.res"});  // the part is held
    pitDefault = ObtainItem("Content/Linked.res");
    pitPart = nullptr;
    resFreeUnusedStock();
    EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/Linked.res"});  // the default is held
    // The first case has no ring: the default holds the part, but nothing holds the default, so
    // dropping the last outside pointer is enough.
    if (c.bPartHoldsDefault || c.bPartHoldsItself) {
      // A ring would outlive its file with nothing to reach it: the file stays until the ring
      // is broken.
      pitDefault = nullptr;
      resFreeUnusedStock();
      EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/Linked.res"});
      pitDefault = ObtainItem("Content/Linked.res");
      // Clears the part's own pointer. That breaks the ring in both cases: part to itself, and
      // part back to default. The default may go on holding the part.
      pitDefault->it_pOther->it_pOther = nullptr;
    }
    pitDefault = nullptr;
    resFreeUnusedStock();
    EXPECT_TRUE(StockFiles().empty());
    EXPECT_EQ(CRtItem::md_pdtDataType->dt_ctObjects.load(), ctItems);
  }
}

TEST_F(StockTest, ReferencedFileIsObtainedThroughTheStockAndShared) {
  WriteItemFile("Content/B.res", 2, FALSE, 1);
  // The raw pointer stays good up to the write below because nothing is freed in between.
  CRtItem* pitNamed = ObtainItem("Content/B.res", "Item0");
  WriteReferringFile("Content/A.res", 1, pitNamed);
  Ptr<CRtItem> pitB = ObtainItem("Content/B.res", "Item0");
  Ptr<CRtItem> pitA = ObtainItem("Content/A.res");
  EXPECT_EQ(pitA->it_pOther.Get(), pitB.Get());  // the stock's copy, not a second one
  // Item0 has ID 10, which follows the file name after "#". The default item is named by the file
  // name alone.
  EXPECT_EQ(resGetSubResourcePath(pitB), "Content/B.res#10");
  EXPECT_EQ(resGetSubResourcePath(pitA), "Content/A.res");
}

// References to a file of the stock find the file the stock holds when they are read: after it
// was reloaded and its old copy freed, after it was freed (a file read outside the stock
// brings it back), and after another file of its name took its place.
TEST_F(StockTest, ReferencesFindTheFileTheStockHoldsNow) {
  // The value of the item that the item of a file read straight from its bytes refers to.
  auto ReferencedValue = [](const char* strFile) {
    // Reads the entries straight from the stream, so the file itself never enters the stock. Only
    // the reference inside its item is looked up there.
    CStream strm;
    strm.OpenFile_t(strFile, "r");
    CStaticStackArray<CResourceEntry> aEntries;
    mdReadResourceEntries_t(strm, aEntries);
    // Stays -1 if no item with a reference is found, which matches none of the expected values.
    SLONG slValue = -1;
    for (INDEX i = 0; i < aEntries.Count(); i++) {
      const CRtItem* pit = static_cast<const CRtItem*>(aEntries[i].re_mpObject.mp_pObject);
      if (aEntries[i].re_mpObject.mp_pdtType == CRtItem::md_pdtDataType && pit->it_pOther != nullptr)
        slValue = pit->it_pOther->it_slValue;
    }
    // These objects belong to no resource file, so they are deleted by hand. The value was copied
    // out before, because the item that holds the reference goes here.
    for (INDEX i = 0; i < aEntries.Count(); i++) mdDelete(aEntries[i].re_mpObject);
    return slValue;
  };
  WriteItemFile("Content/B.res", 2);
  WriteReferringFile("Content/A.res", 1, ObtainItem("Content/B.res"));
  WriteReferringFile("Content/C.res", 3, ObtainItem("Content/B.res"));
  resFreeUnusedStock();
  ASSERT_TRUE(StockFiles().empty());
  // Loads A and with it the first copy of B, which A's item goes on holding when B is reloaded
  // below.
  EXPECT_EQ(ObtainItem("Content/A.res")->it_pOther->it_slValue, 2);

  WriteItemFile("Content/B.res", 20);
  resReloadFile_t("Content/B.res");
  // Two copies of B exist now. The reference must find the new one with 20, not the old one with
  // 2.
  EXPECT_EQ(ReferencedValue("Content/C.res"), 20);
  resFreeUnusedStockTrivial();  // A goes, and with its item the old copy of B
  EXPECT_EQ(ReferencedValue("Content/C.res"), 20);

  resFreeUnusedStock();
  ASSERT_TRUE(StockFiles().empty());
  // The stock is empty, so following the reference loads B from disk again.
  EXPECT_EQ(ReferencedValue("Content/C.res"), 20);
  // C is not listed, because it was read outside the stock.
  EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/B.res"});

  Ptr<CResourceFile> prfOther = NewResource<CResourceFile>();
  CRtItem* pitOther = NewResource<CRtItem>();
  pitOther->it_slValue = 2000;
  prfOther->RegisterResource(pitOther);
  // Giving this file B's name puts it in B's place. The file on disk still holds 20, so reading
  // 2000 shows that the stock's object is used and not the disk.
  prfOther->SetFileName("Content/B.res");
  EXPECT_EQ(ReferencedValue("Content/C.res"), 2000);
}

TEST_F(StockTest, ReloadMakesEveryPtrSwitchToTheNewObject) {
  WriteItemFile("Content/A.res", 5, FALSE, 1);
  Ptr<CRtItem> pDefault = ObtainItem("Content/A.res");
  Ptr<CRtItem> pNamed = ObtainItem("Content/A.res", "Item0");
  Ptr<CResourceFile> pFile = resObtainFile_t("Content/A.res");
  CRtItem* pitOld = pDefault.Get();
  // The new values start at 50: the default item gets 50 and Item0 gets 51, so each pointer can be
  // matched to its own replacement.
  WriteItemFile("Content/A.res", 50, FALSE, 1);

  // Reloading happens while three pointers of two types hold the old copy: two to items and one to
  // the file itself.
  CResourceFile* prfNew = resReloadFile_t("Content/A.res");
  EXPECT_EQ(pDefault->it_slValue, 50);
  EXPECT_NE(pDefault.Get(), pitOld);
  EXPECT_EQ(pNamed->it_slValue, 51);
  EXPECT_EQ(pFile.Get(), prfNew);
  EXPECT_EQ(ObtainItem("Content/A.res"), pDefault.Get());
  EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/A.res"});
  EXPECT_TRUE(pDefault->IsShared());

  // The old copy dies with the last holder.
  const SLONG ctItems = CRtItem::md_pdtDataType->dt_ctObjects.load();
  pDefault = nullptr;
  pNamed = nullptr;
  pFile = nullptr;
  // The checks above used the pointers after the reload, so they refer to the new copy when the
  // count is taken. Clearing them removes no item.
  EXPECT_EQ(CRtItem::md_pdtDataType->dt_ctObjects.load(), ctItems);  // the new ones stay in the stock
  resFreeUnusedStock();
  // The two items that go are the new default and the new Item0.
  EXPECT_EQ(CRtItem::md_pdtDataType->dt_ctObjects.load(), ctItems - 2);
}

TEST_F(StockTest, FailedReloadKeepsTheOldCopy) {
  WriteItemFile("Content/A.res", 5);
  Ptr<CRtItem> p = ObtainItem("Content/A.res");
  // Damages the file on disk while its good copy is loaded and in use.
  WriteHard("Content/A.res", "DRVB broken");
  EXPECT_THROW(resReloadFile_t("Content/A.res"), CFileException);
  EXPECT_EQ(p->it_slValue, 5);
  // Replacement must not begin until the new copy has loaded completely. Otherwise p would lead
  // away from the only good object.
  EXPECT_FALSE(p->IsReplaced());
  EXPECT_EQ(ObtainItem("Content/A.res"), p.Get());
}

TEST_F(StockTest, MissingAndDamagedFilesGiveClearErrorsAndLeaveTheStockUnchanged) {
  WriteItemFile("Content/Good.res", 1);
  Ptr<CRtItem> pGood = ObtainItem("Content/Good.res");
  WriteItemFile("Content/Truncated.res", 1);
  const std::string strGood = ReadHard("Content/Truncated.res");
  // Half of a good file: it begins correctly and then ends too early, which is a different kind of
  // damage from the garbage below.
  WriteHard("Content/Truncated.res", strGood.substr(0, strGood.size() / 2));
  WriteHard("Content/Garbage.res", "DRVB" + std::string(40, '\xFF'));
  struct {
    const char* strFile;
    const char* strExpected;  // part of the message
  } aCases[] = {
      {"Content/Missing.res", "Cannot open file Content/Missing.res"},
      {"Content/Truncated.res", "Content/Truncated.res: damaged file"},
      {"Content/Garbage.res", "Content/Garbage.res: damaged file"},
  };
  const SLONG ctItems = CRtItem::md_pdtDataType->dt_ctObjects.load();
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strFile);
    try {
      ObtainItem(c.strFile);
      // Reached only if the obtain did not throw. Without it, a damaged file that loads would pass
      // unnoticed.
      ADD_FAILURE() << "loaded";
    } catch (const CFileException& ex) {
      EXPECT_NE(strstr(ex.GetDescription(), c.strExpected), nullptr) << ex.GetDescription();
    }
    EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/Good.res"});
    // Items created before the error was found must be destroyed again. A leak would show here
    // even when the file list is right.
    EXPECT_EQ(CRtItem::md_pdtDataType->dt_ctObjects.load(), ctItems);
  }
  // A failed file is not kept: once it is repaired, the next obtain loads it.
  WriteItemFile("Content/Missing.res", 9);
  // This name failed in the loop above, so a remembered failure would make this obtain throw.
  EXPECT_EQ(ObtainItem("Content/Missing.res")->it_slValue, 9);
}

TEST_F(StockTest, ObtainChecksTheTypeAndTheResourceName) {
  WriteItemFile("Content/A.res", 5);
  struct {
    CDataType* pdt;
    const char* strName;
    const char* strExpected;
  } aCases[] = {
      {CRtOther::md_pdtDataType, nullptr, "Content/A.res: resource is a CRtItem, not a CRtOther."},
      {CRtItem::md_pdtDataType, "Nothing", "Resource Nothing not found in Content/A.res."},
  };
  // The file itself loads in both cases. What fails is the check of the resource found in it, or
  // the search for the name.
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strExpected);
    try {
      resObtainResource_t(c.pdt, "Content/A.res", c.strName);
      ADD_FAILURE() << "obtained";
    } catch (const CFileException& ex) {
      EXPECT_STREQ(ex.GetDescription(), c.strExpected);
    }
  }
  EXPECT_NE(resObtainResource_t(CResource::md_pdtDataType, "Content/A.res"), nullptr);  // a base class fits
  // A null data type asks for no type check at all.
  EXPECT_NE(resObtainResource_t(nullptr, "Content/A.res"), nullptr);
}

// Stands in for an item that cannot be loaded. Its text "default item" differs from the "default"
// that written items carry, so the cases can tell the two apart.
CResource* CreateDefaultItem(IDENT) {
  CRtItem* pit = NewResource<CRtItem>();
  pit->it_strText = "default item";
  return pit;
}

TEST_F(StockTest, NonThrowingObtainFollowsItsArguments) {
  WriteItemFile("Content/A.res", 5, FALSE, 2);
  // The creator is found by the class name of the requested type. It is used only when a case
  // allows a default.
  rscRegisterDefaultResourceCreator("CRtItem", &CreateDefaultItem);
  struct {
    INDEX iMethod, bAllowDefault, bReportErrors;
    const char* strName;
    const char* strSecond;
    const char* strText;  // it_strText of the result; null for no result
    INDEX ctErrors;
  } aCases[] = {
      {0, 0, 1, "Content/A.res", nullptr, "default", 0},
      {0, 0, 0, "Content/A.res#11", nullptr, "", 0},  // a sub-resource path
      {0, 0, 0, "Content/A.res", "Item0", "", 0},     // a named resource inside the file
      {0, 0, 1, "Content/Missing.res", nullptr, nullptr, 1},
      {0, 0, 0, "Content/Missing.res", nullptr, nullptr, 0},
      {0, 1, 1, "Content/Missing.res", nullptr, "default item", 1},
      {0, 1, 0, "Content/A.res#99", nullptr, "default item", 0},
      {0, 0, 1, "", nullptr, nullptr, 1},
      {3, 0, 1, "Content/A.res", nullptr, nullptr, 1},  // no such method
  };
  // An allowed default does not silence the report: the missing file with both flags set gives the
  // default item and one error. With reporting off, the same default comes without a message.
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strName);
    conBeginCapture();
    Ptr<CRtItem> p = static_cast<CRtItem*>(resObtainResource(
        CRtItem::md_pdtDataType, c.iMethod, c.bAllowDefault, c.bReportErrors, c.strName, c.strSecond));
    const CStringArray astr = conEndCapture();
    EXPECT_EQ(astr.Count(), c.ctErrors);
    if (c.strText == nullptr) {
      EXPECT_EQ(p.Get(), nullptr);
    } else {
      ASSERT_NE(p.Get(), nullptr);
      if (c.strText[0] != 0) {
        EXPECT_EQ(p->it_strText, c.strText);
      }
    }
  }
  // Values count up from the default's 5: Item0 with ID 10 has 6 and Item1 with ID 11 has 7.
  EXPECT_EQ(
      static_cast<CRtItem*>(resObtainResource(CRtItem::md_pdtDataType, 0, 0, 0, "Content/A.res#11", nullptr))
          ->it_slValue,
      7);
  // Takes the creator away again, so that tests running later do not get default items from it.
  rscUnregisterDefaultResourceCreator("CRtItem");
}

TEST_F(StockTest, FileThatRefersToItselfLoadsWithTheCycleReported) {
  // A cycle cannot be written in one go: B is saved alone, A is saved with its reference to B, and
  // then B is changed in memory and saved again.
  WriteItemFile("Content/B.res", 2);
  WriteReferringFile("Content/A.res", 1, ObtainItem("Content/B.res"));
  {
    // B now refers back to A.
    Ptr<CRtItem> pitA = ObtainItem("Content/A.res");
    pitA->it_pOther->it_pOther = pitA;
    resObtainFile_t("Content/B.res")->SaveFile_t();
    // The two items would otherwise hold each other in memory after pitA goes.
    pitA->it_pOther->it_pOther = nullptr;
  }
  corResetForTests();  // a fresh stock
  conBeginCapture();
  Ptr<CRtItem> pitA = ObtainItem("Content/A.res");
  const CStringArray astr = conEndCapture();
  ASSERT_NE(pitA->it_pOther.Get(), nullptr);
  // Loading A loads B, which asks for A before A is finished. That inner reference is left null,
  // while the outer one from A to B works.
  EXPECT_EQ(pitA->it_pOther->it_pOther.Get(), nullptr);
  bool bReported = false;
  // Searches every captured line, so the test does not depend on how many other messages appear or
  // in which order.
  for (INDEX i = 0; i < astr.Count(); i++) {
    bReported = bReported || strstr(astr[i].c_str(), "Content/A.res refers to itself") != nullptr;
  }
  EXPECT_TRUE(bReported);
}

TEST_F(StockTest, ListByDataTypeGoesInLoadOrder) {
  WriteItemFile("Content/B.res", 2, FALSE, 1);
  WriteItemFile("Content/A.res", 1);
  ObtainItem("Content/B.res");
  ObtainItem("Content/A.res");
  // Adds a resource of another type, which the list of CRtItem objects must leave out.
  Ptr<CResourceFile> pf = NewResource<CResourceFile>();
  pf->RegisterResource(NewResource<CRtOther>());
  pf->SetFileName("Content/Other.res");
  CDynamicContainer<CResource> cres;
  resListResourcesByDataType(CRtItem::md_pdtDataType, cres);
  ASSERT_EQ(cres.Count(), 3);
  // B was obtained first, so its default with 2 and Item0 with 3 come before A's item with 1,
  // although A sorts first by name.
  EXPECT_EQ(static_cast<CRtItem*>(cres.Pointer(0))->it_slValue, 2);
  EXPECT_EQ(static_cast<CRtItem*>(cres.Pointer(1))->it_slValue, 3);
  EXPECT_EQ(static_cast<CRtItem*>(cres.Pointer(2))->it_slValue, 1);
  resListResourcesByDataType(CResource::md_pdtDataType, cres);
  EXPECT_EQ(cres.Count(), 3 + 4);
}

// A resource that owns another resource, for exposing.
class CRtHolder : public CResource {
  MD_DECLARE_CLASS(CRtHolder)
 public:
  ~CRtHolder() override {
    // Gives back the one reference taken when the owned item was stored. The pointer may be null
    // if nothing was ever stored.
    if (ho_pitOwned != nullptr) ho_pitOwned->RemRef();
  }
  CRtItem* ho_pitOwned = nullptr;  // owned (holds one reference)
};

TEST_F(StockTest, ExposeRegistersOwnedResourcesWithNewIds) {
  // Registers the class once per process, even if the test is repeated. It has to happen before
  // the first holder is created.
  static std::once_flag of;
  std::call_once(of, [] {
    MD_BEGIN_CLASS(CRtHolder, "CRtHolder", 1, "CResource", 0);
    MD_MEMBER(ho_pitOwned, "CRtItem*", "Owned", "1", SMF_OWNED);
    MD_END_CLASS();
  });
  Ptr<CResourceFile> pf = NewResource<CResourceFile>();
  CRtHolder* pho = NewResource<CRtHolder>();
  pho->ho_pitOwned = NewResource<CRtItem>();
  // The field is a plain pointer, so the reference is added by hand, to be matched by RemRef in
  // the destructor.
  pho->ho_pitOwned->AddRef();
  pf->RegisterResource(pho);
  // The explicit ID 7 fixes what comes next: the exposed item gets 8, so it does not collide with
  // an ID in use.
  pf->RegisterResource(NewResource<CRtItem>(), 7);
  resExposeAllResources(pf);
  ASSERT_EQ(pf->GetResourcesCount(), 3);
  EXPECT_EQ(pf->FindResourceByID(8), pho->ho_pitOwned);
  EXPECT_EQ(pho->ho_pitOwned->GetResourceFile(), pf.Get());
  // The owned item now belongs to the file, so a second run finds nothing to register and the
  // count stays at 3.
  resExposeAllResources(pf);  // nothing new
  EXPECT_EQ(pf->GetResourcesCount(), 3);
}

TEST_F(StockTest, UnsharedCopyIsPrivate) {
  WriteItemFile("Content/A.res", 5);
  CRtItem* pitShared = ObtainItem("Content/A.res");
  // The copy has the same contents but belongs to no file, so changing it does not touch the item
  // that others obtain from the stock.
  Ptr<CRtItem> pCopy = static_cast<CRtItem*>(resUnshareResource(pitShared));
  ASSERT_NE(pCopy.Get(), nullptr);
  EXPECT_NE(pCopy.Get(), pitShared);
  EXPECT_EQ(pCopy->it_slValue, 5);
  EXPECT_EQ(pCopy->it_strText, "default");
  EXPECT_EQ(pCopy->GetResourceFile(), nullptr);
  EXPECT_FALSE(pCopy->IsShared());
}

TEST_F(StockTest, StockDiffListsAddedAndRemovedFiles) {
  WriteItemFile("Content/A.res", 1);
  WriteItemFile("Content/B.res", 2);
  Ptr<CRtItem> pA = ObtainItem("Content/A.res");
  // The stored state contains A only. Later differences are measured against this moment.
  resStoreStockState();
  ObtainItem("Content/B.res");
  pA = nullptr;
  // Nothing holds either file now, so both go. B is then loaded again, which leaves it as the one
  // addition and A as the one removal.
  resFreeUnusedStockTrivial();
  ObtainItem("Content/B.res");
  conBeginCapture();
  resDisplayStockDiff();
  resDumpStock();
  const CStringArray astr = conEndCapture();
  // ASSERT, because the lines below index up to 3. More output is allowed.
  ASSERT_GE(astr.Count(), 4);
  EXPECT_EQ(astr[0], "+ Content/B.res");
  EXPECT_EQ(astr[1], "- Content/A.res");
  EXPECT_EQ(astr[2], "Resource stock: 1 files.");
  EXPECT_EQ(astr[3], "Content/B.res (1 references)");
}

TEST_F(StockTest, CsvDumpGroupsRowsUnderTheirHeader) {
  for (INDEX i = 0; i < 2; i++) {
    CResourceFile* prf = NewResource<CResourceFile>();
    CRtOther* pot = NewResource<CRtOther>();
    pot->ot_slValue = 10 + i;
    prf->RegisterResource(pot);
    // The file enters the stock by being named and is never saved, so the dump must work from the
    // objects in memory.
    prf->SetFileName(("Content/Other" + std::to_string(i) + ".res").c_str());
  }
  WriteItemFile("Content/A.res", 1);
  ObtainItem("Content/A.res");  // items give no row
  resDumpStockCSV();
  // Both files fall under a single header line, and their rows keep the order in which the files
  // were named.
  EXPECT_EQ(ReadHard("Temp/DebugInfo/OtherRelated.csv"),
            "File,Value\nContent/Other0.res,10\nContent/Other1.res,11\n");
}

}  // namespace

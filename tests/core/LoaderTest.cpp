// Tests of CResourceLoader and post-load tasks: a world-sized file read on the task pool while
// the test thread polls, hooks and tasks in the resolve step on the test thread, failures,
// deleting a loader that loads, and the tasks of synchronous loads.
#include <chrono>

#include "ResourceTestFixture.h"

using namespace DrovaneEngine;
using namespace DrovaneEngine::restest;

namespace {

constexpr INDEX CT_WORLD_NODES = 10000;

class LoaderTest : public CResourceTestBase {
 protected:
  // "Content/Item.res" with one item, and a world of ctNodes nodes that refers to that item.
  void WriteWorld(const char* strFile, INDEX ctNodes) {
    WriteItemFile("Content/Item.res", 77);
    Ptr<CResourceFile> pf = NewResource<CResourceFile>();
    CRtWorld* pwo = NewResource<CRtWorld>();
    for (INDEX i = 0; i < ctNodes; i++) {
      CRtNode* pnd = static_cast<CRtNode*>(mdNew_t(CRtNode::md_pdtDataType).mp_pObject);
      pnd->nd_slValue = i;
      pwo->wo_cnNodes.Add(pnd);
    }
    pwo->wo_pItem = static_cast<CRtItem*>(resObtainResource_t(CRtItem::md_pdtDataType, "Content/Item.res"));
    pwo->wo_slTag = 5;
    pf->RegisterResource(pwo);
    pf->SaveFileAs_t(strFile);
    pf = nullptr;
    resFreeUnusedStock();
    ASSERT_TRUE(StockFiles().empty());
    Log().Clear();
  }
  // Polls as a simulation step would; gives up after a minute rather than hang.
  static INDEX PollUntilFinished(CResourceLoader& rl, bool bStockStaysEmpty = true) {
    INDEX ctPolls = 0;
    const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!rl.IsFinished() && std::chrono::steady_clock::now() < tmEnd) {
      if (bStockStaysEmpty) {
        EXPECT_TRUE(StockFiles().empty()) << "the worker put a file into the stock";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ctPolls++;
    }
    EXPECT_TRUE(rl.IsFinished());
    return ctPolls;
  }
};

TEST_F(LoaderTest, WorldLoadsOnThePoolAndResolvesOnTheTestThread) {
  WriteWorld("Content/World.res", CT_WORLD_NODES);
  CResourceLoader rl;
  EXPECT_FALSE(rl.IsPrepared());
  rl.PrepareLoader(CRtWorld::md_pdtDataType, "Content/World.res");
  EXPECT_TRUE(rl.IsPrepared());
  EXPECT_FALSE(rl.IsLoading());
  const Time tmBefore = timUptimeNow();
  rl.BeginLoading();
  EXPECT_TRUE(rl.IsLoading());
  EXPECT_EQ(rl.GetFileName(), "Content/World.res");
  EXPECT_GE(rl.GetLoadStartTime(), tmBefore);
  PollUntilFinished(rl);

  // Read and fixed up, but no hook or task has run, and the stock has nothing yet.
  EXPECT_TRUE(rl.IsLoading());
  EXPECT_FALSE(rl.IsResolved());
  EXPECT_EQ(Log().rl_ctPostRead.load(), 0);
  EXPECT_TRUE(Log().Events().empty());
  EXPECT_TRUE(StockFiles().empty());
  EXPECT_EQ(rl.GetLoadedResource(), nullptr);

  rl.ResolveResource();
  EXPECT_TRUE(rl.IsResolved());
  EXPECT_EQ(Log().rl_ctPostRead.load(), CT_WORLD_NODES);
  EXPECT_EQ(Log().rl_ctPostReadOffThread.load(), 0);
  const std::string strAfter = "main after " + std::to_string(CT_WORLD_NODES) + " post-reads on CRtWorld";
  EXPECT_EQ(Log().Events(), (std::vector<std::string>{"world post-read main", "task constructed " + strAfter,
                                                      "task post-read " + strAfter}));
  CRtWorld* pwo = static_cast<CRtWorld*>(rl.GetLoadedResource());
  ASSERT_NE(pwo, nullptr);
  ASSERT_EQ(pwo->wo_cnNodes.Count(), CT_WORLD_NODES);
  EXPECT_EQ(pwo->wo_cnNodes.Pointer(CT_WORLD_NODES - 1)->nd_slValue, CT_WORLD_NODES - 1);
  EXPECT_EQ(pwo->wo_slTag, 5);
  EXPECT_TRUE(pwo->IsShared());
  // The file the world refers to came along and is shared too.
  EXPECT_EQ(StockFiles(), (std::vector<std::string>{"Content/Item.res", "Content/World.res"}));
  EXPECT_EQ(pwo->wo_pItem.Get(), resObtainResource_t(CRtItem::md_pdtDataType, "Content/Item.res"));

  // Resetting drops the loader's reference, so the files can go.
  Ptr<CRtWorld> pKeep = pwo;
  rl.ResetLoader();
  EXPECT_FALSE(rl.IsPrepared());
  EXPECT_FALSE(rl.IsLoading());
  resFreeUnusedStock();
  EXPECT_EQ(StockFiles().size(), 2u);
  pKeep = nullptr;
  resFreeUnusedStock();
  EXPECT_TRUE(StockFiles().empty());
}

TEST_F(LoaderTest, FailedLoadsAreLoggedAndLeaveTheStockUnchanged) {
  WriteWorld("Content/World.res", 10);
  const std::string strWorld = ReadHard("Content/World.res");
  WriteHard("Content/Broken.res", strWorld.substr(0, strWorld.size() - 4));  // no end marker
  struct {
    const char* strFile;
    CDataType* pdt;
    const char* strExpected;  // part of the logged line
  } aCases[] = {
      {"Content/Missing.res", CRtWorld::md_pdtDataType, "Cannot open file Content/Missing.res"},
      {"Content/Broken.res", CRtWorld::md_pdtDataType, "Content/Broken.res: damaged file"},
  };
  const SLONG ctTasks = CRtTask::md_pdtDataType->dt_ctObjects.load();
  const SLONG ctItems = CRtItem::md_pdtDataType->dt_ctObjects.load();
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strFile);
    Log().Clear();
    CResourceLoader rl;
    rl.PrepareLoader(c.pdt, c.strFile);
    rl.BeginLoading();
    PollUntilFinished(rl);
    conBeginCapture();
    rl.ResolveResource();
    const CStringArray astr = conEndCapture();
    ASSERT_EQ(astr.Count(), 1);
    EXPECT_NE(strstr(astr[0].c_str(), c.strExpected), nullptr) << astr[0].c_str();
    EXPECT_TRUE(rl.IsResolved());
    EXPECT_EQ(rl.GetLoadedResource(), nullptr);
    EXPECT_TRUE(StockFiles().empty());
    EXPECT_TRUE(Log().Events().empty());  // no task of the failed load ran
  }
  // Everything the failed loads made is gone: deferred tasks and the file they referred to.
  EXPECT_EQ(CRtTask::md_pdtDataType->dt_ctObjects.load(), ctTasks);
  EXPECT_EQ(CRtItem::md_pdtDataType->dt_ctObjects.load(), ctItems);
}

TEST_F(LoaderTest, LoadOfAnotherTypeIsRefused) {
  WriteItemFile("Content/Item.res", 1);
  CResourceLoader rl;
  rl.PrepareLoader(CRtWorld::md_pdtDataType, "Content/Item.res");
  rl.BeginLoading();
  conBeginCapture();
  rl.ResolveResource();  // waits for the worker
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(astr[0], "Content/Item.res: resource is a CRtItem, not a CRtWorld.");
  EXPECT_EQ(rl.GetLoadedResource(), nullptr);
}

TEST_F(LoaderTest, DeletingALoaderWhileItLoadsWaitsAndDiscardsTheLoad) {
  WriteWorld("Content/World.res", CT_WORLD_NODES);
  const SLONG ctNodes = CRtNode::md_pdtDataType->dt_ctObjects.load();
  const SLONG ctTasks = CRtTask::md_pdtDataType->dt_ctObjects.load();
  {
    CResourceLoader rl;
    rl.PrepareLoader(CRtWorld::md_pdtDataType, "Content/World.res");
    rl.BeginLoading();
  }
  EXPECT_EQ(CRtNode::md_pdtDataType->dt_ctObjects.load(), ctNodes);
  EXPECT_EQ(CRtTask::md_pdtDataType->dt_ctObjects.load(), ctTasks);
  EXPECT_TRUE(Log().Events().empty());
  EXPECT_TRUE(StockFiles().empty());
}

TEST_F(LoaderTest, ResolveTakesTheCopyThatIsInTheStockAlready) {
  WriteItemFile("Content/Item.res", 3);
  CResourceLoader rl;
  rl.PrepareLoader(CRtItem::md_pdtDataType, "Content/Item.res");
  rl.BeginLoading();
  CResource* presSync = resObtainResource_t(CRtItem::md_pdtDataType, "Content/Item.res");
  PollUntilFinished(rl, false);
  rl.ResolveResource();
  EXPECT_EQ(rl.GetLoadedResource(), presSync);
  EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/Item.res"});
}

TEST_F(LoaderTest, SynchronousLoadRunsItsTasksAfterThePostReadHooks) {
  WriteWorld("Content/World.res", 10);
  Ptr<CRtWorld> pwo =
      static_cast<CRtWorld*>(resObtainResource_t(CRtWorld::md_pdtDataType, "Content/World.res"));
  EXPECT_EQ(Log().Events(),
            (std::vector<std::string>{"world post-read main",
                                      "task post-read main after 10 post-reads on CRtWorld"}));
}

// A file type whose loading attaches a task to one resource and then moves it to another.
class CRtTaskMovingType : public CResourceFileType {
  MD_DECLARE_CLASS(CRtTaskMovingType)
 public:
  INDEX GetLoadPriority() override { return 300; }
  BOOL TestFileName(const char* strFileName) override { return strMatches(strFileName, "*.moving"); }
  BOOL TestStream(CStream&) override { return TRUE; }
  CResourceFile* Load_t(CStream&) override {
    CResourceFile* prf = NewResource<CResourceFile>();
    CRtItem* pitOld = NewResource<CRtItem>();
    CRtOther* potNew = NewResource<CRtOther>();
    prf->RegisterResource(pitOld);
    prf->RegisterResource(potNew, 1);
    mlAddPostLoadTask(pitOld, NewTask("moved"));
    mlReplaceResourceTaskList(pitOld, potNew);
    Log().Add("loaded");
    return prf;
  }
};

TEST_F(LoaderTest, ReplacedTaskListRunsOnTheNewResourceAtTheEndOfTheLoad) {
  static std::once_flag of;
  std::call_once(of, [] {
    MD_BEGIN_CLASS(CRtTaskMovingType, "CRtTaskMovingType", 1, "CResourceFileType", 0);
    MD_END_CLASS();
  });
  Ptr<CRtTaskMovingType> pft = NewResource<CRtTaskMovingType>();
  pft->Register();
  WriteHard("Content/Tasks.moving", "x");
  resObtainFile_t("Content/Tasks.moving");
  EXPECT_EQ(Log().Events(),
            (std::vector<std::string>{"loaded", "task moved main after 0 post-reads on CRtOther"}));
  pft->Unregister();
}

TEST_F(LoaderTest, ProxyTakesTheLoadedResourceAsItsReplacement) {
  WriteItemFile("Content/Item.res", 8, FALSE, 1);
  EXPECT_EQ(resCreateResourceProxy(CRtItem::md_pdtDataType, "Content/Item.res", nullptr), nullptr);  // off
  resSetDelayedLoading(TRUE);
  Ptr<CSmartObject> pDefault = resCreateResourceProxy(CRtItem::md_pdtDataType, "Content/Item.res", nullptr);
  Ptr<CSmartObject> pNamed = resCreateResourceProxy(CRtItem::md_pdtDataType, "Content/Item.res", "Item0");
  ASSERT_NE(pDefault.GetRawObject(), nullptr);
  EXPECT_EQ(pDefault->mdGetDataType(), CResourceProxy::md_pdtDataType);
  EXPECT_TRUE(StockFiles().empty());  // nothing loads before it is asked to
  for (CSmartObject* pso : {pDefault.GetRawObject(), pNamed.GetRawObject()}) {
    pso->InitiateDelayedLoad();
    const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pso->IsReplacementReady() && std::chrono::steady_clock::now() < tmEnd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  CResource* presDefault = resObtainResource_t(CRtItem::md_pdtDataType, "Content/Item.res");
  EXPECT_EQ(pDefault.Get(), presDefault);  // the Ptr switched over
  EXPECT_EQ(pNamed.Get(), resObtainResource_t(CRtItem::md_pdtDataType, "Content/Item.res", "Item0"));

  // The list lets go of proxies that nothing else holds.
  conBeginCapture();
  resDumpResourceProxies();
  resFreeUnusedProxies();
  resDumpResourceProxies();
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 4);
  EXPECT_EQ(astr[0], "Resource proxies: 2.");
  EXPECT_EQ(astr[1], "  Content/Item.res : 0 references, loaded");
  EXPECT_EQ(astr[2], "  Content/Item.res Item0: 0 references, loaded");
  EXPECT_EQ(astr[3], "Resource proxies: 0.");
}

// A load task made without a job (as the generic construction makes one) has nothing to do.
TEST_F(LoaderTest, LoadTaskWithoutAJobDoesNothing) {
  CLoadResourceTask lrt(nullptr);
  conBeginCapture();
  lrt.OnExecute(nullptr);
  const CStringArray astr = conEndCapture();
  // Nothing was read, reported or put into the stock.
  EXPECT_EQ(lrt.lrt_pjob, nullptr);
  EXPECT_EQ(astr.Count(), 0);
  EXPECT_TRUE(StockFiles().empty());
  EXPECT_TRUE(Log().Events().empty());
}

}  // namespace

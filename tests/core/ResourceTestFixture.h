// Declared resource classes and a temporary application root shared by the tests of resources,
// the stock, the loader and module resources.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Loader.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "core/src/Path_local.h"

namespace DrovaneEngine {
namespace restest {

// What the hooks and tasks saw, in order.
struct CRtLog {
  std::mutex rl_mutex;
  std::vector<std::string> rl_astrEvents;
  std::atomic<INDEX> rl_ctPostRead{0};
  std::atomic<INDEX> rl_ctPostReadOffThread{0};  // post-read hooks that ran on another thread
  std::thread::id rl_idMain;
  void Add(const std::string& str) {
    std::lock_guard<std::mutex> lock(rl_mutex);
    rl_astrEvents.push_back(str);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(rl_mutex);
    return rl_astrEvents;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(rl_mutex);
    rl_astrEvents.clear();
    rl_ctPostRead = 0;
    rl_ctPostReadOffThread = 0;
    rl_idMain = std::this_thread::get_id();
  }
};
inline CRtLog& Log() {
  static CRtLog rl;
  return rl;
}

// A resource with a value, a text and a reference to another resource.
class CRtItem : public CResource {
  MD_DECLARE_CLASS(CRtItem)
 public:
  SLONG it_slValue = 0;
  CString it_strText;
  Ptr<CRtItem> it_pOther;
};

// A resource of another class, for type checks and CSV dumps.
class CRtOther : public CResource {
  MD_DECLARE_CLASS(CRtOther)
 public:
  SLONG ot_slValue = 0;
  CStockDumpInfo GetSimpleInfoCSV() override {
    return CStockDumpInfo{strPrintF("%1,%2", GetFileName(), ot_slValue), "File,Value", "OtherRelated.csv"};
  }
};

// A task that writes what it saw into the log.
class CRtTask : public CResourceTask {
  MD_DECLARE_CLASS(CRtTask)
 public:
  CString tk_strTag;
  void OnExecute(CResource* pres) override {
    const bool bMain = std::this_thread::get_id() == Log().rl_idMain;
    Log().Add(std::string("task ") + tk_strTag.c_str() + (bMain ? " main" : " other") + " after " +
              std::to_string(Log().rl_ctPostRead.load()) + " post-reads" +
              (pres != nullptr ? std::string(" on ") + pres->mdGetDataType()->GetNameText() : std::string()));
  }
};

inline CRtTask* NewTask(const char* strTag) {
  CRtTask* ptk = static_cast<CRtTask*>(mdNew_t(CRtTask::md_pdtDataType).mp_pObject);
  ptk->tk_strTag = strTag;
  return ptk;
}

// An object of a world: its post-read hook counts where it ran.
class CRtNode : public CObject {
  MD_DECLARE_CLASS(CRtNode)
 public:
  SLONG nd_slValue = 0;
  void mdPostRead() {
    Log().rl_ctPostRead++;
    if (std::this_thread::get_id() != Log().rl_idMain) {
      Log().rl_ctPostReadOffThread++;
    }
  }
};

// A world-like resource that owns many nodes. Made on a loader thread, its constructor defers
// its "registration" with a post-load task, as engine classes with global lists do.
class CRtWorld : public CResource {
  MD_DECLARE_CLASS(CRtWorld)
 public:
  CRtWorld() {
    if (corIsLoaderThread()) {
      mlAddPostLoadTask(this, NewTask("constructed"));
    }
  }
  ~CRtWorld() override {
    for (INDEX i = 0; i < wo_cnNodes.Count(); i++) {
      mdDelete(CMetaPointer(CRtNode::md_pdtDataType, static_cast<void*>(wo_cnNodes.Pointer(i))));
    }
  }
  CDynamicContainer<CRtNode> wo_cnNodes;  // owned
  Ptr<CRtItem> wo_pItem;
  SLONG wo_slTag = 0;
  void mdPostRead() {
    Log().Add(std::string("world post-read ") +
              (std::this_thread::get_id() == Log().rl_idMain ? "main" : "other"));
    mlAddPostLoadTask(NewTask("post-read"), this);
  }
};

inline void DeclareResTestTypes() {
  static std::once_flag of;
  std::call_once(of, [] {
    corDeclareResourceTypes();
    mdModuleDeclareBeg("ResourceTests");
    MD_BEGIN_CLASS(CRtItem, "CRtItem", 1, "CResource", 0);
    MD_MEMBER(it_slValue, "SLONG", "Value", "1", 0);
    MD_MEMBER(it_strText, "CString", "Text", "2", 0);
    MD_MEMBER(it_pOther, "Ptr<CRtItem>", "Other", "3", 0);
    MD_END_CLASS();
    MD_BEGIN_CLASS(CRtOther, "CRtOther", 1, "CResource", 0);
    MD_MEMBER(ot_slValue, "SLONG", "Value", "1", 0);
    MD_END_CLASS();
    MD_BEGIN_CLASS(CRtTask, "CRtTask", 1, "CResourceTask", 0);
    MD_END_CLASS();
    MD_BEGIN_CLASS(CRtNode, "CRtNode", 1, "CObject", 0);
    MD_MEMBER(nd_slValue, "SLONG", "Value", "1", 0);
    MD_HOOK(MD_POSTREAD, &CRtNode::mdPostRead);
    MD_END_CLASS();
    MD_BEGIN_CLASS(CRtWorld, "CRtWorld", 1, "CResource", 0);
    MD_MEMBER(wo_cnNodes, "CDynamicContainer<CRtNode>", "Nodes", "1", SMF_OWNED);
    MD_MEMBER(wo_pItem, "Ptr<CRtItem>", "Item", "2", 0);
    MD_MEMBER(wo_slTag, "SLONG", "Tag", "3", 0);
    MD_HOOK(MD_POSTREAD, &CRtWorld::mdPostRead);
    MD_END_CLASS();
    mdModuleDeclareEnd();
  });
}

template <class T>
T* NewResource() {
  return static_cast<T*>(mdNew_t(T::md_pdtDataType).mp_pObject);
}

// Each test gets a fresh application root in its own temporary folder and a clean stock.
class CResourceTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareResTestTypes();
    Log().Clear();
    char achTemplate[] = "/tmp/drvresXXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRootPath(m_strRoot.c_str());
  }
  void TearDown() override {
    corResetForTests();
    corSetApplicationRootPath(m_strOldRoot.c_str());
    const std::string strCommand = "rm -rf '" + m_strRoot + "'";
    ASSERT_EQ(system(strCommand.c_str()), 0);
  }

  // Writes a file of one default CRtItem (and more items by id) through the generic type.
  void WriteItemFile(const char* strFile, SLONG slValue, BOOL bText = FALSE, INDEX ctMoreItems = 0) {
    CResourceFile* prf = NewResource<CResourceFile>();
    Ptr<CResourceFile> pKeep = prf;
    CRtItem* pit = NewResource<CRtItem>();
    pit->it_slValue = slValue;
    pit->it_strText = "default";
    prf->RegisterResource(pit);
    for (INDEX i = 0; i < ctMoreItems; i++) {
      CRtItem* pitMore = NewResource<CRtItem>();
      pitMore->it_slValue = slValue + 1 + i;
      prf->RegisterModuleResource(pitMore, 10 + i, ("Item" + std::to_string(i)).c_str());
    }
    prf->SetTextForm(bText);
    prf->SaveFileAs_t(strFile);
  }
  void WriteHard(const char* strSoft, const std::string& strData) const {
    const std::string strPath = m_strRoot + "/" + strSoft;
    corMakeDirsForFile(strPath);
    std::ofstream f(strPath, std::ios::binary);
    f << strData;
  }
  std::string ReadHard(const char* strSoft) const {
    std::ifstream f(m_strRoot + "/" + strSoft, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The names of the stock's files that hold resources, in load order.
  static std::vector<std::string> StockFiles() {
    CDynamicContainer<CResource> cres;
    resListResourcesByDataType(nullptr, cres);
    std::vector<std::string> astr;
    for (INDEX i = 0; i < cres.Count(); i++) {
      const std::string str = cres.Pointer(i)->GetFileName().c_str();
      if (astr.empty() || astr.back() != str) {
        astr.push_back(str);
      }
    }
    return astr;
  }

  std::string m_strRoot;
  std::string m_strOldRoot;
};

}  // namespace restest
}  // namespace DrovaneEngine

// Internal declarations of the resource layer: the stock's lock and index, loading a file through
// the file types, and the load sessions that collect post-read hooks and post-load tasks.
#pragma once

#include <memory>
#include <vector>

#include "Core/Loader.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Threads.h"

namespace DrovaneEngine {

// The stock's recursive mutex; it also guards the entry tables of every resource file. Lock
// order: the registry's mutex before this one; no registry call is made while it is held.
CSyncMutex& resGetStockMutex();

// A soft file name as the stock keys it: "\" becomes "/", a leading "./" is dropped.
CString resNormaliseFileName(const char* strFile);

// The resource an object is, or null when it is none (a null object, another class).
CResource* resCastToResource(CMetaPointer mp);
// Follows the replacement chain to its newest object (no reference is added).
CResource* resFollowReplacement(CResource* pres);

// ---- The stock index (Stock.cpp) ----
// The owner address of the references the stock holds.
const void* resGetStockMutexOwner();
// Puts a named file into the stock under its name; bTakeReference adds the stock's reference
// (FALSE: the caller hands over one it holds for the stock). Another file of the same name
// leaves the stock.
void resStockInsert(CResourceFile* prf, BOOL bTakeReference);
// Takes the file out of the stock index without touching its references. Called with the
// stock's mutex held.
void resStockForget(CResourceFile* prf);
// The file of that name in the stock with one reference added for the caller, or null.
CResourceFile* resStockFindReferenced(const CString& strKey);

struct CLoadedFile;
// Puts a file that a load session read into the stock, unless a copy arrived there meanwhile.
// Returns the file now in the stock under its name, with a reference added for the caller.
CResourceFile* resStockAdopt(CLoadedFile& lf);
// The file from the stock, or read when absent, with a reference added for the caller. On the
// engine thread a file read here enters the stock at once, after which its post-read hooks and
// post-load tasks run; inside a deferred session it joins that session instead.
CResourceFile* resObtainFileReferenced_t(const CString& strKey);

// Gives the serialiser the stock's hooks for resources of other files, unless some are set.
void resInstallSerialiserHooks();

// ---- Loading a file through the file types (ResourceFileType.cpp) ----
// Opens the file and lets the first type whose name and stream tests accept it read it. The
// generic type keeps the post-read hooks in pppr. The result is new and unnamed in the stock
// (its name is set, it is in no stock). Throws CFileException.
CResourceFile* resLoadFileThroughTypes_t(const CString& strKey, CPendingPostRead* pppr);
// The pending post-read phase the file type being run on this thread should fill; null when
// the hooks may run at once.
CPendingPostRead* resGetLoadPendingPostRead();
// Makes Core's generic file type exist and be registered.
void resEnsureGenericFileType();

// ---- Load sessions (Loader.cpp) ----

// One file read by a session, waiting for its post-read phase.
struct CLoadedFile {
  CString lf_strKey;
  CResourceFile* lf_prf = nullptr;  // referenced by the session
  std::unique_ptr<CPendingPostRead> lf_pppr;
  BOOL lf_bTakenFromStock = FALSE;  // the stock had a copy already; lf_prf is that copy
};

struct CPostLoadTask {
  CResource* plt_pres;       // not referenced
  CResourceTask* plt_ptask;  // owned
};

// A load on one thread at a time: a synchronous load of one file (with its own session), or
// everything a worker reads for one loader (a deferred session). Sessions nest per thread.
class CLoadSession {
 public:
  explicit CLoadSession(BOOL bDeferred) : ls_bDeferred(bDeferred) {}
  ~CLoadSession();  // releases its files and deletes the tasks that never ran
  CLoadSession(const CLoadSession&) = delete;
  CLoadSession& operator=(const CLoadSession&) = delete;

  // The innermost session of this thread, or null.
  static CLoadSession* Current();
  // A file of this session by its key, or null.
  CResourceFile* FindFile(const CString& strKey) const;
  // The post-read hooks of every file in read order (a hook may add tasks to this session).
  void RunPostRead();
  // The tasks in the order they were added, including tasks added while they run.
  void RunTasks();
  // Deletes every pending task without running it.
  void DiscardTasks();

  BOOL ls_bDeferred;
  std::vector<CLoadedFile> ls_alfFiles;
  std::vector<CPostLoadTask> ls_apltTasks;
  CLoadSession* ls_plsPrev = nullptr;  // while current on a thread
};

// Makes a session the current one of this thread for its own lifetime.
class CLoadSessionScope {
 public:
  explicit CLoadSessionScope(CLoadSession* pls);
  ~CLoadSessionScope();
  CLoadSessionScope(const CLoadSessionScope&) = delete;
  CLoadSessionScope& operator=(const CLoadSessionScope&) = delete;

 private:
  CLoadSession* lss_pls;
};

// Marks a file as being read on this thread; a second mark of the same name (a file that
// refers to itself through others) throws CFileException.
class CLoadingFileGuard {
 public:
  explicit CLoadingFileGuard(const CString& strKey);
  ~CLoadingFileGuard();
  CLoadingFileGuard(const CLoadingFileGuard&) = delete;
  CLoadingFileGuard& operator=(const CLoadingFileGuard&) = delete;
};

// Runs one task and deletes it; exceptions are reported.
void resRunPostLoadTask(CResource* pres, CResourceTask* ptask);
void resDeletePostLoadTask(CResourceTask* ptask);

// Deletes a declared object through its dynamic type (plain delete when it has none).
template <class T>
void resDeleteObject(T* p) {
  if (p == nullptr) return;
  CDataType* pdt = p->mdGetDataType();
  if (pdt != nullptr) {
    mdDelete(CMetaPointer(pdt, static_cast<void*>(p)));
  } else {
    delete p;
  }
}

// Creates a declared object of class T through the registry; throws when it cannot.
template <class T>
T* resNewObject_t() {
  corDeclareResourceTypes();
  return static_cast<T*>(mdNew_t(T::md_pdtDataType).mp_pObject);
}

}  // namespace DrovaneEngine

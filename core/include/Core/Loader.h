// Asynchronous loading of resource files (CResourceLoader), the post-load tasks that follow a
// load on the engine thread, and proxies for resources whose loading is delayed.
#pragma once

#include "Core/Resource.h"
#include "Core/Threads.h"
#include "Core/Time.h"

namespace DrovaneEngine {

class CLoadJob;  // the state a loader shares with its worker (internal)

// Loads one file on the task pool. The worker reads the file (objects are created, members
// and read hooks run, references are fixed up, files it refers to are read too); the resolve
// step on the engine thread puts the files into the stock and runs the post-read hooks, then
// the post-load tasks. A simulation polls it every step.
class CResourceLoader {
 public:
  CResourceLoader() = default;
  ~CResourceLoader();  // waits for a worker that still loads
  CResourceLoader(const CResourceLoader&) = delete;
  CResourceLoader& operator=(const CResourceLoader&) = delete;

  // Records what to load (resetting a previous load).
  void PrepareLoader(CDataType* pdt, const char* strFile);
  BOOL IsPrepared() const { return rl_bPrepared; }
  // Starts the load on the task pool. TRUE from here until ResetLoader.
  void BeginLoading();
  BOOL IsLoading() const { return rl_pjob != nullptr; }
  // The worker is done, with success or failure.
  BOOL IsFinished() const;
  BOOL IsResolved() const { return rl_bResolved; }
  // The resolve step, on the engine thread; waits for the worker when it has not finished. A
  // failure is logged "%1\n".
  void ResolveResource();
  // The default resource of the loaded file after the resolve step; null after a failure.
  CResource* GetLoadedResource() const;
  // Back to idle; drops the loaded file's reference (waits for a running worker).
  void ResetLoader();
  Time GetLoadStartTime() const { return rl_tmStart; }
  const CString& GetFileName() const { return rl_strFile; }

 private:
  CDataType* rl_pdtType = nullptr;
  CString rl_strFile;
  BOOL rl_bPrepared = FALSE;
  BOOL rl_bResolved = FALSE;
  Time rl_tmStart;
  CLoadJob* rl_pjob = nullptr;     // owned; null while idle
  Ptr<CResourceFile> rl_pfLoaded;  // the resolved file; null after a failure
};

// Loads the file of one loader on a pool thread. The loader outlives it: it waits for the
// task's signal before it lets the job go.
class CLoadResourceTask : public CBaseTask {
 public:
  explicit CLoadResourceTask(CLoadJob* pjob) : lrt_pjob(pjob) {}
  void OnExecute(CTaskPool* ptp) override;

  CLoadJob* lrt_pjob;  // not owned
};

// Work to run with a resource once it has finished loading (texture and buffer uploads).
class CResourceTask {
  MD_DECLARE_ROOT_CLASS(CResourceTask)
 public:
  CResourceTask() = default;
  virtual ~CResourceTask() = default;
  virtual void OnExecute(CResource* pres) = 0;
};

// Attaches a task to a resource; Core owns the task and deletes it after it ran. Tasks run on
// the engine thread in the order they were added: for a resource being loaded at the end of its
// synchronous load, or in ResolveResource after the post-read hooks; otherwise at once. A task
// added on a loader thread always waits for the resolve step. Thread-safe.
void mlAddPostLoadTask(CResource* pres, CResourceTask* ptask);
void mlAddPostLoadTask(CResourceTask* ptask, CResource* pres);
// Moves the pending tasks of one resource to another.
void mlReplaceResourceTaskList(CResource* presOld, CResource* presNew);

// Stands for a resource whose loading is delayed: the file name and the expected type. When the
// real resource is ready it becomes the proxy's replacement, and every Ptr switches over.
class CResourceProxy : public CSmartObject {
  MD_DECLARE_CLASS(CResourceProxy)
 public:
  CResourceProxy() = default;
  CResourceProxy(const CResourceProxy&) = delete;
  CResourceProxy& operator=(const CResourceProxy&) = delete;
  ~CResourceProxy() override;

  // Queues the load on the task pool (once).
  void InitiateDelayedLoad() override;
  // On the engine thread, a finished load is resolved here and becomes the replacement.
  BOOL IsReplacementReady() override;

  CString rp_strFile;
  CString rp_strName;  // "" for the default resource
  CDataType* rp_pdtExpected = nullptr;
  CResourceLoader* rp_prlLoader = nullptr;  // owned; null until the load is initiated
};

// A proxy in Core's list (which holds a reference until resFreeUnusedProxies), or null when
// delayed loading is off (the reader's hook for references to other files).
CResourceProxy* resCreateResourceProxy(CDataType* pdt, const char* strFile, const char* strName);
// Off by default: references to other files load at once.
void resSetDelayedLoading(BOOL bDelayed);
BOOL resIsDelayedLoading();
// Deletes the proxies that nothing references.
void resFreeUnusedProxies();
void resDumpResourceProxies();

}  // namespace DrovaneEngine

// Load sessions, post-load tasks, CResourceLoader on the task pool with its resolve step, and
// resource proxies.
#include "Core/Loader.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "Resource_local.h"

namespace DrovaneEngine {

namespace {

// Reads resource files on a task pool and finishes them on the thread that wants the result. The
// worker collects the files it reads and the tasks they queue in the session of a CLoadJob, then
// signals. ResolveResource waits for that signal, puts the files in the stock, and runs their
// post-read work and then their tasks. A CResourceLoader goes through PrepareLoader, BeginLoading,
// ResolveResource and GetLoadedResource in that order, and a CResourceProxy drives one by polling.
// Sessions form a stack per thread, while orphan tasks and the proxy list are shared between
// threads under their own mutexes.
thread_local CLoadSession* _tl_plsTop = nullptr;
thread_local std::vector<std::string> _tl_astrLoading;  // the files being read on this thread

// Tasks added on a loader thread outside any load: they wait for the next resolve step.
struct COrphanTasks {
  std::mutex ot_mutex;
  std::vector<CPostLoadTask> ot_aplt;
};
COrphanTasks& Orphans() {
  static COrphanTasks* pot = new COrphanTasks;  // leaked: used at exit
  return *pot;
}

// The list is swapped out under the lock and run after its release, because a task that calls
// mlReplaceResourceTaskList takes the same mutex and would deadlock.
void RunOrphanTasks() {
  std::vector<CPostLoadTask> aplt;
  {
    COrphanTasks& ot = Orphans();
    std::lock_guard<std::mutex> lock(ot.ot_mutex);
    aplt.swap(ot.ot_aplt);
  }
  for (const CPostLoadTask& plt : aplt) {
    resRunPostLoadTask(plt.plt_pres, plt.plt_ptask);
  }
}

}  // namespace

// ---- Sessions ----

CLoadSession::~CLoadSession() {
  DiscardTasks();
  for (CLoadedFile& lf : ls_alfFiles) {
    lf.lf_pppr.reset();
    lf.lf_prf->RemRef(this);
  }
}

CLoadSession* CLoadSession::Current() { return _tl_plsTop; }

// Returns the session's file without adding a reference, or null if the key was not read in this
// session.
CResourceFile* CLoadSession::FindFile(const CString& strKey) const {
  for (const CLoadedFile& lf : ls_alfFiles) {
    if (lf.lf_strKey == strKey) {
      return lf.lf_prf;
    }
  }
  return nullptr;
}

void CLoadSession::RunPostRead() {
  // Files come in the order they finished reading: those a file refers to before it.
  for (CLoadedFile& lf : ls_alfFiles) {
    if (lf.lf_pppr != nullptr && lf.lf_pppr->IsPending()) {
      lf.lf_pppr->Run();
    }
  }
  // A second pass, so that precaching starts only after the pending post-read work of all the
  // files has run.
  if (md_bPrecaching) {
    for (CLoadedFile& lf : ls_alfFiles) {
      for (INDEX i = 0; i < lf.lf_prf->GetResourcesCount(); i++) {
        lf.lf_prf->GetResource(i)->PrecacheData();
      }
    }
  }
}

void CLoadSession::RunTasks() {
  // A task may add tasks; they run in the same pass.
  for (size_t i = 0; i < ls_apltTasks.size(); i++) {
    const CPostLoadTask plt = ls_apltTasks[i];
    // The queue gives up the task before it runs, so a later DiscardTasks cannot delete it a
    // second time.
    ls_apltTasks[i].plt_ptask = nullptr;
    resRunPostLoadTask(plt.plt_pres, plt.plt_ptask);
  }
  ls_apltTasks.clear();
  if (!corIsLoaderThread()) {
    RunOrphanTasks();
  }
}

void CLoadSession::DiscardTasks() {
  for (CPostLoadTask& plt : ls_apltTasks) {
    resDeletePostLoadTask(plt.plt_ptask);
  }
  ls_apltTasks.clear();
}

// The link to the previous session lives in the session itself, so a session can be on one stack
// once at a time, and scopes must close in reverse order on the thread that opened them.
CLoadSessionScope::CLoadSessionScope(CLoadSession* pls) : lss_pls(pls) {
  pls->ls_plsPrev = _tl_plsTop;
  _tl_plsTop = pls;
}

CLoadSessionScope::~CLoadSessionScope() {
  _tl_plsTop = lss_pls->ls_plsPrev;
  lss_pls->ls_plsPrev = nullptr;
}

// Catches reference cycles: if a uses b and b uses a, the second guard for a finds its key still
// listed and throws. A file reached twice by separate branches passes, since the first guard has
// already removed its key. A constructor that throws has pushed nothing, and its destructor does
// not run, so the list stays balanced.
CLoadingFileGuard::CLoadingFileGuard(const CString& strKey) {
  std::vector<std::string>& astr = _tl_astrLoading;
  if (std::find(astr.begin(), astr.end(), strKey.c_str()) != astr.end()) {
    throw CFileException(strPrintF("%1 refers to itself through the files it uses.", strKey).c_str(),
                         strKey.c_str());
  }
  astr.push_back(strKey.c_str());
}

CLoadingFileGuard::~CLoadingFileGuard() { _tl_astrLoading.pop_back(); }

// ---- Post-load tasks ----

void resDeletePostLoadTask(CResourceTask* ptask) { resDeleteObject(ptask); }

// Takes over the task and deletes it after the run, also when it throws a CException, which is
// printed and goes no further. One failing task therefore does not stop those queued behind it.
void resRunPostLoadTask(CResource* pres, CResourceTask* ptask) {
  if (ptask == nullptr) {
    return;
  }
  try {
    ptask->OnExecute(pres);
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  }
  resDeletePostLoadTask(ptask);
}

// Takes over the task. With a session open on this thread it waits for that session's RunTasks; on
// a loader thread without one it joins the orphans; on other threads it runs at once, before this
// call returns.
void mlAddPostLoadTask(CResource* pres, CResourceTask* ptask) {
  if (ptask == nullptr) {
    return;
  }
  if (CLoadSession* pls = CLoadSession::Current()) {
    pls->ls_apltTasks.push_back(CPostLoadTask{pres, ptask});
    return;
  }
  if (corIsLoaderThread()) {
    COrphanTasks& ot = Orphans();
    std::lock_guard<std::mutex> lock(ot.ot_mutex);
    ot.ot_aplt.push_back(CPostLoadTask{pres, ptask});
    return;
  }
  resRunPostLoadTask(pres, ptask);
}

void mlAddPostLoadTask(CResourceTask* ptask, CResource* pres) { mlAddPostLoadTask(pres, ptask); }

// Redirects queued tasks from one resource to another, in this thread's whole stack of sessions
// and among the orphans. Sessions open on other threads are not touched.
void mlReplaceResourceTaskList(CResource* presOld, CResource* presNew) {
  for (CLoadSession* pls = CLoadSession::Current(); pls != nullptr; pls = pls->ls_plsPrev) {
    for (CPostLoadTask& plt : pls->ls_apltTasks) {
      if (plt.plt_pres == presOld) {
        plt.plt_pres = presNew;
      }
    }
  }
  COrphanTasks& ot = Orphans();
  std::lock_guard<std::mutex> lock(ot.ot_mutex);
  for (CPostLoadTask& plt : ot.ot_aplt) {
    if (plt.plt_pres == presOld) {
      plt.plt_pres = presNew;
    }
  }
}

// ---- The loader ----

// What a loader shares with its worker. The worker touches it until it signals the end; the
// loader lets it go only after that signal.
class CLoadJob {
 public:
  explicit CLoadJob(const CString& strKey) : lj_strKey(strKey) {}
  ~CLoadJob() {
    if (lj_prf != nullptr) {
      lj_prf->RemRef();
    }
  }

  void SignalFinished() {
    std::lock_guard<std::mutex> lock(lj_mutex);
    lj_bFinished = true;
    // Notified with the mutex still held: the waiter cannot return from Wait and delete the job
    // until the lock is released, so the condition variable still exists here.
    lj_cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(lj_mutex);
    lj_cv.wait(lock, [this] { return lj_bFinished; });
  }
  bool IsFinished() {
    std::lock_guard<std::mutex> lock(lj_mutex);
    return lj_bFinished;
  }

  const CString lj_strKey;
  CLoadSession lj_ls{TRUE};         // the files the worker read, waiting for the resolve step
  CResourceFile* lj_prf = nullptr;  // referenced; the file asked for, null after a failure
  CString lj_strError;              // written by the worker before it signals
  std::mutex lj_mutex;
  std::condition_variable lj_cv;
  bool lj_bFinished = false;  // guarded by lj_mutex
};

void CLoadResourceTask::OnExecute(CTaskPool*) {
  CLoadJob* pjob = lrt_pjob;
  if (pjob == nullptr) {
    return;  // made generically, without a job: nothing to load
  }
  try {
    // The scope closes at the end of the try block, before the signal, so this thread's stack no
    // longer points into the job when the loader may delete it.
    CLoadSessionScope lss(&pjob->lj_ls);
    pjob->lj_prf = resObtainFileReferenced_t(pjob->lj_strKey);
  } catch (const CException& ex) {
    pjob->lj_strError = ex.GetDescription();
  } catch (const std::exception& ex) {
    pjob->lj_strError = ex.what();
  }
  lrt_pjob = nullptr;
  pjob->SignalFinished();  // the job may be gone from here on
}

CResourceLoader::~CResourceLoader() { ResetLoader(); }

void CResourceLoader::PrepareLoader(CDataType* pdt, const char* strFile) {
  // Must come first: it waits for and drops an earlier load, and clears the fields set below.
  ResetLoader();
  rl_pdtType = pdt;
  rl_strFile = resNormaliseFileName(strFile);
  rl_bPrepared = TRUE;
}

// Does nothing before PrepareLoader or while a job exists, even a finished one; loading again
// takes a new PrepareLoader.
void CResourceLoader::BeginLoading() {
  if (!rl_bPrepared || rl_pjob != nullptr) {
    return;
  }
  corDeclareResourceTypes();
  resInstallSerialiserHooks();  // here, so that the worker finds them set
  rl_tmStart = timUptimeNow();
  rl_bResolved = FALSE;
  rl_pjob = new CLoadJob(rl_strFile);
  corGetTaskPool()->AddTask(new CLoadResourceTask(rl_pjob));
}

// True after a failed load too: it tells only that the worker has ended, so that ResolveResource
// will not block on it.
BOOL CResourceLoader::IsFinished() const { return rl_pjob != nullptr && rl_pjob->IsFinished(); }

void CResourceLoader::ResolveResource() {
  if (rl_pjob == nullptr || rl_bResolved) {
    return;
  }
  rl_pjob->Wait();
  // Set before the outcome is known, so a failed load is reported once and not tried again by
  // later calls.
  rl_bResolved = TRUE;
  CLoadJob& job = *rl_pjob;
  if (job.lj_prf == nullptr) {
    // Tasks queued before the failure are dropped unrun; files already read stay with the job
    // until ResetLoader.
    job.lj_ls.DiscardTasks();
    conErrorF("%1\n", job.lj_strError);
    return;
  }
  {
    // Makes the worker's session current on this thread, so tasks added during post-read work join
    // its queue and run in RunTasks below.
    CLoadSessionScope lss(&job.lj_ls);
    for (CLoadedFile& lf : job.lj_ls.ls_alfFiles) {
      // The returned file carries a reference that is released below. After a swap, job.lj_prf
      // owns the stock's copy and that release drops the job's reference to its own copy.
      CResourceFile* prfInStock = resStockAdopt(lf);
      if (lf.lf_prf == job.lj_prf && prfInStock != job.lj_prf) {
        // Another copy arrived in the stock meanwhile: that one is shared, this one goes.
        std::swap(job.lj_prf, prfInStock);
      }
      prfInStock->RemRef();
    }
    job.lj_ls.RunPostRead();
    job.lj_ls.RunTasks();
  }
  CResource* pres = job.lj_prf->FindDefaultResource();
  if (pres == nullptr) {
    conErrorF("%1\n", strPrintF("%1 has no default resource.", rl_strFile));
    return;
  }
  if (rl_pdtType != nullptr && !mdIsDerivedFrom(pres->mdGetDataType(), rl_pdtType)) {
    CDataType* pdtHas = pres->mdGetDataType();
    conErrorF("%1\n", strPrintF("%1: resource is a %2, not a %3.", rl_strFile,
                                pdtHas != nullptr ? pdtHas->GetNameText() : "?", rl_pdtType->GetNameText()));
    return;
  }
  // Reached only when the default resource exists and has the wanted type, so after any failure
  // GetLoadedResource returns null.
  rl_pfLoaded = job.lj_prf;
}

CResource* CResourceLoader::GetLoadedResource() const {
  CResourceFile* prf = rl_pfLoaded;
  return prf != nullptr ? prf->FindDefaultResource() : nullptr;
}

void CResourceLoader::ResetLoader() {
  if (rl_pjob != nullptr) {
    // The worker holds a bare pointer to the job, so deleting it before the signal would leave the
    // worker writing to freed memory.
    rl_pjob->Wait();
    delete rl_pjob;
    rl_pjob = nullptr;
  }
  rl_pfLoaded = nullptr;
  rl_pdtType = nullptr;
  rl_strFile = "";
  rl_bPrepared = FALSE;
  rl_bResolved = FALSE;
  rl_tmStart = Time{};
}

// ---- Proxies ----

namespace {

struct CProxyList {
  std::mutex pl_mutex;
  std::vector<CResourceProxy*> pl_aprp;  // referenced (owner: the list)
  BOOL pl_bDelayedLoading = FALSE;
};
CProxyList& Proxies() {
  static CProxyList* ppl = new CProxyList;  // leaked: used at exit
  return *ppl;
}
// Only its address matters: it identifies the list as owner in AddRef and RemRef.
const char _chProxyListOwner = 0;

}  // namespace

// Can block: destroying the loader waits for a load still under way.
CResourceProxy::~CResourceProxy() { delete rp_prlLoader; }

void CResourceProxy::InitiateDelayedLoad() {
  if (rp_prlLoader != nullptr || IsReplaced()) {
    return;
  }
  rp_prlLoader = new CResourceLoader;
  // A named resource is looked up after the load; the type test then applies to it.
  rp_prlLoader->PrepareLoader(rp_strName.Length() > 0 ? nullptr : rp_pdtExpected, rp_strFile.c_str());
  rp_prlLoader->BeginLoading();
  so_ulFlags.fetch_or(SOF_DELAYEDLOADPENDING, std::memory_order_release);
}

// Meant to be polled: it does not wait for the worker, but once that has ended it does the whole
// resolve step here. On failure the loader and the pending flag go without a replacement being
// set, so InitiateDelayedLoad can start afresh.
BOOL CResourceProxy::IsReplacementReady() {
  if (rp_prlLoader != nullptr && !corIsLoaderThread() && rp_prlLoader->IsFinished()) {
    rp_prlLoader->ResolveResource();
    CResource* pres = rp_prlLoader->GetLoadedResource();
    if (pres != nullptr && rp_strName.Length() > 0) {
      pres = resObtainResource(rp_pdtExpected, 0, FALSE, TRUE, rp_strFile.c_str(), rp_strName.c_str());
    }
    Ptr<CResource> pKeep = pres;  // the loader's reference to the file goes with it
    delete rp_prlLoader;
    rp_prlLoader = nullptr;
    so_ulFlags.fetch_and(~SOF_DELAYEDLOADPENDING, std::memory_order_release);
    if (pres != nullptr) {
      SetReplacement(pres);
    }
  }
  return CSmartObject::IsReplacementReady();
}

// Returns null when delayed loading is off or the proxy cannot be created. The only reference
// added here is the list's, so until the caller adds its own, resFreeUnusedProxies may free the
// proxy.
CResourceProxy* resCreateResourceProxy(CDataType* pdt, const char* strFile, const char* strName) {
  CProxyList& pl = Proxies();
  {
    std::lock_guard<std::mutex> lock(pl.pl_mutex);
    if (!pl.pl_bDelayedLoading) {
      return nullptr;
    }
  }
  CResourceProxy* prp;
  try {
    prp = resNewObject_t<CResourceProxy>();
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
    return nullptr;
  }
  prp->rp_strFile = resNormaliseFileName(strFile);
  prp->rp_strName = strName != nullptr ? strName : "";
  prp->rp_pdtExpected = pdt;
  prp->AddRef(&_chProxyListOwner);
  std::lock_guard<std::mutex> lock(pl.pl_mutex);
  pl.pl_aprp.push_back(prp);
  return prp;
}

void resSetDelayedLoading(BOOL bDelayed) {
  CProxyList& pl = Proxies();
  std::lock_guard<std::mutex> lock(pl.pl_mutex);
  pl.pl_bDelayedLoading = bDelayed;
}

BOOL resIsDelayedLoading() {
  CProxyList& pl = Proxies();
  std::lock_guard<std::mutex> lock(pl.pl_mutex);
  return pl.pl_bDelayedLoading;
}

void resFreeUnusedProxies() {
  std::vector<CResourceProxy*> aprpFree;
  {
    CProxyList& pl = Proxies();
    std::lock_guard<std::mutex> lock(pl.pl_mutex);
    for (size_t i = 0; i < pl.pl_aprp.size();) {
      // A count of 1 is the list's own reference. After an erase the index stays put, as the next
      // proxy has moved into its place: counts 1, 1, 3 remove index 0 twice and then step past the
      // third.
      if (pl.pl_aprp[i]->GetReferencesCount() == 1) {
        aprpFree.push_back(pl.pl_aprp[i]);
        pl.pl_aprp.erase(pl.pl_aprp.begin() + std::ptrdiff_t(i));
      } else {
        i++;
      }
    }
  }
  // Released outside the lock, since destroying a proxy may wait for its load.
  for (CResourceProxy* prp : aprpFree) {
    prp->RemRef(&_chProxyListOwner);
  }
}

void resDumpResourceProxies() {
  CProxyList& pl = Proxies();
  std::lock_guard<std::mutex> lock(pl.pl_mutex);
  conInfoF("Resource proxies: %1.\n", INDEX(pl.pl_aprp.size()));
  for (CResourceProxy* prp : pl.pl_aprp) {
    // One is subtracted to leave out the list's own reference.
    conInfoF("  %1 %2: %3 references%4\n", prp->rp_strFile, prp->rp_strName, prp->GetReferencesCount() - 1,
             prp->IsReplaced() ? ", loaded" : (prp->rp_prlLoader != nullptr ? ", loading" : ""));
  }
}

namespace {

// Switches delayed loading off and empties both shared lists. Proxies referenced elsewhere outlive
// this, and orphan tasks are deleted without being run.
void ResetLoading() {
  std::vector<CResourceProxy*> aprp;
  {
    CProxyList& pl = Proxies();
    std::lock_guard<std::mutex> lock(pl.pl_mutex);
    aprp.swap(pl.pl_aprp);
    pl.pl_bDelayedLoading = FALSE;
  }
  for (CResourceProxy* prp : aprp) {
    prp->RemRef(&_chProxyListOwner);
  }
  std::vector<CPostLoadTask> aplt;
  {
    COrphanTasks& ot = Orphans();
    std::lock_guard<std::mutex> lock(ot.ot_mutex);
    aplt.swap(ot.ot_aplt);
  }
  for (const CPostLoadTask& plt : aplt) {
    resDeletePostLoadTask(plt.plt_ptask);
  }
}

CResetHook _rhLoading(&ResetLoading);

}  // namespace

}  // namespace DrovaneEngine

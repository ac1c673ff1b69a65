// CBaseThread over std::thread.
#include "Core/Threads.h"

#include <exception>
#include <system_error>

#include "Core/Console.h"
#include "Core/Exception.h"

namespace DrovaneEngine {

namespace {

// The body of every Core thread: no exception may reach std::thread, which would terminate.
void RunThread(CBaseThread* pbt) {
  try {
    pbt->OnExecute();
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  } catch (const std::exception& ex) {
    conErrorF("%1\n", ex.what());
  } catch (...) {
    conErrorF("%1\n", "Unknown exception in a thread.");
  }
  pbt->bt_pbtImp->bti_bRunning.store(false, std::memory_order_release);
}

}  // namespace

CBaseThread::CBaseThread() : bt_pbtImp(new CBaseThreadImp) {}

CBaseThread::~CBaseThread() {
  Join();
  delete bt_pbtImp;
}

BOOL CBaseThread::Start() {
  if (bt_pbtImp->bti_thThread.joinable()) {
    return FALSE;
  }
  // Set before the thread exists, so that IsRunning() is TRUE as soon as Start returns.
  bt_pbtImp->bti_bRunning.store(true, std::memory_order_release);
  try {
    bt_pbtImp->bti_thThread = std::thread(&RunThread, this);
  } catch (const std::system_error& ex) {
    bt_pbtImp->bti_bRunning.store(false, std::memory_order_release);
    conErrorF("Cannot start a thread: %1\n", ex.what());
    return FALSE;
  }
  return TRUE;
}

void CBaseThread::Join() {
  std::thread& th = bt_pbtImp->bti_thThread;
  if (!th.joinable() || th.get_id() == std::this_thread::get_id()) {
    return;
  }
  th.join();
}

BOOL CBaseThread::IsRunning() const {
  return bt_pbtImp->bti_bRunning.load(std::memory_order_acquire) ? TRUE : FALSE;
}

}  // namespace DrovaneEngine

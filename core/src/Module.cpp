// CModuleLoader: native modules opened by name, each with a resource file that holds its CModule.
#include "Core/Module.h"

#include <mutex>
#include <vector>

#include "Core/Reset.h"
#include "Core/Stock.h"
#include "Resource_local.h"

namespace DrovaneEngine {

namespace {

// The modules loaded so far, kept until shut-down: their code may still be referenced.
struct CLoadedModules {
  std::mutex lm_mutex;
  std::vector<Ptr<CModule>> lm_apmod;
};
CLoadedModules& LoadedModules() {
  static CLoadedModules* plm = new CLoadedModules;  // leaked: module code outlives static destruction
  return *plm;
}

CModule* FindLoadedModule(const CString& strKey) {
  CLoadedModules& lm = LoadedModules();
  std::lock_guard<std::mutex> lock(lm.lm_mutex);
  for (const Ptr<CModule>& pmod : lm.lm_apmod) {
    if (pmod.GetRawObject() != nullptr && static_cast<CModule*>(pmod.GetRawObject())->mod_strName == strKey) {
      return static_cast<CModule*>(pmod.GetRawObject());
    }
  }
  return nullptr;
}

void ResetModules() {
  std::vector<Ptr<CModule>> apmod;
  {
    CLoadedModules& lm = LoadedModules();
    std::lock_guard<std::mutex> lock(lm.lm_mutex);
    apmod.swap(lm.lm_apmod);
  }
}

CResetHook _rhModules(&ResetModules);

}  // namespace

CModule* CModuleLoader::LoadModule_t(const char* strName) {
  const CString strKey = resNormaliseFileName(strName);
  if (CModule* pmod = FindLoadedModule(strKey)) {
    return pmod;
  }
  CModule* pmod = resNewObject_t<CModule>();
  Ptr<CModule> pKeep = pmod;  // deletes the module if opening fails
  pmod->mod_strName = strKey;
  pmod->mod_dlLoader.Open_t(strName);

  // The module's resources live in a file named after it, made here in code.
  CResourceFile* prf = resNewObject_t<CResourceFile>();
  prf->RegisterResource(pmod, -1);
  prf->SetFileName(strKey.c_str());
  {
    CLoadedModules& lm = LoadedModules();
    std::lock_guard<std::mutex> lock(lm.lm_mutex);
    lm.lm_apmod.push_back(pKeep);
  }
  return pmod;
}

}  // namespace DrovaneEngine

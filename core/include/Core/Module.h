// Module resources: CModule (a loaded native module), CModuleBeacon (ties a module to its
// resource file), CModuleLoader and CDummyResource.
#pragma once

#include "Core/DynamicLoader.h"
#include "Core/Resource.h"

namespace DrovaneEngine {

// The resource of a loaded module: its name and its library. Modules are never unloaded while
// the process runs, because their code may still be referenced by function tables.
class CModule : public CResource {
  MD_DECLARE_CLASS(CModule)
 public:
  CModule() = default;
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  const CString& GetName() const { return mod_strName; }
  CDynamicLoader& GetDynamicLoader() { return mod_dlLoader; }

  CString mod_strName;          // "Bin/Graphics.module"
  CDynamicLoader mod_dlLoader;  // open while the module is loaded
};

// Marks a module as loaded. A Ptr to a beacon registered in a module's resource file keeps that
// file, and so the module's resources, in the stock.
class CModuleBeacon : public CResource {
  MD_DECLARE_CLASS(CModuleBeacon)
};

// A resource without content: the default resource of files made in code that have none of
// their own, so that FindDefaultResource never fails on them.
class CDummyResource : public CResource {
  MD_DECLARE_CLASS(CDummyResource)
};

// Loads native modules on request.
class CModuleLoader {
  MD_DECLARE_CLASS(CModuleLoader)
 public:
  // Opens the library (CDynamicLoader's names) and makes the module's resource file, named like
  // the module, with a CModule as its default resource; both are kept until shut-down. A module
  // loaded before is returned as it is. Throws CSimpleException when the library cannot be
  // opened.
  CModule* LoadModule_t(const char* strName);
};

}  // namespace DrovaneEngine

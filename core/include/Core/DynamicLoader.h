// CDynamicLoader: shared libraries and built-in modules opened by name, and their symbols.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// How a name is opened, in this order:
//  - a built-in module registered under the name (dlRegisterBuiltinModule);
//  - "$<x>.dll": a system library by its Windows name, mapped by a small table
//    ("$amp11lib.dll" is our adapter "Bin/MP3Adapter.module"; any other gives "lib<x>.so");
//  - a name with "/": a soft path ("Bin/<name>.module") or a "$" hard path to a shared library;
//    a soft path under "Bin/" that the application root lacks is taken from the "Bin/" beside
//    the running program's folder ("build/Bin/" for "build/bin/drovane"), else from the
//    installed package's "drovane/Bin/" beside the library that holds Core;
//  - any other name goes to the system's library search unchanged ("libmpg123.so.0").
// Libraries are opened with RTLD_NOW | RTLD_LOCAL. Symbols are plain extern "C" names.
// Loaders are used from the engine thread; the built-in registry may be changed from any thread.
class CDynamicLoader {
 public:
  CDynamicLoader() = default;
  ~CDynamicLoader() { Close(); }
  CDynamicLoader(const CDynamicLoader&) = delete;
  CDynamicLoader& operator=(const CDynamicLoader&) = delete;

  // Closes what was open, then opens the module. Throws a CSimpleException
  // "Cannot load module <name>: <reason>" when it cannot.
  void Open_t(const char* strName);
  // The address of a symbol. A name not found as given is tried once more without Windows
  // call-convention decoration (a leading "_" and a trailing "@<digits>": "_alRead@12" finds
  // "alRead"). Throws a CSimpleException "Symbol <symbol> not found in <name>." otherwise.
  void* GetSymbol_t(const char* strSymbol);
  // Forgets the module. A shared library stays mapped until the process ends, because function
  // and virtual tables taken from it may still be in use.
  void Close();
  BOOL IsOpen() const { return dl_pvLibrary != nullptr || dl_pfnBuiltin != nullptr; }

 private:
  void* dl_pvLibrary = nullptr;                   // dlopen handle; never dlclose'd
  void* (*dl_pfnBuiltin)(const char*) = nullptr;  // symbol lookup of a built-in module
  CString dl_strName;                             // as given to Open_t; "" when closed
};

// Registers an in-process module under a name that Open_t then finds without any file
// (replacing an earlier registration of the name). pfnGetSymbol returns null for an unknown
// symbol. Registrations survive corResetForTests(); tests remove theirs.
void dlRegisterBuiltinModule(const char* strName, void* (*pfnGetSymbol)(const char* strSymbol));
void dlUnregisterBuiltinModule(const char* strName);
// TRUE when Open_t would find the module: a built-in one, or a file where Open_t looks for it
// (a name for the system's library search counts as there). It does not open it.
BOOL dlModuleExists(const char* strName);
// Whether a "Bin/" module the application root lacks is looked for beside the program and in the
// installed package (on by default). A test that needs a module to be missing turns it off;
// corResetForTests turns it on again.
void dlSearchModulesBesideProgram(BOOL bSearch);

}  // namespace DrovaneEngine

// CResourceFile, which holds a default resource and further resources by id and name, and the
// resource file types that load and save such files, with the generic type of declared classes.
#pragma once

#include <vector>

#include "Core/Resource.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"

namespace DrovaneEngine {

class CResourceFileType;

// A file of resources. It holds one reference to each registered resource, so a resource is
// unused when that is its only reference. A named file is in the stock under its name.
class CResourceFile : public CSmartObject {
  MD_DECLARE_CLASS(CResourceFile)
 public:
  CResourceFile() = default;
  CResourceFile(const CResourceFile&) = delete;
  CResourceFile& operator=(const CResourceFile&) = delete;
  ~CResourceFile() override;  // releases the resources and leaves the stock

  // Naming a file registers it in the stock under that name, so files made in code
  // ("Bin/Engine.module") are found by name without any disk access. A file made in code stays
  // in the stock (it cannot be loaded again); its default resource is a CDummyResource until
  // one is registered.
  void SetFileName(const char* strFileName);
  const CString& GetFileName() const { return rf_strFileName; }
  BOOL IsUnnamed() const { return rf_strFileName.Length() == 0; }

  // Adds a resource; -1 makes it the default resource. A resource already under that id is
  // replaced, with a warning (a dummy default goes silently). A resource registered in another
  // file is refused.
  void RegisterResource(CResource* pres, INDEX iID = -1);
  // Adds a named resource with an id ("Beacon" 1000, "Default" 1001).
  void RegisterModuleResource(CResource* pres, INDEX iID, const char* strName);
  // Lookups; each gives the newest replacement when the resource was replaced. Null when absent.
  CResource* FindDefaultResource() const;
  CResource* FindResourceByName(const char* strName) const;
  CResource* FindResourceByID(INDEX iID) const;
  // Enumeration in registration order.
  INDEX GetResourcesCount() const;
  CResource* GetResource(INDEX i) const;       // null out of range
  const char* GetResourceName(INDEX i) const;  // "" out of range
  // Takes a resource out of the file (releasing the file's reference).
  void RemoveResource(CResource* pres);
  // Deletes the resources that nothing but the file references; returns the bytes freed.
  SLONG DeleteUnreferencedResources();
  // The highest id in use, -1 when there is none.
  INDEX GetHighestResourceID() const;

  // Saves through the first file type, in descending save priority, that can save the file.
  void SaveFile_t();
  // The same under another name; the file keeps its own (used to finalize for a target).
  void SaveFileAs_t(const char* strFileName);

  ULONG GetFlags() const { return rf_ulFlags; }
  void SetFlags(ULONG ulFlags) { rf_ulFlags = ulFlags; }
  // The generic type writes the text form while this is set (a file read as text keeps it).
  void SetTextForm(BOOL bText);
  BOOL IsTextForm() const { return (rf_ulFlags & RFF_TEXTFORM) != 0; }
  // TRUE for a file that was read from disk, FALSE for one made in code.
  BOOL IsLoaded() const { return rf_bLoaded; }

  struct CEntry {
    CResource* en_pres;  // referenced (owner: the file)
    INDEX en_iID;
    CString en_strName;
  };
  std::vector<CEntry> rf_aenEntries;  // registration order; guarded by the stock's mutex
  CString rf_strFileName;             // the normalised soft name; "" when unnamed
  ULONG rf_ulFlags = 0;               // RFF_*
  BOOL rf_bLoaded = FALSE;            // read from disk
  BOOL rf_bInStock = FALSE;           // guarded by the stock's mutex

 private:
  void AddEntry(CResource* pres, INDEX iID, const char* strName);
};

// A kind of resource file: how it is recognised, loaded and saved.
class CResourceFileType : public CResource {
  MD_DECLARE_CLASS(CResourceFileType)
 public:
  // Higher is tried first. Ties go in registration order.
  virtual INDEX GetLoadPriority();
  virtual INDEX GetSavePriority();
  virtual BOOL CanSave(CResourceFile* prf);
  virtual void Save_t(CResourceFile* prf);
  // The name test.
  virtual BOOL TestFileName(const char* strFileName);
  // The stream test: peeks, never moves.
  virtual BOOL TestStream(CStream& strm);
  // Reads a new resource file from an open stream; null when it cannot.
  virtual CResourceFile* Load_t(CStream& strm);
  // Finalizes every resource for the platform, then saves the file under the target name.
  virtual void Finalize_t(CResourceFile* prf, EPlatform ePlatform, const char* strTarget);

  // Adds the type to Core's list (which holds a reference to it); Unregister removes it.
  void Register();
  void Unregister();
};

// The generic type of files of declared classes, in the binary or the text form (magics
// "DRVB" and "DRVT"). Core registers it with load and save priority 100.
class CMetaFileType : public CResourceFileType {
  MD_DECLARE_CLASS(CMetaFileType)
 public:
  INDEX GetLoadPriority() override { return 100; }
  INDEX GetSavePriority() override { return 100; }
  // Every resource of the file is of a declared class.
  BOOL CanSave(CResourceFile* prf) override;
  void Save_t(CResourceFile* prf) override;
  BOOL TestFileName(const char* strFileName) override;
  BOOL TestStream(CStream& strm) override;
  CResourceFile* Load_t(CStream& strm) override;
};

}  // namespace DrovaneEngine

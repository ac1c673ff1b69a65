// CResource, the shared objects that resource files hold, with default resource creators and the
// browse information of the editor's resource browser.
#pragma once

#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CResourceFile;

// One row of a CSV stock dump and the file it goes to ("ModelRelated.csv"). An empty row leaves
// the resource out of the dumps.
struct CStockDumpInfo {
  CString sdi_strRow;
  CString sdi_strHeader;
  CString sdi_strDumpFile;
};

// A reference-counted object that can be registered in a resource file and shared by name.
class CResource : public CSmartObject {
  MD_DECLARE_CLASS(CResource)
 public:
  CResource() = default;
  // A copy is registered in no file and counts as unchanged.
  CResource(const CResource& res) : CSmartObject(res), res_strStorageFileName(res.res_strStorageFileName) {}
  CResource& operator=(const CResource&) { return *this; }
  ~CResource() override;

  // The type name and the file name.
  virtual CString GetSimpleInfo();
  // Empty strings: the resource is left out of CSV dumps.
  virtual CStockDumpInfo GetSimpleInfoCSV();
  virtual void GetShellOpenPaths(CString& strOpen, CString& strShell);
  virtual void PrecacheData();
  // Called after the resource was registered in a file.
  virtual void PostRegister();
  // Prepares the resource for a target platform before the editor writes it.
  virtual void Finalize(EPlatform ePlatform, const char* strFileName);
  virtual BOOL MayFileBeReferenced();
  virtual CString GetThumbnailFileName();

  // The file the resource is registered in, or null.
  CResourceFile* GetResourceFile() const { return res_prfFile; }
  // That file's name, or "".
  CString GetFileName() const;
  // The file that holds the resource's data: the resource file's name unless a file type set
  // another one with SetStorageFileName (a picture imported into a texture keeps its name).
  CString GetStorageFileName() const;
  void SetStorageFileName(const char* strFileName) { res_strStorageFileName = strFileName; }
  // The id in its file; -1 for the default resource and for a resource in no file.
  INDEX GetResourceID() const { return res_iID; }
  // TRUE when its file is in the stock, so that others obtain the same object by name.
  BOOL IsShared() const;
  // Counts a change and remembers its kind (editors, animation hosts, bakers).
  void MarkChanged(ULONG ulFlags);
  UQUAD GetChangeCounter() const { return static_cast<UQUAD>(res_sqChangeCounter); }
  ULONG GetChangeFlags() const { return res_ulChangeFlags; }

  // Set by the file while the resource is registered in it.
  CResourceFile* res_prfFile = nullptr;  // not referenced; null when in no file
  INDEX res_iID = -1;
  CString res_strStorageFileName;  // "" when the data lies in the resource file itself
  // The two 32-bit words that a text loader zeroes after reading, so that a fresh load counts
  // as unchanged.
  SQUAD res_sqChangeCounter = 0;
  ULONG res_ulChangeFlags = 0;
};

// Declares Core's resource classes to the registry (once; later calls do nothing). It runs
// when the library is loaded; the stock, the file types and the loader call it too.
void corDeclareResourceTypes();

// ---- Default resources ----

// A creator gets the class it was asked for, so one creator can serve several classes.
typedef CResource* (*DefaultResourceCreator)(IDENT idClass);
// Registers (or replaces) the creator of a class.
void rscRegisterDefaultResourceCreator(const char* strClass, DefaultResourceCreator pfnCreate);
void rscUnregisterDefaultResourceCreator(const char* strClass);
// A new default resource of the class (registered in no file), or null when the class has no
// creator.
CResource* rscCreateDefaultResource(const char* strClass);

// ---- Browse information ----

struct CResourceBrowseInfo {
  CString rbi_strClass;     // "CTexture"
  CString rbi_strCategory;  // "Textures"
  CString rbi_strPatterns;  // "*.tex"
  CString rbi_strClasses;   // "CStaticTexture;CAnimTexture"
  CString rbi_strItem;      // "Texture"
};
void rscRegisterBrowseInfo(const char* strClass, const char* strCategory, const char* strPatterns,
                           const char* strClasses, const char* strItem);
// Removes the entry with the same five strings.
void rscUnregisterBrowseInfo(const char* strClass, const char* strCategory, const char* strPatterns,
                             const char* strClasses, const char* strItem);
INDEX rscGetBrowseInfoCount();
// A copy of entry i in registration order; empty strings out of range.
CResourceBrowseInfo rscGetBrowseInfo(INDEX i);

}  // namespace DrovaneEngine

// The stock: resource files shared by their soft names, loaded on first use, reloaded on request
// and freed when unused, with its dump commands.
#pragma once

#include "Core/Containers.h"
#include "Core/ResourceFile.h"

namespace DrovaneEngine {

// The file from the stock, loaded on the calling thread when absent, and its default resource or
// the resource of that name. The result derives from pdt (any resource when pdt is null).
// Throws CFileException on failure. Callers hold the result in a Ptr.
CResource* resObtainResource_t(CDataType* pdt, const char* strFile, const char* strName = nullptr);
// The same without throwing. Method 0 (the only one) takes strName as a file name or a
// sub-resource path ("file#id"); strSecondName names a resource inside the file (null: the
// default). When loading fails, bAllowDefault gives the class's default resource instead of
// null, and bReportErrors prints the failure.
CResource* resObtainResource(CDataType* pdt, INDEX iMethod, INDEX bAllowDefault, INDEX bReportErrors,
                             const char* strName, const char* strSecondName);
// The file itself, loaded when absent. Files made in code are found without loading.
CResourceFile* resObtainFile_t(const char* strFile);
// Loads the file anew. Every resource of the old copy that the new copy has (by id) gets the
// new one as its replacement, so every Ptr switches at its next read; the new copy takes the
// old one's place in the stock. On failure the stock keeps the old copy.
CResourceFile* resReloadFile_t(const char* strFile);
CResource* resFindResourceByID(CResourceFile* prf, INDEX iID);
// A name for the resource across processes: its file name for a default resource, "file#id"
// otherwise; "" for a resource in no file or in an unnamed one.
CString resGetSubResourcePath(CResource* pres);
// Every registered resource of the stock derived from pdt, in load order (appended).
void resListResourcesByDataType(CDataType* pdt, CDynamicContainer<CResource>& cresResult);
// Registers every CResource that the file's resources own as a resource of the file, with new
// ids above the highest in use, so that other files can refer to it.
void resExposeAllResources(CResourceFile* prf);
// A private deep copy, registered in no file; null when the resource cannot be copied.
CResource* resUnshareResource(CResource* pres);
// Deletes the files whose resources are all unused, repeatedly, until no more become free.
// Files made in code stay.
void resFreeUnusedStock();
// One pass of the same.
void resFreeUnusedStockTrivial();

// How many references that files name (a file and a resource in it) could not be resolved since
// the process began: each left its member null and printed why. A host compares the count before
// and after a start to learn whether what it started lacks something it refers to.
ULONG resGetFailedReferenceCount();

// Console commands.
void resDumpStock();         // the files with their resources and reference counts
void resDumpStockCSV();      // the CSV rows of GetSimpleInfoCSV, one file per dump name in "Temp/DebugInfo/"
void resStoreStockState();   // remembers the set of files
void resDisplayStockDiff();  // prints the files added and removed since
// The owners of the references of every resource held more than once. References do not record
// their owners on this build, so it lists the counts only.
void resDumpRefHolderStack();

}  // namespace DrovaneEngine

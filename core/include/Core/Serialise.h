// Generic serialisation of declared objects: the binary ("DRVB") and text ("DRVT") forms of
// resource files, collect, reference search, and the helpers that read hooks call.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Stream.h"

namespace DrovaneEngine {

class CObject;
class CSmartObject;
class CMetaReadContext;  // the reader's state (internal)

// Flags of a resource file that the reader reports.
constexpr ULONG RFF_OUTDATED = 0x8;   // some stored class version is below the declared one
constexpr ULONG RFF_TEXTFORM = 0x10;  // the file was in the text form (write it back that way)

// Both forms follow the grammars of the design, with these additions:
// - binary: an owned slot whose object was written before (a parent or owner that its child
//   points back to) holds the type reference 0xFFFE and the ULONG reference n + 1, so the type
//   table ends at 0xFFFD; such a reference may name an object begun before, never its own;
// - text: CMetaHandle and CMetaPointer values are `meta "<type>" <reference>`; a NaN with a
//   payload is `nan(0x<bits>)`, "-nan" the negative quiet NaN; strings escape \n \r \t \xNN
//   besides `"` and `\`, and CWString units outside printable ASCII as \uXXXX.
// Format versions of both forms.
constexpr ULONG MD_BINARY_FORMAT_VERSION = 1;
constexpr ULONG MD_TEXT_FORMAT_VERSION = 1;
// Owned objects may nest this deep, no deeper (readers refuse, writers too).
constexpr INDEX MD_MAX_NESTING = 256;

// One resource of a file: its id (-1 for the default resource), its name ("" when none) and
// its root object, written with its dynamic type.
struct CResourceEntry {
  INDEX re_iID = -1;
  CString re_strName;
  CMetaPointer re_mpObject;
};

// Writes the entries and everything they own in the binary or the text form. A collect pass
// runs first (pre-write hooks, numbering); then the write pass.
void mdWriteResourceEntries_t(CStream& strm, const CStaticStackArray<CResourceEntry>& aEntries, BOOL bText);

class CPendingPostRead;
// Reads a file of either form (told apart by its magic) from the stream's position. The
// entries are appended; their objects belong to the caller. Returns RFF_OUTDATED and
// RFF_TEXTFORM as they apply. Damaged or hostile input throws CFileException
// "<file>: damaged file (<reason>)." (binary) or "<file>(<line>) : error : <message>" (text)
// and deletes everything the read created. With pppr, the post-read hooks wait in it;
// without, they run before the function returns.
ULONG mdReadResourceEntries_t(CStream& strm, CStaticStackArray<CResourceEntry>& aEntries,
                              CPendingPostRead* pppr = nullptr);

// The post-read phase of a read that was asked to keep it for later (the resource loader
// reads on its thread and runs the hooks on the engine thread).
class CPendingPostRead {
 public:
  CPendingPostRead() = default;
  ~CPendingPostRead();  // forgets the stored versions without running the hooks
  CPendingPostRead(const CPendingPostRead&) = delete;
  CPendingPostRead& operator=(const CPendingPostRead&) = delete;

  BOOL IsPending() const { return ppr_pContext != nullptr; }
  // Runs the post-read hooks of every object in read order, then forgets the stored versions.
  void Run();

 private:
  friend ULONG mdReadResourceEntries_t(CStream& strm, CStaticStackArray<CResourceEntry>& aEntries,
                                       CPendingPostRead* pppr);
  CMetaReadContext* ppr_pContext = nullptr;  // owned; null when nothing waits
};

// TRUE when the stream starts (at its position) with either magic; the position stays.
BOOL mdIsGenericFileStream(CStream& strm);

// Resources of other files. A resource stock installs both functions:
// - the identifier tells whether an object is a resource of some file and which one (its
//   file name, id and name), for the writer;
// - the resolver gives the resource of a file by (file, id, name) with one reference added
//   for the reader, which holds it until the read has finished; null when there is none.
typedef BOOL (*MetaResourceIdentifier)(CMetaPointer mp, CString& strFile, INDEX& iID, CString& strName);
typedef CSmartObject* (*MetaResourceResolver)(const char* strFile, INDEX iID, const char* strName);
void mdSetResourceHooks(MetaResourceIdentifier pfnIdentify, MetaResourceResolver pfnResolve);

// The data types that reads met without knowing them (their objects were skipped), each once,
// in the order met, since the last mdClearUnknownTypes: "CSampleWalker". A host that starts a
// world refuses one whose entity classes are missing instead of playing it empty. Safe from
// any thread.
void mdClearUnknownTypes();
CStringArray mdGetUnknownTypes();

// ---- Reading helpers for read and post-read hooks ----
// The default read of the frame's object: every stored level and member by declaration.
void mdReadObjectDefault_t(CMetaFrame& mf);
// The name of the file being read on this thread ("" when none).
CString mdGetReadingStreamFN();
// Where the data of the object being read begins in its stream: the offset of its level
// count in the binary form (of its "{" in the text form); -1 when nothing is being read.
SLONG mdGetReadingStreamOffset();
// The member record of that id in the level being read, as an integer or as raw bytes. Throw
// when it is missing or shorter.
SLONG mdReadInt_t(const char* strID);
void mdReadRaw_t(const char* strID, void* pData, SLONG slBytes);
// The stored version of a class level of an object read by a read that has not finished its
// post-read phase; 0 when the file lacked that level, -1 when the object is not known.
SLONG mdGetReadVersion(CMetaPointer mp, CDataType* pdtLevel);
// Inside a post-read hook: the stored version of the class whose hook runs; -1 elsewhere.
SLONG mdGetReadVersion();

// ---- Collect ----
// The running total of a memory collect (mdGetResourceSize_t); collect hooks add the sizes of
// the buffers they hold.
extern SLONG md_slCollectedBytes;
// The default collect of the frame's object (visits what it owns and refers to).
void mdCollectObjectDefault_t(CMetaFrame& mf);
// Marks an object of the running collection as edited.
void mdMarkObjectAsEdit(INDEX iObject);
// TRUE when the object of the running collection was marked.
BOOL mdIsObjectMarkedAsEdit(INDEX iObject);

// mdFindReferences flag: report the targets of the roots only, without walking them.
constexpr ULONG MDFR_ONELEVEL = 1;
// Every object that the roots (and what they own) point to or hold by handle or Ptr, once
// each, in the order found, with its dynamic type. Without MDFR_ONELEVEL the targets are
// walked too.
void mdFindReferences(const CDynamicContainer<CMetaPointer>& cmpRoots,
                      CStaticStackArray<CMetaPointer>& ampFound, ULONG ulFlags);
// The bytes of a resource and what it owns: object sizes, container storage and what the
// collect hooks add to md_slCollectedBytes; saturates at 0x7FFFFFFF.
SLONG mdGetResourceSize_t(CObject* pobjResource);
SLONG mdGetObjectSize_t(CMetaPointer mp);  // the same for any declared object

}  // namespace DrovaneEngine

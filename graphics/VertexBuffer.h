// Vertex-buffer resources: vertex or index data kept in system memory, in a back-end buffer of
// the layer's slots, or both; saved in resource files, copied through the meta-data, and moved
// out of the back-end and back in again across display-mode changes.
#pragma once

#include "Core/Containers.h"
#include "Core/Loader.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

class CMetaFrame;

class CVertexBuffer : public CResource {
  MD_DECLARE_CLASS(CVertexBuffer)
 public:
  // Empty, and registered in gfu_avbGeometry (on a loader thread: once its load resolves).
  CVertexBuffer();
  // A copy would share the API buffer and delete it twice.
  CVertexBuffer(const CVertexBuffer&) = delete;
  // Releases what this buffer held, then takes its own copies of the source's system copy and
  // API buffer.
  CVertexBuffer& operator=(const CVertexBuffer& vb);
  ~CVertexBuffer() override;

  // A system copy of slSize bytes (copied from pvData unless it is null); nothing uploaded.
  void Create(GfxBufferType eType, SLONG slSize, void* pvData);
  // Takes an API buffer (a zero handle changes nothing); without bOwn it is never deleted here.
  void Acquire(SLONG hBuffer, BOOL bOwn);
  // Moves the system copy into the API buffer: the range of slSize bytes (0: all) at slOffset
  // into an API buffer of the same size and type, else a new API buffer of the whole copy.
  // Outside the editor the system copy is then freed (kept when no API buffer could be made).
  void Upload(SLONG slSize, SLONG slOffset);
  // Makes the system copy from the API buffer; without bForce only when there is none.
  void Download(BOOL bForce);
  // Writes bytes into the system copy (downloaded first when there is none); slSize 0 writes
  // the whole copy. A range outside the copy writes nothing.
  void Update(void* pvData, SLONG slSize, SLONG slOffset);
  // Uploads once the resource has finished loading.
  void ScheduleForUpload();
  // Drops the API buffer (deleted unless external); the system copy stays.
  void Unbind();
  // Unbind, then free the system copy.
  void Clear();

  // The system copy's size, else the API buffer's, else 0.
  SLONG GetSize() const;
  GfxBufferType GetType() const { return vb_eType; }
  void* GetContent() { return vb_aubContent.Count() > 0 ? vb_aubContent.sa_Array : nullptr; }
  SLONG GetHandle() const { return vb_hBuffer; }

  // Meta-data hooks: old files ("Type", "Size", "Data") and the default read, both scheduling
  // the upload; the API buffer's bytes in collects; copies that duplicate the API buffer.
  virtual void mdRead_t(CMetaFrame& mf);
  virtual void mdCollect_t(CMetaFrame& mf);
  virtual void mdCopy(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags);

  GfxBufferType vb_eType = GfxBufferType(0);  // GFX_SYSTEM, GFX_STATIC or GFX_NOREAD, with index bits
  CStaticArray<UBYTE> vb_aubContent;          // the system copy; empty when none
  SLONG vb_hBuffer = 0;                       // the API buffer; 0 when none
  BOOL vb_bExternalBuffer = FALSE;            // the API buffer is not this buffer's to delete

 private:
  void DuplicateBufferOf(SLONG hSource);
  BOOL vb_bListed = FALSE;  // in gfu_avbGeometry
  friend class CListVertexBufferTask;
};

// Every vertex buffer (not owned; the order is not kept).
extern CDynamicContainer<CVertexBuffer> gfu_avbGeometry;

// Uploads its vertex buffer with the whole system copy.
class CVertexBufferUploadTask : public CResourceTask {
  MD_DECLARE_CLASS(CVertexBufferUploadTask)
 public:
  void OnExecute(CResource* pres) override;
};

// The display mode's start uploads every buffer; its stop, before the back-end goes, brings
// every API buffer's data into system memory and drops the API buffers.
void gfxStartupGeometry();
void gfxShutdownGeometry();

}  // namespace DrovaneEngine

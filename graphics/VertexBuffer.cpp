// Vertex-buffer resources and their upload task, the geometry list that display-mode changes
// walk, and their meta-data declarations.
#include "graphics/VertexBuffer.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "Core/Threads.h"
#include "graphics/GfxSlots.h"
#include "graphics/GraphicsDeclarationUnits.h"

namespace DrovaneEngine {

CDynamicContainer<CVertexBuffer> gfu_avbGeometry;

// Lists a vertex buffer that was made on a loader thread, once its load resolves on the engine
// thread (the list is the engine thread's).
class CListVertexBufferTask : public CResourceTask {
 public:
  explicit CListVertexBufferTask(CVertexBuffer* pvb)
      : lvt_hvb(hvPointerToHandle(pvb, CVertexBuffer::md_pdtDataType)) {}
  CDataType* mdGetDataType() const override { return nullptr; }
  void OnExecute(CResource*) override {
    CVertexBuffer* pvb = lvt_hvb.Get();  // null when the buffer died before its load resolved
    if (pvb != nullptr && !pvb->vb_bListed) {
      gfu_avbGeometry.Add(pvb);
      pvb->vb_bListed = TRUE;
    }
  }

 private:
  Handle<CVertexBuffer> lvt_hvb;
};

namespace {

// A task of a declared class comes from the registry, so that Core deletes it the same way.
CResourceTask* NewUploadTask() {
  if (CVertexBufferUploadTask::md_pdtDataType != nullptr &&
      CVertexBufferUploadTask::md_pdtDataType->IsRegistered()) {
    return static_cast<CVertexBufferUploadTask*>(mdNew_t(CVertexBufferUploadTask::md_pdtDataType).mp_pObject);
  }
  return new CVertexBufferUploadTask;
}

}  // namespace

CVertexBuffer::CVertexBuffer() {
  if (corIsLoaderThread()) {
    mlAddPostLoadTask(this, new CListVertexBufferTask(this));
    return;
  }
  gfu_avbGeometry.Add(this);
  vb_bListed = TRUE;
}

CVertexBuffer::~CVertexBuffer() {
  Clear();
  if (vb_bListed) {
    gfu_avbGeometry.Remove(this);
  }
}

CVertexBuffer& CVertexBuffer::operator=(const CVertexBuffer& vb) {
  if (this == &vb) {
    return *this;
  }
  Clear();
  vb_eType = vb.vb_eType;
  if (vb.vb_aubContent.Count() > 0) {
    vb_aubContent = vb.vb_aubContent;
  }
  if (vb.vb_hBuffer != 0) {
    DuplicateBufferOf(vb.vb_hBuffer);
  }
  return *this;
}

void CVertexBuffer::DuplicateBufferOf(SLONG hSource) {
  const GfxBufferType eType = gfxGetVertexBufferType(hSource);
  const SLONG slSize = gfxGetVertexBufferSize(hSource);
  const void* pv = gfxLockVertexBuffer(hSource, GFX_READONLY, 0, 0);
  vb_hBuffer = gfxCreateVertexBuffer(slSize, eType, pv);
  vb_bExternalBuffer = FALSE;
  if (pv != nullptr) {
    gfxUnlockVertexBuffer(hSource);
  }
}

void CVertexBuffer::Create(GfxBufferType eType, SLONG slSize, void* pvData) {
  Clear();
  if (slSize > 0) {
    vb_aubContent.New(slSize);
    if (pvData != nullptr) {
      std::memcpy(vb_aubContent.sa_Array, pvData, size_t(slSize));
    }
  }
  vb_eType = eType;
  vb_bExternalBuffer = FALSE;
}

void CVertexBuffer::Acquire(SLONG hBuffer, BOOL bOwn) {
  if (hBuffer == 0) {
    return;
  }
  Clear();
  vb_eType = gfxGetVertexBufferType(hBuffer);
  vb_hBuffer = hBuffer;
  vb_bExternalBuffer = !bOwn;
}

void CVertexBuffer::Upload(SLONG slSize, SLONG slOffset) {
  const SLONG slCopy = vb_aubContent.Count();
  if (slCopy == 0) {
    return;  // an existing API buffer stays as it is
  }
  if (slSize == 0) {
    slSize = slCopy;
  }
  if (vb_hBuffer != 0) {
    if (gfxGetVertexBufferSize(vb_hBuffer) == slCopy && gfxGetVertexBufferType(vb_hBuffer) == vb_eType) {
      // The range's own bytes go to its place.
      if (slOffset >= 0 && slSize > 0 && SQUAD(slOffset) + slSize <= slCopy) {
        gfxLoadVertexBuffer(vb_hBuffer, vb_aubContent.sa_Array + slOffset, slSize, slOffset);
      }
    } else {
      Unbind();
    }
  }
  if (vb_hBuffer == 0) {
    // A new API buffer holds the whole copy, whatever range was asked for.
    vb_hBuffer = gfxCreateVertexBuffer(slCopy, vb_eType, vb_aubContent.sa_Array);
    vb_bExternalBuffer = FALSE;
  }
  // Outside the editor the data lives in the API buffer only, once there is one.
  if (!md_bInEditor && vb_hBuffer != 0) {
    vb_aubContent.Clear();
  }
}

void CVertexBuffer::Download(BOOL bForce) {
  if (vb_hBuffer == 0 || (!bForce && vb_aubContent.Count() > 0)) {
    return;
  }
  const SLONG slSize = gfxGetVertexBufferSize(vb_hBuffer);
  const void* pv = gfxLockVertexBuffer(vb_hBuffer, GFX_READONLY, 0, 0);
  if (pv == nullptr) {
    return;  // nothing to read from: the system copy stays as it is
  }
  vb_aubContent.Clear();
  if (slSize > 0) {
    vb_aubContent.New(slSize);
    std::memcpy(vb_aubContent.sa_Array, pv, size_t(slSize));
  }
  gfxUnlockVertexBuffer(vb_hBuffer);
}

void CVertexBuffer::Update(void* pvData, SLONG slSize, SLONG slOffset) {
  if (vb_aubContent.Count() == 0) {
    Download(FALSE);
  }
  const SLONG slCopy = vb_aubContent.Count();
  if (slCopy == 0 || pvData == nullptr) {
    return;
  }
  if (slSize == 0) {
    slSize = slCopy;
  }
  if (slOffset < 0 || slSize < 0 || SQUAD(slOffset) + slSize > slCopy) {
    return;
  }
  std::memmove(vb_aubContent.sa_Array + slOffset, pvData, size_t(slSize));
}

void CVertexBuffer::ScheduleForUpload() { mlAddPostLoadTask(NewUploadTask(), this); }

void CVertexBuffer::Unbind() {
  if (vb_hBuffer != 0 && !vb_bExternalBuffer) {
    gfxDeleteVertexBuffer(vb_hBuffer);
  }
  vb_hBuffer = 0;
  vb_bExternalBuffer = FALSE;
}

void CVertexBuffer::Clear() {
  Unbind();
  vb_aubContent.Clear();
}

SLONG CVertexBuffer::GetSize() const {
  if (vb_aubContent.Count() > 0) {
    return vb_aubContent.Count();
  }
  return vb_hBuffer != 0 ? gfxGetVertexBufferSize(vb_hBuffer) : 0;
}

void CVertexBuffer::mdRead_t(CMetaFrame& mf) {
  if (mf.GetVersion() < 2) {
    vb_eType = GfxBufferType(mdReadInt_t("Type") & 0xFF);
    const SLONG slSize = mdReadInt_t("Size");
    if (slSize <= 0) {
      return;  // an empty buffer: nothing to upload
    }
    // The bytes must be in the file: a size beyond the file's length is refused before anything
    // is allocated, and the data is read in steps that double only after the record held the
    // step before, so a stream of unknown length never makes us allocate far beyond it.
    const CString strFile = mdGetReadingStreamFN();
    const SLONG slFileSize = filGetFileSize(strFile.c_str());
    auto Refuse = [&]() {
      vb_aubContent.Clear();
      throw CFileException(
          strPrintF("%1: member \"Data\" is shorter than %2 bytes.", strFile.c_str(), slSize).c_str(),
          strFile.c_str());
    };
    if (slFileSize >= 0 && slSize > slFileSize) {
      Refuse();
    }
    SLONG slStep = slSize < 65536 ? slSize : 65536;
    for (;;) {
      vb_aubContent.New(slStep);
      try {
        mdReadRaw_t("Data", vb_aubContent.sa_Array, slStep);
      } catch (const CException&) {
        vb_aubContent.Clear();
        throw;
      }
      if (slStep == slSize) {
        break;
      }
      slStep = slStep > slSize / 2 ? slSize : slStep * 2;
    }
  } else {
    mdReadObjectDefault_t(mf);
  }
  ScheduleForUpload();
}

void CVertexBuffer::mdCollect_t(CMetaFrame& mf) {
  mdCollectObjectDefault_t(mf);
  if (vb_hBuffer != 0) {
    const SQUAD sq = SQUAD(md_slCollectedBytes) + gfxGetVertexBufferSize(vb_hBuffer);
    md_slCollectedBytes = sq > 0x7FFFFFFF ? SLONG(0x7FFFFFFF) : SLONG(sq);
  }
}

void CVertexBuffer::mdCopy(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  mdCopyObjectDefault_t(mpDst, mpSrc, ulFlags);
  if (mpSrc.mp_pObject == nullptr || !mdIsDerivedFrom(mpSrc.mp_pdtType, md_pdtDataType)) {
    return;
  }
  const CVertexBuffer* pvbSource = static_cast<const CVertexBuffer*>(static_cast<CObject*>(mpSrc.mp_pObject));
  if (pvbSource == this || pvbSource->vb_hBuffer == 0) {
    return;
  }
  Unbind();  // a buffer this one held before is not lost
  DuplicateBufferOf(pvbSource->vb_hBuffer);
}

void CVertexBufferUploadTask::OnExecute(CResource* pres) {
  CVertexBuffer* pvb = dynamic_cast<CVertexBuffer*>(pres);
  if (pvb != nullptr) {
    pvb->Upload(0, 0);
  }
}

void gfxStartupGeometry() {
  for (INDEX i = 0; i < gfu_avbGeometry.Count(); i++) {
    gfu_avbGeometry[i]->Upload(0, 0);
  }
}

void gfxShutdownGeometry() {
  for (INDEX i = 0; i < gfu_avbGeometry.Count(); i++) {
    CVertexBuffer* pvb = gfu_avbGeometry[i];
    if (pvb->vb_hBuffer != 0 && pvb->vb_aubContent.Count() == 0) {
      pvb->Download(FALSE);
    }
    pvb->Unbind();
  }
}

// ---- Declarations ----

void mdDeclareVertexBufferUploadTask() {
  if (CVertexBufferUploadTask::md_pdtDataType != nullptr &&
      CVertexBufferUploadTask::md_pdtDataType->IsRegistered()) {
    return;
  }
  MD_BEGIN_CLASS(CVertexBufferUploadTask, "CVertexBufferUploadTask", 1, "CResourceTask", 0);
  MD_END_CLASS();
}

void mdDeclareVertexBuffer() {
  if (CVertexBuffer::md_pdtDataType != nullptr && CVertexBuffer::md_pdtDataType->IsRegistered()) {
    return;
  }
  // Version 2 stores the declared members; version 1 stored "Type", "Size" and "Data".
  MD_BEGIN_CLASS(CVertexBuffer, "CVertexBuffer", 2, "CResource", 0);
  MD_MEMBER(vb_eType, "GfxBufferType", "", "1", 0);
  MD_MEMBER(vb_aubContent, "CStaticArray<UBYTE>", "", "2", 0);
  MD_HOOK(MD_READ, &CVertexBuffer::mdRead_t);
  MD_HOOK(MD_COLLECT, &CVertexBuffer::mdCollect_t);
  MD_HOOK(MD_COPY, &CVertexBuffer::mdCopy);
  MD_EXTRA_IDENTIFIER("GFXHANDLE");
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

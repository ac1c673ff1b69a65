// Tests of vertex-buffer resources on the recording back-end: the system copy and the API
// buffer through upload, download, update and acquisition, the states across display-mode
// changes in and out of the editor, copies, collects, and files of both versions and forms,
// damaged ones among them.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/Loader.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "GfxTestSupport.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/VertexBuffer.h"
#include "tests/support/FuzzGuard.h"
#include "tests/support/ScratchFolder.h"

namespace DrovaneEngine {
namespace {

// The form files of the old version had: "Type", "Size" and the raw bytes "Data". A class of the
// same name length with those members writes them; its name is then swapped in the bytes.
class COldVtxBuffer : public CResource {
  MD_DECLARE_CLASS(COldVtxBuffer)
 public:
  SLONG ov_slType = 0;
  SLONG ov_slSize = 0;
  UBYTE ov_aubData[16] = {};  // a simple type of 16 bytes: stored raw
};

void DeclareTypes() {
  static bool bDone = false;
  if (bDone) {
    return;
  }
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareGfxEnums();
  mdDeclareVertexBufferUploadTask();
  mdDeclareVertexBuffer();
  mdModuleDeclareEnd();
  mdModuleDeclareBeg("GfxVertexBufferTest");
  CDataType* pdtRaw = mdCreateDataType(DTT_SIMPLE);
  pdtRaw->SetName("VbRaw16");
  pdtRaw->SetSize(16);
  mdRegister(pdtRaw);
  MD_BEGIN_CLASS(COldVtxBuffer, "COldVtxBuffer", 1, "CResource", 0);
  MD_MEMBER(ov_slType, "SLONG", "", "Type", 0);
  MD_MEMBER(ov_slSize, "SLONG", "", "Size", 0);
  MD_MEMBER(ov_aubData, "VbRaw16", "", "Data", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

}  // namespace
}  // namespace DrovaneEngine

namespace gfxtest {
namespace {

static_assert(!std::is_copy_constructible_v<CVertexBuffer>, "a copy would share the API buffer");

class GfxVertexBufferTest : public CGfxFixture {
 protected:
  void SetUp() override {
    CGfxFixture::SetUp();
    DeclareTypes();
  }
  void TearDown() override {
    for (CVertexBuffer* pvb : m_apvb) {
      mdDelete(CMetaPointer(pvb->mdGetDataType(), pvb));
    }
    m_apvb.clear();
    FreeRead();
    md_bInEditor = FALSE;
    CGfxFixture::TearDown();
  }
  CVertexBuffer* NewBuffer() {
    CVertexBuffer* pvb = static_cast<CVertexBuffer*>(mdNew_t(CVertexBuffer::md_pdtDataType).mp_pObject);
    m_apvb.push_back(pvb);
    return pvb;
  }
  void DeleteBuffer(CVertexBuffer* pvb) {
    m_apvb.erase(std::find(m_apvb.begin(), m_apvb.end(), pvb));
    mdDelete(CMetaPointer(pvb->mdGetDataType(), pvb));
  }
  static void Start() {
    gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
    gfxErrorLevel(1);
    rgfxClearCalls();
  }
  // The bytes of an API buffer.
  static std::vector<UBYTE> ApiBytes(SLONG h) {
    const UBYTE* pub = static_cast<const UBYTE*>(gfxLockVertexBuffer(h, GFX_READONLY, 0, 0));
    if (pub == nullptr) {
      return {};
    }
    std::vector<UBYTE> aub(pub, pub + gfxGetVertexBufferSize(h));
    gfxUnlockVertexBuffer(h);
    return aub;
  }
  static std::vector<UBYTE> CopyBytes(CVertexBuffer* pvb) {
    const UBYTE* pub = static_cast<const UBYTE*>(pvb->GetContent());
    return pub != nullptr ? std::vector<UBYTE>(pub, pub + pvb->vb_aubContent.Count()) : std::vector<UBYTE>();
  }
  static std::vector<UBYTE> Pattern(SLONG ct, UBYTE ubSeed) {
    std::vector<UBYTE> aub(static_cast<size_t>(ct));
    for (SLONG i = 0; i < ct; i++) {
      aub[size_t(i)] = UBYTE(ubSeed + i * 7);
    }
    return aub;
  }

  // Files: a buffer written in a form, an old-version buffer, reading them back.
  static std::string Write(CObject* pobj, BOOL bText) {
    CStaticStackArray<CResourceEntry> aEntries;
    CResourceEntry& re = aEntries.Push();
    re.re_mpObject = CMetaPointer(pobj->mdGetDataType(), pobj);
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aEntries, bText);
    return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
  }
  static std::string WriteOld(SLONG slType, SLONG slSize, const std::vector<UBYTE>& aubData, BOOL bText) {
    COldVtxBuffer* pov = static_cast<COldVtxBuffer*>(mdNew_t(COldVtxBuffer::md_pdtDataType).mp_pObject);
    pov->ov_slType = slType;
    pov->ov_slSize = slSize;
    std::memcpy(pov->ov_aubData, aubData.data(), std::min<size_t>(16, aubData.size()));
    std::string str = Write(pov, bText);
    mdDelete(CMetaPointer(pov->mdGetDataType(), pov));
    for (size_t i = str.find("COldVtxBuffer"); i != std::string::npos; i = str.find("COldVtxBuffer", i)) {
      str.replace(i, 13, "CVertexBuffer");
    }
    return str;
  }
  // Reads a file; the read buffer, or null with the error's description in m_strError.
  CVertexBuffer* Read(const std::string& strBytes) {
    FreeRead();
    m_strError.clear();
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
    strm.SeekBeg_t(0);
    try {
      mdReadResourceEntries_t(strm, m_aRead);
    } catch (const CException& ex) {
      m_strError = ex.GetDescription();
      return nullptr;
    }
    if (m_aRead.Count() != 1 || m_aRead[0].re_mpObject.mp_pObject == nullptr ||
        !mdIsDerivedFrom(m_aRead[0].re_mpObject.mp_pdtType, CVertexBuffer::md_pdtDataType)) {
      return nullptr;
    }
    return static_cast<CVertexBuffer*>(static_cast<CObject*>(m_aRead[0].re_mpObject.mp_pObject));
  }
  void FreeRead() {
    for (INDEX i = 0; i < m_aRead.Count(); i++) {
      CMetaPointer mp = m_aRead[i].re_mpObject;
      if (mp.mp_pObject != nullptr) {
        mdDelete(mp);
      }
    }
    m_aRead.Clear();
  }

  std::vector<CVertexBuffer*> m_apvb;
  CStaticStackArray<CResourceEntry> m_aRead;
  std::string m_strError;
};

TEST_F(GfxVertexBufferTest, BothClassesAreDeclaredUnderTheirNames) {
  CDataType* pdt = mdFindByName("CVertexBuffer");
  ASSERT_NE(pdt, nullptr);
  EXPECT_EQ(pdt, CVertexBuffer::md_pdtDataType);
  EXPECT_EQ(pdt->GetVersion(), 2);
  EXPECT_EQ(pdt->GetExtraIdentifier(), strConvertStringToID("GFXHANDLE"));
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
  EXPECT_EQ(pdts->GetBase(), mdFindByName("CResource"));
  ASSERT_EQ(pdts->GetMembersCount(), 2);
  EXPECT_STREQ(pdts->GetMember(0)->GetName(), "vb_eType");
  EXPECT_STREQ(pdts->GetMember(0)->GetID(), "1");
  EXPECT_EQ(pdts->GetMember(0)->GetType(), mdFindByName("GfxBufferType"));
  EXPECT_STREQ(pdts->GetMember(1)->GetName(), "vb_aubContent");
  EXPECT_STREQ(pdts->GetMember(1)->GetID(), "2");
  CDataType* pdtTask = mdFindByName("CVertexBufferUploadTask");
  ASSERT_NE(pdtTask, nullptr);
  EXPECT_EQ(static_cast<CDataType_Struct*>(pdtTask)->GetBase(), mdFindByName("CResourceTask"));
  EXPECT_EQ(static_cast<CDataType_Struct*>(pdtTask)->GetMembersCount(), 0);
  // Declaring again changes nothing.
  mdModuleDeclareBeg("Engine");
  mdDeclareVertexBuffer();
  mdDeclareVertexBufferUploadTask();
  mdModuleDeclareEnd();
  EXPECT_EQ(mdFindByName("CVertexBuffer"), pdt);
}

TEST_F(GfxVertexBufferTest, UploadMovesTheSystemCopyIntoAnApiBufferAndDownloadBringsItBack) {
  Start();
  CVertexBuffer* pvb = NewBuffer();
  pvb->Create(GFX_STATIC, 1024, nullptr);
  EXPECT_EQ(pvb->GetSize(), 1024);
  EXPECT_EQ(pvb->GetHandle(), 0);
  EXPECT_EQ(pvb->GetType(), GFX_STATIC);
  const std::vector<UBYTE> aub = Pattern(1024, 3);
  std::memcpy(pvb->GetContent(), aub.data(), 1024);
  pvb->Upload(0, 0);
  ASSERT_NE(pvb->GetHandle(), 0);
  EXPECT_EQ(gfxGetVertexBufferType(pvb->GetHandle()), GFX_STATIC);
  EXPECT_EQ(pvb->GetContent(), nullptr);  // outside the editor the copy goes
  EXPECT_EQ(pvb->GetSize(), 1024);        // from the API buffer now
  EXPECT_EQ(ApiBytes(pvb->GetHandle()), aub);
  pvb->Download(FALSE);
  EXPECT_EQ(CopyBytes(pvb), aub);
  // Without force a download keeps the copy it has; with force it reads the API buffer again.
  ASSERT_NE(pvb->GetContent(), nullptr);
  static_cast<UBYTE*>(pvb->GetContent())[0] = 99;
  pvb->Download(FALSE);
  EXPECT_EQ(CopyBytes(pvb)[0], 99);
  pvb->Download(TRUE);
  EXPECT_EQ(CopyBytes(pvb), aub);
  // An empty system copy uploads nothing and leaves the API buffer.
  const SLONG h = pvb->GetHandle();
  pvb->vb_aubContent.Clear();
  rgfxClearCalls();
  pvb->Upload(0, 0);
  EXPECT_EQ(pvb->GetHandle(), h);
  EXPECT_TRUE(rgfxCalls().empty());
}

TEST_F(GfxVertexBufferTest, UploadReplacesAnApiBufferOfAnotherSizeOrType) {
  Start();
  struct Case {
    const char* strName;
    SLONG slOldSize;
    GfxBufferType eOldType;
    BOOL bReplaced;
  };
  const Case aCases[] = {
      {"same size and type", 64, GFX_STATIC, FALSE},
      {"other size", 32, GFX_STATIC, TRUE},
      {"other type", 64, GFX_SYSTEM, TRUE},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    CVertexBuffer* pvb = NewBuffer();
    pvb->Create(GFX_STATIC, 64, Pattern(64, 1).data());
    md_bInEditor = TRUE;  // keep the copy so a second upload has something to move
    const std::vector<UBYTE> aubOld = Pattern(c.slOldSize, 50);
    const SLONG hOld = gfxCreateVertexBuffer(c.slOldSize, c.eOldType, aubOld.data());
    pvb->vb_hBuffer = hOld;
    rgfxClearCalls();
    pvb->Upload(0, 0);
    if (c.bReplaced) {
      EXPECT_EQ(rgfxCallsOf("_gfxCreateStaticVertexBuffer").size(), 1u);
    } else {
      EXPECT_EQ(pvb->GetHandle(), hOld);
      EXPECT_EQ(rgfxCallsOf("_gfxLoadStaticVertexBuffer").size(), 1u);
    }
    EXPECT_EQ(gfxGetVertexBufferSize(pvb->GetHandle()), 64);
    EXPECT_EQ(gfxGetVertexBufferType(pvb->GetHandle()), GFX_STATIC);
    EXPECT_EQ(ApiBytes(pvb->GetHandle()), Pattern(64, 1));
    md_bInEditor = FALSE;
    DeleteBuffer(pvb);
  }
}

TEST_F(GfxVertexBufferTest, PartialUploadsKeepEveryByte) {
  Start();
  // No API buffer yet: the whole copy is uploaded, whatever range was asked for.
  CVertexBuffer* pvb = NewBuffer();
  pvb->Create(GFX_STATIC, 16, Pattern(16, 0).data());
  pvb->Upload(4, 8);
  ASSERT_NE(pvb->GetHandle(), 0);
  EXPECT_EQ(ApiBytes(pvb->GetHandle()), Pattern(16, 0));
  // An update of a range and its upload put the range's own bytes in its place.
  const std::vector<UBYTE> aubNew = {200, 201, 202, 203};
  pvb->Update(const_cast<UBYTE*>(aubNew.data()), 4, 8);  // downloads first: no system copy
  pvb->Upload(4, 8);
  std::vector<UBYTE> aubExpected = Pattern(16, 0);
  std::copy(aubNew.begin(), aubNew.end(), aubExpected.begin() + 8);
  EXPECT_EQ(ApiBytes(pvb->GetHandle()), aubExpected);
  // Ranges outside the copy change nothing.
  pvb->Download(FALSE);
  pvb->Update(const_cast<UBYTE*>(aubNew.data()), 4, 14);
  pvb->Update(const_cast<UBYTE*>(aubNew.data()), 4, -1);
  pvb->Update(nullptr, 4, 0);
  EXPECT_EQ(CopyBytes(pvb), aubExpected);
}

TEST_F(GfxVertexBufferTest, AFailedApiBufferKeepsTheSystemCopy) {
  Start();
  CVertexBuffer* pvb = NewBuffer();
  pvb->Create(GFX_SYSTEM, 64, Pattern(64, 9).data());
  conBeginCapture();
  memSetFailAfter(1);
  pvb->Upload(0, 0);
  memSetFailAfter(-1);
  EXPECT_EQ(CountOf(EndCapture(), "Out of memory! (CreateVertexBuffer)"), 1);
  EXPECT_EQ(pvb->GetHandle(), 0);
  EXPECT_EQ(CopyBytes(pvb), Pattern(64, 9));
  // The next try succeeds with the data intact.
  pvb->Upload(0, 0);
  ASSERT_NE(pvb->GetHandle(), 0);
  EXPECT_EQ(ApiBytes(pvb->GetHandle()), Pattern(64, 9));
}

TEST_F(GfxVertexBufferTest, AcquiredBuffersAreDeletedOnlyWhenOwned) {
  Start();
  for (BOOL bOwn : {FALSE, TRUE}) {
    SCOPED_TRACE(bOwn ? "owned" : "not owned");
    const SLONG h = gfxCreateIndexBuffer(12, GFX_STATIC, GFX_UWORD, Pattern(12, 4).data());
    CVertexBuffer* pvb = NewBuffer();
    pvb->Acquire(0, bOwn);  // a zero handle changes nothing
    EXPECT_EQ(pvb->GetHandle(), 0);
    pvb->Acquire(h, bOwn);
    EXPECT_EQ(pvb->GetHandle(), h);
    EXPECT_EQ(pvb->GetType(), GFX_STATIC + GFX_INDEX16);
    EXPECT_EQ(pvb->GetSize(), 12);
    EXPECT_EQ(pvb->vb_bExternalBuffer, !bOwn);
    DeleteBuffer(pvb);
    EXPECT_EQ(gfxGetVertexBufferSize(h), bOwn ? 0 : 12);
    gfxDeleteVertexBuffer(h);
  }
  // An upload of a copy of another size does not delete a buffer it does not own.
  const SLONG hShared = gfxCreateVertexBuffer(8, GFX_STATIC, Pattern(8, 0).data());
  CVertexBuffer* pvb = NewBuffer();
  pvb->Acquire(hShared, FALSE);
  pvb->vb_aubContent.New(16);
  pvb->Upload(0, 0);
  EXPECT_EQ(gfxGetVertexBufferSize(hShared), 8);
  EXPECT_NE(pvb->GetHandle(), hShared);
  gfxDeleteVertexBuffer(hShared);
}

TEST_F(GfxVertexBufferTest, BuffersMoveOutOfTheBackEndAndBackAcrossADisplayModeChange) {
  for (BOOL bEditor : {FALSE, TRUE}) {
    SCOPED_TRACE(bEditor ? "in the editor" : "outside the editor");
    md_bInEditor = bEditor;
    Start();
    CVertexBuffer* pvbStatic = NewBuffer();
    pvbStatic->Create(GFX_STATIC, 96, Pattern(96, 1).data());
    pvbStatic->Upload(0, 0);
    CVertexBuffer* pvbIndices = NewBuffer();
    pvbIndices->Create(GfxBufferType(GFX_STATIC + GFX_INDEX16), 72, Pattern(72, 2).data());
    pvbIndices->Upload(0, 0);
    CVertexBuffer* pvbSystemOnly = NewBuffer();  // never uploaded
    pvbSystemOnly->Create(GFX_SYSTEM, 8, Pattern(8, 3).data());
    CVertexBuffer* pvbEmpty = NewBuffer();
    EXPECT_EQ(gfu_avbGeometry.Count(), 4);
    // In the editor the copy stays beside the API buffer.
    EXPECT_EQ(pvbStatic->GetContent() != nullptr, bEditor);
    // Before the back-end goes every buffer is brought into system memory.
    gfxStopDisplayMode();
    for (CVertexBuffer* pvb : {pvbStatic, pvbIndices, pvbSystemOnly}) {
      EXPECT_EQ(pvb->GetHandle(), 0);
      EXPECT_NE(pvb->GetContent(), nullptr);
    }
    EXPECT_EQ(CopyBytes(pvbStatic), Pattern(96, 1));
    EXPECT_EQ(CopyBytes(pvbIndices), Pattern(72, 2));
    EXPECT_EQ(pvbEmpty->GetSize(), 0);
    // The new back-end gets them all again, the one never uploaded among them.
    Start();
    for (CVertexBuffer* pvb : {pvbStatic, pvbIndices, pvbSystemOnly}) {
      ASSERT_NE(pvb->GetHandle(), 0);
      EXPECT_EQ(pvb->GetContent() != nullptr, bEditor);
    }
    EXPECT_EQ(ApiBytes(pvbStatic->GetHandle()), Pattern(96, 1));
    EXPECT_EQ(ApiBytes(pvbIndices->GetHandle()), Pattern(72, 2));
    EXPECT_EQ(gfxGetVertexBufferType(pvbIndices->GetHandle()), GFX_STATIC + GFX_INDEX16);
    EXPECT_EQ(ApiBytes(pvbSystemOnly->GetHandle()), Pattern(8, 3));
    EXPECT_EQ(pvbEmpty->GetHandle(), 0);
    // A buffer that dies leaves the list (the last one takes its place).
    DeleteBuffer(pvbStatic);
    EXPECT_EQ(gfu_avbGeometry.Count(), 3);
    EXPECT_FALSE(gfu_avbGeometry.IsMember(pvbStatic));
    for (CVertexBuffer* pvb : {pvbIndices, pvbSystemOnly, pvbEmpty}) {
      DeleteBuffer(pvb);
    }
    EXPECT_EQ(gfu_avbGeometry.Count(), 0);
    gfxStopDisplayMode();
  }
}

TEST_F(GfxVertexBufferTest, CopiesAndAssignmentsGetTheirOwnApiBuffer) {
  Start();
  CVertexBuffer* pvbSource = NewBuffer();
  pvbSource->Create(GFX_STATIC, 32, Pattern(32, 5).data());
  pvbSource->Upload(0, 0);
  // Through the meta-data.
  CMetaPointer mpCopy = mdCopy(CMetaPointer(CVertexBuffer::md_pdtDataType, pvbSource));
  CVertexBuffer* pvbCopy = static_cast<CVertexBuffer*>(static_cast<CObject*>(mpCopy.mp_pObject));
  ASSERT_NE(pvbCopy, nullptr);
  m_apvb.push_back(pvbCopy);
  ASSERT_NE(pvbCopy->GetHandle(), 0);
  EXPECT_NE(pvbCopy->GetHandle(), pvbSource->GetHandle());
  EXPECT_EQ(ApiBytes(pvbCopy->GetHandle()), Pattern(32, 5));
  EXPECT_EQ(pvbCopy->GetType(), GFX_STATIC);
  EXPECT_TRUE(gfu_avbGeometry.IsMember(pvbCopy));
  // By assignment, onto a buffer that held data of its own.
  CVertexBuffer* pvbTarget = NewBuffer();
  pvbTarget->Create(GFX_SYSTEM, 8, Pattern(8, 0).data());
  pvbTarget->Upload(0, 0);
  *pvbTarget = *pvbSource;
  EXPECT_NE(pvbTarget->GetHandle(), pvbSource->GetHandle());
  EXPECT_EQ(ApiBytes(pvbTarget->GetHandle()), Pattern(32, 5));
  *pvbTarget = *pvbTarget;
  EXPECT_EQ(ApiBytes(pvbTarget->GetHandle()), Pattern(32, 5));
  // Deleting the source leaves the copies' buffers.
  const SLONG hCopy = pvbCopy->GetHandle();
  DeleteBuffer(pvbSource);
  EXPECT_EQ(ApiBytes(hCopy), Pattern(32, 5));
  // A collect counts the API buffer's bytes.
  EXPECT_GE(mdGetResourceSize_t(pvbCopy), 32);
  const SLONG slWithBuffer = mdGetResourceSize_t(pvbCopy);
  pvbCopy->Unbind();
  EXPECT_EQ(mdGetResourceSize_t(pvbCopy), slWithBuffer - 32);
}

TEST_F(GfxVertexBufferTest, FilesOfBothFormsAndVersionsLoadAndScheduleTheirUpload) {
  Start();
  CVertexBuffer* pvb = NewBuffer();
  pvb->Create(GfxBufferType(GFX_STATIC + GFX_INDEX32), 40, Pattern(40, 8).data());
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text form" : "binary form");
    const std::string strFile = Write(pvb, bText);
    rgfxClearCalls();
    CVertexBuffer* pvbRead = Read(strFile);
    ASSERT_NE(pvbRead, nullptr) << m_strError;
    EXPECT_EQ(pvbRead->GetType(), GFX_STATIC + GFX_INDEX32);
    // Read outside any load, the upload ran at once.
    ASSERT_NE(pvbRead->GetHandle(), 0);
    EXPECT_EQ(ApiBytes(pvbRead->GetHandle()), Pattern(40, 8));
    EXPECT_EQ(rgfxCallTexts({"_gfxCreateStaticVertexBuffer"}),
              (std::vector<std::string>{"_gfxCreateStaticVertexBuffer(40, 32, ptr)"}));
    FreeRead();

    // The old version: the type's low byte only; the size and the raw data.
    struct Case {
      SLONG slType, slSize;
      GfxBufferType eType;
      SLONG slLoaded;  // bytes uploaded; 0 for none
    };
    const Case aCases[] = {{0x11F, 16, GFX_STATIC, 16},
                           {0x11E, 12, GFX_SYSTEM, 12},
                           {0x21F, 0, GFX_STATIC, 0},
                           {0x1F, -3, GFX_STATIC, 0}};
    for (const Case& c : aCases) {
      SCOPED_TRACE(std::to_string(c.slType) + " of " + std::to_string(c.slSize) + " bytes");
      rgfxClearCalls();
      CVertexBuffer* pvbOld = Read(WriteOld(c.slType, c.slSize, Pattern(16, 1), bText));
      ASSERT_NE(pvbOld, nullptr) << m_strError;
      EXPECT_EQ(pvbOld->GetType(), c.eType);
      EXPECT_EQ(pvbOld->GetSize(), c.slLoaded);
      if (c.slLoaded > 0) {
        ASSERT_NE(pvbOld->GetHandle(), 0);
        std::vector<UBYTE> aub = Pattern(16, 1);
        aub.resize(size_t(c.slLoaded));
        EXPECT_EQ(ApiBytes(pvbOld->GetHandle()), aub);
      } else {
        // An empty buffer: nothing allocated, no upload scheduled.
        EXPECT_EQ(pvbOld->GetContent(), nullptr);
        EXPECT_EQ(pvbOld->GetHandle(), 0);
        EXPECT_TRUE(rgfxCallsOf("_gfxCreateStaticVertexBuffer").empty());
      }
      FreeRead();
    }
  }
}

TEST_F(GfxVertexBufferTest, SizesBeyondTheDataAreRefusedThroughTheReader) {
  Start();
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text form" : "binary form");
    for (SLONG slSize : {17, 1000, 65537, 0x7FFFFFFF}) {
      SCOPED_TRACE(slSize);
      rgfxClearCalls();
      EXPECT_EQ(Read(WriteOld(31, slSize, Pattern(16, 1), bText)), nullptr);
      EXPECT_NE(m_strError.find("Data"), std::string::npos) << m_strError;
      EXPECT_TRUE(rgfxCallsOf("_gfxCreateStaticVertexBuffer").empty());
    }
  }
  // From a file, a size beyond the file's length is refused before anything is allocated.
  CScratchFolder sf("drvvb");
  ASSERT_FALSE(sf.GetPath().empty());
  ASSERT_TRUE(sf.Write("big.vb", WriteOld(31, 0x40000000, Pattern(16, 1), FALSE)));
  CStream strm;
  strm.OpenFile_t((sf.GetSoftPath() + "/big.vb").c_str(), "r");
  try {
    mdReadResourceEntries_t(strm, m_aRead);
    ADD_FAILURE() << "no error";
  } catch (const CException& ex) {
    EXPECT_NE(
        std::string(ex.GetDescription()).find("big.vb: member \"Data\" is shorter than 1073741824 bytes"),
        std::string::npos)
        << ex.GetDescription();
  }
}

TEST_F(GfxVertexBufferTest, ABufferLoadedOnTheLoaderThreadIsListedAndUploadedWhenItResolves) {
  Start();
  CScratchFolder sf("drvvbload");
  ASSERT_FALSE(sf.GetPath().empty());
  const std::string strFile = sf.GetSoftPath() + "/Mesh.res";
  const INDEX ctListed = gfu_avbGeometry.Count();
  {
    Ptr<CResourceFile> pf = static_cast<CResourceFile*>(mdNew_t(CResourceFile::md_pdtDataType).mp_pObject);
    CVertexBuffer* pvb = static_cast<CVertexBuffer*>(mdNew_t(CVertexBuffer::md_pdtDataType).mp_pObject);
    pvb->Create(GFX_STATIC, 48, Pattern(48, 3).data());
    pf->RegisterResource(pvb);
    pf->SaveFileAs_t(strFile.c_str());
  }
  resFreeUnusedStock();
  ASSERT_EQ(gfu_avbGeometry.Count(), ctListed);
  rgfxClearCalls();
  CResourceLoader rl;
  rl.PrepareLoader(CVertexBuffer::md_pdtDataType, strFile.c_str());
  rl.BeginLoading();
  const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!rl.IsFinished() && std::chrono::steady_clock::now() < tmEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(rl.IsFinished());
  // Made on the loader's thread: neither listed nor uploaded until the load resolves.
  EXPECT_EQ(gfu_avbGeometry.Count(), ctListed);
  EXPECT_TRUE(rgfxCallsOf("_gfxCreateStaticVertexBuffer").empty());
  rl.ResolveResource();
  CVertexBuffer* pvbLoaded = static_cast<CVertexBuffer*>(rl.GetLoadedResource());
  ASSERT_NE(pvbLoaded, nullptr);
  EXPECT_TRUE(gfu_avbGeometry.IsMember(pvbLoaded));
  ASSERT_NE(pvbLoaded->GetHandle(), 0);
  EXPECT_EQ(pvbLoaded->GetContent(), nullptr);
  EXPECT_EQ(ApiBytes(pvbLoaded->GetHandle()), Pattern(48, 3));
  rl.ResetLoader();
  resFreeUnusedStock();
  EXPECT_EQ(gfu_avbGeometry.Count(), ctListed);
}

// Damaged files as disks leave them: every truncation of files of both versions and forms,
// bytes flipped through them and sizes overwritten. Each loads or fails with an error; nothing
// crashes, hangs or leaks (the sanitizer build checks the last two).
TEST_F(GfxVertexBufferTest, DamagedFilesLoadOrFailCleanly) {
  Start();
  CFuzzCrashReport fcr("damaged vertex-buffer file");
  CFuzzWatchdog fwd("damaged vertex-buffer file", std::chrono::seconds(20));
  CVertexBuffer* pvb = NewBuffer();
  pvb->Create(GFX_STATIC, 24, Pattern(24, 6).data());
  std::vector<std::string> astrValid;
  for (BOOL bText : {FALSE, TRUE}) {
    astrValid.push_back(Write(pvb, bText));
    astrValid.push_back(WriteOld(0x11F, 16, Pattern(16, 2), bText));
  }
  std::vector<std::string> astrCorpus;
  for (const std::string& str : astrValid) {
    for (size_t ct = 0; ct < str.size(); ct++) {
      astrCorpus.push_back(str.substr(0, ct));
    }
    for (size_t i = 0; i < str.size(); i++) {
      for (UBYTE ubMask : {UBYTE(0x01), UBYTE(0x80), UBYTE(0xFF)}) {
        std::string strFlipped = str;
        strFlipped[i] = char(UBYTE(strFlipped[i]) ^ ubMask);
        astrCorpus.push_back(strFlipped);
      }
    }
  }
  INDEX ctLoaded = 0;
  INDEX ctFailed = 0;
  for (size_t i = 0; i < astrCorpus.size(); i++) {
    fwd.Begin("input " + std::to_string(i));
    rgfxClearCalls();
    CVertexBuffer* pvbRead = Read(astrCorpus[i]);
    if (pvbRead != nullptr) {
      ctLoaded++;
      // What loaded is consistent: its size is its system copy's or its API buffer's.
      const SLONG slSize = pvbRead->GetSize();
      ASSERT_GE(slSize, 0);
      if (pvbRead->GetHandle() != 0) {
        ASSERT_EQ(SLONG(ApiBytes(pvbRead->GetHandle()).size()), slSize);
      }
    } else if (!m_strError.empty()) {
      ctFailed++;
    }
    FreeRead();
    fwd.End();
  }
  EXPECT_GT(ctLoaded, 0);
  EXPECT_GT(ctFailed, 0);
  EXPECT_EQ(gfu_avbGeometry.Count(), 1);  // only the test's own buffer is left
}

}  // namespace
}  // namespace gfxtest

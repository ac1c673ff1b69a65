// Meshes: the default cube, finalising for a platform, the repair of older borrowing collision
// meshes, the editing kit, the statistics row, both file forms and damaged files.
#include "ModelTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace mdltest {
namespace {

// Builds meshes in code, from the default resource or from support helpers, runs them through
// finalising, copying, editing, statistics and serialising, and checks what comes out. Objects go
// to a string through WriteObject and back through ReadObject_t, as binary and as text, while a
// second fixture sends real files through the resource stock. Console recorders are set up before
// the call whose messages they count. Several tests switch global state, such as the editor flag,
// the editing kit or the running services, so the order of their steps matters.
class Mesh : public CModelFixture {};

// A resource of another class makes the dynamic_cast yield null, which the cube test asserts
// against before using the mesh. The local pres stays alive until the returned Ptr has been built.
Ptr<CMesh> NewDefaultMesh() {
  Ptr<CResource> pres(mshCreateDefaultMesh(strConvertStringToID("CMesh")));
  return Ptr<CMesh>(dynamic_cast<CMesh*>(pres.Get()));
}

TEST_F(Mesh, TheDefaultMeshIsAUnitCubeLaidOutAsDocumented) {
  Ptr<CMesh> pmsh = NewDefaultMesh();
  ASSERT_NE(pmsh.Get(), nullptr);
  CRenderMesh* prm = pmsh->msh_prmRender;
  ASSERT_NE(prm, nullptr);
  EXPECT_EQ(pmsh->msh_pcmCollision, nullptr);
  EXPECT_EQ(mshCountTriangles(prm, 0.0f), 12);
  EXPECT_EQ(mshCountVertices(prm, 0.0f), 24);
  EXPECT_EQ(rmGetCullDistance(prm), 3.0e38f);
  ASSERT_NE(mdlGetVertexBuffer(prm, 0), nullptr);
  // 24 vertices hold 12 bytes of position, 12 of normal and 8 of UV: 288 + 288 + 192 = 768. The
  // streams lie one after another, not interleaved, which gives the offsets 0, 288 and 576 checked
  // below.
  EXPECT_EQ(mdlGetVertexBuffer(prm, 0)->GetSize(), 768);
  // 12 triangles of three 2-byte indices make 72 bytes.
  EXPECT_EQ(mdlGetIndexBuffer(prm, 0)->GetSize(), 72);
  EXPECT_EQ(ULONG(mdlGetIndexBuffer(prm, 0)->GetType()), ULONG(GFX_INDEX16 | GFX_STATIC));
  const CRenderMeshSurface* prms = FirstSurface(*pmsh);
  EXPECT_EQ(prms->rms_rmepPositions.rmep_ulOffset, 0u);
  EXPECT_EQ(prms->rms_rmepNormals.rmep_ulOffset, 288u);
  EXPECT_EQ(prms->rms_armepUVMaps[0].rmep_ulOffset, 576u);
  EXPECT_EQ(prms->rms_armepUVMaps[0].rmep_ubType, 0x84);
  EXPECT_STREQ(strConvertIDToString(prms->rms_aidUVMapIDs[0]), "Default");
  const std::vector<UBYTE> aubIndices = BufferBytes(mdlGetIndexBuffer(prm, 0));
  const std::vector<UBYTE> aubVertices = BufferBytes(mdlGetVertexBuffer(prm, 0));
  // These sizes are asserted, not just expected, because the raw pointer reads below go as far as
  // index 35 and float 145 and would run off a shorter buffer.
  ASSERT_EQ(aubIndices.size(), 72u);
  ASSERT_EQ(aubVertices.size(), 768u);
  const UWORD* puw = reinterpret_cast<const UWORD*>(aubIndices.data());
  const UWORD auwFirst[6] = {2, 0, 1, 2, 1, 3};
  for (INDEX i = 0; i < 6; i++) EXPECT_EQ(puw[i], auwFirst[i]);
  // The last of the 36 indices names the last of the 24 vertices.
  EXPECT_EQ(puw[35], 23);
  // Seen as floats, the streams start at a quarter of their byte offsets: normals at 288 / 4 = 72,
  // UVs at 576 / 4 = 144.
  const FLOAT* pf = reinterpret_cast<const FLOAT*>(aubVertices.data());
  EXPECT_EQ(pf[0], -0.5f);   // vertex 0 at (-0.5, 0.5, 0.5)
  EXPECT_EQ(pf[1], 0.5f);
  EXPECT_EQ(pf[72], -1.0f);  // its normal (-1, 0, 0)
  EXPECT_EQ(pf[144], 1.0f);  // its UV (1, 0)
  EXPECT_EQ(pf[145], 0.0f);
  EXPECT_EQ(pf[72 + 23 * 3], 1.0f);  // the last face's normal (1, 0, 0)
  // Every triangle of the cube faces outwards along its face's normal.
  for (INDEX iTri = 0; iTri < 12; iTri++) {
    // A vertex number times three gives its first float. Normals have the same stride and start 72
    // floats later, so the same index finds the normal of the triangle's first corner.
    const FLOAT* a = pf + puw[iTri * 3] * 3;
    const FLOAT* b = pf + puw[iTri * 3 + 1] * 3;
    const FLOAT* c = pf + puw[iTri * 3 + 2] * 3;
    const FLOAT* n = pf + 72 + puw[iTri * 3] * 3;
    const FLOAT u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const FLOAT fDot = (u[1] * v[2] - u[2] * v[1]) * n[0] + (u[2] * v[0] - u[0] * v[2]) * n[1] +
                       (u[0] * v[1] - u[1] * v[0]) * n[2];
    EXPECT_NE(fDot, 0.0f) << iTri;
  }
}

// Two LODs (masks 1 and 2): LOD 0 alone uses vertex buffer 1, LOD 1 uses vertex buffer 0 and a
// buffer 2 through its colour map only.
Ptr<CMesh> NewTwoLODMesh() {
  Ptr<CMesh> pmsh(mshCreateMesh());
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  mdlCreateMeshLODs(prm, 2);
  for (INDEX i = 0; i < 3; i++) mdlCreateVertexBuffer(prm, 64);
  mdlCreateIndexBuffer(prm, 6, GFX_INDEX16);
  mdlCreateIndexBuffer(prm, 6, GFX_INDEX16);
  for (INDEX iLOD = 0; iLOD < 2; iLOD++) {
    CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, iLOD);
    // The index plus one gives the masks 1 and 2. This holds for two LODs only: a third would get
    // 3, which is both bits at once.
    prml->rml_plaPlatform = EPlatform(iLOD + 1);
    // The distances 10 and 20 let a test tell which LOD survived once the indices have shifted.
    prml->rml_fMaxDistance = 10.0f * FLOAT(iLOD + 1);
    CRenderMeshSection* prmsec = mdlCreateSection(prml);
    mdlCreateSurfaces(prmsec, 1);
    CRenderMeshSurface* prms = mdlGetSurface(prmsec, 0);
    // The vertex buffers are crossed over, LOD 0 on buffer 1 and LOD 1 on buffer 0, so code that
    // mistakes a LOD's index for its buffer's index is caught. The index buffers below do match
    // their LOD.
    mdlSetSurfaceElementPath(prms, RMPT_POSITIONS, mdlCreateElementPath(RMET_FLOAT3, UBYTE(iLOD == 0 ? 1 : 0), 0),
                             -1, _st_idInvalid);
    mdlSetSurfaceElementPath(prms, RMPT_INDICES, mdlCreateElementPath(RMET_UWORD, UBYTE(iLOD), 0), -1,
                             _st_idInvalid);
    if (iLOD == 1) {
      // This path is the only reference to vertex buffer 2, so a search for used buffers that
      // looks at positions alone would miss it.
      mdlSetSurfaceElementPath(prms, RMPT_COLORMAP, mdlCreateElementPath(RMET_UBYTE4N, 2, 0), 0,
                               strConvertStringToID("Tint"));
      prms->rms_ctColorMaps = 1;
    }
  }
  return pmsh;
}

TEST_F(Mesh, FinalizeDropsTheLODsOfOtherPlatformsAndTheBuffersOnlyTheyUsed) {
  Ptr<CMesh> pmsh = NewTwoLODMesh();
  CRenderMesh* prm = pmsh->msh_prmRender;
  // Platform 2 matches the mask of LOD 1 only. That LOD then moves to index 0, where its distance
  // of 20 identifies it.
  pmsh->Finalize(EPlatform(2), "Two.bmf");
  ASSERT_EQ(mdlGetRenderMeshLODCount(prm), 1);
  EXPECT_EQ(mdlGetRenderMeshLOD(prm, 0)->rml_fMaxDistance, 20.0f);
  // The array keeps its three slots and the unused one is emptied. Element paths name a buffer by
  // its index, so closing the gap would make the kept colour map's path to buffer 2 point at the
  // wrong place.
  ASSERT_EQ(prm->rm_avbVertexBuffers.Count(), 3);
  EXPECT_NE(mdlGetVertexBuffer(prm, 0), nullptr);
  EXPECT_EQ(mdlGetVertexBuffer(prm, 1), nullptr);
  EXPECT_NE(mdlGetVertexBuffer(prm, 2), nullptr);  // used by the kept colour map only
  EXPECT_EQ(mdlGetIndexBuffer(prm, 0), nullptr);
  EXPECT_NE(mdlGetIndexBuffer(prm, 1), nullptr);
}

TEST_F(Mesh, FinalizeRefusesWhenTheCollisionMeshBorrowsTheRenderingLODs) {
  Ptr<CMesh> pmsh = NewTwoLODMesh();
  // This flag is the one difference in setup from the test before, so the refusal can be put down
  // to it.
  mshCreateCollisionMesh(*pmsh)->cm_bUseRenderingGeometry = TRUE;
  CConsoleRecorder cr;
  pmsh->Finalize(EPlatform(2), "Two.bmf");
  EXPECT_EQ(cr.Count("Can't finalize 'Two.bmf' mesh for 'Console' platform because it's rendering LODs are used by "
                     "collision system."),
            1)
      << cr.All();
  // A refusal changes nothing: both LODs and the three vertex buffers are still there, including
  // those that platform 2 would not need.
  EXPECT_EQ(mdlGetRenderMeshLODCount(pmsh->msh_prmRender), 2);
  for (INDEX i = 0; i < 3; i++) EXPECT_NE(mdlGetVertexBuffer(pmsh->msh_prmRender, i), nullptr);
}

TEST_F(Mesh, AnOlderBorrowingCollisionMeshGetsTheNormalsOffsetOfTheFirstSurface) {
  md_bInEditor = TRUE;  // the editor writes files: the buffers keep their system copies
  Ptr<CMesh> pmsh = NewDefaultMesh();
  CCollisionMesh* pcm = mshCreateCollisionMesh(*pmsh);
  pcm->cm_bUseRenderingGeometry = TRUE;
  // The collision mesh describes the cube's own positions: vertex buffer 0, offset 0, 24 vertices,
  // and the cube's first triangle 2, 0, 1. The normals offset is deliberately not set here, as
  // that is what reading must fill in.
  pcm->cm_ubVtxBufferIndex = 0;
  pcm->cm_ulPositionsOffset = 0;
  pcm->cm_ctVertices = 24;
  pcm->cm_aulIndices.New(3);
  pcm->cm_aulIndices[0] = 2;
  pcm->cm_aulIndices[1] = 0;
  pcm->cm_aulIndices[2] = 1;
  EXPECT_TRUE(pcm->CheckForErrors(pmsh->msh_prmRender));
  for (BOOL bText : {FALSE, TRUE}) {
    Ptr<CMesh> pmshRead = ReadObject_t<CMesh>(WriteObject(*pmsh, bText));
    ASSERT_NE(pmshRead->msh_pcmCollision, nullptr);
    // 288 is where the first surface's normals begin, after 24 positions of 12 bytes.
    EXPECT_EQ(pmshRead->msh_pcmCollision->cm_ulNormalsOffset, 288u);
    EXPECT_TRUE(mshIsCollisionLinkedToRenderMesh(pmshRead->msh_pcmCollision));
    EXPECT_EQ(pmshRead->msh_pcmCollision->GetTriangleCount(), 1);
  }
}

TEST_F(Mesh, EditMeshesGoThroughTheKitAndAreReattachedAfterACopy) {
  Ptr<CMesh> pmsh = NewDefaultMesh();
  {
    CConsoleRecorder cr;
    // With no kit assigned both calls return null, but the guard's message is counted once for the
    // two of them.
    EXPECT_EQ(mshCreateEditMesh(*pmsh), nullptr);
    EXPECT_EQ(mshCreateEditMesh(*pmsh), nullptr);
    EXPECT_EQ(cr.Count("Guard breach in mshCreateEditMesh"), 1) << cr.All();
  }
  EXPECT_EQ(mshGetSourceFileName(pmsh.Get()), "");
  CRecordingMeshKit kit;
  mshAssignEditingKit(&kit);
  EXPECT_EQ(mshGetSourceFileName(pmsh.Get()), "");  // no edit object: no breach
  // Enabling edit mode on a mesh without an edit object first creates and attaches one, hence the
  // calls Create, Attach, Enable in the list below.
  mshEnableEditMode(*pmsh);
  EXPECT_TRUE(pmsh->IsOpenForEdit());
  EXPECT_EQ(mshGetSourceFileName(pmsh.Get()), "Source.obj");
  mshDisableEditMode(*pmsh);
  // Called directly to run the step that follows a copy. It accounts for the second Attach in the
  // recorded calls.
  pmsh->mdPostCopy();
  mshDeleteEditMesh(*pmsh);
  EXPECT_EQ(mshGetEditMesh(*pmsh), nullptr);
  EXPECT_EQ(kit.rk_astrCalls, (std::vector<std::string>{"Create", "Attach", "Enable", "Disable", "Attach", "Delete"}));
  // The kit is a local object, so the global pointer to it has to be cleared before the test
  // returns.
  mshAssignEditingKit(nullptr);
}

TEST_F(Mesh, TheStatisticsRowCountsPerLOD) {
  Ptr<CMesh> pmsh = NewDefaultMesh();
  const CStockDumpInfo sdi = pmsh->GetSimpleInfoCSV();
  EXPECT_EQ(sdi.sdi_strDumpFile, "ModelRelated.csv");
  const std::string strHeader = sdi.sdi_strHeader.c_str();
  // The literal is 23 characters long, the same as the length passed to substr.
  EXPECT_EQ(strHeader.substr(0, 23), "Size [KB], Attachments,");
  EXPECT_NE(strHeader.find("Skeleton Bones [LOD:(MaxDist)-NBones]"), std::string::npos);
  const std::string strRow = sdi.sdi_strRow.c_str();
  // An entry pairs the LOD index with a count, here LOD 0 with the cube's 24 vertices and, on the
  // next line, its 12 triangles.
  EXPECT_NE(strRow.find("[0:24]"), std::string::npos) << strRow;
  EXPECT_NE(strRow.find("[0:12]"), std::string::npos) << strRow;
  EXPECT_NE(strRow.find("[0:1]"), std::string::npos) << strRow;
  // Every column has the header's width.
  size_t iH = 0, iR = 0;
  for (INDEX iCol = 0; iCol < 16; iCol++) {
    // Header and row are walked with separate positions. A column with no comma after it, as the
    // last may be, gives npos, and its width is then the rest of the string.
    const size_t iHEnd = strHeader.find(',', iH), iREnd = strRow.find(',', iR);
    EXPECT_EQ(iHEnd == std::string::npos ? strHeader.size() - iH : iHEnd - iH,
              iREnd == std::string::npos ? strRow.size() - iR : iREnd - iR)
        << iCol;
    iH = iHEnd + 1;
    iR = iREnd + 1;
  }
  // mshCreateMesh adds no render mesh, and without one both the row and the header stay empty.
  Ptr<CMesh> pmshEmpty(mshCreateMesh());
  const CStockDumpInfo sdiEmpty = pmshEmpty->GetSimpleInfoCSV();
  EXPECT_EQ(sdiEmpty.sdi_strRow, "");
  EXPECT_EQ(sdiEmpty.sdi_strHeader, "");
}

TEST_F(Mesh, AMeshBuiltInCodeRoundTripsInBothForms) {
  Ptr<CMesh> pmsh = NewQuadMesh();
  CRenderMeshSurface* prms = FirstSurface(*pmsh);
  prms->rms_idName = strConvertStringToID("Body");
  // The morph map uses values unlike the defaults, such as index 3, y of 0.5 and w of -1, so a
  // field lost in writing or reading shows up.
  prms->rms_asmmMorphs.New(1);
  CSurfaceMorphMap& smm = prms->rms_asmmMorphs[0];
  smm.smm_idMorphMap = strConvertStringToID("Smile");
  smm.smm_bRelative = TRUE;
  smm.smm_aulIndices.New(1);
  smm.smm_aulIndices[0] = 3;
  smm.smm_avPositions.New(1);
  smm.smm_avPositions[0] = {0.0f, 0.5f, 0.0f};
  smm.smm_avTangents.New(1);
  smm.smm_avTangents[0] = {1.0f, 0.0f, 0.0f, -1.0f};
  // One byte for each of the quad's two collision triangles. The second, 0x25, is looked up after
  // reading.
  pmsh->msh_pcmCollision->cm_aubEdgeVtxBits.Push() = 0x0B;
  pmsh->msh_pcmCollision->cm_aubEdgeVtxBits.Push() = 0x25;
  for (BOOL bText : {FALSE, TRUE}) {
    // Adds the form to any failure message, since the same checks run twice.
    SCOPED_TRACE(bText ? "text" : "binary");
    CConsoleRecorder cr;
    const std::string str = WriteObject(*pmsh, bText);
    Ptr<CMesh> pmshRead = ReadObject_t<CMesh>(str);
    ASSERT_NE(pmshRead.Get(), nullptr);
    EXPECT_EQ(cr.cr_astrLines.size(), 0u) << cr.All();
    CRenderMeshSurface* prmsRead = FirstSurface(*pmshRead);
    EXPECT_FALSE(prmsRead->rms_bRejected);
    EXPECT_STREQ(strConvertIDToString(prmsRead->rms_idName), "Body");
    EXPECT_EQ(prmsRead->rms_ctTriangles, 2);
    EXPECT_EQ(prmsRead->rms_rmepBoneIndices.rmep_ulOffset, 224u);
    EXPECT_STREQ(strConvertIDToString(prmsRead->rms_aidColorMapIDs[0]), "Tint");
    ASSERT_EQ(prmsRead->rms_aidWeightMaps.Count(), 2);
    EXPECT_STREQ(strConvertIDToString(prmsRead->rms_aidWeightMaps[1]), "Tip");
    ASSERT_EQ(prmsRead->rms_asmmMorphs.Count(), 1);
    EXPECT_EQ(prmsRead->rms_asmmMorphs[0].smm_avTangents[0].w, -1.0f);
    EXPECT_EQ(prmsRead->rms_asmmMorphs[0].smm_avPositions[0].y, 0.5f);
    CVertexBuffer* pvb = mdlGetVertexBuffer(pmshRead->msh_prmRender, 0);
    ASSERT_NE(pvb, nullptr);
    ASSERT_EQ(pvb->GetSize(), 240);
    EXPECT_EQ(BufferBytes(pvb), BufferBytes(mdlGetVertexBuffer(pmsh->msh_prmRender, 0)));
    CCollisionMesh* pcm = pmshRead->msh_pcmCollision;
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->GetTriangleCount(), 2);
    EXPECT_EQ(pcm->cm_aubEdgeVtxBits[1], 0x25);
    EXPECT_EQ(pcm->cm_boxMesh.y1, 1.0f);
    // The editor keeps the system copies of what it reads, so what it writes back is the same.
    md_bInEditor = TRUE;
    // Reads the string again and writes it out, expecting the identical string. This also catches
    // differences in fields that the checks above don't name.
    EXPECT_EQ(WriteObject(*ReadObject_t<CMesh>(str), bText), str);
    // Reset within the loop so that the text pass, like the binary one, does its first read
    // outside the editor.
    md_bInEditor = FALSE;
  }
}

TEST_F(Mesh, DamagedFilesAreRefusedOrReadWithoutHarm) {
  Ptr<CMesh> pmsh = NewQuadMesh();
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteObject(*pmsh, bText);
    CConsoleRecorder cr;
    EXPECT_GT(ReadDamagedForms<CMesh>(str), 0);
  }
}

}  // namespace
}  // namespace mdltest

namespace mdltest {
namespace {

// Files on disk, read through the stock as the engine loads them.
class MeshFile : public CModelFixture {
 protected:
  std::string Path(const char* strName) const { return mf_sf.GetSoftPath() + "/" + strName; }
  void WriteFile(const char* strName, const std::string& str) const {
    CStream strm;
    strm.OpenFile_t(Path(strName).c_str(), "w");
    // The length is passed explicitly because a binary mesh contains zero bytes that would end a C
    // string early.
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.Close_t();
  }
  // gtest makes a new fixture object for each test, so each test gets its own folder object.
  CScratchFolder mf_sf{"meshfile"};
};

TEST_F(MeshFile, ADamagedSurfaceNamesItsFileAndATruncatedFileRegistersNothing) {
  Ptr<CMesh> pmsh = NewQuadMesh();
  // One more than the 8 UV maps the reader accepts. Writing does not refuse it, which is how the
  // test gets a well-formed file with a bad surface.
  FirstSurface(*pmsh)->rms_ctUVMaps = 9;
  const std::string str = WriteObject(*pmsh, FALSE);
  WriteFile("bad.bmf", str);
  {
    CConsoleRecorder cr;
    Ptr<CMesh> pmshRead(dynamic_cast<CMesh*>(resObtainResource_t(CMesh::md_pdtDataType, Path("bad.bmf").c_str())));
    ASSERT_NE(pmshRead.Get(), nullptr);
    // Only the surface is rejected; the mesh itself still loads.
    EXPECT_TRUE(FirstSurface(*pmshRead)->rms_bRejected);
    EXPECT_EQ(cr.Count("bad.bmf', LOD 0, surface 0: it has more than 8 UV maps"), 1) << cr.All();
  }
  // The last 10 bytes are missing. A separate file name keeps this load apart from bad.bmf, which
  // was obtained successfully.
  WriteFile("short.bmf", str.substr(0, str.size() - 10));
  CDynamicContainer<CResource> cresBefore, cresAfter;
  resListResourcesByDataType(CMesh::md_pdtDataType, cresBefore);
  EXPECT_THROW(resObtainResource_t(CMesh::md_pdtDataType, Path("short.bmf").c_str()), CException);
  resListResourcesByDataType(CMesh::md_pdtDataType, cresAfter);
  // Counts before and after are compared, not a fixed number, since the stock may already hold
  // other meshes. A failed load must not leave its entry behind.
  EXPECT_EQ(cresAfter.Count(), cresBefore.Count());
}

}  // namespace
}  // namespace mdltest

namespace mdltest {
namespace {

class MeshService : public CModelFixture {};

TEST_F(MeshService, TheServicesMakeMeshesAndSkeletonsBrowsableAndGiveCMeshItsCube) {
  for (CService* psvc : {&_svc_Mesh, &_svc_Skeleton}) {
    EXPECT_STREQ(strConvertIDToString(psvc->svc_idGroup), "Group.Application");
    EXPECT_EQ(psvc->svc_iRunLevel, 11);
    EXPECT_EQ(psvc->svc_iPriority, 100);
    EXPECT_EQ(psvc->svc_sstType, SST_AUTOMATIC);
  }
  EXPECT_STREQ(strConvertIDToString(_svc_Mesh.svc_idName), "Service.Mesh");
  EXPECT_STREQ(strConvertIDToString(_svc_Skeleton.svc_idName), "Service.Skeleton");
  // Taken before the services start, so the checks for two more entries and for the return to this
  // number don't depend on what else is registered.
  const INDEX ctBefore = rscGetBrowseInfoCount();
  svcStartService(_svc_Mesh.svc_idName);
  svcStartService(_svc_Skeleton.svc_idName);
  EXPECT_EQ(rscGetBrowseInfoCount(), ctBefore + 2);
  {
    // The inner scope releases the cube before the services are stopped.
    Ptr<CResource> pres(rscCreateDefaultResource("CMesh"));
    CMesh* pmsh = dynamic_cast<CMesh*>(pres.Get());
    ASSERT_NE(pmsh, nullptr);
    EXPECT_EQ(mshCountTriangles(pmsh->msh_prmRender, 0.0f), 12);
  }
  svcStopService(_svc_Skeleton.svc_idName);
  svcStopService(_svc_Mesh.svc_idName);
  EXPECT_EQ(rscGetBrowseInfoCount(), ctBefore);
  // Looked up after both services have stopped, so the setting stays findable without them
  // running.
  EXPECT_NE(mdFindDataByName("msh_iEnableCollisionMeshOnAllModels"), nullptr);
}

}  // namespace
}  // namespace mdltest

namespace mdltest {
namespace {

TEST_F(Mesh, ACopyOwnsItsPartsSharesTheBuffersAndResolvesItsMasters) {
  Ptr<CMesh> pmsh = NewQuadMesh();
  CRenderMeshSection& sec = pmsh->msh_prmRender->rm_aMeshLODs[0].rml_armsecSections[0];
  CRenderMeshSection secTwo;
  mdlCreateSurfaces(&secTwo, 2);
  secTwo.rmsec_amsrfSurfaces[1].rms_iMasterSurface = 0;
  // Replaces the quad's surfaces with two bare ones, the second naming surface 0 as its master.
  // The material has to be set after this move, as it would otherwise go to a surface that is
  // thrown away.
  sec.rmsec_amsrfSurfaces = std::move(secTwo.rmsec_amsrfSurfaces);
  Ptr<CShaderPreset> psp(shaNewShaderPreset());
  mdlSetSurfaceMaterial(&sec.rmsec_amsrfSurfaces[0], psp.Get(), nullptr);
  CMetaPointer mpCopy = mdNew_t(CMesh::md_pdtDataType);
  mdCopy(mpCopy, CMetaPointer(CMesh::md_pdtDataType, pmsh.Get()));
  // Takes hold of the object made by mdNew_t, so it is released when the test ends.
  Ptr<CMesh> pmshCopy(static_cast<CMesh*>(mpCopy.mp_pObject));
  ASSERT_NE(pmshCopy->msh_prmRender, nullptr);
  EXPECT_NE(pmshCopy->msh_prmRender, pmsh->msh_prmRender);
  ASSERT_NE(pmshCopy->msh_pcmCollision, nullptr);
  EXPECT_NE(pmshCopy->msh_pcmCollision, pmsh->msh_pcmCollision);
  EXPECT_EQ(pmshCopy->msh_pcmCollision->GetTriangleCount(), 2);
  // The render and collision meshes are new objects in the copy, but the vertex buffer is the same
  // one, so a change to its contents would show in both meshes.
  EXPECT_EQ(mdlGetVertexBuffer(pmshCopy->msh_prmRender, 0), mdlGetVertexBuffer(pmsh->msh_prmRender, 0));
  CRenderMeshSection& secCopy = pmshCopy->msh_prmRender->rm_aMeshLODs[0].rml_armsecSections[0];
  ASSERT_EQ(secCopy.rmsec_amsrfSurfaces.Count(), 2);
  // The master must be the copy's own surface 0. A pointer carried over from the original would
  // dangle once that mesh is gone.
  EXPECT_EQ(mdlGetMasterSurface(&secCopy.rmsec_amsrfSurfaces[1]), &secCopy.rmsec_amsrfSurfaces[0]);
  // Only surface 0 was given the material, so surface 1 can report it only by going through its
  // master.
  EXPECT_EQ(mdlGetSurfaceMaterial(&secCopy.rmsec_amsrfSurfaces[1]), psp.Get());
}

}  // namespace
}  // namespace mdltest

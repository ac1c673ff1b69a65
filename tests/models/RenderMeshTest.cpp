// Render meshes: element paths, LOD lookup, bounding boxes, master surfaces, map names, the
// conversion of version-5 files and the check that keeps inconsistent surfaces from drawing.
#include <cmath>

#include "ModelTestSupport.h"

namespace mdltest {
namespace {

// Builds render meshes in memory, by hand or through NewQuadMesh, and checks what the model
// functions report about them. The earlier tests work on bare surfaces, sections and render meshes
// and touch no file bytes. The last two send a mesh through a round trip: build it, alter it,
// write it with WriteObject, read it back, then look at rms_bRejected and the recorded console
// lines. The fixture declares the types and loads the null graphics back-end first, which reading
// buffers depends on. A CConsoleRecorder sees only lines printed while it lives, so where it is
// created decides which warnings are counted.
class RenderMesh : public CModelFixture {};

TEST_F(RenderMesh, ADefaultPathIsUnsetAndASurfaceWithoutTangentsHasNone) {
  CRenderMeshElementPath rmep;
  EXPECT_EQ(rmep.rmep_ubType, 0);
  EXPECT_EQ(rmep.rmep_ubIndex, 255);
  EXPECT_EQ(rmep.rmep_ulOffset, 0xFFFFFFFFu);
  const CRenderMeshElementPath rmepSet = mdlCreateElementPath(RMET_FLOAT3, 2, 48);
  // 0x85 is 0x80 plus 5, so a set path can't be mistaken for the unset type 0. The damage table
  // below sets the same high bit by hand in 0x80 | 9.
  EXPECT_EQ(rmepSet.rmep_ubType, 0x85);
  CRenderMeshSurface rms;
  rms.rms_ctVertices = 10;
  // The count depends on the path, not on rms_ctVertices alone: ten vertices with an unset tangent
  // path give 0, and setting the path gives 10.
  EXPECT_EQ(mdlGetSurfaceTangentsCount(&rms), 0);
  EXPECT_EQ(mdlGetSurfaceWeightsCount(&rms), 0);
  rms.rms_rmepTangents = mdlCreateElementPath(RMET_FLOAT4, 0, 0);
  EXPECT_EQ(mdlGetSurfaceTangentsCount(&rms), 10);
  // A map slot outside the eight is refused, not written past the arrays.
  CConsoleRecorder cr;
  // Slots run from 0 to 7, so 8 is the first one outside. The recorder is created just before this
  // call so that the single breach counted is this one.
  mdlSetSurfaceElementPath(&rms, RMPT_UVMAP, rmepSet, 8, strConvertStringToID("X"));
  EXPECT_EQ(cr.Count("Guard breach in mdlSetSurfaceElementPath"), 1) << cr.All();
}

TEST_F(RenderMesh, FindsTheLODWithTheSmallestMaxDistanceAboveTheDistance) {
  CRenderMesh* prm = mdlCreateRenderMesh();
  mdlCreateMeshLODs(prm, 3);
  const FLOAT afMax[3] = {10.0f, 50.0f, 50.0f};
  for (INDEX i = 0; i < 3; i++) prm->rm_aMeshLODs[i].rml_fMaxDistance = afMax[i];
  struct {
    FLOAT fDistance;
    // The limit must be strictly above the distance: 10 skips LOD 0 and 50 finds nothing. LODs 1
    // and 2 tie at 50 and the later one wins, so 20 gives 2. NAN compares false with every limit
    // and also finds nothing.
    INDEX iExpected;
  } aCases[] = {{20.0f, 2}, {5.0f, 0}, {10.0f, 2}, {50.0f, -1}, {NAN, -1}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.fDistance);
    CRenderMeshLOD* prml = mdlFindRenderMeshLOD(prm, c.fDistance);
    EXPECT_EQ(prml == nullptr ? -1 : INDEX(prml - &prm->rm_aMeshLODs[0]), c.iExpected);
  }
  // The render mesh is held by a raw pointer here, not owned by a mesh, so the test has to delete
  // it.
  mdlDeleteRenderMesh(prm);
}

TEST_F(RenderMesh, TheBoundingBoxIsTheUnionOfTheLODsOrTheUnitBox) {
  CRenderMesh* prm = mdlCreateRenderMesh();
  // Without LODs the result is the box from -0.5 to 0.5, the same one a null render mesh gives.
  Box3f box = mdlGetRenderMeshBoundingBox(prm);
  EXPECT_EQ(box.x0, -0.5f);
  EXPECT_EQ(box.z1, 0.5f);
  box = mdlGetRenderMeshBoundingBox(nullptr);
  EXPECT_EQ(box.y1, 0.5f);
  mdlCreateMeshLODs(prm, 2);
  // A LOD built without a box adds nothing to the union: its box starts empty.
  EXPECT_TRUE(prm->rm_aMeshLODs[1].rml_boxBoundingBox.IsEmpty());
  // Only LOD 0 gets a box. If LOD 1 counted as a box at the origin, x0 would come out as 0 instead
  // of 1.
  prm->rm_aMeshLODs[0].rml_boxBoundingBox = Box3f{1, 2, 3, 4, 5, 6};
  box = mdlGetRenderMeshBoundingBox(prm);
  EXPECT_EQ(box.x0, 1.0f);
  EXPECT_EQ(box.z1, 6.0f);
  mdlDeleteRenderMesh(prm);
}

TEST_F(RenderMesh, MastersResolveWithinTheSectionAndNeverToThemselves) {
  CRenderMeshSection sec;
  mdlCreateSurfaces(&sec, 3);
  Ptr<CShaderPreset> pspOwn(shaNewShaderPreset()), pspMaster(shaNewShaderPreset());
  for (INDEX i = 0; i < 3; i++) mdlSetSurfaceMaterial(&sec.rmsec_amsrfSurfaces[i], pspOwn.Get(), nullptr);
  // Replaces the preset the loop gave surface 0, so the material read from surface 1 shows whether
  // its master was used.
  mdlSetSurfaceMaterial(&sec.rmsec_amsrfSurfaces[0], pspMaster.Get(), nullptr);
  struct {
    INDEX iMaster;
    // Surface 1 is the one under test, in a section of three: 1 is itself, 3 is one past the end,
    // and negatives name no surface. The resolving case comes first, so the next ones also prove
    // that an earlier master is dropped.
    BOOL bResolved;
  } aCases[] = {{0, TRUE}, {1, FALSE}, {3, FALSE}, {-2, FALSE}, {-1, FALSE}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.iMaster);
    CRenderMeshSurface& rms = sec.rmsec_amsrfSurfaces[1];
    rms.rms_iMasterSurface = c.iMaster;
    // mdlGetMasterSurface gets no section to search, so the new index has to be resolved here
    // before the master or material is asked for.
    mdlUpdateMasterSurface(&rms, &sec);
    EXPECT_EQ(mdlGetMasterSurface(&rms), c.bResolved ? &sec.rmsec_amsrfSurfaces[0] : nullptr);
    EXPECT_EQ(mdlGetSurfaceMaterial(&rms), c.bResolved ? pspMaster.Get() : pspOwn.Get());
  }
}

TEST_F(RenderMesh, MapNamesOfALODComeBackOnceEach) {
  CRenderMeshLOD rml;
  CRenderMeshSection* prmsec = mdlCreateSection(&rml);
  mdlCreateSurfaces(prmsec, 2);
  // A repeats within one surface and B across the two. The expected A, B, C is the order of first
  // appearance; the null ends the shorter list.
  const char* astrNames[2][3] = {{"A", "B", "A"}, {"C", "B", nullptr}};
  for (INDEX iSrf = 0; iSrf < 2; iSrf++) {
    CRenderMeshSurface& rms = prmsec->rmsec_amsrfSurfaces[iSrf];
    for (INDEX i = 0; i < 3 && astrNames[iSrf][i] != nullptr; i++) {
      mdlSetSurfaceElementPath(&rms, RMPT_UVMAP, mdlCreateElementPath(RMET_FLOAT2, 0, 0), i,
                               strConvertStringToID(astrNames[iSrf][i]));
      mdlSetSurfaceElementPath(&rms, RMPT_COLORMAP, mdlCreateElementPath(RMET_UBYTE4N, 0, 0), i,
                               strConvertStringToID(astrNames[iSrf][i]));
      // The counts are set by hand, as AddQuadSurface does; after the last name they equal the
      // number of slots filled.
      rms.rms_ctUVMaps = rms.rms_ctColorMaps = i + 1;
    }
  }
  for (BOOL bColor : {FALSE, TRUE}) {
    CStaticStackArray<IDENT> aid;
    if (bColor) {
      rmGetColorMaps(&rml, aid);
    } else {
      rmGetUVMaps(&rml, aid);
    }
    ASSERT_EQ(aid.Count(), 3);
    EXPECT_STREQ(strConvertIDToString(aid[0]), "A");
    EXPECT_STREQ(strConvertIDToString(aid[1]), "B");
    EXPECT_STREQ(strConvertIDToString(aid[2]), "C");
  }
}

// The text form of a mesh with its render mesh's stored version set back to 5 and its
// buffers moved into the old by-value arrays, as files of that version hold them.
TEST_F(RenderMesh, AVersionFiveMeshMovesItsEmbeddedBuffersIntoHolders) {
  Ptr<CMesh> pmsh = NewQuadMesh();
  CRenderMesh* prm = pmsh->msh_prmRender;
  prm->rm_aVB_OLD.New(1);
  prm->rm_aIB_OLD.New(1);
  for (INDEX i = 0; i < 2; i++) {
    CVertexBuffer& vbOld = i == 0 ? prm->rm_aVB_OLD[0] : prm->rm_aIB_OLD[0];
    CVertexBuffer* pvb = i == 0 ? mdlGetVertexBuffer(prm, 0) : mdlGetIndexBuffer(prm, 0);
    vbOld.vb_eType = pvb->vb_eType;
    vbOld.vb_aubContent = pvb->vb_aubContent;
  }
  // Must follow the copying above, which looks the buffers up through these holders. With the
  // holders empty, WriteObject adds no separate buffer resources and the old arrays are the only
  // place the bytes are stored.
  prm->rm_avbVertexBuffers.Clear();
  prm->rm_avbIndexBuffers.Clear();
  std::string str = WriteObject(*pmsh, TRUE);
  const size_t iAt = str.find("CRenderMesh 6");
  ASSERT_NE(iAt, std::string::npos) << str.substr(0, 2000);
  // "CRenderMesh " is 12 characters long, so this is the version digit. Swapping one digit for
  // another leaves the rest of the text in place.
  str[iAt + 12] = '5';
  CConsoleRecorder cr;
  Ptr<CMesh> pmshRead = ReadObject_t<CMesh>(str);
  ASSERT_NE(pmshRead.Get(), nullptr);
  CRenderMesh* prmRead = pmshRead->msh_prmRender;
  EXPECT_EQ(prmRead->rm_aVB_OLD.Count(), 0);
  EXPECT_EQ(prmRead->rm_aIB_OLD.Count(), 0);
  ASSERT_EQ(prmRead->rm_avbVertexBuffers.Count(), 1);
  ASSERT_EQ(prmRead->rm_avbIndexBuffers.Count(), 1);
  EXPECT_EQ(mdlGetVertexBuffer(prmRead, 0)->GetSize(), 240);
  const std::vector<UBYTE> aubIndices = BufferBytes(mdlGetIndexBuffer(prmRead, 0));
  ASSERT_EQ(aubIndices.size(), 12u);
  // Byte 10 is the low byte of the sixth 16-bit index; the quad's indices are 0, 1, 2, 0, 2, 3.
  EXPECT_EQ(aubIndices[10], 3);
  EXPECT_FALSE(FirstSurface(*pmshRead)->rms_bRejected) << cr.All();
  // Version 6 is left as read: the old arrays stay as they were written.
  str[iAt + 12] = '6';
  Ptr<CMesh> pmshSix = ReadObject_t<CMesh>(str);
  ASSERT_NE(pmshSix.Get(), nullptr);
  EXPECT_EQ(pmshSix->msh_prmRender->rm_aVB_OLD.Count(), 1);
  EXPECT_EQ(pmshSix->msh_prmRender->rm_avbVertexBuffers.Count(), 0);
}

// Each damage a surface can carry, applied to a fresh quad mesh before it is written.
struct CSurfaceDamage {
  const char* sd_strName;
  // Text that must appear in exactly one recorded line when the damaged mesh is read.
  const char* sd_strWarning;
  void (*sd_pfnDamage)(CMesh& msh);
};

// The numbers are chosen against the quad's 240-byte vertex buffer. Four tangents take 64 bytes,
// so offset 200 ends at 264. Offset 0xFFFFFFF0 plus 48 bytes of positions wraps to 32 in 32 bits,
// which would look valid. 0x20000000 triangles need 0xC0000000 index bytes, more than a signed
// 32-bit size can hold.
const CSurfaceDamage _asdDamages[] = {
    {"NineUVMaps", "more than 8 UV maps", [](CMesh& m) { FirstSurface(m)->rms_ctUVMaps = 9; }},
    {"NineColorMaps", "more than 8 colour maps", [](CMesh& m) { FirstSurface(m)->rms_ctColorMaps = 9; }},
    {"MissingHolder", "missing buffer", [](CMesh& m) { FirstSurface(m)->rms_rmepNormals.rmep_ubIndex = 7; }},
    {"BadElementType", "bad element type", [](CMesh& m) { FirstSurface(m)->rms_rmepPositions.rmep_ubType = 0x80 | 9; }},
    {"StreamPastBuffer", "runs past its buffer", [](CMesh& m) { FirstSurface(m)->rms_rmepTangents.rmep_ulOffset = 200; }},
    {"HugeOffset", "runs past its buffer", [](CMesh& m) { FirstSurface(m)->rms_rmepPositions.rmep_ulOffset = 0xFFFFFFF0u; }},
    {"IndexNotBelowVertexCount", "not below the vertex count", [](CMesh& m) { FirstSurface(m)->rms_ctVertices = 3; }},
    {"TooManyTriangles", "runs past its buffer", [](CMesh& m) { FirstSurface(m)->rms_ctTriangles = 0x20000000; }},
    {"NegativeCount", "out of range", [](CMesh& m) { FirstSurface(m)->rms_ctVertices = -5; }},
    {"MorphRowNotBelowVertexCount", "not below the vertex count",
     [](CMesh& m) {
       CRenderMeshSurface* prms = FirstSurface(m);
       prms->rms_asmmMorphs.New(1);
       prms->rms_asmmMorphs[0].smm_aulIndices.New(1);
       // The quad has vertices 0 to 3, so 4 is the first bad row. One position is added to match
       // the one index, which keeps the lengths equal and leaves the index as the only fault.
       prms->rms_asmmMorphs[0].smm_aulIndices[0] = 4;
       prms->rms_asmmMorphs[0].smm_avPositions.New(1);
     }},
    {"MorphRowsOfDifferentLengths", "different lengths",
     [](CMesh& m) {
       CRenderMeshSurface* prms = FirstSurface(m);
       prms->rms_asmmMorphs.New(1);
       prms->rms_asmmMorphs[0].smm_aulIndices.New(2);
       prms->rms_asmmMorphs[0].smm_avNormals.New(1);
     }},
    {"TooManyWeightMaps", "more than 256 weight maps",
     [](CMesh& m) {
       // AddQuadSurface already pushed two weight maps, so 255 more make 257, one over the limit.
       for (INDEX i = 0; i < 255; i++) FirstSurface(m)->rms_aidWeightMaps.Push() = strConvertStringToID("W");
     }},
    {"BoneIndexWithoutWeightMap", "names no weight map", [](CMesh& m) { FirstSurface(m)->rms_aidWeightMaps.Pop(); }},
    {"MasterOutOfRange", "master surface is out of range", [](CMesh& m) { FirstSurface(m)->rms_iMasterSurface = 1; }},
    {"MasterItself", "master surface is out of range", [](CMesh& m) { FirstSurface(m)->rms_iMasterSurface = 0; }},
};

TEST_F(RenderMesh, DamagedSurfacesAreNotDrawnAndTheWarningNamesFileLODAndSurface) {
  {
    // The undamaged mesh must read without a single warning; otherwise the counts below could not
    // be put down to the damage.
    Ptr<CMesh> pmsh = NewQuadMesh();
    CConsoleRecorder cr;
    Ptr<CMesh> pmshRead = ReadObject_t<CMesh>(WriteObject(*pmsh, FALSE));
    EXPECT_FALSE(FirstSurface(*pmshRead)->rms_bRejected) << cr.All();
    EXPECT_EQ(cr.cr_astrLines.size(), 0u) << cr.All();
  }
  for (const CSurfaceDamage& sd : _asdDamages) {
    for (BOOL bText : {FALSE, TRUE}) {
      SCOPED_TRACE(std::string(sd.sd_strName) + (bText ? " text" : " binary"));
      Ptr<CMesh> pmsh = NewQuadMesh();
      sd.sd_pfnDamage(*pmsh);
      const std::string str = WriteObject(*pmsh, bText);
      // Created after the mesh is built and written, so only warnings from reading are counted.
      CConsoleRecorder cr;
      // Damage to a surface must not refuse the whole file: the mesh still comes back, with that
      // surface marked as rejected.
      Ptr<CMesh> pmshRead = TryRead<CMesh>(str);
      ASSERT_NE(pmshRead.Get(), nullptr) << cr.All();
      EXPECT_TRUE(FirstSurface(*pmshRead)->rms_bRejected);
      EXPECT_EQ(cr.Count(sd.sd_strWarning), 1) << cr.All();
      EXPECT_EQ(cr.Count("LOD 0, surface 0"), 1) << cr.All();
      // Counting still works on a rejected surface; nothing reads its streams.
      EXPECT_EQ(mdlGetSurfaceVertexCount(FirstSurface(*pmshRead)), FirstSurface(*pmsh)->rms_ctVertices);
    }
  }
}

}  // namespace
}  // namespace mdltest

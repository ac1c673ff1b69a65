// drovane-model as a user runs it: OBJ and glTF sources written by the test are imported into
// mesh, material and skeleton files, which the engine then reads; damaged sources and bad
// command lines exit with an error.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "AniTestSupport.h"
#include "Core/Application.h"
#include "Core/Files.h"
#include "core/src/Path_local.h"
#include "ModelTestSupport.h"
#include "models/AnimEvaluation.h"
#include "models/AnimHost.h"
#include "models/EvaluationQuery.h"
#include "models/ModelConfiguration.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScratchFolder.h"
#include "physics/PhysicsDeclarationUnits.h"

namespace mdltest {
namespace {

using anitest::Id;

// A cube of six faces with a normal each, the first three faces red, the others blue.
const char* CUBE_OBJ =
    "mtllib cube.mtl\n"
    "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
    "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
    "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n"
    "usemtl Red\n"
    "f 1//1 4//1 3//1 2//1\nf 5//2 6//2 7//2 8//2\nf 1//3 2//3 6//3 5//3\n"
    "usemtl Blue\n"
    "f 4//4 8//4 7//4 3//4\nf 1//5 5//5 8//5 4//5\nf 2//6 3//6 7//6 6//6\n";
// The names Red and Blue matter beyond the colours: they match the usemtl lines of the cube and
// end up in the names of the material files the importer writes, such as out/cube_Red.mtr.
const char* CUBE_MTL = "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";

// Turns three bytes at a time into four digits of six bits each. A last group of one or two bytes
// is filled up with zero bits, and '=' stands for each byte it lacks: the single byte 0xFF gives
// 0xFF0000, hence the digits 63 and 48 and the text "/w==". Empty input gives an empty string.
std::string Base64(const std::vector<UBYTE>& aub) {
  static const char* strDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string str;
  for (size_t i = 0; i < aub.size(); i += 3) {
    const ULONG ul = (ULONG(aub[i]) << 16) | (i + 1 < aub.size() ? ULONG(aub[i + 1]) << 8 : 0) |
                     (i + 2 < aub.size() ? ULONG(aub[i + 2]) : 0);
    str += strDigits[(ul >> 18) & 63];
    str += strDigits[(ul >> 12) & 63];
    // The third digit holds bits of the second byte and the fourth only bits of the third, so each
    // becomes padding exactly when its byte is missing.
    str += i + 1 < aub.size() ? strDigits[(ul >> 6) & 63] : '=';
    str += i + 2 < aub.size() ? strDigits[ul & 63] : '=';
  }
  return str;
}

// Appends the bytes of t as they lie in memory. The type of the argument therefore decides how far
// the buffer grows: UWORD(0) adds two bytes where a plain 0 would add an int. glTF buffers are
// little-endian, so the sources built here are right on a little-endian host. T must be a plain
// value without pointers or padding.
template <class T>
void Put(std::vector<UBYTE>& aub, const T& t) {
  const UBYTE* pub = reinterpret_cast<const UBYTE*>(&t);
  aub.insert(aub.end(), pub, pub + sizeof(T));
}

// A quad skinned to two bones: "Root" at the origin and "Tip" one unit up as its child. The
// lower vertices follow Root; the upper ones Tip by 0.75 and Root by 0.25. Animated, it has
// one animation "Wave" of one second: Tip turns from rest by 90 degrees about z, and Root moves
// from the origin to (1, 2, 3).
std::string SkinnedGltf(bool bAnimated = false, FLOAT fEnd = 1.0f) {
  // The offsets noted behind the lines below are repeated as byteOffset and byteLength in the JSON
  // further down. Adding, removing or resizing a block moves those after it, and the buffer views
  // must follow. Only the total length is taken from the buffer itself.
  std::vector<UBYTE> aub;
  // The corners go round the quad: (0,0), (1,0), (1,2), (0,2). The POSITION accessor states the
  // bounds [0,0,0] to [1,2,0], which must change along with these numbers.
  const FLOAT afPos[12] = {0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0};
  for (FLOAT f : afPos) Put(aub, f);  // 0: positions
  // Four joint numbers per vertex, counting into the skin's "joints" list. The upper two vertices
  // name Root first and Tip second although Tip weighs more, so the source order differs from the
  // heaviest-first order that the skinning test expects in the mesh.
  const UBYTE aubJoints[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
  for (UBYTE ub : aubJoints) Put(aub, ub);  // 48: joints
  const FLOAT afWeights[16] = {1, 0, 0, 0, 1, 0, 0, 0, 0.25f, 0.75f, 0, 0, 0.25f, 0.75f, 0, 0};
  for (FLOAT f : afWeights) Put(aub, f);  // 64: weights
  const UWORD auw[6] = {0, 1, 2, 0, 2, 3};
  for (UWORD uw : auw) Put(aub, uw);  // 128: indices
  // Six indices of two bytes end at 140. Two more words bring the matrices to 144, a multiple of
  // four, as glTF asks for float data. The view of the indices keeps its length of 12, so the
  // filling is not read as indices.
  Put(aub, UWORD(0));
  Put(aub, UWORD(0));  // to 144
  // Stored by columns, a translation sits in elements 12 to 14 of its matrix. The second matrix
  // has -1 at element 13, which undoes Tip's rest position one unit up y. The skeleton test finds
  // it again as m13.
  const FLOAT afIBM[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                           1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
  for (FLOAT f : afIBM) Put(aub, f);  // 144: inverse bind matrices, column by column
  // A quaternion holds the sine and cosine of half its angle. For 90 degrees both are those of 45
  // degrees, the square root of 0.5, about 0.7071, here in z and w.
  const FLOAT fHalf = std::sqrt(0.5f);
  // Sixteen floats: two key times, two quaternions in x, y, z, w order and two translations. They
  // start at 272, since 144 plus the 128 bytes of the two matrices is 272. fEnd moves only the
  // second key time, and so stretches the animation without changing its poses.
  const FLOAT afAnim[16] = {0, fEnd,                         // 272: key times
                            0, 0, 0, 1, 0, 0, fHalf, fHalf,  // 280: Tip's rotations
                            0, 0, 0, 1, 2, 3};               // 312: Root's translations
  if (bAnimated) {
    for (FLOAT f : afAnim) Put(aub, f);
  }
  // Both samplers read their times from accessor 5, so the two channels share one pair of keys.
  // They name no interpolation, which in glTF means linear, and the expected placements of the
  // wave test rely on that.
  const std::string strAnimation =
      !bAnimated ? std::string()
                 : std::string(R"(,"animations":[{"name":"Wave","samplers":[{"input":5,"output":6},{"input":5,"output":7}],)"
                               R"("channels":[{"sampler":0,"target":{"node":1,"path":"rotation"}},)"
                               R"({"sampler":1,"target":{"node":0,"path":"translation"}}]}])");
  // These strings continue lists that already hold five entries, hence the leading commas. The new
  // views and accessors get the numbers 5, 6 and 7 that the samplers and accessors refer to.
  // Without animation they stay empty and the JSON is still well formed.
  const std::string strAnimViews =
      !bAnimated ? std::string()
                 : std::string(R"(,{"buffer":0,"byteOffset":272,"byteLength":8},{"buffer":0,"byteOffset":280,"byteLength":32},)"
                               R"({"buffer":0,"byteOffset":312,"byteLength":24})");
  // The largest key time is written from the same fEnd as the buffer, so the accessor's bounds
  // agree with its data for a long animation as well: 3.6e9 is written as 3600000000.000000.
  const std::string strAnimAccessors =
      !bAnimated ? std::string()
                 : R"(,{"bufferView":5,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[)" +
                       std::to_string(fEnd) +
                       R"(]},{"bufferView":6,"componentType":5126,"count":2,"type":"VEC4"},)"
                       R"({"bufferView":7,"componentType":5126,"count":2,"type":"VEC3"})";
  // The mesh has a node of its own, Quad, beside the Root and Tip nodes. Only Root and Tip are
  // joints of the skin, which is why the skeleton is expected to have two bones and not three.
  return std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,2]}],)"
                     R"("nodes":[{"name":"Root","children":[1]},{"name":"Tip","translation":[0,1,0]},)"
                     R"({"name":"Quad","mesh":0,"skin":0}],)"
                     R"("skins":[{"joints":[0,1],"inverseBindMatrices":4}],)"
                     R"("meshes":[{"name":"Quad","primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2},)"
                     R"("indices":3}]}],)"
                     R"("buffers":[{"byteLength":)") +
         std::to_string(aub.size()) + R"(,"uri":"data:application/octet-stream;base64,)" + Base64(aub) +
         R"("}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":16},)"
         R"({"buffer":0,"byteOffset":64,"byteLength":64},{"buffer":0,"byteOffset":128,"byteLength":12},)"
         R"({"buffer":0,"byteOffset":144,"byteLength":128})" +
         strAnimViews + R"(],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[1,2,0]},)"
         R"({"bufferView":1,"componentType":5121,"count":4,"type":"VEC4"},)"
         R"({"bufferView":2,"componentType":5126,"count":4,"type":"VEC4"},)"
         R"({"bufferView":3,"componentType":5123,"count":6,"type":"SCALAR"},)"
         R"({"bufferView":4,"componentType":5126,"count":2,"type":"MAT4"})" +
         strAnimAccessors + "]" + strAnimation + "}";
}

// Runs the tool in a scratch folder that is also the engine's application root meanwhile, so
// that the files it writes (and the material files they name) read back by the same paths.
class ModelImport : public CModelFixture {
 protected:
  void SetUp() override {
    CModelFixture::SetUp();
    // Models and animation sets too, so that whole models read back.
    static bool bDeclared = false;
    // SetUp runs once for each test, but the flag is static, so the types are declared only the
    // first time in a process.
    if (!bDeclared) {
      bDeclared = true;
      anitest::DeclareAnimTypes();
      mdModuleDeclareBeg("Engine");
      mdDeclareModelConfiguration();
      mdDeclareMechanismTemplate();
      mdModuleDeclareEnd();
    }
    ASSERT_FALSE(mi_sf.GetPath().empty());
    // The old root has to be read before the new one is set, since TearDown restores it from this
    // copy.
    mi_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRoot(mi_sf.GetPath().c_str());
  }
  void TearDown() override {
    // Resources loaded by the test are let go while the root still points at the folder they came
    // from. By now the Ptr locals of the test body are gone, so they no longer hold anything back.
    resFreeUnusedStock();
    corSetApplicationRoot(mi_strOldRoot.c_str());
    CModelFixture::TearDown();
  }
  CProgramRun Model(const std::vector<std::string>& astrArgs) {
    return tstRunProgram(DROVANE_MODEL_PROGRAM, astrArgs, mi_sf.GetPath());
  }
  // A resource of another type makes the dynamic_cast yield null, so the tests check the returned
  // pointer before they use it. The Ptr keeps the mesh referenced. Raw pointers taken from it,
  // such as those to the render mesh or its surfaces, must not be used after it is released.
  Ptr<CMesh> Load_t(const char* strFile) {
    return Ptr<CMesh>(dynamic_cast<CMesh*>(resObtainResource_t(CMesh::md_pdtDataType, strFile)));
  }
  CScratchFolder mi_sf{"modelimport"};
  std::string mi_strOldRoot;
};

TEST_F(ModelImport, AnObjCubeWithFaceNormalsAndTwoMaterialsImportsInBothForms) {
  // The cube names its library as plain "cube.mtl", so both sources are put into the same folder.
  ASSERT_TRUE(mi_sf.Write("src/cube.obj", CUBE_OBJ));
  ASSERT_TRUE(mi_sf.Write("src/cube.mtl", CUBE_MTL));
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    std::vector<std::string> astrArgs = {"import", "src/cube.obj", "out/cube.bmf"};
    // Options stand between the command and the file names, so the flag goes in after "import".
    if (bText) astrArgs.insert(astrArgs.begin() + 1, "--text");
    const CProgramRun pr = Model(astrArgs);
    ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
    EXPECT_TRUE(filExists("out/cube_Red.mtr"));
    EXPECT_TRUE(filExists("out/cube_Blue.mtr"));
    EXPECT_FALSE(filExists("out/cube.skl"));
    const CProgramRun prInfo = Model({"info", "out/cube.bmf"});
    ASSERT_EQ(prInfo.pr_iStatus, 0) << prInfo.pr_strErr;
    // The output of info is a header line and then a row of values. Only the text after the first
    // line break is searched for the counts.
    const size_t iLine = prInfo.pr_strOut.find('\n');
    ASSERT_NE(iLine, std::string::npos);
    EXPECT_EQ(prInfo.pr_strOut.substr(0, 10), "Size [KB],");
    const std::string strRow = prInfo.pr_strOut.substr(iLine + 1);
    // The cube has 8 corners, but each belongs to three faces with different normals and cannot be
    // shared between them: 6 faces by 4 corners give 24 vertices. Each face splits into two
    // triangles, which gives 12.
    EXPECT_NE(strRow.find("[0:24]"), std::string::npos) << strRow;
    EXPECT_NE(strRow.find("[0:12]"), std::string::npos) << strRow;
    EXPECT_NE(strRow.find("[0:2]"), std::string::npos) << strRow;  // two surfaces

    // The recorder exists before the mesh is loaded, so a complaint printed during the load is
    // caught. The test expects none.
    CConsoleRecorder cr;
    Ptr<CMesh> pmsh = Load_t("out/cube.bmf");
    ASSERT_NE(pmsh.Get(), nullptr);
    EXPECT_EQ(cr.cr_astrLines.size(), 0u) << cr.All();
    CRenderMesh* prm = pmsh->msh_prmRender;
    ASSERT_NE(prm, nullptr);
    EXPECT_EQ(mshCountVertices(prm, 0.0f), 24);
    EXPECT_EQ(mshCountTriangles(prm, 0.0f), 12);
    CRenderMeshSection* prmsec = mdlGetSection(mdlGetRenderMeshLOD(prm, 0), 0);
    ASSERT_EQ(mdlGetSurfaceCount(prmsec), 2);
    for (INDEX i = 0; i < 2; i++) {
      CRenderMeshSurface* prms = mdlGetSurface(prmsec, i);
      EXPECT_FALSE(prms->rms_bRejected);
      // Each material covers three faces of four corners, so the 24 vertices divide evenly into 12
      // and 12.
      EXPECT_EQ(prms->rms_ctVertices, 12);
      EXPECT_EQ(prms->rms_rmepIndices.rmep_ubType, 0x80 | RMET_UWORD);
      CShaderPreset* psp = mdlGetSurfaceMaterial(prms);
      ASSERT_NE(psp, nullptr);
      EXPECT_TRUE(strMatches(psp->GetFileName().c_str(), "out/cube_*.mtr")) << psp->GetFileName().c_str();
    }
    // The file name pattern above would also match if both surfaces had the same material. This
    // tells the two apart.
    EXPECT_NE(mdlGetSurfaceMaterial(mdlGetSurface(prmsec, 0)), mdlGetSurfaceMaterial(mdlGetSurface(prmsec, 1)));
    CCollisionMesh* pcm = pmsh->msh_pcmCollision;
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->GetTriangleCount(), 12);
    EXPECT_EQ(pcm->cm_ctVertices, 24);
    // The name may suggest the reverse, but TRUE is the result expected for this sound mesh.
    EXPECT_TRUE(pcm->CheckForErrors(prm));
    EXPECT_EQ(pcm->cm_boxMesh.x0, -0.5f);
    EXPECT_EQ(pcm->cm_boxMesh.z1, 0.5f);
    ASSERT_GE(pcm->cm_aNodes.Count(), 1);
    const Box3f box = mdlGetRenderMeshBoundingBox(prm);
    EXPECT_EQ(box.y0, -0.5f);
    // The second pass writes and loads the same file name. Releasing the mesh and freeing the
    // unused stock first lets that pass read its text file instead of being handed the binary mesh
    // from memory. The raw pointers taken in this pass end with it.
    pmsh = nullptr;
    resFreeUnusedStock();
  }
  // Without a collision mesh when asked.
  const CProgramRun pr = Model({"import", "--no-collision", "src/cube.obj", "bare.bmf"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  Ptr<CMesh> pmsh = Load_t("bare.bmf");
  ASSERT_NE(pmsh.Get(), nullptr);
  EXPECT_EQ(pmsh->msh_pcmCollision, nullptr);
}

TEST_F(ModelImport, ASkinnedGltfGivesWeightsAndASkeletonWithInverseBindMatrices) {
  ASSERT_TRUE(mi_sf.Write("quad.gltf", SkinnedGltf()));
  const CProgramRun pr = Model({"import", "quad.gltf", "quad.bmf"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  ASSERT_TRUE(filExists("quad.skl"));
  Ptr<CSkeleton> pskl(dynamic_cast<CSkeleton*>(resObtainResource_t(CSkeleton::md_pdtDataType, "quad.skl")));
  ASSERT_NE(pskl.Get(), nullptr);
  CSkeletonLOD* pslod = sklGetSkeletonLOD(pskl.Get(), 0);
  ASSERT_EQ(sklGetBoneCount(pslod), 2);
  SkeletonBone* psbRoot = sklFindBone(pslod, strConvertStringToID("Root"));
  SkeletonBone* psbTip = sklFindBone(pslod, strConvertStringToID("Tip"));
  ASSERT_NE(psbRoot, nullptr);
  ASSERT_NE(psbTip, nullptr);
  EXPECT_EQ(sklGetRootBone(pslod), psbRoot);
  EXPECT_EQ(psbTip->sb_idParent, psbRoot->sb_idName);
  EXPECT_FLOAT_EQ(psbTip->sb_qvRelPlacement.v.y, 1.0f);
  // The element in row 1, column 3 is the y translation of the inverse placement. Tip rests at y =
  // 1, so its inverse moves by -1, while Root at the origin has 0.
  EXPECT_FLOAT_EQ(psbTip->sb_mInvAbsPlacement.m13, -1.0f);
  EXPECT_FLOAT_EQ(psbRoot->sb_mInvAbsPlacement.m13, 0.0f);
  // This equals the distance from Root to its child Tip, one unit up y.
  EXPECT_FLOAT_EQ(psbRoot->sb_fLength, 1.0f);
  EXPECT_EQ(pslod->slod_ablBoneLookupTable.Count(), 2);

  CConsoleRecorder cr;
  Ptr<CMesh> pmsh = Load_t("quad.bmf");
  ASSERT_NE(pmsh.Get(), nullptr);
  EXPECT_EQ(cr.cr_astrLines.size(), 0u) << cr.All();
  CRenderMeshSurface* prms = FirstSurface(*pmsh);
  EXPECT_FALSE(prms->rms_bRejected);
  ASSERT_EQ(prms->rms_ctVertices, 4);
  EXPECT_EQ(mdlGetSurfaceWeightsCount(prms), 4);
  ASSERT_EQ(prms->rms_aidWeightMaps.Count(), 2);
  const std::vector<UBYTE> aub = BufferBytes(mdlGetVertexBuffer(pmsh->msh_prmRender, prms->rms_rmepPositions.rmep_ubIndex));
  ASSERT_FALSE(aub.empty());
  // The vertices are read straight from the buffer bytes, with steps of 12 bytes for a position
  // and 4 for weights and bone numbers. That works only while each of these elements is tightly
  // packed in the same buffer.
  for (INDEX i = 0; i < 4; i++) {
    FLOAT afPos[3];
    std::memcpy(afPos, aub.data() + prms->rms_rmepPositions.rmep_ulOffset + i * 12, 12);
    const UBYTE* pubW = aub.data() + prms->rms_rmepBoneWeights.rmep_ulOffset + i * 4;
    const UBYTE* pubB = aub.data() + prms->rms_rmepBoneIndices.rmep_ulOffset + i * 4;
    // The weights are bytes that must add up to exactly 255. For the upper vertices 0.75 gives
    // 191.25 and 0.25 gives 63.75, which round to 191 and 64 and sum to 255.
    EXPECT_EQ(INDEX(pubW[0]) + pubW[1] + pubW[2] + pubW[3], 255) << i;
    // The bone numbers in a vertex count into the surface's own list of weight maps, not into the
    // skeleton, so the bone is found by name through that list. Slot 0 must hold the heaviest
    // bone.
    const char* strHeaviest = strConvertIDToString(prms->rms_aidWeightMaps[pubB[0]]);
    // The quad has vertices only at y = 0 and y = 2, so this separates the lower pair from the
    // upper.
    if (afPos[1] > 1.0f) {
      EXPECT_STREQ(strHeaviest, "Tip");
      EXPECT_NEAR(pubW[0], 191, 1);
      EXPECT_STREQ(strConvertIDToString(prms->rms_aidWeightMaps[pubB[1]]), "Root");
    } else {
      EXPECT_STREQ(strHeaviest, "Root");
      EXPECT_EQ(pubW[0], 255);
    }
  }
}

// The whole model: OUT.mdl names the mesh, the skeleton and OUT.ans, whose animation, played
// on an instance, gives the source's placements between and at the sampled frames.
TEST_F(ModelImport, AnAnimatedGltfBecomesAModelWhoseQueuePlaysTheSourcesPlacements) {
  ASSERT_TRUE(mi_sf.Write("src/wave.gltf", SkinnedGltf(true)));
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText);
    std::vector<std::string> astrArgs{"import", "--no-collision", "src/wave.gltf", "out/wave.mdl"};
    if (bText) astrArgs.insert(astrArgs.begin() + 1, "--text");
    const CProgramRun pr = Model(astrArgs);
    ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
    for (const char* str : {"out/wave.mdl", "out/wave.bmf", "out/wave.skl", "out/wave.ans"}) EXPECT_TRUE(filExists(str)) << str;

    CConsoleRecorder cr;
    Ptr<CModelConfiguration> pmc(
        dynamic_cast<CModelConfiguration*>(resObtainResource_t(CModelConfiguration::md_pdtDataType, "out/wave.mdl")));
    ASSERT_NE(pmc.Get(), nullptr);
    EXPECT_EQ(cr.cr_astrLines.size(), 0u) << cr.All();
    ASSERT_EQ(mdlModelConfigGetMeshCount(pmc.Get()), 1);
    ASSERT_NE(mdlModelConfigGetMesh(pmc.Get(), 0), nullptr);
    EXPECT_EQ(std::string(mdlModelConfigGetMesh(pmc.Get(), 0)->GetFileName().c_str()), "out/wave.bmf");
    CSkeleton* pskl = mdlModelConfigurationGetSkeleton(pmc.Get());
    ASSERT_NE(pskl, nullptr);
    const Box3f box = mdlModelConfigurationGetBoundingBox(pmc.Get());
    EXPECT_EQ(box.x0, 0.0f);
    EXPECT_EQ(box.y1, 2.0f);
    ASSERT_EQ(pmc->mc_pmahAnimHost->ah_aasiAnimSets.Count(), 1);
    const CAnimation* pan = aniFindAnimationInAnimHost(*pmc->mc_pmahAnimHost, Id("Wave"));
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->an_iFirstFrame, 0);
    // One second at 30 frames a second runs from frame 0 to frame 30, with both ends included.
    // That is why each envelope below has 31 keys and not 30.
    EXPECT_EQ(pan->an_iLastFrame, 30);
    EXPECT_FLOAT_EQ(pan->an_fFramesPerSec, 30.0f);
    EXPECT_FLOAT_EQ(pan->an_fSecPerFrame, 1.0f / 30.0f);
    // A quaternion and a pos-length envelope per bone, a key at every frame.
    ASSERT_EQ(pan->an_caeAnimEnvelopes.Count(), 4);
    for (INDEX i = 0; i < 4; i++) {
      const CAnimEnvelope* pae = pan->an_caeAnimEnvelopes[i];
      EXPECT_TRUE(pae->GetEnvelopeType() == AET_ROTATION || pae->GetEnvelopeType() == AET_POSLENGTH);
      EXPECT_EQ(pae->GetKeyCount(), 31);
      // The type check comes before the static_cast, which would not notice a wrong envelope type.
      // The stored reciprocal has to belong to the bone of the same name in the skeleton written
      // by this import, as the two files are used together.
      if (pae->GetEnvelopeType() == AET_POSLENGTH) {
        const SkeletonBone* psb = sklFindBone(sklGetSkeletonLOD(pskl, 0), pae->ae_idTargetName);
        ASSERT_NE(psb, nullptr);
        EXPECT_FLOAT_EQ(static_cast<const CVec3LenAnimEnvelope*>(pae)->ae_fOneOverLength, 1.0f / psb->sb_fOffsetLength);
      }
    }

    CModelInstance* pmi = mdlCreateModelInstance();
    mdlModelInstanceSetConfiguration(pmi, pmc.Get());
    CAnimQueue* paq = mdlModelInstanceGetAnimQueue(pmi);
    // The clock is put to 0 before the animation is queued. It then starts at time 0, and the
    // times set in the loop below are also positions within the animation.
    aniResetTime();
    aniSetTime(Time::FromSecondsD(0.0));
    aniNewClearState(paq, 0.0f);
    aniPlayAnimation(paq, Id("Wave"), 0, 1.0f, 1.0f, 0);
    CSkeletonLOD* pslod = sklGetSkeletonLOD(pskl, 0);
    CEvaluationQuery eq;
    std::vector<const SkeletonBone*> apsb;
    for (INDEX i = 0; i < sklGetBoneCount(pslod); i++) apsb.push_back(&pslod->slod_asbBones[i]);
    // The query lists its bones by rising id value rather than in skeleton order. The sorted array
    // also links the results back to the bones, as entry j of the query belongs to apsb[j].
    std::sort(apsb.begin(), apsb.end(),
              [](const SkeletonBone* a, const SkeletonBone* b) { return a->sb_idName.id_ulValue < b->sb_idName.id_ulValue; });
    // At 30 frames a second 0.2, 1/3 and 0.5 fall on frames 6, 10 and 15, and the ends on 0 and
    // 30. 0.77 is frame 23.1 and 0.999 is frame 29.97, so these two test the blend between
    // neighbouring keys.
    for (const DOUBLE dTime : {0.0, 0.2, 1.0 / 3.0, 0.5, 0.77, 0.999, 1.0}) {
      SCOPED_TRACE(dTime);
      aniSetTime(Time::FromSecondsD(dTime));
      eq.Reset();
      for (const SkeletonBone* psb : apsb) {
        // The ids, positions, rotations and lengths are parallel arrays, so each bone must push
        // one entry to each of them. The values are seeded with the bone's rest placement, which
        // also gives the evaluation its defaults.
        eq.eq_aidEnvelopes.Push() = psb->sb_idName;
        CPositionEval& pe = eq.eq_apePositions.Push();
        pe.er_vDefault = pe.er_vTemporary = pe.er_vResult = psb->sb_qvRelPlacement.v;
        CRotationEval& re = eq.eq_areRotations.Push();
        re.er_vDefault = re.er_vTemporary = re.er_vResult = psb->sb_qvRelPlacement.q;
        eq.eq_afPosLengths.Push() = psb->sb_fOffsetLength;
      }
      // The evaluation runs between the begin and end calls for this queue, and the pair is
      // repeated for each sampled time.
      ASSERT_TRUE(aniBeginAnimationQuery(paq));
      aniEvaluate(eq);
      aniEndAnimationQuery(paq);
      const FLOAT t = FLOAT(dTime);
      // Tip turns evenly to 90 degrees in one second, and the quaternion takes half the angle. At
      // t = 0.5 the angle is 45 degrees, so z is sin 22.5° = 0.3827 and w is 0.9239, while Root
      // should be at (0.5, 1, 1.5).
      const FLOAT fAngle = t * 3.14159265f / 2.0f;
      for (INDEX j = 0; j < INDEX(apsb.size()); j++) {
        const BOOL bTip = apsb[j]->sb_idName == Id("Tip");
        const Vector3f vExpected = bTip ? Vector3f{0, 1, 0} : Vector3f{t, 2 * t, 3 * t};
        const Quaternion4f qExpected =
            bTip ? Quaternion4f{0, 0, std::sin(fAngle / 2), std::cos(fAngle / 2)} : Quaternion4f{0, 0, 0, 1};
        const Vector3f& v = eq.eq_apePositions[j].er_vResult;
        Quaternion4f q = eq.eq_areRotations[j].er_vResult;
        // The result is brought to unit length before the comparison, so the test does not depend
        // on the evaluation doing so. The length is checked first because it is a divisor.
        const FLOAT fLen = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        ASSERT_GT(fLen, 0.0f);
        q = Quaternion4f{q.x / fLen, q.y / fLen, q.z / fLen, q.w / fLen};
        // q and -q are the same rotation. The expected w never falls below cos 45°, so the sign
        // with positive w is the one to compare.
        if (q.w < 0) q = Quaternion4f{-q.x, -q.y, -q.z, -q.w};
        EXPECT_NEAR(v.x, vExpected.x, 1e-4) << j;
        EXPECT_NEAR(v.y, vExpected.y, 1e-4) << j;
        EXPECT_NEAR(v.z, vExpected.z, 1e-4) << j;
        EXPECT_NEAR(q.x, qExpected.x, 1e-4) << j;
        EXPECT_NEAR(q.y, qExpected.y, 1e-4) << j;
        EXPECT_NEAR(q.z, qExpected.z, 1e-4) << j;
        EXPECT_NEAR(q.w, qExpected.w, 1e-4) << j;
      }
    }
    // The queue and its events are cleared while the instance that owns them still exists. The
    // clock is then reset so that the next pass starts afresh.
    aniClearAnimationQueue(paq);
    aniDiscardActiveEvents(paq);
    mdlDeleteModelInstance(pmi);
    aniResetTime();
    if (HasFatalFailure()) return;

    // info of the model: one mesh, one animation set; of the set: its row.
    const CProgramRun prInfo = Model({"info", "out/wave.mdl"});
    ASSERT_EQ(prInfo.pr_iStatus, 0) << prInfo.pr_strErr;
    const std::string& strOut = prInfo.pr_strOut;
    const size_t iRow = strOut.find('\n');
    ASSERT_NE(iRow, std::string::npos);
    std::vector<std::string> astrColumns;
    std::string strRow = strOut.substr(iRow + 1);
    // Cuts the row at commas, up to its line break or the end of the text. Without a line break j
    // becomes the size of the row, and the next i lies beyond it and ends the loop. Leading blanks
    // are dropped, and a column of blanks alone becomes empty.
    for (size_t i = 0, j; i <= strRow.size(); i = j + 1) {
      j = strRow.find_first_of(",\n", i);
      if (j == std::string::npos) j = strRow.size();
      std::string str = strRow.substr(i, j - i);
      str.erase(0, str.find_first_not_of(' '));
      astrColumns.push_back(str);
      if (j < strRow.size() && strRow[j] == '\n') break;
    }
    // At least 16 columns are needed before columns 2 and 14 can be read by number.
    ASSERT_GE(astrColumns.size(), 16u) << strOut;
    EXPECT_EQ(astrColumns[2], "1") << strOut;   // Meshes
    EXPECT_EQ(astrColumns[14], "1") << strOut;  // AnimSets
    const CProgramRun prSet = Model({"info", "out/wave.ans"});
    EXPECT_EQ(prSet.pr_iStatus, 0) << prSet.pr_strErr;
    EXPECT_NE(prSet.pr_strOut.find("Animations Size"), std::string::npos);
    pmc = nullptr;
    resFreeUnusedStock();
  }
  // An animation of a million hours is refused rather than sampled.
  ASSERT_TRUE(mi_sf.Write("src/endless.gltf", SkinnedGltf(true, 3.6e9f)));
  // 3.6e9 seconds at 30 frames a second would be about 108 billion keys per envelope. The refusal
  // has to come before the output is written, as the missing files below show.
  const CProgramRun pr = Model({"import", "src/endless.gltf", "out/endless.mdl"});
  EXPECT_EQ(pr.pr_iStatus, 1) << pr.pr_strErr;
  EXPECT_NE(pr.pr_strErr.find("unusable duration"), std::string::npos) << pr.pr_strErr;
  for (const char* str : {"out/endless.mdl", "out/endless.bmf", "out/endless.skl"}) EXPECT_FALSE(filExists(str)) << str;
}

// A triangle with one morph target that lifts its top corner by 2, weighed from 0 to 1 over
// one second.
std::string MorphGltf() {
  std::vector<UBYTE> aub;
  // The third corner, at (0, 1, 0), is the only one with an offset in the next block. The four
  // blocks take 36, 36, 8 and 8 bytes, and their sum of 88 is written as a fixed number in the
  // JSON, unlike in SkinnedGltf.
  for (FLOAT f : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) Put(aub, f);  // 0: positions
  for (FLOAT f : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f}) Put(aub, f);  // 36: target offsets
  for (FLOAT f : {0.0f, 1.0f}) Put(aub, f);                                            // 72: key times
  for (FLOAT f : {0.0f, 1.0f}) Put(aub, f);                                            // 80: weights
  return std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
                     R"("nodes":[{"name":"Face","mesh":0}],)"
                     R"("meshes":[{"name":"Face","weights":[0],"primitives":[{"attributes":{"POSITION":0},)"
                     R"("targets":[{"POSITION":1}]}]}],)"
                     R"("animations":[{"name":"Smile","samplers":[{"input":2,"output":3}],)"
                     R"("channels":[{"sampler":0,"target":{"node":0,"path":"weights"}}]}],)"
                     R"("buffers":[{"byteLength":88,"uri":"data:application/octet-stream;base64,)") +
         Base64(aub) +
         R"("}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},)"
         R"({"buffer":0,"byteOffset":72,"byteLength":8},{"buffer":0,"byteOffset":80,"byteLength":8}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
         R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0,2,0]},)"
         R"({"bufferView":2,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},)"
         R"({"bufferView":3,"componentType":5126,"count":2,"type":"SCALAR"}]})";
}

// Morph targets become relative morph maps of the surface and their weights strength
// envelopes of the animation, named as the maps.
TEST_F(ModelImport, MorphTargetsBecomeRelativeMapsWithStrengthEnvelopes) {
  ASSERT_TRUE(mi_sf.Write("face.gltf", MorphGltf()));
  const CProgramRun pr = Model({"import", "--no-collision", "face.gltf", "face.mdl"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  EXPECT_FALSE(filExists("face.skl"));  // no bones
  CConsoleRecorder cr;
  Ptr<CMesh> pmsh = Load_t("face.bmf");
  ASSERT_NE(pmsh.Get(), nullptr);
  EXPECT_EQ(cr.cr_astrLines.size(), 0u) << cr.All();
  CRenderMeshSurface* prms = FirstSurface(*pmsh);
  ASSERT_EQ(prms->rms_asmmMorphs.Count(), 1);
  const CSurfaceMorphMap& smm = prms->rms_asmmMorphs[0];
  EXPECT_TRUE(smm.smm_bRelative);
  ASSERT_EQ(smm.smm_aulIndices.Count(), 1);  // only the corner that moves
  ASSERT_EQ(smm.smm_avPositions.Count(), 1);
  // A relative map stores the offset and not the place reached: the corner goes from y = 1 to y =
  // 3, and the map holds 2.
  EXPECT_FLOAT_EQ(smm.smm_avPositions[0].y, 2.0f);
  Ptr<CAnimSet> pas(dynamic_cast<CAnimSet*>(resObtainResource_t(CAnimSet::md_pdtDataType, "face.ans")));
  ASSERT_NE(pas.Get(), nullptr);
  ASSERT_EQ(pas->as_canAnimations.Count(), 1);
  const CAnimation* pan = pas->as_canAnimations[0];
  EXPECT_EQ(pan->an_idAnimationName, Id("Smile"));
  ASSERT_EQ(pan->an_caeAnimEnvelopes.Count(), 1);
  const CAnimEnvelope* pae = pan->an_caeAnimEnvelopes[0];
  ASSERT_EQ(pae->GetEnvelopeType(), AET_STRENGTH);
  // The envelope finds its morph map by this shared id, so the names in the mesh and in the
  // animation set must agree.
  EXPECT_EQ(pae->ae_idTargetName, smm.smm_idMorphMap);
  const CStaticArray<CFloatAnimFrame>& akeys = static_cast<const CFloatAnimEnvelope*>(pae)->GetAnimFrames();
  ASSERT_EQ(akeys.Count(), 31);
  EXPECT_NEAR(akeys[0].af_Value, 0.0f, 1e-6);
  // Frame 15 is at 0.5 seconds, halfway between the weights 0 and 1.
  EXPECT_NEAR(akeys[15].af_Value, 0.5f, 1e-5);
  EXPECT_NEAR(akeys[30].af_Value, 1.0f, 1e-6);
}

TEST_F(ModelImport, OtherSourceFormatsGiveTheSameTriangle) {
  const struct {
    const char* strFile;
    const char* strText;
  } aCases[] = {
      {"tri.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
                  "endfacet\nendsolid t\n"},
      {"tri.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                  "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"tri.dae",
       "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
       "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0"
       "</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
       "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
       "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\">"
       "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry>"
       "</library_geometries><library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry url=\"#g\"/>"
       "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>\n"},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strFile);
    ASSERT_TRUE(mi_sf.Write(c.strFile, c.strText));
    // The source's extension stays in the output name, as in tri.stl.bmf, so the three imports do
    // not write or load the same file.
    const std::string strOut = std::string(c.strFile) + ".bmf";
    const CProgramRun pr = Model({"import", c.strFile, strOut});
    ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
    Ptr<CMesh> pmsh = Load_t(strOut.c_str());
    ASSERT_NE(pmsh.Get(), nullptr);
    EXPECT_EQ(mshCountTriangles(pmsh->msh_prmRender, 0.0f), 1);
    EXPECT_EQ(mshCountVertices(pmsh->msh_prmRender, 0.0f), 3);
    EXPECT_FALSE(FirstSurface(*pmsh)->rms_bRejected);
    // The STL source states a facet normal and the other two state none, yet each of the three
    // must end up with normals in a buffer.
    EXPECT_NE(FirstSurface(*pmsh)->rms_rmepNormals.rmep_ubIndex, 255);  // made when missing
  }
}

TEST_F(ModelImport, MoreTrianglesThanACollisionMeshHoldsGiveNoneWithAWarning) {
  // 128 × 256 quads: 65,536 triangles.
  std::string str;
  // 256 by 128 quads need one more line of vertices each way: 257 by 129 are 33,153.
  for (INDEX y = 0; y <= 256; y++) {
    for (INDEX x = 0; x <= 128; x++) str += "v " + std::to_string(x) + " 0 " + std::to_string(y) + "\n";
  }
  for (INDEX y = 0; y < 256; y++) {
    for (INDEX x = 0; x < 128; x++) {
      // OBJ counts vertices from 1, and each row has 129 of them. So i + 129 is the vertex one row
      // on and i + 130 the one diagonally across. The last quad has i = 33,023, and its far corner
      // is 33,153, the last vertex.
      const INDEX i = y * 129 + x + 1;
      str += "f " + std::to_string(i) + " " + std::to_string(i + 129) + " " + std::to_string(i + 1) + "\n";
      str += "f " + std::to_string(i + 1) + " " + std::to_string(i + 129) + " " + std::to_string(i + 130) + "\n";
    }
  }
  ASSERT_TRUE(mi_sf.Write("grid.obj", str));
  const CProgramRun pr = Model({"import", "grid.obj", "grid.bmf"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  // One triangle above the limit is enough to go without a collision mesh, but the import still
  // succeeds. Both output streams are searched, so the test does not depend on which of them
  // carries the warning.
  EXPECT_NE((pr.pr_strOut + pr.pr_strErr).find("grid.obj: 65536 triangles are more than a collision mesh holds (65,535)"),
            std::string::npos);
  Ptr<CMesh> pmsh = Load_t("grid.bmf");
  ASSERT_NE(pmsh.Get(), nullptr);
  EXPECT_EQ(pmsh->msh_pcmCollision, nullptr);
  EXPECT_EQ(mshCountTriangles(pmsh->msh_prmRender, 0.0f), 65536);
  // The limit that was passed is one of triangles. The 33,153 vertices still fit indices of 16
  // bits.
  EXPECT_EQ(FirstSurface(*pmsh)->rms_rmepIndices.rmep_ubType, 0x80 | RMET_UWORD);  // 33,153 vertices
}

TEST_F(ModelImport, DamagedSourcesAndBadCommandLinesFail) {
  // A material library outside the root is not read: the import goes on without it.
  {
    CScratchFolder sfOutside("outside");
    ASSERT_TRUE(sfOutside.Write("secret.mtl", CUBE_MTL));
    std::string strObj = CUBE_OBJ;
    // Replaces the first line of the cube's source, up to its line break, with the absolute path
    // of a library that does exist. The warning is therefore about where the file lies and not
    // about a missing file.
    strObj.replace(0, strObj.find('\n'), "mtllib " + sfOutside.GetPath() + "/secret.mtl");
    ASSERT_TRUE(mi_sf.Write("escape.obj", strObj));
    const CProgramRun pr = Model({"import", "escape.obj", "escape.bmf"});
    EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
    EXPECT_NE((pr.pr_strOut + pr.pr_strErr).find("outside the application root; it is not read."), std::string::npos)
        << pr.pr_strErr;
  }
  // This source can be read but has only line elements, so it yields no triangles. The next one
  // has a face that names vertex 99 of 3.
  ASSERT_TRUE(mi_sf.Write("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n"));
  ASSERT_TRUE(mi_sf.Write("badindex.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n"));
  static const char GARBAGE[] = "v 0 0 0\nf \x01\x02\xff 1 2\n\x00\x00";
  // The length is passed because the text contains zero bytes, at which a plain C string would
  // end. Subtracting 1 drops only the terminator the compiler adds.
  ASSERT_TRUE(mi_sf.Write("garbage.obj", std::string(GARBAGE, sizeof(GARBAGE) - 1)));
  const std::string strGltf = SkinnedGltf();
  ASSERT_TRUE(mi_sf.Write("truncated.gltf", strGltf.substr(0, strGltf.size() / 2)));
  std::string strBadAccessor = strGltf;
  // The index accessor is the only one with a count of 6, so the first match is the right one.
  // 600,000 indices of two bytes go far beyond its view of 12 bytes.
  const size_t iCount = strBadAccessor.find("\"count\":6");
  ASSERT_NE(iCount, std::string::npos);
  strBadAccessor.replace(iCount, 9, "\"count\":600000");
  ASSERT_TRUE(mi_sf.Write("badaccessor.gltf", strBadAccessor));
  std::string strBadJoint = strGltf;
  // The file has nodes 0 to 2, so joint 9 names none. The 14 characters replaced must match the
  // text SkinnedGltf writes, as a failed search would make replace throw.
  strBadJoint.replace(strBadJoint.find("\"joints\":[0,1]"), 14, "\"joints\":[0,9]");
  ASSERT_TRUE(mi_sf.Write("badjoint.gltf", strBadJoint));
  // Status 1 is for a well-formed command whose work fails, with a message that starts with the
  // program's name. Status 2 is for a command line that is not understood, such as a missing
  // output, an unknown option or command, or no arguments, and prints the usage.
  const struct {
    std::vector<std::string> astrArgs;
    int iStatus;
  } aCases[] = {
      {{"import", "lines.obj", "o.bmf"}, 1},
      {{"import", "badindex.obj", "o.bmf"}, 1},
      {{"import", "garbage.obj", "o.bmf"}, 1},
      {{"import", "truncated.gltf", "o.bmf"}, 1},
      {{"import", "badaccessor.gltf", "o.bmf"}, 1},
      {{"import", "badjoint.gltf", "o.bmf"}, 1},
      {{"import", "missing.obj", "o.bmf"}, 1},
      {{"import", "../lines.obj", "o.bmf"}, 1},
      {{"import", "lines.obj", "../o.bmf"}, 1},
      {{"info", "lines.obj"}, 1},
      {{"import", "lines.obj"}, 2},
      {{"import", "--bad", "lines.obj", "o.bmf"}, 2},
      {{"export", "lines.obj", "o.bmf"}, 2},
      {{}, 2},
  };
  for (const auto& c : aCases) {
    std::string strCase;
    for (const std::string& str : c.astrArgs) strCase += str + " ";
    SCOPED_TRACE(strCase);
    const CProgramRun pr = Model(c.astrArgs);
    EXPECT_EQ(pr.pr_iStatus, c.iStatus) << pr.pr_strErr;
    const char* strExpected = c.iStatus == 1 ? "drovane-model: " : "Usage: drovane-model";
    EXPECT_NE(pr.pr_strErr.find(strExpected), std::string::npos) << pr.pr_strErr;
  }
  // The failing imports that name an output inside the folder share o.bmf, so one check after the
  // loop shows that none of them left a file behind.
  EXPECT_FALSE(filExists("o.bmf"));
}

// The scene's arm is imported from its hand-made source; the files committed beside it are what
// the importer writes today, byte for byte, and read back as a two-bone model whose animation
// loops over two seconds.
TEST_F(ModelImport, TheScenesArmReimportsToTheCommittedFilesByteForByte) {
  const std::string strScene = std::string(DROVANE_CONTENT_DIR) + "/Scene/";
  // Reads in binary mode so that line ends are compared unchanged. A file that cannot be opened
  // gives an empty string, which is why the source and the committed files are first checked not
  // to be empty: two missing files would otherwise compare as equal.
  auto ReadFile = [](const std::string& strPath) {
    std::ifstream f(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const std::string strSource = ReadFile(strScene + "Arm.gltf");
  ASSERT_FALSE(strSource.empty());
  // The source is copied to the same relative path it has in the repository. The files the
  // importer writes refer to one another by such paths, so another folder would change their
  // bytes.
  ASSERT_TRUE(mi_sf.Write("content/Scene/Arm.gltf", strSource));
  const CProgramRun pr = Model({"import", "--text", "content/Scene/Arm.gltf", "content/Scene/Arm.mdl"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  for (const char* str : {"Arm.mdl", "Arm.bmf", "Arm.skl", "Arm.ans", "Arm_Upper.mtr", "Arm_Fore.mtr"}) {
    SCOPED_TRACE(str);
    const std::string strCommitted = ReadFile(strScene + str);
    ASSERT_FALSE(strCommitted.empty());
    // The strings are compared inside EXPECT_TRUE, so a mismatch prints the command that renews
    // the files and not their whole contents.
    EXPECT_TRUE(ReadFile(mi_sf.GetPath() + "/content/Scene/" + str) == strCommitted)
        << "run drovane-model import --text content/Scene/Arm.gltf content/Scene/Arm.mdl in the repository root";
  }
  Ptr<CModelConfiguration> pmc(dynamic_cast<CModelConfiguration*>(
      resObtainResource_t(CModelConfiguration::md_pdtDataType, "content/Scene/Arm.mdl")));
  ASSERT_NE(pmc.Get(), nullptr);
  CSkeleton* pskl = mdlModelConfigurationGetSkeleton(pmc.Get());
  ASSERT_NE(pskl, nullptr);
  EXPECT_EQ(sklGetBoneCount(sklGetSkeletonLOD(pskl, 0)), 2);
  const CAnimation* pan = aniFindAnimationInAnimHost(*pmc->mc_pmahAnimHost, Id("Swing"));
  ASSERT_NE(pan, nullptr);
  // Sixty frames are two seconds at the 30 frames a second the importer samples with.
  EXPECT_EQ(pan->an_iLastFrame - pan->an_iFirstFrame, 60);
}

}  // namespace
}  // namespace mdltest

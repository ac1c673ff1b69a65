// A saved game with a mechanism in it: an entity that owns the ragdoll of
// content/Mechanisms/Ragdoll.mch (and the floor) is saved mid-fall, in either form and as the
// copy world start makes, and the loaded world falls on to the same bits as the one that went on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "MchTestSupport.h"
#include "tests/world/WorldTestSupport.h"

namespace mchtest {

// An entity that owns its mechanism (and so the parts' bodies, joints and hulls, and the
// renderable hanging below the root part) and a floor, as a game entity would.
class CTstMchEntity : public wldtest::CTstEntity {
  MD_DECLARE_CLASS(CTstMchEntity)
 public:
  // The renderable is known only through the mechanism, so its pointer is fetched before the
  // mechanism is deleted. It is deleted second, and only if there was one.
  ~CTstMchEntity() override {
    if (tm_pmch != nullptr) {
      CModelRenderable* pmr = tm_pmch->GetRenderable();
      mdDelete(CMetaPointer(CMechanism::md_pdtDataType, tm_pmch));
      if (pmr != nullptr) mdDelete(CMetaPointer(pmr->mdGetDataType(), static_cast<void*>(pmr)));
    }
    // mdGetDataType is asked of the object itself, so the address passed with it has to be that of
    // the whole object. dynamic_cast<void*> gives that even where the CHull base does not lie at
    // its start.
    if (tm_phuFloor != nullptr) mdDelete(CMetaPointer(tm_phuFloor->mdGetDataType(), dynamic_cast<void*>(tm_phuFloor)));
  }
  CMechanism* tm_pmch = nullptr;  // owned
  CHull* tm_phuFloor = nullptr;   // owned
};

namespace {

std::string ReadFile(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Reads a world from bytes in memory. On success the caller gets a reference of its own and must
// release it; on failure the result is null and *pstrError holds the reason.
CWorld* ReadWorld(const std::string& str, std::string* pstrError) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(str.data(), SLONG(str.size()));
  // Writing leaves the position at the end, so it goes back to the start before the entries are
  // read.
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aEntries;
  try {
    mdReadResourceEntries_t(strm, aEntries);
  } catch (const CException& e) {
    *pstrError = e.GetDescription();
    return nullptr;
  }
  // Just one entry, of CWorld or a class derived from it, is accepted. Otherwise the entries read
  // so far are deleted here, because nobody else receives them.
  if (aEntries.Count() != 1 || !mdIsDerivedFrom(aEntries[0].re_mpObject.mp_pdtType, CWorld::md_pdtDataType)) {
    for (INDEX i = 0; i < aEntries.Count(); i++) mdDelete(aEntries[i].re_mpObject);
    *pstrError = "not a world";
    return nullptr;
  }
  CWorld* pwo = static_cast<CWorld*>(static_cast<CResource*>(aEntries[0].re_mpObject.mp_pObject));
  pwo->AddRef();
  return pwo;
}

// Gives the first entity of this class in the container's order, or null if the world has none.
CTstMchEntity* MchEntityOf(CWorld* pwo) {
  for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
    if (CTstMchEntity* pen = dynamic_cast<CTstMchEntity*>(pwo->wo_cenEntities.Pointer(i))) return pen;
  }
  return nullptr;
}

// FNV-1a over every part body's placement and velocities.
ULONG StateHash(CMechanism* pmch) {
  // The 32-bit FNV offset basis. The bytes are hashed as they lie in memory, so two states agree
  // only bit for bit: even 0.0 and -0.0 would differ.
  ULONG ul = 2166136261u;
  auto Add = [&ul](const void* p, size_t ct) {
    for (size_t i = 0; i < ct; i++) ul = (ul ^ static_cast<const UBYTE*>(p)[i]) * 16777619u;
  };
  for (INDEX i = 0; i < pmch->GetPartsCount(); i++) {
    CBody* pbo = pmch->GetPart(i)->mp_pboBody;
    // A part without a body has no state to add. The others go in by part index, so the two
    // mechanisms compared need the same order of parts.
    if (pbo == nullptr) continue;
    Add(&pbo->as_qvAbsPlacement, sizeof(QuatVect));
    Add(&pbo->bo_vVelocity, sizeof(Vector3f));
    Add(&pbo->bo_vAngVelocity, sizeof(Vector3f));
  }
  return ul;
}

class MchSave : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    DeclareMechanismTypes();
    wldtest::DeclareForWorldTests();
    // Declarations outlast a single test, so the class is declared only if an earlier SetUp has
    // not done so. Its base CTstEntity has to be declared before it.
    if (!mdIsDeclared(CTstMchEntity::md_pdtDataType)) {
      MD_BEGIN_CLASS(CTstMchEntity, "CTstMchEntity", 1, "CTstEntity", 0);
      MD_MEMBER(tm_pmch, "CMechanism*", "", "1", SMF_OWNED);
      MD_MEMBER(tm_phuFloor, "CHull*", "", "2", SMF_OWNED);
      MD_END_CLASS();
    }
    // The base fixture has to be set up before m_pwo is made current below.
    wldtest::CWorldTest::SetUp();
    gfxLoadAPIModule(GFX_API_NULL);
    svcStartService(_svc_ModelCache.svc_idName);
    simSetCurrent(&m_sim);
    wldSetCurrent(m_pwo);
    m_sim.si_tmNow = Time::FromSeconds(1.0f);
    const std::string strFile = ReadFile(std::string(DROVANE_CONTENT_DIR) + "/Mechanisms/Ragdoll.mch");
    m_pmth = mdltest::ReadObject_t<CMechanismTemplateHolder>(strFile);
    ASSERT_NE(m_pmth.Get(), nullptr);
    m_pskl = mdldraw::NewSkeleton({{"Pelvis", nullptr, {0, 0, 0}},
                                   {"Torso", "Pelvis", {0, 0.4f, 0}},
                                   {"Head", "Torso", {0, 0.55f, 0}},
                                   {"LegL", "Pelvis", {-0.12f, -0.1f, 0}},
                                   {"LegR", "Pelvis", {0.12f, -0.1f, 0}}});
    m_pmc = mdldraw::NewConfig({}, m_pskl.Get());
    // CreateMechanism is given only a name and a renderable, so the template has to be reachable
    // through the model configuration that the renderable shows.
    mdlSetMechanismHolder(m_pmc.Get(), m_pmth.Get());
  }
  void TearDown() override {
    // Drops the one reference held for each world read or copied, while the simulation and the
    // model resources they use still exist.
    for (CWorld* pwo : m_apwo) pwo->RemRef();
    m_apwo.clear();
    wldtest::CWorldTest::TearDown();
    simSetCurrent(nullptr);
    // These references go before resFreeUnusedStock, since a resource still referenced here would
    // not count as unused.
    m_pmc = nullptr;
    m_pskl = nullptr;
    m_pmth = nullptr;
    resFreeUnusedStock();
    svcStopService(_svc_ModelCache.svc_idName);
    // Run moves this global clock, so it is set back for the tests that follow.
    _tmCurrentTime = Time{0};
  }
  CTstMchEntity* BuildScene() {
    CEntityClass* pec = NewClass("CTstMchEntity", "CTstProperties");
    wldtest::CTstProperties* pep = NewProperties("Ragdoll", pec);
    pep->CreateEntity();
    CTstMchEntity* pen = static_cast<CTstMchEntity*>(pep->GetEntity());
    CPrimitiveHull* phuFloor = new CPrimitiveHull;
    CPrimitiveDesc pd;
    pd.pd_prtType = PRT_BOX;
    // A slab 100 by 1 by 100. Placed at y = -0.5, half its thickness down, a box centred on its
    // placement has its top at y = 0.
    pd.pd_fSizeX = pd.pd_fSizeZ = 100.0f;
    pd.pd_fSizeY = 1.0f;
    phuFloor->SetPrimitive(pd);
    phuFloor->SetAbsPlacement(At({0, -0.5f, 0}));
    phuFloor->SetOwner(pen);
    phuFloor->Initialize();
    pen->tm_phuFloor = phuFloor;
    CModelRenderable* pmr = static_cast<CModelRenderable*>(mdNew_t(CModelRenderable::md_pdtDataType).mp_pObject);
    pmr->SetOwner(pen);
    pmr->SetModel(m_pmc.Get());
    // 0.43633232 radians is 25 degrees, so the ragdoll starts leaning about the z axis.
    pmr->SetAbsPlacement(At({0, 1.3f, 0}, Turn({0, 0, 1}, 0.43633232f)));
    pmr->Initialize();
    pen->tm_pmch = static_cast<CMechanism*>(mdNew_t(CMechanism::md_pdtDataType).mp_pObject);
    // Comes last, because the mechanism is built from the renderable, which by now has its model,
    // placement and owner.
    pen->tm_pmch->CreateMechanism(Id("Ragdoll"), pmr);
    return pen;
  }
  // Advances the given world by fixed steps of 0.02 s. Both clocks are moved before each step, so
  // a rerun from the same start time sees the same times: 20 steps from 1.0 s end at about 1.4 s.
  void Run(CWorld* pwo, INDEX ctSteps) {
    CSetCurrentWorld scw(pwo);
    for (INDEX i = 0; i < ctSteps; i++) {
      m_sim.si_fStep = 0.02f;
      m_sim.si_tmNow += Time::FromSeconds(0.02f);
      _tmCurrentTime = m_sim.si_tmNow;
      pwo->wo_ppdPhysics->Step();
    }
  }
  CWorld* Copy(CWorld* pwo) {
    CWorld* pwoCopy = new CWorld;
    pwoCopy->AddRef();
    m_apwo.push_back(pwoCopy);
    // The copy is the current world while its contents are made, and the former one comes back
    // when the scope ends.
    CSetCurrentWorld scw(pwoCopy);
    mdCopy(CMetaPointer(pwoCopy->mdGetDataType(), pwoCopy), CMetaPointer(pwo->mdGetDataType(), pwo));
    return pwoCopy;
  }

  CSimulation m_sim;
  Ptr<CMechanismTemplateHolder> m_pmth;
  Ptr<CSkeleton> m_pskl;
  Ptr<CModelConfiguration> m_pmc;
  std::vector<CWorld*> m_apwo;
};

TEST_F(MchSave, ARagdollSavedMidFallFallsOnToTheSameBitsInEitherForm) {
  // The random state is global and not part of the world, so it starts from fixed values here and
  // is noted beside the clock when the world is saved.
  mth_ulRandom1 = 1;
  mth_ulRandom2 = 1;
  CTstMchEntity* pen = BuildScene();
  ASSERT_EQ(pen->tm_pmch->GetPartsCount(), 5);
  Run(m_pwo, 20);
  const Time tmSaved = m_sim.si_tmNow;
  const ULONG ulRandom1 = mth_ulRandom1, ulRandom2 = mth_ulRandom2;
  const ULONG ulSaved = StateHash(pen->tm_pmch);
  // Both forms are written before the original runs on, so they hold the same moment. Index 0 is
  // binary and 1 is text, as the loop below expects.
  const std::string astrFile[2] = {wldtest::WriteWorldBytes(m_pwo, FALSE), wldtest::WriteWorldBytes(m_pwo, TRUE)};
  Run(m_pwo, 100);
  const ULONG ulOriginal = StateHash(pen->tm_pmch);
  // If nothing moved after the save, the final comparison would prove nothing.
  EXPECT_NE(ulOriginal, ulSaved);
  for (INDEX iForm = 0; iForm < 2; iForm++) {
    SCOPED_TRACE(iForm == 0 ? "binary" : "text");
    std::string strError;
    CWorld* pwoRead = nullptr;
    phytest::CaptureLines([&] { pwoRead = ReadWorld(astrFile[iForm], &strError); });
    ASSERT_NE(pwoRead, nullptr) << strError;
    // Hands the reference from ReadWorld to TearDown, so that a failed assertion further down does
    // not leak the world.
    m_apwo.push_back(pwoRead);
    // Starting a world copies it, as the host does.
    CWorld* pwoStarted = Copy(pwoRead);
    CTstMchEntity* penStarted = MchEntityOf(pwoStarted);
    ASSERT_NE(penStarted, nullptr);
    ASSERT_NE(penStarted->tm_pmch, nullptr);
    CMechanism* pmch = penStarted->tm_pmch;
    ASSERT_EQ(pmch->GetPartsCount(), 5);
    // Checked before any step, so a loss in writing, reading or copying shows apart from a
    // difference in the simulation.
    EXPECT_EQ(StateHash(pmch), ulSaved);
    // The loaded mechanism is whole: its hulls know it, its handler shows its renderable.
    CHull* phu = dynamic_cast<CHull*>(pmch->GetPart(2)->mp_pboBody->as_pasFirstChild);
    ASSERT_NE(phu, nullptr);
    EXPECT_EQ(phu->GetMechanism(), pmch);
    ASSERT_NE(pmch->mch_pmmhMotionHandler, nullptr);
    EXPECT_EQ(pmch->mch_pmmhMotionHandler->mmh_pmchMechanism, pmch);
    EXPECT_NE(pmch->GetRenderable(), nullptr);
    // The original run, and then the first form's run, left the clock and random state 100 steps
    // ahead. Both are put back so this run starts as the original did.
    m_sim.si_tmNow = tmSaved;
    mth_ulRandom1 = ulRandom1;
    mth_ulRandom2 = ulRandom2;
    Run(pwoStarted, 100);
    EXPECT_EQ(StateHash(pmch), ulOriginal);
  }
}

}  // namespace
}  // namespace mchtest

// Hinge, slider, wheel, turret, linear motion, manipulator and the flying, hovering and servo
// joints in world files: they come back as written in both forms, and hostile values
// (non-finite stops, forces, targets and frames, zero or negative suspension constants, cone
// angles and jet lengths, inverted limits, missing bodies) load with errors and step without a
// crash or a NaN in any body.
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "JointsTestSupport.h"
#include "tests/world/WorldTestSupport.h"

namespace phytest {

// An entity owning a vehicle-like group of bodies and one joint of each kind.
class CTstJointsEntity : public wldtest::CTstEntity {
  MD_DECLARE_CLASS(CTstJointsEntity)
 public:
  // Joints go before bodies, since each joint points at its bodies through jo_pboSrc and jo_pboDst
  // and must not outlive them. Null slots are skipped.
  ~CTstJointsEntity() override {
    for (INDEX i = 0; i < tj_cjoJoints.Count(); i++) {
      CJoint* pjo = tj_cjoJoints.Pointer(i);
      // Joints of many kinds sit behind CJoint pointers, so the meta pointer takes the type that
      // the joint itself reports and the delete is made for that kind.
      if (pjo != nullptr) mdDelete(CMetaPointer(pjo->mdGetDataType(), static_cast<void*>(pjo)));
    }
    for (INDEX i = 0; i < tj_cboBodies.Count(); i++) {
      CBody* pbo = tj_cboBodies.Pointer(i);
      if (pbo != nullptr) DeleteBody(pbo);
    }
  }
  CDynamicContainer<CBody> tj_cboBodies;   // owned
  CDynamicContainer<CJoint> tj_cjoJoints;  // owned
};

namespace {

// Every ordered comparison with a NaN is false, so a plain range test cannot be relied on to catch
// it. An infinity does compare, but turns into a NaN in sums such as inf - inf.
const FLOAT F_NAN = std::numeric_limits<FLOAT>::quiet_NaN();
const FLOAT F_INF = std::numeric_limits<FLOAT>::infinity();

// SetUp runs for every test, while the class is declared once per process; the static flag makes
// later calls return at once.
void DeclareJointsEntity() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  // The base class is given by its name, so this runs after DeclareForWorldTests in SetUp.
  MD_BEGIN_CLASS(CTstJointsEntity, "CTstJointsEntity", 1, "CTstEntity", 0);
  // Both containers are declared owned, which agrees with the destructor: the entity deletes what
  // they hold.
  MD_MEMBER(tj_cboBodies, "CDynamicContainer<CBody>", "", "1", SMF_OWNED);
  MD_MEMBER(tj_cjoJoints, "CDynamicContainer<CJoint>", "", "2", SMF_OWNED);
  MD_END_CLASS();
}

// A world file's bytes read; null when the file is refused.
CWorld* Read(const std::string& str) {
  CStream strm;
  strm.OpenMemory();
  // The length comes from size() because the binary form may hold zero bytes.
  strm.Write_t(str.data(), SLONG(str.size()));
  // Writing leaves the stream position at the end; without going back to the start there would be
  // nothing to read.
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aEntries;
  try {
    mdReadResourceEntries_t(strm, aEntries);
  } catch (const CException&) {
    return nullptr;
  }
  // Only a file with exactly one entry, itself a world, is accepted. Otherwise the objects already
  // read are deleted here, as the caller gets no pointer to them.
  if (aEntries.Count() != 1 || !mdIsDerivedFrom(aEntries[0].re_mpObject.mp_pdtType, CWorld::md_pdtDataType)) {
    for (INDEX i = 0; i < aEntries.Count(); i++) mdDelete(aEntries[i].re_mpObject);
    return nullptr;
  }
  // The untyped pointer is taken as a CResource first and only then narrowed to CWorld, so that
  // the second cast can adjust the address if the base does not lie at offset zero.
  CWorld* pwo = static_cast<CWorld*>(static_cast<CResource*>(aEntries[0].re_mpObject.mp_pObject));
  // This reference belongs to the caller. Worlds passed to Keep have it given back in TearDown.
  pwo->AddRef();
  return pwo;
}

// Every reference "= @N;  // strMember" of the text form pointed at the object @iNew instead.
std::string Repointed(const std::string& str, const std::string& strMember, INDEX iNew) {
  // The result is put together from pieces: iFrom marks the first character not yet copied. With
  // iNew 999, "= @12;  // jo_pboSrc" becomes "= @999;  // jo_pboSrc".
  std::string strOut;
  const std::string strTail = ";  // " + strMember;
  size_t iFrom = 0;
  for (size_t iTail = str.find(strTail); iTail != std::string::npos; iTail = str.find(strTail, iTail + 1)) {
    const size_t iAt = str.rfind("= @", iTail);
    // For a null reference rfind lands on some earlier "= @". A newline between that place and the
    // tail shows it is on another line, and a place before iFrom has already been copied; both are
    // passed over.
    if (iAt == std::string::npos || iAt < iFrom || str.find('\n', iAt) < iTail) continue;  // "= null"
    strOut += str.substr(iFrom, iAt - iFrom) + "= @" + std::to_string(iNew);
    // Copying resumes at the tail, not after it, so the semicolon and the member's name go out
    // with the next piece.
    iFrom = iTail;
  }
  // With no match iFrom is still 0 and the text comes back unchanged, which is how the caller can
  // tell that nothing was repointed.
  return strOut + str.substr(iFrom);
}

// Gives the first entity of the kind, or null. A null slot fails the dynamic_cast and is passed
// over.
CTstJointsEntity* EntityOf(CWorld* pwo) {
  for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
    if (CTstJointsEntity* pen = dynamic_cast<CTstJointsEntity*>(pwo->wo_cenEntities.Pointer(i))) return pen;
  }
  return nullptr;
}

// Gives the first joint of kind T in the order they were added, or null. Most callers use the
// result unchecked, so the level must hold that kind. The servo level has two cone joints, and
// this finds the one with the motor.
template <class T>
T* JointOf(CTstJointsEntity* pen) {
  for (INDEX i = 0; i < pen->tj_cjoJoints.Count(); i++) {
    if (T* pjo = dynamic_cast<T*>(pen->tj_cjoJoints.Pointer(i))) return pjo;
  }
  return nullptr;
}

// A test builds a level, writes it to a string, reads it back with Read, hands the new world to
// Keep and then steps it with Run. The level's own world and the worlds read back are separate, so
// values can be compared between them.
class PhyJointsFileTest : public wldtest::CWorldTest {
 protected:
  // Declarations come first, with CTstJointsEntity after the world test classes because it derives
  // from one of them. The world is made current only once the base fixture has been set up.
  void SetUp() override {
    DeclareJointKindsForTests();
    wldtest::DeclareForWorldTests();
    DeclareJointsEntity();
    wldtest::CWorldTest::SetUp();
    corResetGuardBreaches();
    m_psim = std::make_unique<CSimulation>();
    m_psim->si_tmNow = Time::FromSeconds(1.0f);
    simSetCurrent(m_psim.get());
    wldSetCurrent(m_pwo);
  }
  // Worlds go first, while the simulation is still current; the simulation is taken out of use
  // before its object is destroyed, so no pointer to a dead one stays behind.
  void TearDown() override {
    for (CWorld* pwo : m_apwo) pwo->RemRef();
    m_apwo.clear();
    wldtest::CWorldTest::TearDown();
    simSetCurrent(nullptr);
    m_psim.reset();
  }

  // A chassis on a wheel, a flap on a hinge, a drawer on a slider, a gun on a turret, a sled on a
  // linear motor and a crate on a manipulator; the gun, sled and crate float without gravity.
  CTstJointsEntity* BuildLevel() {
    // Bodies are found by index later, in the order made here: chassis 0, wheel 1, flap 2, drawer
    // 3, gun 4, sled 5, crate 6.
    CEntityClass* pec = NewClass("CTstJointsEntity", "CTstProperties");
    wldtest::CTstProperties* pep = NewProperties("Joints", pec);
    pep->CreateEntity();
    CTstJointsEntity* pen = static_cast<CTstJointsEntity*>(pep->GetEntity());
    // The body is placed before it is initialised, and the entity's container takes ownership of
    // it.
    auto body = [&](const Vector3f& v) {
      CBody* pbo = NewBody<CDynamicBody>();
      pbo->SetOwner(pen);
      pbo->SetAbsPlacement(At(v));
      pbo->Initialize();
      pen->tj_cboBodies.Add(pbo);
      return pbo;
    };
    // A null pboDst ties the source body to the world instead of to another body. The result is a
    // plain CJoint pointer, so each call casts it back to the kind it passed in.
    auto joint = [&](CJoint* pjo, CBody* pboSrc, CBody* pboDst, const Vector3f& v) {
      pjo->Initialize(pen, pboSrc, pboDst, At(v));
      pen->tj_cjoJoints.Add(pjo);
      return pjo;
    };
    CBody* pboChassis = body({0, 1, 0});
    CBody* pboWheel = body({1, 0.5f, 0});
    // The wheel is the source and the chassis the destination, which is why the test expects
    // jo_pboDst to be body 0 after reading.
    CWheelJoint* pwj = static_cast<CWheelJoint*>(joint(new CWheelJoint, pboWheel, pboChassis, {1, 0.5f, 0}));
    pwj->SetSteeringLimits(-30, 30);
    pwj->SetForces(100, 200);
    pwj->SetVelocities(0.5f, 3);
    CHingeJoint* phj =
        static_cast<CHingeJoint*>(joint(new CHingeJoint, body({10.5f, 0, 0}), nullptr, {10, 0, 0}));
    // The setter takes degrees and the limit keeps radians: -30 is stored as -30 * JT_DEG, about
    // -0.524.
    phj->SetLimits(-30, 30);
    CSliderJoint* psj =
        static_cast<CSliderJoint*>(joint(new CSliderJoint, body({20, 0, 0}), nullptr, {20, 0, 0}));
    psj->jo_jolAxisLimit.jol_fFmax = 50.0f;
    psj->jo_jolAxisLimit.jol_fVelocity = 1.0f;
    CTurretJoint* ptj =
        static_cast<CTurretJoint*>(joint(new CTurretJoint, body({30, 0, 0}), nullptr, {30, 0, 0}));
    // These stops are written straight into the limit, past any setter, so 1.0 is expected back as
    // 1.0.
    ptj->jo_jolAxisLimit[0].jol_fLoStop = -1.0f;
    ptj->jo_jolAxisLimit[0].jol_fHiStop = 1.0f;
    ptj->SetForces(100, 100);
    ptj->SetVelocities(1, 0);
    CLinearMotionJoint* plj = static_cast<CLinearMotionJoint*>(
        joint(new CLinearMotionJoint, body({40, 0, 0}), nullptr, {40, 0, 0}));
    // TRUE adds the up axis to the direction and side axes, giving the three rows that the test
    // reads as jo_im.
    plj->SetFreedomAxes({0, 0, 1}, {1, 0, 0}, TRUE);
    // This sets the member of CLinearMotionJoint, which hides the one of the same name in CJoint;
    // the base's value stays at -1.
    plj->SetBreakForce(30);
    plj->SetAccelForce(20);
    plj->SetVelocity(2);
    CManipulatorJoint* pmj =
        static_cast<CManipulatorJoint*>(joint(new CManipulatorJoint, body({50, 0, 0}), nullptr, {50, 0, 0}));
    pmj->SetDesiredPlacements(At({0, 0, 0}), At({51, 1, 0}));
    // Indices 4 to 6 are the gun, the sled and the crate. A body added earlier in this method
    // would shift them.
    for (INDEX i = 4; i < 7; i++) pen->tj_cboBodies.Pointer(i)->SetGravityOff();
    return pen;
  }
  // A plane, a parachutist, a hovercraft, a spinner, a balanced pair, a cone-jointed arm and a
  // motor-driven pair, each with its values set as a game would.
  CTstJointsEntity* BuildServoLevel() {
    // Eight joints are made, in this order: aircraft 0, parachute 1, hovercraft 2, angular motion
    // 3, balance 4, cones 5 and 6, motor 7. The cone angle case below depends on these indices.
    CEntityClass* pec = NewClass("CTstJointsEntity", "CTstProperties");
    wldtest::CTstProperties* pep = NewProperties("Servos", pec);
    pep->CreateEntity();
    CTstJointsEntity* pen = static_cast<CTstJointsEntity*>(pep->GetEntity());
    auto body = [&](const Vector3f& v) {
      CBody* pbo = NewBody<CDynamicBody>();
      pbo->SetOwner(pen);
      pbo->SetAbsPlacement(At(v));
      pbo->Initialize();
      pen->tj_cboBodies.Add(pbo);
      return pbo;
    };
    auto joint = [&](CJoint* pjo, CBody* pboSrc, CBody* pboDst, const Vector3f& v) {
      pjo->Initialize(pen, pboSrc, pboDst, At(v));
      pen->tj_cjoJoints.Add(pjo);
      return pjo;
    };
    CAircraftJoint* paj = static_cast<CAircraftJoint*>(joint(new CAircraftJoint, body({0, 5, 0}), nullptr, {0, 5, 0}));
    paj->SetAccelForces(100, 50, 50);
    paj->SetBreakForces(100, 50, 50);
    paj->SetFrontVelocity(3);
    paj->SetTorques(10, 10, 10);
    // No value is set on this joint, so the coefficient 13.3 that the test expects is the one it
    // was constructed with.
    joint(new CParachutingJoint, body({10, 50, 0}), nullptr, {10, 50, 0});
    // The template is a temporary that ends with the statement; the joint it creates lives on in
    // the entity's container.
    CHovercraftJoint* phj =
        static_cast<CHovercraftJoint*>(joint(CHovercraftJointTemplate().CreateJoint(), body({20, 1, 0}), nullptr, {20, 1, 0}));
    phj->SetPropulsionForce(200);
    // Besides the velocity, the test expects jo_bPropulsionVelUpdated to be set after reading, so
    // a change still pending must survive the file.
    phj->SetPropulsionVelocity(2);
    CAngularMotionJoint* pamj =
        static_cast<CAngularMotionJoint*>(joint(new CAngularMotionJoint, body({30, 0, 0}), nullptr, {30, 0, 0}));
    pamj->SetParams({0, 1, 0}, 2, 50);
    CBody* pboBase = body({40, 0, 0});
    CBalanceJoint* pbj =
        static_cast<CBalanceJoint*>(joint(CBalanceJointTemplate().CreateJoint(), pboBase, body({40, 1, 0}), {40, 0.5f, 0}));
    pbj->SetDesiredPosition(At({0, 0, 0}, Turn({0, 1, 0}, 0.5f)));
    // This body is held by the world through one cone joint and carries the next body through
    // another, so the two form a chain of two links.
    CBody* pboUpper = body({50, -0.5f, 0});
    CConeJoint* pcj =
        static_cast<CConeJoint*>(joint(CConeJointTemplate().CreateJoint(), pboUpper, nullptr, {50, 0, 0}));
    pcj->SetMotor(20, 1);
    pcj->SetDesiredPosition(QuatVect::Identity());
    joint(CConeJointTemplate().CreateJoint(), body({50, -1.5f, 0}), pboUpper, {50, -1, 0});
    // Both bodies are made inside the argument list, whose evaluation order C++ leaves open, so
    // their order in tj_cboBodies is not fixed. No test looks them up by index.
    CGenericMotorJoint* pgj = static_cast<CGenericMotorJoint*>(
        joint(CGenericMotorJointTemplate().CreateJoint(), body({60, 0, 0}), body({60, 1, 0}), {60, 0.5f, 0}));
    pgj->SetForceY(100);
    pgj->SetPosY(0.2f);
    pgj->SetTorqueH(10);
    pgj->SetAngVelH(1);
    return pen;
  }
  // Null passes through unrecorded, so Keep(Read(...)) can be written in one go and the result
  // checked afterwards.
  CWorld* Keep(CWorld* pwo) {
    if (pwo != nullptr) m_apwo.push_back(pwo);
    return pwo;
  }
  // Steps the world's physics for a second.
  void Run(CWorld* pwo) {
    // The world read back is not the fixture's current one, so it is made current for as long as
    // it is stepped.
    CSetCurrentWorld scw(pwo);
    // 50 steps of 0.02 make the one second. The step length and the clock are set by hand, as no
    // game loop drives them here.
    for (INDEX i = 0; i < 50; i++) {
      m_psim->si_fStep = 0.02f;
      m_psim->si_tmNow += Time::FromSeconds(0.02f);
      pwo->wo_ppdPhysics->Step();
    }
  }
  // Null slots are left out, since a body may not have come through the read. A world without the
  // entity gives an empty list.
  std::vector<CBody*> BodiesOf(CWorld* pwo) {
    std::vector<CBody*> apbo;
    CTstJointsEntity* pen = EntityOf(pwo);
    for (INDEX i = 0; pen != nullptr && i < pen->tj_cboBodies.Count(); i++) {
      if (CBody* pbo = pen->tj_cboBodies.Pointer(i)) apbo.push_back(pbo);
    }
    return apbo;
  }
  std::unique_ptr<CSimulation> m_psim;
  // Holds one reference to each world, the one taken in Read.
  std::vector<CWorld*> m_apwo;
};

// The same level is written in both forms and never stepped itself, so it remains the reference
// for both passes.
TEST_F(PhyJointsFileTest, EveryKindComesBackAsWrittenInBothForms) {
  CTstJointsEntity* pen = BuildLevel();
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    CWorld* pwoRead = Keep(Read(wldtest::WriteWorldBytes(m_pwo, bText)));
    ASSERT_NE(pwoRead, nullptr);
    CTstJointsEntity* penRead = EntityOf(pwoRead);
    ASSERT_NE(penRead, nullptr);
    // Checked before the lookups below, which use the joints they find without testing for null.
    ASSERT_EQ(penRead->tj_cjoJoints.Count(), 6);
    const CWheelJoint* pwj = JointOf<CWheelJoint>(penRead);
    EXPECT_EQ(pwj->jo_jolSteerLimit.jol_fHiStop, JointOf<CWheelJoint>(pen)->jo_jolSteerLimit.jol_fHiStop);
    EXPECT_EQ(pwj->jo_jolDriveLimit.jol_fVelocity, 3.0f);
    // The level never sets this spring constant, so this shows that an untouched default comes
    // through as well.
    EXPECT_EQ(pwj->jo_fc, 10000.0f);
    // The pointer must lead to the chassis of the world that was read, not to the one in the level
    // that was written.
    EXPECT_EQ(pwj->jo_pboDst, penRead->tj_cboBodies.Pointer(0));
    // The comparison is exact on purpose: the text form too must give back the very same float.
    EXPECT_EQ(JointOf<CHingeJoint>(penRead)->jo_jolAxisLimit.jol_fLoStop, -30.0f * JT_DEG);
    EXPECT_EQ(JointOf<CSliderJoint>(penRead)->jo_jolAxisLimit.jol_fFmax, 50.0f);
    EXPECT_EQ(JointOf<CTurretJoint>(penRead)->jo_jolAxisLimit[0].jol_fHiStop, 1.0f);
    const CLinearMotionJoint* plj = JointOf<CLinearMotionJoint>(penRead);
    // Two members share one name along the class chain. Values of 30 and -1 show that neither was
    // read into the other.
    EXPECT_EQ(plj->jo_fBreakForce, 30.0f);
    EXPECT_EQ(plj->CJoint::jo_fBreakForce, -1.0f);
    EXPECT_EQ(plj->jo_im, 3);
    EXPECT_EQ(JointOf<CManipulatorJoint>(penRead)->jo_qvPosInDst.v.x, 51.0f);
    Run(pwoRead);
    EXPECT_TRUE(BodiesAreFinite(BodiesOf(pwoRead)));
  }
}

TEST_F(PhyJointsFileTest, ServoKindsComeBackAsWrittenInBothForms) {
  CTstJointsEntity* pen = BuildServoLevel();
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    CWorld* pwoRead = Keep(Read(wldtest::WriteWorldBytes(m_pwo, bText)));
    ASSERT_NE(pwoRead, nullptr);
    CTstJointsEntity* penRead = EntityOf(pwoRead);
    ASSERT_NE(penRead, nullptr);
    ASSERT_EQ(penRead->tj_cjoJoints.Count(), pen->tj_cjoJoints.Count());
    EXPECT_EQ(JointOf<CAircraftJoint>(penRead)->jo_fFrontAxisVel, 3.0f);
    EXPECT_EQ(JointOf<CAircraftJoint>(penRead)->jo_jolBankingLimit.jol_fFmax, 10.0f);
    EXPECT_EQ(JointOf<CParachutingJoint>(penRead)->jo_fParachuteCoefficient, 13.3f);
    EXPECT_EQ(JointOf<CHovercraftJoint>(penRead)->jo_fPropulsionJetVel, 2.0f);
    EXPECT_TRUE(JointOf<CHovercraftJoint>(penRead)->jo_bPropulsionVelUpdated);
    EXPECT_EQ(JointOf<CAngularMotionJoint>(penRead)->jo_fTorque, 50.0f);
    EXPECT_EQ(JointOf<CBalanceJoint>(penRead)->jo_qDesiredDstInSrc.y,
              JointOf<CBalanceJoint>(pen)->jo_qDesiredDstInSrc.y);
    // The level sets no swing angle, so this is the cone template's 30 degrees, held in radians.
    EXPECT_EQ(JointOf<CConeJoint>(penRead)->jo_fSwingX, 30.0f * JT_DEG);
    EXPECT_EQ(JointOf<CConeJoint>(penRead)->jo_qDesiredDstInSrc.w, 1.0f);
    EXPECT_EQ(JointOf<CGenericMotorJoint>(penRead)->jo_jolYAxisLimit.jol_fDesiredPosition, 0.2f);
    Run(pwoRead);
    EXPECT_TRUE(BodiesAreFinite(BodiesOf(pwoRead)));
  }
}

TEST_F(PhyJointsFileTest, HostileValuesLoadWithErrorsAndStepWithoutNaN) {
  // fnSpoil changes the joints of a fresh level before it is written, so the bad values reach the
  // reader through the file itself.
  struct CCase {
    const char* strName;
    std::function<void(CTstJointsEntity*)> fnSpoil;
    BOOL bError;  // the read tells of a replacement
  };
  const CCase acs[] = {
      {"non-finite stops, forces and velocities",
       [](CTstJointsEntity* pen) {
         JointOf<CHingeJoint>(pen)->jo_jolAxisLimit.jol_fLoStop = F_NAN;
         JointOf<CWheelJoint>(pen)->jo_jolSteerLimit.jol_fHiStop = F_NAN;
         JointOf<CWheelJoint>(pen)->jo_jolDriveLimit.jol_fVelocity = F_INF;
         JointOf<CSliderJoint>(pen)->jo_jolAxisLimit.jol_fVelocity = F_NAN;
         JointOf<CTurretJoint>(pen)->jo_jolAxisLimit[0].jol_fDesiredPosition = F_NAN;
         JointOf<CTurretJoint>(pen)->jo_jolAxisLimit[1].jol_fStopCsp = F_NAN;
         JointOf<CLinearMotionJoint>(pen)->jo_fVelocity = F_NAN;
         JointOf<CManipulatorJoint>(pen)->jo_fMaxForce = F_NAN;
       },
       TRUE},
      {"zero suspension constants",
       [](CTstJointsEntity* pen) { JointOf<CWheelJoint>(pen)->SetSuspension(0.0f, 0.0f); }, TRUE},
      {"negative suspension constants",
       [](CTstJointsEntity* pen) { JointOf<CWheelJoint>(pen)->SetSuspension(-10000.0f, -5000.0f); }, TRUE},
      {"inverted limits",
       [](CTstJointsEntity* pen) {
         // Each limit here is finite and only the order is wrong. With bError FALSE the test does
         // not ask for a message, nor does it forbid one; the step must merely stay finite.
         JointOf<CHingeJoint>(pen)->SetLimits(40.0f, -40.0f);
         JointOf<CSliderJoint>(pen)->SetLimits(2.0f, -2.0f);
         JointOf<CWheelJoint>(pen)->SetDrivingLimits(90.0f, -90.0f);
         JointOf<CTurretJoint>(pen)->jo_jolAxisLimit[1].jol_fLoStop = 0.5f;
         JointOf<CTurretJoint>(pen)->jo_jolAxisLimit[1].jol_fHiStop = -0.5f;
       },
       FALSE},
      {"non-finite frames, axes and a bad row count",
       [](CTstJointsEntity* pen) {
         JointOf<CHingeJoint>(pen)->jo_qvPosInSrc.v.x = F_NAN;
         JointOf<CWheelJoint>(pen)->jo_qvPosInDst.q.w = F_INF;
         JointOf<CManipulatorJoint>(pen)->jo_qvPosInDst.v.y = F_NAN;
         JointOf<CLinearMotionJoint>(pen)->jo_vSideAxis.z = F_NAN;
         // The joint has two or three rows, so 7 is a finite count that is out of range, unlike
         // the NaNs around it.
         JointOf<CLinearMotionJoint>(pen)->jo_im = 7;
       },
       TRUE},
  };
  for (const CCase& c : acs) {
    for (BOOL bText : {FALSE, TRUE}) {
      SCOPED_TRACE(std::string(c.strName) + (bText ? ", text" : ", binary"));
      CWorld* pwo = wldCreateWorld();
      wldSetCurrent(pwo);
      // m_pwo stands for the scratch world only while the level is built and written. It is put
      // back before that world is destroyed, so the fixture never holds a dead pointer.
      CWorld* pwoKept = m_pwo;
      m_pwo = pwo;
      c.fnSpoil(BuildLevel());
      const std::string str = wldtest::WriteWorldBytes(pwo, bText);
      m_pwo = pwoKept;
      wldSetCurrent(m_pwo);
      wldDestroyWorld(pwo);
      CWorld* pwoRead = nullptr;
      // The lines printed during the read are gathered, because the replacement message is the
      // only sign the test has that a value was mended.
      const std::vector<std::string> astr = CaptureLines([&] { pwoRead = Keep(Read(str)); });
      ASSERT_NE(pwoRead, nullptr);
      std::string strAll;
      for (const std::string& s : astr) strAll += s + "\n";
      if (c.bError) {
        EXPECT_NE(strAll.find("joint had"), std::string::npos) << strAll;
      }
      CaptureLines([&] { Run(pwoRead); });
      EXPECT_TRUE(BodiesAreFinite(BodiesOf(pwoRead)));
    }
  }
}

TEST_F(PhyJointsFileTest, JointsWhoseBodiesAreMissingLoadAndStep) {
  BuildLevel();
  // Only the text form is used, since Repointed edits the references as text.
  const std::string str = wldtest::WriteWorldBytes(m_pwo, TRUE);
  // Every joint end pointed at an object the file does not hold.
  const std::string strSrc = Repointed(str, "jo_pboSrc", 999);
  const std::string strDst = Repointed(str, "jo_pboDst", 998);
  EXPECT_NE(strSrc.find("= @999;  // jo_pboSrc"), std::string::npos);
  // Guards the test itself: had the member's name changed, nothing would be repointed and an
  // intact file would be tested.
  ASSERT_NE(strSrc, str);
  ASSERT_NE(strDst, str);
  for (const std::string* pstr : {&strSrc, &strDst}) {
    CWorld* pwoRead = nullptr;
    CaptureLines([&] { pwoRead = Keep(Read(*pstr)); });
    if (pwoRead == nullptr) continue;  // refused whole: nothing half-loaded
    CaptureLines([&] { Run(pwoRead); });
    EXPECT_TRUE(BodiesAreFinite(BodiesOf(pwoRead)));
  }
}

// Mechanism templates read from files carry the same values: joints made from hostile ones write
// only finite rows.
TEST_F(PhyJointsFileTest, JointsMadeFromHostileTemplatesWriteOnlyFiniteRows) {
  CHingeJointTemplate jtHinge;
  jtHinge.jt_fLoLimit = F_NAN;
  jtHinge.jt_fHiLimit = -F_INF;
  CSliderJointTemplate jtSlider;
  jtSlider.jt_fLoLimit = 5.0f;
  jtSlider.jt_fHiLimit = F_NAN;
  CWheelJointTemplate jtWheel;
  jtWheel.jt_fLimitLo_Steer = F_NAN;
  jtWheel.jt_fc = F_NAN;
  jtWheel.jt_fk = -1.0f;
  jtWheel.jt_fSpringOffset = F_INF;
  CWheelJointTemplate jtWheelZero;
  jtWheelZero.jt_fc = 0.0f;
  jtWheelZero.jt_fk = 0.0f;
  CTurretJointTemplate jtTurret;
  jtTurret.jt_fLimitLo_P = F_INF;
  jtTurret.jt_fLimitHi_H = F_NAN;
  CManipulatorJointTemplate jtManipulator;
  jtManipulator.jt_fMaxLinVel = F_NAN;
  jtManipulator.jt_fMaxTorque = -F_INF;
  CConeJointTemplate jtCone;
  jtCone.jt_fSwingX = F_NAN;
  jtCone.jt_fSwingY = -10.0f;
  jtCone.jt_fTwistLimit_Lo = F_INF;
  jtCone.jt_fStiffnessTorque = F_NAN;
  CConeJointTemplate jtConeZero;
  jtConeZero.jt_fSwingX = jtConeZero.jt_fSwingY = 0.0f;
  CBalanceJointTemplate jtBalance;
  jtBalance.jt_fMotorVelocity = F_NAN;
  CParachutingJointTemplate jtParachute;
  jtParachute.jt_fParachuteCoefficient = F_NAN;
  CHovercraftJointTemplate jtHovercraft;
  jtHovercraft.jt_fMaxSlopeAngle = F_NAN;
  jtHovercraft.jt_fMaxHeightFront = 0.0f;
  CGenericMotorJointTemplate jtMotor;
  jtMotor.jt_fLo_H = F_NAN;
  jtMotor.jt_fHi_Y = -F_INF;
  // Holds pointers to the local templates above, so one loop can treat all kinds through
  // CreateJoint; nothing here is owned.
  CJointTemplate* apjt[] = {&jtHinge,     &jtSlider,  &jtWheel,     &jtWheelZero, &jtTurret,
                            &jtManipulator, &jtCone, &jtConeZero, &jtBalance,  &jtParachute,
                            &jtHovercraft, &jtMotor};
  for (INDEX iTemplate = 0; iTemplate < INDEX(std::size(apjt)); iTemplate++) {
    CJointTemplate* pjt = apjt[iTemplate];
    SCOPED_TRACE(iTemplate);
    CBody* pboS = NewBody<CDynamicBody>();
    // The source is shifted and turned against the destination, so the rows are computed from
    // general positions and not from zeros and identities.
    pboS->SetAbsPlacement(At({0.1f, 0.2f, 0.3f}, Turn(Vector3f{0, 1, 0}, 0.4f)));
    pboS->Initialize();
    CBody* pboD = NewBody<CDynamicBody>();
    pboD->Initialize();
    std::unique_ptr<CJoint> pjo(pjt->CreateJoint());
    ASSERT_NE(pjo, nullptr);
    pjo->Initialize(nullptr, pboS, pboD, At({0, 0, 0}));
    CClusterData cd;
    // Room is made for the largest number of rows the joint may write, and for two bodies.
    cd.SetSize(pjo->GetMaxm(), 2);
    mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 0, pboS->GetAbsPlacement());
    mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 1, pboD->GetAbsPlacement());
    // The indices must match the placement rows filled just above: source in 0, destination in 1.
    pboS->bo_iClusterIndex = 0;
    pboD->bo_iClusterIndex = 1;
    cd.cl_fStepTime = 0.01f;
    // The count returned may be below GetMaxm, so only the rows actually written are checked.
    const SLONG ct = pjo->GetJikChecked(cd);
    for (SLONG r = 0; r < ct; r++) {
      for (INDEX c = 0; c < 6; c++) {
        EXPECT_TRUE(std::isfinite(cd.cl_mJ1(r, c)) && std::isfinite(cd.cl_mJ2(r, c))) << r << " " << c;
      }
      EXPECT_TRUE(std::isfinite(cd.cl_vRhs[r])) << r;
      // An infinite bound is allowed and means no bound; only a NaN is wrong here.
      EXPECT_FALSE(std::isnan(cd.cl_vLow[r]) || std::isnan(cd.cl_vHigh[r])) << r;
      EXPECT_TRUE(std::isfinite(cd.cl_vRelSoftness[r]) && std::isfinite(cd.cl_vAbsSoftness[r])) << r;
    }
    // The joint is destroyed while both its bodies still exist.
    pjo.reset();
    DeleteBody(pboS);
    DeleteBody(pboD);
  }
}

}  // namespace
TEST_F(PhyJointsFileTest, HostileServoJointValuesLoadWithErrorsAndStepWithoutNaN) {
  struct CCase {
    const char* strName;
    std::function<void(CTstJointsEntity*)> fnSpoil;
    BOOL bError;  // the read tells of a replacement
  };
  const CCase acs[] = {
      {"NaN targets, velocities and forces",
       [](CTstJointsEntity* pen) {
         JointOf<CBalanceJoint>(pen)->jo_qDesiredDstInSrc.x = F_NAN;
         JointOf<CConeJoint>(pen)->jo_qDesiredDstInSrc.w = F_NAN;
         JointOf<CGenericMotorJoint>(pen)->jo_jolYAxisLimit.jol_fDesiredPosition = F_NAN;
         JointOf<CAircraftJoint>(pen)->jo_fFrontAxisVel = F_NAN;
         JointOf<CAircraftJoint>(pen)->jo_vUpAxis.y = F_INF;
         JointOf<CAngularMotionJoint>(pen)->jo_vRotAxis.x = F_NAN;
         JointOf<CParachutingJoint>(pen)->jo_fParachuteCoefficient = F_NAN;
         JointOf<CHovercraftJoint>(pen)->jo_fPropulsionJetVel = F_INF;
       },
       TRUE},
      {"zero and negative cone angles",
       [](CTstJointsEntity* pen) {
         // Both cone joints are changed, not just the first. By index, joint 5 gets -0.5 and joint
         // 6 gets 0 for the first angle, and both get 0 for the second.
         for (INDEX i = 0; i < pen->tj_cjoJoints.Count(); i++) {
           if (CConeJoint* pjo = dynamic_cast<CConeJoint*>(pen->tj_cjoJoints.Pointer(i))) {
             pjo->SetSwingLimits(i % 2 == 0 ? 0.0f : -0.5f, 0.0f);
           }
         }
       },
       FALSE},
      {"zero jet lengths and springs",
       [](CTstJointsEntity* pen) {
         CHovercraftJoint* pjo = JointOf<CHovercraftJoint>(pen);
         // One length is zero and the other negative, so both ways of having no usable jet length
         // are tried in a single file.
         pjo->jo_fMaxFrontHeight = 0.0f;
         pjo->jo_fMaxRearHeight = -1.0f;
         pjo->SetSpringCoefficient(0.0f);
         pjo->SetDampingCoefficient(0.0f);
       },
       TRUE},
      {"non-finite frames and cone angles",
       [](CTstJointsEntity* pen) {
         JointOf<CConeJoint>(pen)->jo_qvPosInSrc.v.x = F_NAN;
         JointOf<CConeJoint>(pen)->jo_fSwingX = F_NAN;
         JointOf<CGenericMotorJoint>(pen)->jo_qvPosInDst.q.y = F_INF;
         JointOf<CHovercraftJoint>(pen)->jo_fMaxSlopeAngle = F_NAN;
       },
       TRUE},
  };
  for (const CCase& c : acs) {
    // Each case builds its level anew for each form, so no changed value carries over from one
    // pass to the next.
    for (BOOL bText : {FALSE, TRUE}) {
      SCOPED_TRACE(std::string(c.strName) + (bText ? ", text" : ", binary"));
      CWorld* pwo = wldCreateWorld();
      wldSetCurrent(pwo);
      CWorld* pwoKept = m_pwo;
      m_pwo = pwo;
      c.fnSpoil(BuildServoLevel());
      const std::string str = wldtest::WriteWorldBytes(pwo, bText);
      m_pwo = pwoKept;
      wldSetCurrent(m_pwo);
      wldDestroyWorld(pwo);
      CWorld* pwoRead = nullptr;
      const std::vector<std::string> astr = CaptureLines([&] { pwoRead = Keep(Read(str)); });
      ASSERT_NE(pwoRead, nullptr);
      std::string strAll;
      for (const std::string& s : astr) strAll += s + "\n";
      if (c.bError) {
        EXPECT_NE(strAll.find("joint had"), std::string::npos) << strAll;
      }
      CaptureLines([&] { Run(pwoRead); });
      EXPECT_TRUE(BodiesAreFinite(BodiesOf(pwoRead)));
    }
  }
}

}  // namespace phytest

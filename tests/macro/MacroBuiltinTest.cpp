// The built-in functions as level designers and game programmers use them: called from macro
// programs run in a world (results read from the program's variables) and from entity scripts
// (results traced by a native), over placed entities, entities that are gone, groups kept in
// variables and the sender of the last event.
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Core/MetaDeclare.h"
#include "MacroRunTestSupport.h"
#include "macro/builtins/MacroBuiltins.h"
#include "world/machine/GenericCall.h"

using namespace DrovaneEngine;
using mactest::CConsoleCapture;

namespace {

// An entity whose placement the test sets.
class CTstPlaced : public CEntity {
  // The class table this declares is filled by the MD_BEGIN_CLASS block in DeclareOnce, which has
  // to run before SetUp names the class to NewClass.
  MD_DECLARE_CLASS(CTstPlaced)
 public:
  // Tests write this field directly, also after the entity was made, and GetAbsPlacement hands it
  // out unchanged. That is why several geometry cases can ask for exact results.
  QuatVect tp_qv = QuatVect::Identity();
  QuatVect GetAbsPlacement() override { return tp_qv; }
};

// Probe functions of the script: each traces one result of a built-in. Arguments are the
// placed entities A (origin), B (5 ahead), C (5 above), D (3, 0, -4), R (at the origin turned by
// heading 90), A2 and D2 (A and D moved by (10, 10, 10)) and one that is gone.
const char* const _strProbeHeader =
    "ver(1) class CScrProbe : CEntity {\n"
    "  var _(1) SLONG p_sl;\n";
// CallProbe passes the entities by position, so this order must be that of aPlaced in SetUp. All
// parameters have the same type, so a swap would compile and give wrong geometry.
const char* const _strProbeParameters =
    "Handle<CEntity> hA, Handle<CEntity> hB, Handle<CEntity> hC, Handle<CEntity> hD, Handle<CEntity> hR, "
    "Handle<CEntity> hA2, Handle<CEntity> hD2, Handle<CEntity> hGone";
// What each probe has in local variables, named as the macro program's globals.
const char* const _strProbePrelude =
    "    var Vector3f v1 = macV3f(1.0, -2.0, 3.5);\n"
    "    var Quaternion4f q1 = macQ(30.0, 20.0, 10.0);\n"
    "    var QuatVect qv1 = macQV(q1, v1);\n"
    "    var SLONG iMin = -2147483647 - 1;\n";
// Sender and Rnd3 take no parameters, so they are called with bWithEntities false. The text also
// closes the class that the header opens, so it has to come last in the script.
const char* const _strProbeFooter =
    "  macro function void Sender() { tstSeeH(macGetEventSender()); }\n"
    "  macro function void Rnd3() { tstSeeF(macRnd()); tstSeeF(macRnd()); tstSeeF(macRnd()); }\n"
    "};\n"
    "ver(1) class CScrProbeProperties : CEntityProperties { var _(1) SLONG pp_sl; };\n"
    "entityclass(13, CScrProbe, CScrProbeProperties);\n";

// The natives that scripts call are free functions and cannot reach the fixture, so their results
// go through this one list. SetUp, TearDown and CallProbe clear it, which keeps one call's results
// from being counted with the next one's.
std::vector<CVariant>& Seen() {
  static std::vector<CVariant> _avnt;
  return _avnt;
}
// This and the functions below keep the result's own type in the variant, so Values can tell a
// wrong type from a wrong number.
void tstSeeF(FLOAT f) { Seen().push_back(vntFLOATToVariant(f)); }
void tstSeeI(SLONG sl) { Seen().push_back(vntINDEXToVariant(sl)); }
void tstSeeV(Vector3f v) { Seen().push_back(vntVector3fToVariant(v)); }
void tstSeeQ(Quaternion4f q) { Seen().push_back(vntQuaternionToVariant(q)); }
void tstSeeQV(QuatVect qv) { Seen().push_back(vntQuatVectToVariant(qv)); }
// The handle is resolved before it is stored: if its object is gone, a default handle is recorded.
// A live object is stored with its own type, not with the declared CObject.
void tstSeeH(Handle<CObject> hob) {
  CObject* pob = hob.Get();
  Seen().push_back(
      vntHandleToVariant(pob != nullptr ? CMetaHandle(pob, pob->mdGetDataType()) : CMetaHandle()));
}

// Every test's SetUp gets here, but the declarations last for the whole process, so the flag lets
// them through once.
void DeclareOnce() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  // The built-ins are declared between these module calls so that they belong to "Engine", which
  // the declarations test checks. The test's own class and natives follow after the module is
  // closed.
  mdModuleDeclareBeg("Engine");
  mdDeclareMacroFunctions();
  mdDeclareMacroGroupFunctions();
  mdModuleDeclareEnd();
  MD_BEGIN_CLASS(CTstPlaced, "CTstPlaced", 1, "CEntity", 0);
  MD_END_CLASS();
  // The names and argument types given here are what the probe script is compiled against, so they
  // must agree with the C++ signatures above and with the names in CompileProbes.
  mdDeclareFunction("tstSeeF", "void", {{"FLOAT", "f"}}, 0, 0, "", vmNativeStubAddress<&tstSeeF>());
  mdDeclareFunction("tstSeeI", "void", {{"SLONG", "sl"}}, 0, 0, "", vmNativeStubAddress<&tstSeeI>());
  mdDeclareFunction("tstSeeV", "void", {{"Vector3f", "v"}}, 0, 0, "", vmNativeStubAddress<&tstSeeV>());
  mdDeclareFunction("tstSeeQ", "void", {{"Quaternion4f", "q"}}, 0, 0, "", vmNativeStubAddress<&tstSeeQ>());
  mdDeclareFunction("tstSeeQV", "void", {{"QuatVect", "qv"}}, 0, 0, "", vmNativeStubAddress<&tstSeeQV>());
  mdDeclareFunction("tstSeeH", "void", {{"Handle<CObject>", "hob"}}, 0, 0, "",
                    vmNativeStubAddress<&tstSeeH>());
}

// The values index astrSee in CompileProbes, so the order here and there must stay the same:
// K_VECTOR is 2 and picks "tstSeeV".
enum EKind { K_INDEX, K_FLOAT, K_VECTOR, K_QUATERNION, K_QUATVECT };

// One call of a built-in, written the same in a macro program and in a script, and its result.
struct CCase {
  // The text is pasted into both languages, so it may use just the names that both define: v1, q1,
  // qv1, iMin and the entity handles.
  const char* c_strCall;
  EKind c_eKind;
  std::vector<double> c_adExpected;  // INDEX: one value; vector: x, y, z; quaternion: x, y, z, w; ...
  double c_dTolerance;               // 0: exactly
};

const double PI = 3.14159265358979323846;

// Results that follow from the functions' definitions, not from their code.
std::vector<CCase> Cases() {
  // A quaternion holds the sine and cosine of half the angle, so a heading of 30 degrees gives y =
  // sin 15 = 0.2588 and w = cos 15 = 0.9659.
  const double s15 = std::sin(PI / 12), c15 = std::cos(PI / 12);  // half of 30 degrees
  // Division truncates towards zero: -7 / 2 is -3, which leaves -7 + 6 = -1. A zero divisor and
  // the overflowing iMin / -1 give 0. D lies 3 to the right and 4 ahead of A, so its heading is
  // -atan(3/4) = -36.87 degrees and its distance sqrt(9 + 16) = 5. From A2 to D the differences
  // are 7, 10 and 14. A distance to or from an entity that is gone is -1, while the vector results
  // are zero.
  std::vector<CCase> ac = {
      {"macDivI(-7, 2)", K_INDEX, {-3}, 0},
      {"macModI(-7, 2)", K_INDEX, {-1}, 0},
      {"macModI(7, -2)", K_INDEX, {1}, 0},
      {"macDivI(7, 0)", K_INDEX, {0}, 0},
      {"macModI(7, 0)", K_INDEX, {0}, 0},
      {"macDivI(iMin, -1)", K_INDEX, {0}, 0},
      {"macModI(iMin, -1)", K_INDEX, {0}, 0},
      {"macDivI(iMin, 2)", K_INDEX, {-1073741824}, 0},
      {"macAbsF(-2.5)", K_FLOAT, {2.5}, 0},
      {"macV3f(1.0, 2.0, 3.0)", K_VECTOR, {1, 2, 3}, 0},
      {"macGetX(v1)", K_FLOAT, {1.0}, 0},
      {"macGetY(v1)", K_FLOAT, {-2.0}, 0},
      {"macGetZ(v1)", K_FLOAT, {3.5}, 0},
      {"macSetX(v1, 9.0)", K_VECTOR, {9, -2, 3.5}, 0},
      {"macSetY(v1, 9.0)", K_VECTOR, {1, 9, 3.5}, 0},
      {"macSetZ(v1, 9.0)", K_VECTOR, {1, -2, 9}, 0},
      {"macLenV3f(v1)", K_FLOAT, {std::sqrt(1.0 + 4.0 + 12.25)}, 1e-6},
      // A heading alone turns about y.
      {"macQ(30.0, 0.0, 0.0)", K_QUATERNION, {0, s15, 0, c15}, 1e-6},
      {"macQ(0.0, 0.0, 0.0)", K_QUATERNION, {0, 0, 0, 1}, 0},
      {"macGetHPB(q1)", K_VECTOR, {30, 20, 10}, 2e-4},
      {"macGetH(q1)", K_FLOAT, {30}, 2e-4},
      {"macGetP(q1)", K_FLOAT, {20}, 2e-4},
      {"macGetB(q1)", K_FLOAT, {10}, 2e-4},
      {"macGetHPB(macSetH(q1, -45.0))", K_VECTOR, {-45, 20, 10}, 2e-4},
      {"macGetHPB(macSetP(q1, 60.0))", K_VECTOR, {30, 60, 10}, 2e-4},
      {"macGetHPB(macSetB(q1, 120.0))", K_VECTOR, {30, 20, 120}, 2e-4},
      {"macGetV(qv1)", K_VECTOR, {1, -2, 3.5}, 0},
      {"macGetHPB(macGetQ(qv1))", K_VECTOR, {30, 20, 10}, 2e-4},
      {"macGetV(macSetV(qv1, macV3f(4.0, 5.0, 6.0)))", K_VECTOR, {4, 5, 6}, 0},
      {"macGetHPB(macGetQ(macSetV(qv1, macV3f(4.0, 5.0, 6.0))))", K_VECTOR, {30, 20, 10}, 2e-4},
      {"macSetQ(qv1, macQ(0.0, 0.0, 0.0))", K_QUATVECT, {0, 0, 0, 1, 1, -2, 3.5}, 0},
      // Straight ahead along -z; straight above (pitch pi/2 in degrees as a FLOAT, not 90); at
      // the watcher's own position: a zero direction.
      {"macGetViewAngle(hA, hB)", K_VECTOR, {0, 0, 0}, 0},
      {"macGetViewAngle(hA, hC)", K_VECTOR, {0, 89.99999237060547, 0}, 0},
      {"macGetViewAngle(hA, hD)", K_VECTOR, {-36.869897645844, 0, 0}, 1e-4},
      {"macGetViewAngle(hR, hB)", K_VECTOR, {-90, 0, 0}, 1e-4},
      {"macGetViewAngle(hGone, hB)", K_VECTOR, {0, 0, 0}, 0},
      {"macGetViewAngle(hA, hGone)", K_VECTOR, {0, 0, 0}, 0},
      {"macGetRelDistance3D(hA, hD)", K_VECTOR, {3, 0, -4}, 0},
      {"macGetRelDistance3D(hA2, hD2)", K_VECTOR, {3, 0, -4}, 0},
      {"macGetRelDistance3D(hR, hB)", K_VECTOR, {5, 0, 0}, 1e-5},
      {"macGetRelDistance3D(hGone, hD)", K_VECTOR, {0, 0, 0}, 0},
      {"macGetDistance(hA, hD)", K_FLOAT, {5}, 0},
      {"macGetDistance(hA2, hD)", K_FLOAT, {std::sqrt(49.0 + 100.0 + 196.0)}, 1e-6},
      {"macGetDistance(hA, hGone)", K_FLOAT, {-1}, 0},
      {"macGetDistance(hGone, hA)", K_FLOAT, {-1}, 0},
  };
  return ac;
}

// The fixture keeps the placed entities twice: as variables of the macro program, for the calls
// under test, and as pointers, for tests that move or delete them. The probe script is compiled
// just in the tests that ask for it.
class MacroBuiltinTest : public mactest::CMacroRunTest {
 protected:
  // The declarations come first because the steps after them refer to the declared types by name.
  // The entities follow the base SetUp, which they need for the world and for m_pmi.
  void SetUp() override {
    wldtest::DeclareForWorldTests();
    mactest::DeclareProgramTypes();
    DeclareOnce();
    mactest::CMacroRunTest::SetUp();
    Seen().clear();
    m_pecPlaced = NewClass("CTstPlaced", "CTstProperties");
    // Angles are in radians here, while macQ takes degrees. Turned by 90 about y, R faces -x, so B
    // at (0, 0, -5) is 5 to its right: heading -90 and relative vector (5, 0, 0).
    const QuatVect qvTurned = {mthEulerToQuaternion(Vector3f{FLOAT(PI / 2), 0.0f, 0.0f}), {0, 0, 0}};
    // Tests pick entities by their index here (0 is A, 3 is D), and hGone must stay last because
    // the code below deletes the back of the list.
    const std::vector<std::pair<const char*, QuatVect>> aPlaced = {
        {"hA", QuatVect::Identity()},
        {"hB", {Quaternion4f::Identity(), {0, 0, -5}}},
        {"hC", {Quaternion4f::Identity(), {0, 5, 0}}},
        {"hD", {Quaternion4f::Identity(), {3, 0, -4}}},
        {"hR", qvTurned},
        {"hA2", {Quaternion4f::Identity(), {10, 10, 10}}},
        {"hD2", {Quaternion4f::Identity(), {13, 10, 6}}},
        {"hGone", QuatVect::Identity()},
    };
    // The name, the pointer and the variable are stored together, so the two vectors stay in step
    // and CallProbe can look the handles up again by name.
    for (const auto& p : aPlaced) {
      CTstPlaced* pen = NewPlaced(p.second);
      m_astrPlaced.push_back(p.first);
      m_apenPlaced.push_back(pen);
      m_pmi->SetVarValue(strConvertStringToID(p.first), HandleOf(pen));
    }
    // The deletion comes after the handle went into the variable, so hGone holds a handle that
    // once was valid and now resolves to nothing. The pointer is cleared because its entity no
    // longer exists.
    m_apenPlaced.back()->GetEntityProperties()->DeleteEntity();
    m_apenPlaced.back() = nullptr;
    const Vector3f v1 = {1.0f, -2.0f, 3.5f};
    // The script's prelude builds q1 with the same call and the same angles, so one table of
    // expected values serves both callers.
    m_q1 = macQ(30.0f, 20.0f, 10.0f);
    m_pmi->SetVarValue(strConvertStringToID("v1"), vntVector3fToVariant(v1));
    m_pmi->SetVarValue(strConvertStringToID("q1"), vntQuaternionToVariant(m_q1));
    m_pmi->SetVarValue(strConvertStringToID("qv1"), vntQuatVectToVariant(QuatVect{m_q1, v1}));
    // The prelude has to compute this value as -2147483647 - 1, since 2147483648 on its own does
    // not fit a signed 32-bit integer.
    m_pmi->SetVarValue(strConvertStringToID("iMin"), vntINDEXToVariant(std::numeric_limits<INDEX>::min()));
  }
  void TearDown() override {
    // A non-null m_prfProbe is the sign that CompileProbes ran. Without it there is no probe in
    // the world, and the base TearDown suffices.
    if (m_prfProbe != nullptr) {
      // The probes are the world's: they go with it, before their module.
      wldSetCurrent(nullptr);
      wldDestroyWorld(m_pwo);
      // A new world takes the destroyed one's place, so m_pwo points to a live world when the base
      // TearDown runs.
      m_pwo = wldCreateWorld();
      // This gives back the reference that CompileProbes took with AddRef.
      m_prfProbe->RemRef();
      m_prfProbe = nullptr;
    }
    Seen().clear();
    mactest::CMacroRunTest::TearDown();
  }
  // The cast relies on m_pecPlaced being the class registered for CTstPlaced. The entity starts at
  // the identity placement and gets qv once it exists.
  CTstPlaced* NewPlaced(const QuatVect& qv) {
    wldtest::CTstProperties* pep = NewProperties("", m_pecPlaced);
    pep->CreateEntity();
    CTstPlaced* pen = static_cast<CTstPlaced*>(pep->ep_penEntity);
    pen->tp_qv = qv;
    return pen;
  }
  // Runs "Main" of the program once and gives the global's value.
  CVariant Global(const char* strName) { return m_pmi->GetVarValue(strConvertStringToID(strName)); }
  // The body is one or more statements, each ending in a newline, since the closing brace is
  // appended directly. The callers read their results straight after the single step, so the body
  // must not wait for anything.
  void Run(const std::string& strBody) {
    Program("Macro Main CObject\n{\n" + strBody + "}\n");
    Start("Main");
    Step(m_dNow);
    // A test may run several programs, and the next one is stepped at a later time than the last.
    m_dNow += 0.05;
  }
  // A global that the program's assignments fill (a thread never creates a global).
  void MakeGlobal(const std::string& str) {
    // The variable starts void rather than 0, so an assignment that never happened is not taken
    // for a result of 0: the type checks on the value fail.
    m_pmi->SetVarValue(strConvertStringToID(str.c_str()), CVariant());
  }

  // Compiles the probe script: one function per call; the probe entity is made.
  void CompileProbes(const std::vector<CCase>& ac) {
    std::string str = _strProbeHeader;
    for (size_t i = 0; i < ac.size(); i++) {
      // Indexed by EKind, so the entries follow its order.
      static const char* const astrSee[] = {"tstSeeI", "tstSeeF", "tstSeeV", "tstSeeQ", "tstSeeQV"};
      // Function CaseN belongs to entry N of ac. The first table entry becomes Case0, whose body
      // is the prelude followed by tstSeeI(macDivI(-7, 2)). With an empty list the script holds
      // just Sender and Rnd3.
      str += "  macro function void Case" + std::to_string(i) + "(" + _strProbeParameters + ") {\n" +
             _strProbePrelude + "    " + astrSee[ac[i].c_eKind] + "(" + ac[i].c_strCall + ");\n  }\n";
    }
    str += _strProbeFooter;
    sccStartCompilerService();
    m_bCompilerRunning = true;
    CScriptModule* psm = new CScriptModule;
    m_prfProbe = new CResourceFile;
    // The fixture holds this reference for as long as the probe entity lives, because the entity's
    // class comes from the module in this file. TearDown releases it.
    m_prfProbe->AddRef();
    m_prfProbe->SetFileName("Temp/MacroBuiltinProbe.scm");
    m_prfProbe->RegisterResource(psm, -1);
    // Console output is captured during the compilation and each line becomes a test failure, so a
    // message fails the test even if the module compiles.
    conBeginCapture();
    const BOOL bOK = sccCompile(psm, CString(str.c_str()));
    // The flush comes before the capture ends, so that messages still waiting to be written are
    // caught too.
    conFlushLogs();
    const CStringArray astr = conEndCapture();
    for (INDEX i = 0; i < astr.Count(); i++) ADD_FAILURE() << astr[i].c_str();
    ASSERT_TRUE(bOK);
    ASSERT_TRUE(psm->scm_bCompiled);
    // The script's entity class can be found in ent_cecClasses once the module's classes are
    // registered, so the search has to follow this call.
    resRegisterClassesInModule_t(psm);
    CEntityClass* pecProbe = nullptr;
    // The class is found by the name of its entity type. A registered class may have no entity
    // type, hence the null check, and if several match the last one is taken.
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity != nullptr && strcmp(pec->ec_pdtEntity->GetNameText(), "CScrProbe") == 0)
        pecProbe = pec;
    }
    ASSERT_NE(pecProbe, nullptr);
    CEntityProperties* pep = pecProbe->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    m_penProbe = pep->ep_penEntity;
    ASSERT_NE(m_penProbe, nullptr);
  }
  // Calls a probe function with the placed entities as its arguments; what it traced.
  std::vector<CVariant> CallProbe(const char* strFunction, bool bWithEntities = true) {
    Seen().clear();
    CDynamicContainer<CVariant> cvnt;
    std::vector<CVariant> avntArgs;
    // The container below stores the addresses of these variants, so the vector must not grow once
    // they are added. The arguments are therefore all pushed first and added in a second loop.
    avntArgs.reserve(m_astrPlaced.size());
    if (bWithEntities) {
      for (const std::string& str : m_astrPlaced) avntArgs.push_back(Global(str.c_str()));
    }
    for (CVariant& vnt : avntArgs) cvnt.Add(&vnt);
    try {
      // An exception from the script is reported as a failure here and goes no further. The caller
      // then checks the number of traced values itself.
      vmGenericFunctionCall_t(CMetaPointer(m_penProbe->mdGetDataType(), m_penProbe), strFunction, &cvnt,
                              TRUE);
    } catch (const CException& e) {
      ADD_FAILURE() << strFunction << ": " << e.GetDescription();
    }
    // The list is returned as a copy, so a later call that clears Seen() leaves the results of
    // this one alone.
    return Seen();
  }

  // Flattens a result into numbers in the order of c_adExpected. A checked type that does not
  // match gives an empty list, which ExpectCase reports as a difference in size. A QuatVect gives
  // its rotation x, y, z, w first and then its position.
  static std::vector<double> Values(const CVariant& vnt, EKind eKind) {
    switch (eKind) {
      case K_INDEX:
        if (!vntIsIndex(vnt)) return {};
        return {double(vntVariantToINDEX(vnt))};
      case K_FLOAT:
        if (!vntIsFloat(vnt)) return {};
        return {double(vntVariantToFLOAT(vnt))};
      case K_VECTOR: {
        if (!vntIsVector3f(vnt)) return {};
        const Vector3f v = vntVariantToVector3f(vnt);
        return {v.x, v.y, v.z};
      }
      case K_QUATERNION: {
        const Quaternion4f q = vntVariantToQuaternion(vnt);
        return {q.x, q.y, q.z, q.w};
      }
      case K_QUATVECT: {
        if (!vntIsQuatVect(vnt)) return {};
        const QuatVect qv = vntVariantToQuatVect(vnt);
        return {qv.q.x, qv.q.y, qv.q.z, qv.q.w, qv.v.x, qv.v.y, qv.v.z};
      }
    }
    return {};
  }
  static void ExpectCase(const CCase& c, const CVariant& vnt, const char* strWhere) {
    const std::vector<double> ad = Values(vnt, c.c_eKind);
    const std::vector<double>& adExpected = c.c_adExpected;
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(ad.size(), adExpected.size())
        << strWhere << ": " << c.c_strCall << " gave " << vnt.ToString().c_str();
    for (size_t i = 0; i < ad.size(); i++) {
      // For an exact case both sides are narrowed to FLOAT, so an expected value written with more
      // digits, such as 89.99999237060547, is compared as the FLOAT it stands for. Being a
      // comparison by value, it takes -0 and 0 as equal.
      if (c.c_dTolerance == 0) {
        EXPECT_EQ(FLOAT(ad[i]), FLOAT(adExpected[i])) << strWhere << ": " << c.c_strCall << " [" << i << "]";
      } else {
        EXPECT_NEAR(ad[i], adExpected[i], c.c_dTolerance)
            << strWhere << ": " << c.c_strCall << " [" << i << "]";
      }
    }
  }

  CEntityClass* m_pecPlaced = nullptr;
  // Each string is both the name of a program variable and, by its position, the probe argument it
  // is passed as.
  std::vector<std::string> m_astrPlaced;
  std::vector<CTstPlaced*> m_apenPlaced;  // in the order of m_astrPlaced; null for the one gone
  Quaternion4f m_q1{};
  CResourceFile* m_prfProbe = nullptr;
  CEntity* m_penProbe = nullptr;
  // The time given to the next Step; Run moves it forward.
  double m_dNow = 0.0;
};

// A macro's call takes constants and variables as arguments, so calls inside calls are made
// through variables there.
std::string MacroLines(const CCase& c, size_t i, INDEX& ctTemps) {
  // For example, macGetHPB(macGetQ(macSetQ(qv1, q1))) becomes t0 = macSetQ(qv1, q1), t1 =
  // macGetQ(t0), r = macGetHPB(t1). The counter comes in by reference, so the temporaries keep
  // distinct names when many cases share one program.
  std::string strCall = c.c_strCall;
  std::string strLines;
  // An argument that is itself a call: "name(… f(x, y) …)" becomes t = f(x, y) first.
  for (;;) {
    // The last "(" opens an innermost call; the outermost one stays.
    const size_t iInner = strCall.rfind('(');
    // When the first and the last "(" are the same one, no nested call is left and the loop ends.
    // Every pass removes one pair of parentheses, so it does end.
    if (iInner == strCall.find('(')) break;
    // From the parenthesis the start moves back over letters, digits and underscores to the
    // beginning of the function's name.
    size_t iStart = iInner;
    while (iStart > 0 && (std::isalnum(UBYTE(strCall[iStart - 1])) || strCall[iStart - 1] == '_')) iStart--;
    // No "(" follows the innermost one, so the next ")" is its partner.
    const size_t iClose = strCall.find(')', iInner);
    const std::string strTemp = "t" + std::to_string(ctTemps++);
    strLines += "  " + strTemp + " = " + strCall.substr(iStart, iClose + 1 - iStart) + "\n";
    strCall = strCall.substr(0, iStart) + strTemp + strCall.substr(iClose + 1);
  }
  return strLines + "  r" + std::to_string(i) + " = " + strCall + "\n";
}

// All cases go into one program and are run in a single step; variable rN receives the result of
// case N.
TEST_F(MacroBuiltinTest, TheTablesHoldWhenMacroProgramsCallTheBuiltIns) {
  const std::vector<CCase> ac = Cases();
  std::string strBody;
  INDEX ctTemps = 0;
  for (size_t i = 0; i < ac.size(); i++) {
    MakeGlobal("r" + std::to_string(i));
    strBody += MacroLines(ac[i], i, ctTemps);
  }
  Run(strBody);
  // No case may log anything, not even those with a zero divisor or with an entity that is gone.
  EXPECT_EQ(Trace(), mactest::Lines{});
  for (size_t i = 0; i < ac.size(); i++)
    ExpectCase(ac[i], Global(("r" + std::to_string(i)).c_str()), "macro");
}

TEST_F(MacroBuiltinTest, TheTablesHoldWhenEntityScriptsCallTheBuiltIns) {
  const std::vector<CCase> ac = Cases();
  CompileProbes(ac);
  for (size_t i = 0; i < ac.size(); i++) {
    const std::vector<CVariant> avnt = CallProbe(("Case" + std::to_string(i)).c_str());
    // A probe makes exactly one tstSee call. An empty list means that the call did not get that
    // far.
    ASSERT_EQ(avnt.size(), 1u) << ac[i].c_strCall;
    ExpectCase(ac[i], avnt[0], "script");
  }
}

// The integer built-ins over the values where C's operators trap or differ, and the sign bit.
TEST_F(MacroBuiltinTest, IntegerDivisionNeverTrapsAndAbsoluteValueClearsOnlyTheSignBit) {
  const INDEX iMin = std::numeric_limits<INDEX>::min(), iMax = std::numeric_limits<INDEX>::max();
  // The remainder takes the sign of the dividend: -7 / -2 is 3 and leaves -7 + 6 = -1. iMax / -1
  // still fits, while iMin / -1 would be one above iMax and gives 0. iMax / iMin truncates to 0,
  // so the remainder is iMax itself.
  const struct {
    INDEX iA, iB, iDiv, iMod;
  } aCases[] = {
      {-7, 2, -3, -1}, {7, -2, -3, 1},     {-7, -2, 3, -1},       {7, 0, 0, 0},
      {0, 0, 0, 0},    {iMin, -1, 0, 0},   {iMin, 1, iMin, 0},    {iMax, -1, -iMax, 0},
      {iMin, 0, 0, 0}, {iMin, iMin, 1, 0}, {iMax, iMin, 0, iMax},
  };
  for (const auto& c : aCases) {
    EXPECT_EQ(macDivI(c.iA, c.iB), c.iDiv) << c.iA << " / " << c.iB;
    EXPECT_EQ(macModI(c.iA, c.iB), c.iMod) << c.iA << " % " << c.iB;
  }
  // Bit patterns are compared because -0 equals 0 and a NaN differs even from itself, so a
  // comparison of values would show nothing about the sign bit.
  auto Bits = [](FLOAT f) {
    ULONG ul;
    memcpy(&ul, &f, sizeof(ul));
    return ul;
  };
  EXPECT_EQ(Bits(macAbsF(-0.0f)), 0u);
  const FLOAT fNegNaN = -std::numeric_limits<FLOAT>::quiet_NaN();
  // The expected bits are taken from the NaN actually made, so the check depends neither on its
  // payload nor on whether its sign was set.
  EXPECT_EQ(Bits(macAbsF(fNegNaN)), Bits(fNegNaN) & 0x7FFFFFFFu);
  EXPECT_EQ(macAbsF(-std::numeric_limits<FLOAT>::infinity()), std::numeric_limits<FLOAT>::infinity());
  // Through a macro program too, where a zero divisor comes from a variable.
  MakeGlobal("rDiv");
  MakeGlobal("rMod");
  m_pmi->SetVarValue(strConvertStringToID("zero"), vntINDEXToVariant(0));
  Run("  rDiv = macDivI(iMin, zero)\n  rMod = macModI(iMin, -1)\n");
  EXPECT_EQ(vntVariantToINDEX(Global("rDiv")), 0);
  EXPECT_TRUE(vntIsIndex(Global("rMod")));
  EXPECT_EQ(vntVariantToINDEX(Global("rMod")), 0);
}

// The generator's sequence from a known state, as both callers draw it: each call advances the
// state that Core's own random functions share.
TEST_F(MacroBuiltinTest, RndFollowsTheSharedGeneratorBitForBit) {
  // The state is passed by reference, so after the draws ul1 and ul2 hold what the shared
  // generator must have reached.
  auto Reference = [](ULONG& ul1, ULONG& ul2, INDEX ct) {
    std::vector<FLOAT> af;
    for (INDEX i = 0; i < ct; i++) {
      // The shift by 31 keeps just the lowest bit of the exclusive or, so the new top bit is old
      // bit 0 xor old bit 3, and the other bits move down by one.
      ul2 = (((ul2 >> 3) ^ ul2) << 31) | (ul2 >> 1);
      // The product wraps modulo 2 to the power 32, which unsigned arithmetic guarantees.
      ul1 = ul1 * 1220703125u;
      af.push_back(FLOAT(double(ul1 ^ ul2) / 4294967296.0));
    }
    return af;
  };
  ULONG ul1 = 0x12345678u, ul2 = 0x9ABCDEF1u;
  // Six values: the macro program draws the first three and the script the other three.
  const std::vector<FLOAT> afExpected = Reference(ul1, ul2, 6);
  mth_ulRandom1 = 0x12345678u;
  mth_ulRandom2 = 0x9ABCDEF1u;
  MakeGlobal("r0");
  MakeGlobal("r1");
  MakeGlobal("r2");
  Run("  r0 = macRnd()\n  r1 = macRnd()\n  r2 = macRnd()\n");
  for (INDEX i = 0; i < 3; i++) {
    const CVariant vnt = Global(("r" + std::to_string(i)).c_str());
    ASSERT_TRUE(vntIsFloat(vnt));
    EXPECT_EQ(vntVariantToFLOAT(vnt), afExpected[i]) << i;
  }
  // The script goes on where the macro program stopped, so compiling the module and making the
  // probe must not draw from the generator.
  CompileProbes({});
  const std::vector<CVariant> avnt = CallProbe("Rnd3", false);
  ASSERT_EQ(avnt.size(), 3u);
  for (INDEX i = 0; i < 3; i++) EXPECT_EQ(vntVariantToFLOAT(avnt[i]), afExpected[3 + i]) << i;
  // Equal states mean that the six calls advanced the generator exactly six times, with no draw in
  // between that the results might have hidden.
  EXPECT_EQ(mth_ulRandom1, ul1);
  EXPECT_EQ(mth_ulRandom2, ul2);
  // The largest results round to 1.0 exactly: the range is closed.
  mth_ulRandom1 = 0;
  // Bits 0 and 3 of this value differ, so the top bit is set and the shift gives 0xFFFFFFFF.
  // Divided by 4294967296 that is just under 1, and the nearest FLOAT is 1.0.
  mth_ulRandom2 = 0xFFFFFFFEu;  // the next r2 is 0xFFFFFFFF; r1 stays 0
  EXPECT_EQ(macRnd(), 1.0f);
}

// Rotations: a replaced heading reads back wherever the Euler conversion is unique.
TEST_F(MacroBuiltinTest, ASetAngleReadsBackThroughItsGetter) {
  const FLOAT afAngles[] = {-170.0f, -90.0f, -30.5f, 0.0f, 12.25f, 45.0f, 89.0f, 179.0f};
  // The pitches are 0, 20, -45 and 80 degrees, all clear of 90, where heading and bank can no
  // longer be told apart.
  const Quaternion4f aq[] = {macQ(0, 0, 0), macQ(30, 20, 10), macQ(-120, -45, 60), macQ(10, 80, -100)};
  for (const Quaternion4f& q : aq) {
    for (FLOAT f : afAngles) {
      EXPECT_NEAR(macGetH(macSetH(q, f)), f, 1e-3) << f;
      EXPECT_NEAR(macGetB(macSetB(q, f)), f, 1e-3) << f;
      // A pitch reads back just between -90 and 90 degrees, so -170, -90 and 179 are left out
      // here, although they are valid headings and banks.
      if (std::fabs(f) < 89.5f) {
        EXPECT_NEAR(macGetP(macSetP(q, f)), f, 1e-3) << f;
      }
    }
  }
}

TEST_F(MacroBuiltinTest, TheGeometryOfEntitiesFollowsTheirPlacements) {
  CTstPlaced* penA = m_apenPlaced[0];
  CTstPlaced* penD = m_apenPlaced[3];
  // Moving both by the same offset leaves the relative vector unchanged.
  for (const Vector3f& v : {Vector3f{-100, 3, 7}, Vector3f{0.5f, -0.25f, 1000}}) {
    // Just the position changes. Both rotations stay the identity, so the relative vector is the
    // plain difference of the positions.
    penA->tp_qv.v = v;
    penD->tp_qv.v = {v.x + 3, v.y, v.z - 4};
    const Vector3f vRel = macGetRelDistance3D(Handle<CEntity>(penA), Handle<CEntity>(penD));
    // Around 1000 neighbouring FLOATs lie about 0.00006 apart, so the difference cannot be
    // expected to be exact.
    EXPECT_NEAR(vRel.x, 3, 1e-3);
    EXPECT_NEAR(vRel.y, 0, 1e-3);
    EXPECT_NEAR(vRel.z, -4, 1e-3);
    EXPECT_NEAR(macGetDistance(Handle<CEntity>(penA), Handle<CEntity>(penD)), 5, 1e-3);
  }
  // A target at the watcher's own position: a zero direction, finite angles and no pitch.
  penD->tp_qv.v = penA->tp_qv.v;
  const Vector3f vSame = macGetViewAngle(Handle<CEntity>(penA), Handle<CEntity>(penD));
  // A zero direction has no heading of its own, so it is required to be finite and no particular
  // value is asked for.
  EXPECT_TRUE(std::isfinite(vSame.x));
  EXPECT_EQ(vSame.y, 0.0f);
  EXPECT_EQ(vSame.z, 0.0f);
  // Straight below, pitched watcher looking down: heading 0 near the poles.
  penD->tp_qv.v = {penA->tp_qv.v.x, penA->tp_qv.v.y - 10, penA->tp_qv.v.z};
  const Vector3f vBelow = macGetViewAngle(Handle<CEntity>(penA), Handle<CEntity>(penD));
  EXPECT_EQ(vBelow.x, 0.0f);
  EXPECT_EQ(vBelow.y, -89.99999237060547f);
}

// A macro passing an object that is not an entity: the call by name refuses it before the
// built-in runs; the statement logs it and the variable is void.
TEST_F(MacroBuiltinTest, AnObjectThatIsNotAnEntityIsRefusedByTheCall) {
  MakeGlobal("r");
  Program("Macro Main CObject\n{\n  r = macGetDistance(hA, prog)\n}\n");
  // The macro program's own object serves as the argument, being a live object whose type is not
  // an entity's.
  m_pmi->SetVarValue(strConvertStringToID("prog"),
                     vntHandleToVariant(CMetaHandle(m_pmp.Get(), m_pmp->mdGetDataType())));
  Start("Main");
  Step(0.0);
  // The variable was void before the call as well, so the proof that the call was tried and
  // refused is the log line checked below.
  EXPECT_FALSE(Global("r").IsValid());
  const mactest::Lines astr = Trace();
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_NE(astr[0].find("macGetDistance"), std::string::npos) << astr[0];
}

// ---- Groups ----

class MacroBuiltinGroupTest : public MacroBuiltinTest {
 protected:
  // The base SetUp has to run first, since the members and groups here are built from the entities
  // it places. D is left out of g3 so that there is an object to look for in vain and to add.
  void SetUp() override {
    MacroBuiltinTest::SetUp();
    m_pobA = m_apenPlaced[0], m_pobB = m_apenPlaced[1], m_pobC = m_apenPlaced[2], m_pobD = m_apenPlaced[3];
    SetGroup("g3", {m_pobA, m_pobB, m_pobC});
    SetGroup("gDup", {m_pobA, m_pobB, m_pobA});
    SetGroup("gDD", {m_pobD, m_pobD});
    SetGroup("gEmpty", {});
    // An array whose second handle's object is gone.
    CStaticStackArray<CMetaHandle> amh;
    amh.Push() = CMetaHandle(m_pobA, m_pobA->mdGetDataType());
    // SetGroup reads each object's type and so needs live objects. The handle that is gone is
    // therefore copied from its variable.
    amh.Push() = vntVariantToHandle(Global("hGone"));
    m_pmi->SetVarValue(strConvertStringToID("gWithGone"), vntMetaHandleArrayToVariant(amh));
    // A void variable, a number and a string are the values that are not handles, used to check
    // that the functions treat them as holding no members.
    m_pmi->SetVarValue(strConvertStringToID("none"), CVariant());
    m_pmi->SetVarValue(strConvertStringToID("four"), vntINDEXToVariant(4));
    m_pmi->SetVarValue(strConvertStringToID("text"), vntStringToVariant("lamps"));
  }
  // The pointers must not be null, because the type is read from the object. An empty list stores
  // an array without members, which is not the same as a void variable.
  void SetGroup(const char* strName, const std::vector<CObject*>& apob) {
    CStaticStackArray<CMetaHandle> amh;
    for (CObject* pob : apob) amh.Push() = CMetaHandle(pob, pob->mdGetDataType());
    m_pmi->SetVarValue(strConvertStringToID(strName), vntMetaHandleArrayToVariant(amh));
  }
  // Gives the objects in the order of the group, so comparisons cover order and duplicates too. A
  // handle whose object is gone comes out as a null pointer.
  static std::vector<CObject*> Members(const CVariant& vnt) {
    const CDynamicContainer<CObject> cobj = vntVariantToObjectContainer(vnt);
    std::vector<CObject*> apob;
    for (INDEX i = 0; i < cobj.Count(); i++) apob.push_back(cobj.Pointer(i));
    return apob;
  }
  // These point to the first four of m_apenPlaced and own nothing; the entities belong to the
  // world.
  CObject* m_pobA = nullptr;
  CObject* m_pobB = nullptr;
  CObject* m_pobC = nullptr;
  CObject* m_pobD = nullptr;
};

TEST_F(MacroBuiltinGroupTest, CountsMembershipAndIndicesOfWhatVariablesHold) {
  const struct {
    const char* strCall;
    INDEX iExpected;
  } aCases[] = {
      {"macGetMembersCount(g3)", 3},
      {"macGetMembersCount(hA)", 1},
      // A handle whose object is gone is still one member; anything but handles holds none.
      {"macGetMembersCount(hGone)", 1},
      {"macGetMembersCount(none)", 0},
      {"macGetMembersCount(four)", 0},
      {"macGetMembersCount(text)", 0},
      {"macGetMembersCount(gEmpty)", 0},
      {"macGetMembersCount(gWithGone)", 2},
      {"macIsMember(g3, hB)", 1},
      {"macIsMember(g3, hD)", 0},
      {"macIsMember(hA, hA)", 1},
      {"macIsMember(none, hA)", 0},
      // The gone entry is null, as is the object of a handle that resolves to nothing.
      {"macIsMember(gWithGone, hGone)", 1},
      {"macIsMember(g3, hGone)", 0},
      {"macGetMemberIndex(g3, hC)", 2},
      {"macGetMemberIndex(gDup, hA)", 0},
      {"macGetMemberIndex(g3, hD)", -1},
      {"macGetMemberIndex(gWithGone, hGone)", 1},
  };
  std::string strBody;
  // The calls in this table are not nested, so they go into the program as they are, without
  // MacroLines.
  for (size_t i = 0; i < std::size(aCases); i++) {
    MakeGlobal("r" + std::to_string(i));
    strBody += "  r" + std::to_string(i) + " = " + aCases[i].strCall + "\n";
  }
  Run(strBody);
  EXPECT_EQ(Trace(), mactest::Lines{});
  for (size_t i = 0; i < std::size(aCases); i++) {
    const CVariant vnt = Global(("r" + std::to_string(i)).c_str());
    // This holds for macIsMember too: its declared result is BOOL, yet the variable receives an
    // index of 0 or 1.
    EXPECT_TRUE(vntIsIndex(vnt)) << aCases[i].strCall;
    EXPECT_EQ(vntVariantToINDEX(vnt), aCases[i].iExpected) << aCases[i].strCall;
  }
}

TEST_F(MacroBuiltinGroupTest, GetMemberGivesTheHandleAtAnIndexAndWarnsOutOfRange) {
  MakeGlobal("rB");
  MakeGlobal("rOut");
  MakeGlobal("rNeg");
  MakeGlobal("rGone");
  Run("  rB = macGetMember(g3, 1)\n  rOut = macGetMember(g3, 3)\n  rNeg = macGetMember(hA, -1)\n"
      "  rGone = macGetMember(gWithGone, 1)\n");
  // There are four calls but two warnings. Index 1 of gWithGone is within range, so it gives a
  // null handle without a word.
  EXPECT_EQ(Trace(),
            (mactest::Lines{
                "log GetMember() macro function called on variable with member index out of range (=3)",
                "log GetMember() macro function called on variable with member index out of range (=-1)"}));
  EXPECT_EQ(vntVariantToHandle(Global("rB")).GetPointer(), m_pobB);
  // The handle's type is the object's own, so actions on it reach its functions.
  EXPECT_EQ(vntVariantToHandle(Global("rB")).mh_pdtType, m_pobB->mdGetDataType());
  for (const char* str : {"rOut", "rNeg", "rGone"}) {
    // A failed lookup still assigns a handle variant, with handle 0, and does not leave the
    // variable void.
    EXPECT_TRUE(vntIsMetaHandle(Global(str))) << str;
    EXPECT_EQ(vntVariantToHandle(Global(str)).mh_hHandle, 0u) << str;
  }
}

TEST_F(MacroBuiltinGroupTest, AddAndRemoveMakeNewGroupsAndLeaveTheirArgumentsAlone) {
  // Removing A from {A, B, C} moves C into its place and gives {C, B}. Removing A from {A, B, A}
  // puts the last A in the first one's place and gives {A, B}, which still contains A. Adding {D,
  // D} to g3 appends D once, since the second D is already a member by then.
  const struct {
    const char* strCall;
    std::vector<int> aiMembers;  // 0 A, 1 B, 2 C, 3 D, -1 null
  } aCases[] = {
      {"macAddToGroup(none, hA)", {0}},
      {"macAddToGroup(g3, hB)", {0, 1, 2}},
      {"macAddToGroup(g3, gDD)", {0, 1, 2, 3}},
      {"macAddToGroup(gDup, hC)", {0, 1, 0, 2}},  // duplicates already there stay
      {"macAddToGroup(hA, four)", {0}},
      {"macAddToGroup(gEmpty, gWithGone)", {0, -1}},
      {"macRemoveFromGroup(g3, hA)", {2, 1}},  // the last member takes the first one's place
      {"macRemoveFromGroup(g3, hC)", {0, 1}},
      {"macRemoveFromGroup(g3, hD)", {0, 1, 2}},
      {"macRemoveFromGroup(gDup, hA)", {0, 1}},  // one occurrence goes
      {"macRemoveFromGroup(g3, g3)", {}},
      {"macRemoveFromGroup(gWithGone, hGone)", {0}},
      {"macRemoveFromGroup(none, hA)", {}},
  };
  std::string strBody;
  for (size_t i = 0; i < std::size(aCases); i++) {
    MakeGlobal("r" + std::to_string(i));
    strBody += "  r" + std::to_string(i) + " = " + aCases[i].strCall + "\n";
  }
  Run(strBody);
  EXPECT_EQ(Trace(), mactest::Lines{});
  const CObject* apob[] = {m_pobA, m_pobB, m_pobC, m_pobD};
  for (size_t i = 0; i < std::size(aCases); i++) {
    const CVariant vnt = Global(("r" + std::to_string(i)).c_str());
    // The result is an array even with one member or none, unlike a variable that holds a single
    // handle.
    EXPECT_TRUE(vntIsMetaHandleArray(vnt)) << aCases[i].strCall;
    std::vector<CObject*> apobExpected;
    for (int iMember : aCases[i].aiMembers) {
      apobExpected.push_back(iMember < 0 ? nullptr : const_cast<CObject*>(apob[iMember]));
    }
    EXPECT_EQ(Members(vnt), apobExpected) << aCases[i].strCall;
  }
  // The groups passed as arguments above are read again after the run, to show that the calls
  // changed copies.
  EXPECT_EQ(Members(Global("g3")), (std::vector<CObject*>{m_pobA, m_pobB, m_pobC}));
  EXPECT_EQ(Members(Global("gDup")), (std::vector<CObject*>{m_pobA, m_pobB, m_pobA}));
}

// A group built by the built-ins drives the statements: a Foreach over it and an Action on it.
TEST_F(MacroBuiltinGroupTest, AGroupMadeByTheBuiltInsIsWalkedByForeach) {
  SetLampsArray();
  m_pmi->SetVarValue(strConvertStringToID("first"), HandleOf(m_apenLamps[0]));
  m_pmi->SetVarValue(strConvertStringToID("third"), HandleOf(m_apenLamps[2]));
  // Adding first again changes nothing, so n is 2 and the Action on g switches two lamps with 7.
  // Taking both out of lamps leaves one lamp, and the Foreach switches it with 2.
  Program(
      "Macro Main CObject\n{\n"
      "  g = macAddToGroup(first, third)\n"
      "  g = macAddToGroup(g, first)\n"
      "  n = macGetMembersCount(g)\n"
      "  Action g.Switch(7)\n"
      "  rest = macRemoveFromGroup(lamps, g)\n"
      "  Foreach lamp in rest {\n"
      "    Action lamp.Switch(2)\n"
      "  }\n"
      "}\n");
  // Of the variables that the program assigns, n is the one read from outside, so it alone has to
  // exist beforehand.
  MakeGlobal("n");
  Start("Main");
  Step(0.0);
  EXPECT_EQ(vntVariantToINDEX(Global("n")), 2);
  EXPECT_EQ(Trace(), (mactest::Lines{"switch 7", "switch 7", "switch 2"}));
}

// ---- The sender of the last event ----

TEST_F(MacroBuiltinTest, TheEventSenderIsTheLastOneAndNullOnceItIsGone) {
  CompileProbes({});
  MakeGlobal("rBefore");
  MakeGlobal("rAfter");
  // Nothing has been sent yet.
  Run("  rBefore = macGetEventSender()\n");
  // Before any event the result is already a handle variant, a null one, and not void.
  EXPECT_TRUE(vntIsMetaHandle(Global("rBefore")));
  EXPECT_EQ(vntVariantToHandle(Global("rBefore")).GetPointer(), nullptr);
  // Two events are sent so that the last sender can be told from the first: the answer must be D,
  // not B.
  Run("  Send event hB.Opened\n  Send event hD.Opened\n  rAfter = macGetEventSender()\n");
  EXPECT_EQ(vntVariantToHandle(Global("rAfter")).GetPointer(), m_apenPlaced[3]);
  // The record stays after the delivery, for scripts too.
  std::vector<CVariant> avnt = CallProbe("Sender", false);
  ASSERT_EQ(avnt.size(), 1u);
  EXPECT_EQ(vntVariantToHandle(avnt[0]).GetPointer(), m_apenPlaced[3]);
  // Once the sender is gone, the null handle (never a freed object).
  m_apenPlaced[3]->GetEntityProperties()->DeleteEntity();
  // The entity is gone, so its pointer is cleared, as SetUp does for the last one.
  m_apenPlaced[3] = nullptr;
  avnt = CallProbe("Sender", false);
  ASSERT_EQ(avnt.size(), 1u);
  EXPECT_EQ(vntVariantToHandle(avnt[0]).mh_hHandle, 0u);
  // The direct native call must agree with what the script saw.
  EXPECT_EQ(macGetEventSender().GetHandle(), 0u);
}

// ---- Declarations ----

TEST_F(MacroBuiltinTest, EveryBuiltInIsAMacroFunctionOfModuleEngineWithItsArgumentsInOrder) {
  // The argument names are compared along with the types, so renaming a parameter in a declaration
  // fails this test too.
  const struct {
    const char* strName;
    const char* strResult;
    std::vector<std::string> astrArgs;  // "type name" in source order
  } aDecl[] = {
      {"macRnd", "FLOAT", {}},
      {"macAbsF", "FLOAT", {"FLOAT fNumber"}},
      {"macDivI", "INDEX", {"INDEX iA", "INDEX iB"}},
      {"macModI", "INDEX", {"INDEX iA", "INDEX iB"}},
      {"macV3f", "Vector3f", {"FLOAT fX", "FLOAT fY", "FLOAT fZ"}},
      {"macQ", "Quaternion4f", {"FLOAT fH", "FLOAT fP", "FLOAT fB"}},
      {"macQV", "QuatVect", {"Quaternion4f q", "Vector3f v"}},
      {"macGetX", "FLOAT", {"Vector3f v"}},
      {"macGetY", "FLOAT", {"Vector3f v"}},
      {"macGetZ", "FLOAT", {"Vector3f v"}},
      {"macSetX", "Vector3f", {"Vector3f v", "FLOAT fX"}},
      {"macSetY", "Vector3f", {"Vector3f v", "FLOAT fY"}},
      {"macSetZ", "Vector3f", {"Vector3f v", "FLOAT fZ"}},
      {"macGetHPB", "Vector3f", {"Quaternion4f q"}},
      {"macGetH", "FLOAT", {"Quaternion4f q"}},
      {"macGetP", "FLOAT", {"Quaternion4f q"}},
      {"macGetB", "FLOAT", {"Quaternion4f q"}},
      {"macSetH", "Quaternion4f", {"Quaternion4f q", "FLOAT fH"}},
      {"macSetP", "Quaternion4f", {"Quaternion4f q", "FLOAT fP"}},
      {"macSetB", "Quaternion4f", {"Quaternion4f q", "FLOAT fB"}},
      {"macGetQ", "Quaternion4f", {"QuatVect qv"}},
      {"macGetV", "Vector3f", {"QuatVect qv"}},
      {"macSetQ", "QuatVect", {"QuatVect qv", "Quaternion4f q"}},
      {"macSetV", "QuatVect", {"QuatVect qv", "Vector3f v"}},
      {"macLenV3f", "FLOAT", {"Vector3f v"}},
      {"macGetViewAngle", "Vector3f", {"Handle<CEntity> henWatcher", "Handle<CEntity> henTarget"}},
      {"macGetRelDistance3D", "Vector3f", {"Handle<CEntity> henSrc", "Handle<CEntity> henDst"}},
      {"macGetDistance", "FLOAT", {"Handle<CEntity> henSrc", "Handle<CEntity> henDst"}},
      {"macGetEventSender", "Handle<CObject>", {}},
      {"macGetMembersCount", "INDEX", {"CVariant vntGroup"}},
      {"macIsMember", "BOOL", {"CVariant vntGroup", "Handle<CObject> hobMember"}},
      {"macGetMemberIndex", "INDEX", {"CVariant vntGroup", "Handle<CObject> hobMember"}},
      {"macGetMember", "Handle<CObject>", {"CVariant vntGroup", "INDEX iMember"}},
      {"macAddToGroup", "CVariant", {"CVariant vntGroup", "CVariant vntNewMembers"}},
      {"macRemoveFromGroup", "CVariant", {"CVariant vntGroup", "CVariant vntMembersToRemove"}},
  };
  for (const auto& d : aDecl) {
    CDataInstance* pdi = mdFindDataByName(d.strName);
    ASSERT_NE(pdi, nullptr) << d.strName;
    EXPECT_EQ(pdi->di_ulFlags, 0u) << d.strName;
    EXPECT_NE(pdi->di_pAddress, nullptr) << d.strName;
    ASSERT_NE(pdi->GetType(), nullptr);
    ASSERT_EQ(pdi->GetType()->GetKind(), DTT_FUNCTION) << d.strName;
    const CDataType_Function* pdtf = static_cast<const CDataType_Function*>(pdi->GetType());
    // Masking both flags and comparing with one checks two things at once: the built-in flag is
    // set and the latent flag is not.
    EXPECT_EQ(pdtf->GetFlags() & (DTF_MACROBUILTIN | DTF_MACROLATENT), DTF_MACROBUILTIN) << d.strName;
    ASSERT_NE(pdtf->GetResult(), nullptr) << d.strName;
    EXPECT_STREQ(pdtf->GetResult()->GetNameText(), d.strResult) << d.strName;
    std::vector<std::string> astr;
    // The arguments are stored last first, so the loop runs down from the highest index to get
    // source order: for macV3f, index 2 is fX and index 0 is fZ.
    for (INDEX k = pdtf->GetArgumentsCount() - 1; k >= 0; k--) {
      const CDataType_FunctionArgument& dtfa = pdtf->GetArgument(k);
      // An argument without a type shows up as "?" in the comparison below, so it fails there with
      // a readable message instead of a null access.
      astr.push_back(std::string(dtfa.GetType() != nullptr ? dtfa.GetType()->GetNameText() : "?") + " " +
                     dtfa.GetName());
    }
    EXPECT_EQ(astr, d.astrArgs) << d.strName;
    ASSERT_NE(pdi->GetModule(), nullptr) << d.strName;
    // The module is the one that DeclareOnce had open while it declared the built-ins.
    EXPECT_STREQ(pdi->GetModule()->GetNameText(), "Engine") << d.strName;
  }
}

}  // namespace

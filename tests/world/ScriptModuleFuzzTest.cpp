// Seeded mutations of a compiled script module as the compiler and the module's writer leave it:
// words set to hostile values, bytes flipped, lost and added. Each file is refused (with the
// module left empty and nothing registered) or read; a read module's entity classes are
// registered and withdrawn with it, all within a bound of time. The writer's own file plays: an
// entity of each class is made, its functions are called and it is deleted. Meant for the
// sanitizer build too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ScriptWorldTestSupport.h"
#include "tests/support/FuzzGuard.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/ScriptingDomain.h"
#include "world/machine/CodeVerifier.h"
#include "world/machine/GenericCall.h"
#include "world/machine/Opcodes.h"
#include "world/simulation/Simulation.h"

namespace wldtest {
namespace {

const char* const _strScript =
    "ver(1) class CFzLamp : CEntity {\n"
    "  var _(1) SLONG fl_sl;\n"
    "  var _(2) CString fl_str;\n"
    "  var _(3) FLOAT fl_f;\n"
    "  function CString Name(CString str, SLONG sl) { return str + \"/\" + fl_str; }\n"
    "  function void Start() {\n"
    "    fl_sl = fl_sl + 3;\n"
    "    fl_str = Name(\"lamp\", fl_sl);\n"
    "    var SLONG i = 0;\n"
    "    while (i < 4) { fl_f = fl_f + 0.5; i = i + 1; }\n"
    "    gotostate Glow;\n"
    "  }\n"
    "  latent Flicker(SLONG sl) { Begin { fl_sl = sl; } Run { fl_sl = fl_sl + 1; } Abort { } }\n"
    "  state Glow {\n"
    "    function void OnBegin() { fl_str = \"glow\"; }\n"
    "    function void OnEnd() { }\n"
    "    { Flicker(2); sleep(1.0); }\n"
    "  }\n"
    "};\n"
    "ver(1) class CFzLampProperties : CEntityProperties { var _(1) SLONG flp_sl; var _(2) CString flp_str; "
    "};\n"
    "entityclass(31, CFzLamp, CFzLampProperties);\n"
    "ver(1) class CFzBall : CFzLamp {\n"
    "  var _(1) CString fb_str;\n"
    "  function void Start() { fb_str = \"ball\" + fl_str; fl_sl = 7; }\n"
    "};\n"
    "ver(1) class CFzBallProperties : CEntityProperties { var _(1) SLONG fbp_sl; };\n"
    "entityclass(32, CFzBall, CFzBallProperties);\n";

const char* const _astrClasses[] = {"CFzLamp", "CFzBall"};

// "SCB_", "HASH" and the 16 bytes of the hash come before what the hash covers.
constexpr size_t HASHED_FROM = 24;

class ScriptModuleFuzzTest : public CScriptWorldTest {
 protected:
  void SetUp() override {
    CScriptWorldTest::SetUp();
    sccStartCompilerService();
    m_bCompilerRunning = true;
    // The bytes the module's writer leaves after a compile, made as the loader makes them.
    CScriptModule* psm = new CScriptModule;
    CResourceFile* prf = new CResourceFile;
    prf->AddRef();
    prf->RegisterResource(psm, -1);
    psm->EnableTypeCollect();
    conBeginCapture();
    const BOOL bOK = sccCompile(psm, CString(_strScript));
    conFlushLogs();
    const CStringArray astr = conEndCapture();
    for (INDEX i = 0; i < astr.Count(); i++) ADD_FAILURE() << astr[i].c_str();
    ASSERT_TRUE(bOK);
    CStream strm;
    strm.OpenMemory();
    psm->Write_t(strm);
    m_aubSeed.assign(strm.GetData(), strm.GetData() + strm.GetDataSize());
    psm->CleanUpCollected();
    psm->DisableTypeCollect();
    prf->RemRef();  // the module goes with its types, so that a read may make them again
    ASSERT_TRUE(NothingRegistered());
  }
  static bool NothingRegistered() {
    for (const char* str :
         {"CFzLamp", "CFzLampProperties", "CFzBall", "CFzBallProperties", "CFzLamp::Start"}) {
      if (mdFindByName(str) != nullptr || mdFindDataByName(str) != nullptr) return false;
    }
    return true;
  }
  // Reads the bytes into a module held by a resource file: the file, or null when refused.
  CResourceFile* Read(const std::vector<UBYTE>& aub) {
    CStream strm;
    strm.OpenMemory();
    if (!aub.empty()) strm.Write_t(aub.data(), SLONG(aub.size()));
    strm.SeekBeg_t(0);
    CScriptModule* psm = new CScriptModule;
    BOOL bRead = FALSE;
    try {
      bRead = psm->Read_t(strm);
    } catch (const CException& e) {
      EXPECT_STRNE(e.GetDescription(), "");
      if (m_bVerbose) ADD_FAILURE() << e.GetDescription();
    }
    if (!bRead) {
      EXPECT_EQ(psm->scm_apdtTypes.Count(), 0);
      EXPECT_EQ(psm->scm_apdiInstances.Count(), 0);
      delete psm;
      return nullptr;
    }
    CResourceFile* prf = new CResourceFile;
    prf->AddRef();
    prf->RegisterResource(psm, -1);
    return prf;
  }
  // The reason a read of the bytes is refused; "" when they read.
  static std::string ReadError(const std::vector<UBYTE>& aub) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(aub.data(), SLONG(aub.size()));
    strm.SeekBeg_t(0);
    CScriptModule* psm = new CScriptModule;
    std::string strError;
    try {
      psm->Read_t(strm);
    } catch (const CException& e) {
      strError = e.GetDescription();
    }
    delete psm;
    return strError;
  }
  // Registers the read module's classes, makes an entity of each, calls its functions, steps the
  // world a few times and deletes it: script errors are reported, nothing else happens.
  void Play(CScriptModule* psm, BOOL bRun) {
    try {
      resRegisterClassesInModule_t(psm);
    } catch (const CException&) {
      return;
    }
    for (const char* strClass : _astrClasses) {
      CEntityClass* pec = nullptr;
      for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
        CEntityClass* p = ent_cecClasses.Pointer(i);
        if (p->ec_pdtEntity != nullptr && p->GetResourceFile() == psm->GetResourceFile() &&
            strcmp(p->ec_pdtEntity->GetNameText(), strClass) == 0) {
          pec = p;
        }
      }
      if (pec == nullptr || !bRun) continue;
      CEntityProperties* pep = pec->CreateEntityProperties();
      if (pep == nullptr) continue;
      wldAddEntityProperties(pep, TRUE);
      pep->CreateEntity();
      CEntity* pen = pep->ep_penEntity;
      if (pen != nullptr) {
        for (const char* strFunction : {"Start"}) {
          try {
            vmGenericFunctionCall_t(CMetaPointer(pen->mdGetDataType(), pen), strFunction, nullptr, TRUE);
          } catch (const CException& e) {
            EXPECT_STRNE(e.GetDescription(), "");
            if (m_bVerbose) ADD_FAILURE() << e.GetDescription();
          }
        }
      }
    }
    // The state code the calls started runs on: sleeps end, latents begin and run.
    if (bRun && m_pwo->wo_psdScripting != nullptr) {
      for (const FLOAT fSeconds : {0.0f, 0.5f, 1.0f, 1.01f, 2.0f, 3.0f}) {
        _tmCurrentTime = Time::FromSeconds(fSeconds);
        m_pwo->wo_psdScripting->Step();
      }
    }
    // The world's entities go before their module, as a host ends a play.
    wldSetCurrent(nullptr);
    wldDestroyWorld(m_pwo);
    m_pwo = wldCreateWorld();
    wldSetCurrent(m_pwo);
  }

  // Copies of the writer's file changed by fnEdit(copy, rng), which returns a description of its
  // edits, rehashed, read and played: at most DROVANE_FUZZ_RUNS copies (default 2,000) within
  // 90 s, from DROVANE_FUZZ_SEED or ulSeed. Changed code may loop for ever, as a game's script
  // can: a run still going after a second is stopped as a user stops it (every later run of
  // the play stops too). Counts the copies that were played and refused.
  struct CRehashedRuns {
    INDEX rr_ctPlayed = 0;
    INDEX rr_ctRefused = 0;
  };
  template <class EditFn>
  CRehashedRuns PlayRehashedCopies(CFuzzWatchdog& wd, const char* strWhat, ULONG ulSeed, EditFn&& fnEdit) {
    const char* strRuns = getenv("DROVANE_FUZZ_RUNS");
    const INDEX ctRuns = strRuns != nullptr ? INDEX(atoi(strRuns)) : 2000;
    const char* strSeed = getenv("DROVANE_FUZZ_SEED");
    std::mt19937 rng(strSeed != nullptr ? ULONG(atoi(strSeed)) : ulSeed);
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    CRehashedRuns rr;
    for (INDEX iRun = 0; iRun < ctRuns && std::chrono::steady_clock::now() < tpEnd; iRun++) {
      std::vector<UBYTE> aub = m_aubSeed;
      const std::string strEdits = fnEdit(aub, rng);
      vmMakeModuleHash(aub.data() + HASHED_FROM, SLONG(aub.size() - HASHED_FROM), aub.data() + 8);
      wd.Begin(std::string(strWhat) + " " + std::to_string(iRun) + ":" + strEdits);
      CResourceFile* prf = Read(aub);
      if (prf != nullptr) {
        rr.rr_ctPlayed++;
        CUncheckedAllocations ua(true);
        std::mutex mx;
        std::condition_variable cv;
        bool bDone = false;
        std::thread thStop([&] {
          std::unique_lock<std::mutex> lock(mx);
          while (!bDone) {
            if (cv.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::timeout && !bDone)
              vmRequestInterrupt();
          }
        });
        Play(static_cast<CScriptModule*>(prf->GetResource(0)), TRUE);
        {
          std::lock_guard<std::mutex> lock(mx);
          bDone = true;
        }
        cv.notify_one();
        thStop.join();
        vmClearInterrupt();
        prf->RemRef();
      } else {
        rr.rr_ctRefused++;
      }
      EXPECT_TRUE(NothingRegistered()) << "run " << iRun;
      wd.End();
    }
    return rr;
  }

  std::vector<UBYTE> m_aubSeed;
  bool m_bVerbose = false;  // every refusal fails the test: for the unchanged file
};

// A word of the file set to a value that stands for an out-of-range count, index, offset or size.
void SetWord(std::vector<UBYTE>& aub, size_t iFirst, std::mt19937& rng) {
  static const ULONG aulValues[] = {0,           1,    2,           3,           4,           7,
                                    8,           12,   0xFFFFFFFFu, 0xFFFFFFFEu, 0x7FFFFFFFu, 0x80000000u,
                                    0x7FFFFFF0u, 1000, 65536,       0x40000000u};
  if (aub.size() < iFirst + 4) return;
  const ULONG ul = aulValues[rng() % (sizeof(aulValues) / sizeof(aulValues[0]))];
  const size_t i = iFirst + rng() % (aub.size() - iFirst - 3);
  memcpy(&aub[i], &ul, 4);
}

// One to three edits from the byte iFirst on: hostile words, bytes set, flipped, lost and added.
void Mutate(std::vector<UBYTE>& aub, size_t iFirst, std::mt19937& rng) {
  const INDEX ctEdits = 1 + INDEX(rng() % 3);
  for (INDEX e = 0; e < ctEdits && aub.size() > iFirst; e++) {
    const size_t i = iFirst + rng() % (aub.size() - iFirst);
    switch (rng() % 6) {
      case 0:
      case 1:
        SetWord(aub, iFirst, rng);
        break;
      case 2:
        aub[i] = UBYTE(rng());
        break;
      case 3:
        aub[i] = UBYTE(aub[i] ^ (1 << (rng() % 8)));
        break;
      case 4:
        aub.erase(aub.begin() + ptrdiff_t(i),
                  aub.begin() + ptrdiff_t(std::min(aub.size(), i + 1 + rng() % 8)));
        break;
      default:
        aub.insert(aub.begin() + ptrdiff_t(i), size_t(1 + rng() % 8), UBYTE(rng()));
        break;
    }
  }
}

TEST_F(ScriptModuleFuzzTest, TheWritersFileReadsAndPlays) {
  conBeginCapture();
  m_bVerbose = true;
  CResourceFile* prf = Read(m_aubSeed);
  m_bVerbose = false;
  conFlushLogs();
  const CStringArray astr = conEndCapture();
  for (INDEX i = 0; i < astr.Count(); i++) ADD_FAILURE() << astr[i].c_str();
  ASSERT_NE(prf, nullptr);
  CScriptModule* psm = static_cast<CScriptModule*>(prf->GetResource(0));
  // A latent's own instance is the module's: it lies in the code, not in another module.
  CDataInstance* pdiLatent = mdFindDataByName("CFzLamp::Flicker");
  ASSERT_NE(pdiLatent, nullptr);
  EXPECT_EQ(pdiLatent->di_pmodOwner, static_cast<CModule*>(psm));
  EXPECT_GE(pdiLatent->di_slValue, 0);
  // A string after an SLONG lies at a pointer-aligned offset.
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdFindByName("CFzLamp"));
  ASSERT_NE(pdts, nullptr);
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    if (pdts->GetMember(i)->GetTypeID().GetDescription() == md_pdtCString) {
      EXPECT_EQ(pdts->GetMember(i)->dtsm_slOffset % 8, 0) << pdts->GetMember(i)->dtsm_strName;
    }
  }
  EXPECT_EQ(pdts->GetSize() % 8, 0);
  conBeginCapture();
  Play(psm, TRUE);
  conFlushLogs();
  const CStringArray astrPlay = conEndCapture();
  for (INDEX i = 0; i < astrPlay.Count(); i++) ADD_FAILURE() << astrPlay[i].c_str();
  prf->RemRef();
  EXPECT_TRUE(NothingRegistered());
}

TEST_F(ScriptModuleFuzzTest, DamagedFilesAreRefusedWithoutLeftovers) {
  CFuzzCrashReport fcr("ScriptModuleFuzzTest");
  CFuzzWatchdog wd("ScriptModuleFuzzTest", std::chrono::seconds(30));
  conCloseLog(2);
  std::mt19937 rng(20261228);
  for (INDEX iRun = 0; iRun < 3000; iRun++) {
    std::vector<UBYTE> aub = m_aubSeed;
    Mutate(aub, 0, rng);
    if (aub == m_aubSeed) continue;
    wd.Begin("damaged compiled module " + std::to_string(iRun));
    CResourceFile* prf = Read(aub);
    EXPECT_EQ(prf, nullptr) << "run " << iRun;
    if (prf != nullptr) prf->RemRef();
    EXPECT_TRUE(NothingRegistered()) << "run " << iRun;
    wd.End();
  }
}

// Files changed and then given a matching hash, as a program other than the engine's writer
// might leave them: every count, index, offset and size is checked before it is used.
TEST_F(ScriptModuleFuzzTest, RehashedFilesAreReadOrRefusedWithoutFaults) {
  CFuzzCrashReport fcr("ScriptModuleFuzzTest");
  CFuzzWatchdog wd("ScriptModuleFuzzTest", std::chrono::seconds(30));
  conCloseLog(2);
  std::mt19937 rng(20261229);
  INDEX ctRead = 0, ctRefused = 0;
  for (INDEX iRun = 0; iRun < 3000; iRun++) {
    std::vector<UBYTE> aub = m_aubSeed;
    Mutate(aub, HASHED_FROM, rng);
    vmMakeModuleHash(aub.data() + HASHED_FROM, SLONG(aub.size() - HASHED_FROM), aub.data() + 8);
    wd.Begin("rehashed compiled module " + std::to_string(iRun));
    CResourceFile* prf = Read(aub);
    if (prf == nullptr) {
      ctRefused++;
    } else {
      ctRead++;
      Play(static_cast<CScriptModule*>(prf->GetResource(0)), FALSE);
      prf->RemRef();
    }
    EXPECT_TRUE(NothingRegistered()) << "run " << iRun;
    wd.End();
  }
  EXPECT_GT(ctRead, 100);
  EXPECT_GT(ctRefused, 100);
}

// A rehashed file whose code names a 'this' member that none of its classes has there: the
// access is a script error, the object stays whole and the world ends cleanly.
TEST_F(ScriptModuleFuzzTest, RehashedCodeNamingNoMemberOfThisEndsInAScriptError) {
  const UBYTE aubCodeID[] = {'C', 'O', 'D', 'E'};
  const auto itCode = std::search(m_aubSeed.begin(), m_aubSeed.end(), aubCodeID, aubCodeID + 4);
  ASSERT_NE(itCode, m_aubSeed.end());
  const size_t iCode = size_t(itCode - m_aubSeed.begin()) + 8;  // the ID and the byte count
  // The first 'this' member operand of CFzLamp::Start, found in the module as read.
  SLONG slOperand = -1;
  {
    CResourceFile* prf = Read(m_aubSeed);
    ASSERT_NE(prf, nullptr);
    const CScriptModule* psm = static_cast<CScriptModule*>(prf->GetResource(0));
    ASSERT_EQ(memcmp(psm->scm_aubCode.sa_Array, m_aubSeed.data() + iCode, size_t(psm->scm_aubCode.Count())),
              0);
    CDataInstance* pdi = mdFindDataByName("CFzLamp::Start");
    ASSERT_NE(pdi, nullptr);
    SLONG sl = pdi->di_slValue;
    while (slOperand < 0 && sl + 4 <= psm->scm_aubCode.Count()) {
      UWORD uwOpcode, uwModes;
      memcpy(&uwOpcode, &psm->scm_aubCode[sl], 2);
      memcpy(&uwModes, &psm->scm_aubCode[sl + 2], 2);
      sl += 4;
      const INDEX ctOperands = vmGetOpcodeOperandsCount(uwOpcode);
      ASSERT_GE(ctOperands, 0);
      for (INDEX i = 0; i < ctOperands && slOperand < 0; i++) {
        const INDEX iMode = (uwModes >> (4 * i)) & 15;
        if (iMode == VOM_THISMEMBER) slOperand = sl;
        sl += iMode == VOM_STACK8                                                         ? 1
              : iMode == VOM_CONSTANT || iMode == VOM_POINTERLOCAL || iMode == VOM_EXTERN ? 4
              : iMode >= 2 && iMode <= 10                                                 ? 2
                                                                                          : 0;
      }
    }
    prf->RemRef();
  }
  ASSERT_GE(slOperand, 0);
  for (const SWORD swOffset : {SWORD(-8), SWORD(0), SWORD(3), SWORD(0x7FF0)}) {
    std::vector<UBYTE> aub = m_aubSeed;
    memcpy(&aub[iCode + size_t(slOperand)], &swOffset, 2);
    vmMakeModuleHash(aub.data() + HASHED_FROM, SLONG(aub.size() - HASHED_FROM), aub.data() + 8);
    // The verifier of read code refuses the file, naming the function and the instruction.
    EXPECT_EQ(ReadError(aub).find("The code of CFzLamp::Start at"), 0u) << swOffset;
    // Behind it, the machine's own check stops the access.
    vm_bVerifyReadCode = FALSE;
    CResourceFile* prf = Read(aub);
    vm_bVerifyReadCode = TRUE;
    ASSERT_NE(prf, nullptr) << swOffset;
    conBeginCapture();
    {
      CUncheckedAllocations ua(true);
      Play(static_cast<CScriptModule*>(prf->GetResource(0)), TRUE);
    }
    conFlushLogs();
    const CStringArray astr = conEndCapture();
    BOOL bReported = FALSE;
    for (INDEX i = 0; i < astr.Count(); i++) {
      bReported = bReported || strstr(astr[i].c_str(), "the members of 'this'") != nullptr;
    }
    EXPECT_TRUE(bReported) << swOffset;
    prf->RemRef();
    EXPECT_TRUE(NothingRegistered()) << swOffset;
  }
}

// The instructions of a module function as the module holds them: offset, opcode and mode word,
// up to and with its first OP_RET.
struct Instruction {
  size_t iOffset;
  UWORD uwOpcode, uwModes;
};
std::vector<Instruction> InstructionsOf(const CScriptModule* psm, const char* strFunction) {
  std::vector<Instruction> ains;
  CDataInstance* pdi = mdFindDataByName(strFunction);
  if (pdi == nullptr) return ains;
  SLONG sl = pdi->di_slValue;
  while (sl + 4 <= psm->scm_aubCode.Count()) {
    Instruction ins{size_t(sl), 0, 0};
    memcpy(&ins.uwOpcode, &psm->scm_aubCode[sl], 2);
    memcpy(&ins.uwModes, &psm->scm_aubCode[sl + 2], 2);
    ains.push_back(ins);
    const INDEX ctOperands = vmGetOpcodeOperandsCount(ins.uwOpcode);
    if (ctOperands < 0 || ins.uwOpcode == OP_RET) break;
    sl += 4;
    for (INDEX i = 0; i < ctOperands; i++) {
      const INDEX iMode = (ins.uwModes >> (4 * i)) & 15;
      sl += iMode == VOM_STACK8                                                         ? 1
            : iMode == VOM_CONSTANT || iMode == VOM_POINTERLOCAL || iMode == VOM_EXTERN ? 4
            : iMode >= 2 && iMode <= 10                                                 ? 2
                                                                                        : 0;
    }
  }
  return ains;
}

// Where the module's code starts in the file: behind the "CODE" ID and its byte count.
size_t CodeStart(const std::vector<UBYTE>& aub) {
  const UBYTE aubCodeID[] = {'C', 'O', 'D', 'E'};
  const auto itCode = std::search(aub.begin(), aub.end(), aubCodeID, aubCodeID + 4);
  return itCode == aub.end() ? 0 : size_t(itCode - aub.begin()) + 8;
}

// Rehashed constructors and destructors whose code never makes or undoes the engine part of their
// object (CEntityProperties, CEntity), or makes something else over it: engine code calls that
// part's virtual functions (taking the class reference, deleting the entity), so each run ends in
// a script error and the object is still made and unmade whole; the world ends cleanly.
TEST_F(ScriptModuleFuzzTest, RehashedConstructorsAndDestructorsLeaveNoEnginePartRaw) {
  const size_t iCode = CodeStart(m_aubSeed);
  ASSERT_GT(iCode, size_t(0));
  // The instructions, found in the module as read.
  std::vector<Instruction> ainsCtor, ainsDtor;
  {
    CResourceFile* prf = Read(m_aubSeed);
    ASSERT_NE(prf, nullptr);
    const CScriptModule* psm = static_cast<CScriptModule*>(prf->GetResource(0));
    ainsCtor = InstructionsOf(psm, "CFzLampProperties::Constructor");
    ainsDtor = InstructionsOf(psm, "CFzLamp::Destructor");
    prf->RemRef();
  }
  // The constructor: enter, the engine part, clear the own part, class and state words, the string.
  std::vector<const Instruction*> apinsMakes;
  for (const Instruction& ins : ainsCtor) {
    if (ins.uwOpcode == OP_CONSTRUCT_EXTERN) apinsMakes.push_back(&ins);
  }
  ASSERT_EQ(apinsMakes.size(), 2u);
  const Instruction& insEngine = *apinsMakes[0];
  const Instruction& insString = *apinsMakes[1];
  ASSERT_EQ(insEngine.uwModes & 15, VOM_POINTERLOCAL16);  // 'this' as a pointer local
  ASSERT_EQ(insString.uwModes & 15, VOM_THISMEMBER);
  const Instruction* pinsDtorFirst = nullptr;
  for (const Instruction& ins : ainsDtor) {
    if (ins.uwOpcode == OP_LPDT && pinsDtorFirst == nullptr) pinsDtorFirst = &ins;
  }
  ASSERT_NE(pinsDtorFirst, nullptr);
  const auto SetModes = [](std::vector<UBYTE>& aub, size_t i, UWORD uw) { memcpy(&aub[i + 2], &uw, 2); };
  const struct {
    const char* strCase;
    std::function<void(std::vector<UBYTE>&)> fnEdit;
    const char* strReport;
  } acase[] = {
      {"a constructor stopped before its engine part",
       [&](std::vector<UBYTE>& aub) {
         // The object operand read from the constant pool, far outside it.
         SetModes(aub, iCode + insEngine.iOffset, UWORD((insEngine.uwModes & ~15) | VOM_CONSTANT));
       },
       "did not construct its engine part \"CEntityPropertiesAdapter\""},
      {"a string made over the engine part",
       [&](std::vector<UBYTE>& aub) {
         SetModes(aub, iCode + insString.iOffset, UWORD((insString.uwModes & ~15) | VOM_POINTERLOCAL16));
         const SWORD swThis = SWORD(VM_FRAME_THIS);
         memcpy(&aub[iCode + insString.iOffset + 4], &swThis, 2);
       },
       "construction of \"CString\" over the engine part of 'this'"},
      {"the engine part made twice",
       [&](std::vector<UBYTE>& aub) {
         memcpy(&aub[iCode + insString.iOffset], &aub[iCode + insEngine.iOffset], 14);
       },
       "the engine part of 'this' is constructed already"},
      {"a destructor stopped before its engine part",
       [&](std::vector<UBYTE>& aub) {
         // The type operand of the first instruction read far outside the constant pool.
         aub[iCode + pinsDtorFirst->iOffset + 4 + 2 + 3] = 0x7F;
       },
       "did not destruct its engine part \"CEntityAdapter\""},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    std::vector<UBYTE> aub = m_aubSeed;
    c.fnEdit(aub);
    vmMakeModuleHash(aub.data() + HASHED_FROM, SLONG(aub.size() - HASHED_FROM), aub.data() + 8);
    EXPECT_EQ(ReadError(aub).find("The code of CFzLamp"), 0u);
    vm_bVerifyReadCode = FALSE;
    CResourceFile* prf = Read(aub);
    vm_bVerifyReadCode = TRUE;
    ASSERT_NE(prf, nullptr);
    conBeginCapture();
    {
      CUncheckedAllocations ua(true);
      Play(static_cast<CScriptModule*>(prf->GetResource(0)), TRUE);
    }
    conFlushLogs();
    const CStringArray astr = conEndCapture();
    std::string strLog;
    for (INDEX i = 0; i < astr.Count(); i++) strLog += astr[i].c_str();
    EXPECT_NE(strLog.find(c.strReport), std::string::npos) << strLog;
    prf->RemRef();
    EXPECT_TRUE(NothingRegistered());
  }
}

// Rehashed records that name something of the wrong kind are refused with the reason before any
// of it is used: a class whose base is a function type, a latent whose part is a function of
// its class.
TEST_F(ScriptModuleFuzzTest, RehashedRecordsNamingTheWrongKindAreRefused) {
  // The n-th place of an ID in the file, and the bytes behind it.
  const auto Find = [&](const char* strID, INDEX iNth) {
    size_t i = 0;
    for (INDEX n = 0; n <= iNth; n++) {
      i = size_t(
          std::search(m_aubSeed.begin() + ptrdiff_t(n == 0 ? 0 : i + 4), m_aubSeed.end(), strID, strID + 4) -
          m_aubSeed.begin());
    }
    return i;
  };
  const size_t iLastClass = Find("CLAS", 3), iLatent = Find("LTNT", 0);
  ASSERT_LT(iLatent, m_aubSeed.size());
  ULONG ulFunctionType = 0;
  memcpy(&ulFunctionType, &m_aubSeed[Find("DTTY", 0) + 4], 4);  // the first type: a function's
  const struct {
    const char* strCase;
    size_t iAt;
    std::vector<UBYTE> aubBytes;
    const char* strReason;
  } acase[] = {
      {"a function type as a base",
       iLastClass + 4,
       {UBYTE(ulFunctionType), UBYTE(ulFunctionType >> 8), UBYTE(ulFunctionType >> 16),
        UBYTE(ulFunctionType >> 24)},
       "which is not a class, as its base"},
      {"another function as a latent's part", iLatent + 8, {21, 0, 0, 0}, "which is not one of its parts"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    std::vector<UBYTE> aub = m_aubSeed;
    std::copy(c.aubBytes.begin(), c.aubBytes.end(), aub.begin() + ptrdiff_t(c.iAt));
    vmMakeModuleHash(aub.data() + HASHED_FROM, SLONG(aub.size() - HASHED_FROM), aub.data() + 8);
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(aub.data(), SLONG(aub.size()));
    strm.SeekBeg_t(0);
    CScriptModule* psm = new CScriptModule;
    std::string strError;
    try {
      EXPECT_FALSE(psm->Read_t(strm));
    } catch (const CException& e) {
      strError = e.GetDescription();
    }
    EXPECT_NE(strError.find(c.strReason), std::string::npos) << strError;
    delete psm;
    EXPECT_TRUE(NothingRegistered());
  }
}

// Rehashed files whose records were changed (types, members, functions, states, latents, names,
// entity classes), played: each read module's entities are made, called and stepped. Script
// errors end their runs; nothing else may happen. The code, its constant pool, the instance table
// (where each function starts) and the link tables stay as written: the tests below change
// those. Bounded in count and time so that the sanitizer build runs it too.
TEST_F(ScriptModuleFuzzTest, RehashedRecordsPlayOrStopWithAScriptError) {
  CFuzzCrashReport fcr("ScriptModuleFuzzTest");
  CFuzzWatchdog wd("ScriptModuleFuzzTest", std::chrono::seconds(30));
  conCloseLog(2);
  const size_t iCode = CodeStart(m_aubSeed);
  ASSERT_GT(iCode, size_t(0));
  ULONG ulCodeBytes = 0;
  memcpy(&ulCodeBytes, &m_aubSeed[iCode - 4], 4);
  ASSERT_LE(iCode + ulCodeBytes + 8, m_aubSeed.size());
  ASSERT_EQ(memcmp(&m_aubSeed[iCode + ulCodeBytes], "CNST", 4), 0);
  ULONG ulConstantBytes = 0;
  memcpy(&ulConstantBytes, &m_aubSeed[iCode + ulCodeBytes + 4], 4);
  // The instance table (where each function's code starts) is part of the code too.
  const UBYTE aubInstancesID[] = {'D', 'T', 'I', 'X'};
  const size_t iKeptFrom =
      size_t(std::search(m_aubSeed.begin(), m_aubSeed.end(), aubInstancesID, aubInstancesID + 4) -
             m_aubSeed.begin());
  ASSERT_LT(iKeptFrom, iCode);
  const size_t iKeptTo = iCode + ulCodeBytes + 8 + ulConstantBytes;
  ASSERT_LE(iKeptTo, m_aubSeed.size());
  // The link tables say which type or function each instruction names: they stay as written too.
  const UBYTE aubLinksID[] = {'D', 'T', 'L', 'T'}, aubClassesID[] = {'E', 'N', 'C', 'L'};
  const size_t iLinksFrom = size_t(
      std::search(m_aubSeed.begin() + ptrdiff_t(iKeptTo), m_aubSeed.end(), aubLinksID, aubLinksID + 4) -
      m_aubSeed.begin());
  const size_t iLinksTo = size_t(
      std::search(m_aubSeed.begin() + ptrdiff_t(iKeptTo), m_aubSeed.end(), aubClassesID, aubClassesID + 4) -
      m_aubSeed.begin());
  ASSERT_LT(iLinksFrom, iLinksTo);
  ASSERT_LT(iLinksTo, m_aubSeed.size());
  // One to three bytes set or flipped: the file stays as long, so most files still read.
  const CRehashedRuns rr = PlayRehashedCopies(
      wd, "played rehashed compiled module", 20261230u, [&](std::vector<UBYTE>& aub, std::mt19937& rng) {
        std::string strEdits;
        const INDEX ctEdits = 1 + INDEX(rng() % 3);
        for (INDEX e = 0; e < ctEdits; e++) {
          size_t i = HASHED_FROM +
                     rng() % (aub.size() - HASHED_FROM - (iKeptTo - iKeptFrom) - (iLinksTo - iLinksFrom));
          if (i >= iKeptFrom) i += iKeptTo - iKeptFrom;
          if (i >= iLinksFrom) i += iLinksTo - iLinksFrom;
          aub[i] = rng() % 2 == 0 ? UBYTE(rng()) : UBYTE(aub[i] ^ (1 << (rng() % 8)));
          strEdits += " byte " + std::to_string(i) + " = " + std::to_string(aub[i]);
        }
        return strEdits;
      });
  EXPECT_GT(rr.rr_ctPlayed, 100);
}

// Rehashed files whose code or constant pool were changed: operand modes, offsets, opcodes and
// constants set to other values. Each file is refused by the verifier of read code (naming the
// function and the offset) or read and played; a played file ends its runs in script errors at
// worst. Bounded in count and time so that the sanitizer build runs it too.
TEST_F(ScriptModuleFuzzTest, RehashedCodeIsRefusedOrPlaysWithoutFaults) {
  CFuzzCrashReport fcr("ScriptModuleFuzzTest");
  CFuzzWatchdog wd("ScriptModuleFuzzTest", std::chrono::seconds(30));
  conCloseLog(2);
  const size_t iCode = CodeStart(m_aubSeed);
  ASSERT_GT(iCode, size_t(0));
  ULONG ulCodeBytes = 0;
  memcpy(&ulCodeBytes, &m_aubSeed[iCode - 4], 4);
  ASSERT_EQ(memcmp(&m_aubSeed[iCode + ulCodeBytes], "CNST", 4), 0);
  ULONG ulConstantBytes = 0;
  memcpy(&ulConstantBytes, &m_aubSeed[iCode + ulCodeBytes + 4], 4);
  // Address 0 holds the OP_END that every run returns to; the code after it and the pool change.
  const size_t iFrom = iCode + 4, iTo = iCode + ulCodeBytes + 8 + ulConstantBytes;
  ASSERT_LE(iTo, m_aubSeed.size());
  const CRehashedRuns rr = PlayRehashedCopies(
      wd, "played rehashed compiled code", 20261231u, [&](std::vector<UBYTE>& aub, std::mt19937& rng) {
        std::string strEdits;
        const INDEX ctEdits = 1 + INDEX(rng() % 3);
        for (INDEX e = 0; e < ctEdits; e++) {
          size_t i = iFrom + rng() % (iTo - iFrom);
          if (i >= iCode + ulCodeBytes && i < iCode + ulCodeBytes + 8)
            i += 8;  // the pool's ID and count stay
          if (i >= iTo) continue;
          switch (rng() % 4) {
            case 0:
              aub[i] = UBYTE(rng());
              break;
            case 1:
              aub[i] = UBYTE(aub[i] ^ (1 << (rng() % 8)));
              break;
            case 2:
              aub[i] = UBYTE(aub[i] + (rng() % 2 == 0 ? 1 : -1));
              break;
            default:
              if (i + 4 <= iTo) {
                static const ULONG aul[] = {0, 4, 8, 12, 0xFFFFFFF4u, 0x7FFF, 0x8000, 0xFFFFFFFFu};
                memcpy(&aub[i], &aul[rng() % (sizeof(aul) / sizeof(aul[0]))], 4);
              }
              break;
          }
          strEdits += " byte " + std::to_string(i) + " = " + std::to_string(aub[i]);
        }
        return strEdits;
      });
  EXPECT_GT(rr.rr_ctPlayed, 100);
  EXPECT_GT(rr.rr_ctRefused, 100);
}

// Rehashed files whose instance table (where each function's code starts) or link tables (the
// types and functions the code names from outside) were changed: refused, or played with script
// errors at worst. Bounded in count and time.
TEST_F(ScriptModuleFuzzTest, RehashedInstanceAndLinkTablesAreRefusedOrPlayWithoutFaults) {
  CFuzzCrashReport fcr("ScriptModuleFuzzTest");
  CFuzzWatchdog wd("ScriptModuleFuzzTest", std::chrono::seconds(30));
  conCloseLog(2);
  const auto Find = [&](const char* strID, size_t iFrom) {
    return size_t(std::search(m_aubSeed.begin() + ptrdiff_t(iFrom), m_aubSeed.end(), strID, strID + 4) -
                  m_aubSeed.begin());
  };
  const size_t iCode = CodeStart(m_aubSeed);
  const size_t iInstances = Find("DTIX", 0), iLinks = Find("DTLT", iCode), iClasses = Find("ENCL", iCode);
  ASSERT_LT(iInstances, iCode);
  ASSERT_LT(iLinks, iClasses);
  ASSERT_LT(iClasses, m_aubSeed.size());
  // The spans changed: the instance table up to the code, and the link tables.
  const size_t ctInstances = iCode - 8 - iInstances, ctLinks = iClasses - iLinks;
  const CRehashedRuns rr =
      PlayRehashedCopies(wd, "played rehashed instance and link tables", 20270101u,
                         [&](std::vector<UBYTE>& aub, std::mt19937& rng) {
                           std::string strEdits;
                           const INDEX ctEdits = 1 + INDEX(rng() % 3);
                           for (INDEX e = 0; e < ctEdits; e++) {
                             size_t i = rng() % (ctInstances + ctLinks);
                             i = i < ctInstances ? iInstances + i : iLinks + (i - ctInstances);
                             aub[i] = rng() % 2 == 0 ? UBYTE(rng()) : UBYTE(aub[i] ^ (1 << (rng() % 8)));
                             strEdits += " byte " + std::to_string(i) + " = " + std::to_string(aub[i]);
                           }
                           return strEdits;
                         });
  EXPECT_GT(rr.rr_ctPlayed, 100);
}

}  // namespace
}  // namespace wldtest

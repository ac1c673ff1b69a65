// Entity classes written only in the script language, played by the host program as a user
// plays a world: a world file and its script module in a temporary application root, with no
// native set-up. The entities schedule themselves from OnSimStart, think, change states, sleep,
// yield, call latent functions, step with precedences, find each other by id and delete each
// other; hostile uses (dead handles, deleting the running entity, delays that are not numbers
// or negative) are reported and the world plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "world/machine/ScriptModule.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// One entity of the world: its script class, entity class number, entity id and the block of
// its class's own members ("" for none).
struct CWorldEntity {
  const char* we_strClass;
  int we_iEntityClass;
  int we_iID;
  std::string we_strMembers;
};

// A world file in the generic text form holding the entities and nothing queued: whatever the
// entities do, they start themselves.
std::string WorldText(const std::vector<CWorldEntity>& awe, const std::string& strModule = "content/Test.scm") {
  std::ostringstream ss;
  ss << "DRVT 1\n{\n  resource -1 \"\" = CWorld #0 {\n    level CObject 1 { }\n    level CSmartObject 1 { }\n"
        "    level CResource 1 { }\n    level CWorld 14 {\n      1 = DCTR [\n";
  int iObject = 1;
  for (const CWorldEntity& we : awe) {
    ss << "        " << we.we_strClass << " #" << iObject++ << " {\n"
       << "          level CObject 1 { }\n"
       << "          level CEntity 1 {\n"
       << "            1 = " << we.we_iID << ";\n"
       << "            2 = res(\"" << strModule << "\", " << we.we_iEntityClass << ", \"\");\n"
       << "          }\n"
       << "          level CEntityAdapter 1 { 2 = -1; }\n";
    if (!we.we_strMembers.empty()) {
      ss << "          level " << we.we_strClass << " 1 { " << we.we_strMembers << " }\n";
    }
    ss << "        }\n";
  }
  ss << "      ];\n      9 = " << awe.size() << ";\n    }\n  };\n}\n";
  return ss.str();
}

class ScriptEntityPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_script_play_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    fs::create_directories(m_strDir + "/content");
    fs::create_directories(m_strDir + "/bin");
    fs::copy_file(DROVANE_HOST_PROGRAM, m_strDir + "/bin/drovane");
    fs::copy_file(DROVANE_ONLINE_MODULE, m_strDir + "/bin/Online.module");
    Write("content/Test.scm", "content/Test.ssc\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  void Write(const std::string& strName, const std::string& strText) {
    std::ofstream f(m_strDir + "/" + strName, std::ios::binary);
    f << strText;
  }
  // Plays the script's world for the time given, in steps of 0.05 s; standard error merged, so
  // that reported errors stand where they happened.
  CProgramRun Play(const std::string& strScript, const std::vector<CWorldEntity>& awe, const char* strSeconds) {
    Write("content/Test.ssc", strScript);
    Write("content/Test.wld", WorldText(awe));
    return Run({"--world", "content/Test.wld", "--run", strSeconds}, true);
  }
  CProgramRun Run(const std::vector<std::string>& astrArgs, bool bMergeErrors = false) {
    return tstRunProgram(m_strDir + "/bin/drovane", astrArgs, m_strDir, "", bMergeErrors);
  }
  // The compiled module files the host left beside itself.
  std::vector<std::string> CompiledFiles() const {
    std::vector<std::string> astr;
    for (const auto& de : fs::directory_iterator(m_strDir + "/bin")) {
      if (de.path().extension() == ".scb") astr.push_back(de.path().filename().string());
    }
    return astr;
  }
  // What the entities printed and the errors reported, from the world's start to the end of
  // the play: lines without the console's padding, errors without their time tags.
  static Lines Trace(const std::string& strOut) {
    Lines astr;
    std::istringstream ss(strOut);
    bool bIn = false;
    for (std::string str; std::getline(ss, str);) {
      if (str.rfind("Played ", 0) == 0) break;
      if (str.rfind("Timestamp:", 0) == 0 || str.rfind("Started simulation", 0) == 0) continue;
      if (str.find("Script module") != std::string::npos || str.rfind("Compiling", 0) == 0) {
        bIn = true;
        continue;
      }
      if (!bIn) continue;
      if (str[0] == '[' && str.find("] ") != std::string::npos) str = str.substr(str.find("] ") + 2);
      while (!str.empty() && str.front() == ' ') str.erase(str.begin());
      while (!str.empty() && str.back() == ' ') str.pop_back();
      // Only the first line of a script stack dump, so that the trace keeps to what happened.
      if (str.empty() || str.rfind("Script stack dump", 0) == 0 || str.find(".ssc(") != std::string::npos) continue;
      astr.push_back(str);
    }
    return astr;
  }

  std::string m_strDir;
};

// Entities that only the script language describes.
const char* const _strEntities =
    "ver(1) class CThinker : CEntity {\n"
    "  var _(1) SLONG th_ct;\n"
    "  function void OnSimStart() { conInfo(\"thinker\", GetEntityID()); SetNextThink(0.5, ident(\"Tick\")); }\n"
    "  function void Tick() {\n"
    "    th_ct = th_ct + 1;\n"
    "    conInfo(\"tick\", th_ct);\n"
    "    if (th_ct < 3) { SetNextThink(0.5, ident(\"Tick\")); }\n"
    "  }\n"
    "};\n"
    "ver(1) class CThinkerProperties : CEntityProperties { var _(1) SLONG tp_sl; };\n"
    "entityclass(1, CThinker, CThinkerProperties);\n"
    "ver(1) class CStepper : CEntity {\n"
    "  var _(1) SLONG st_ct;\n"
    "  var _(2) SLONG st_slPrecedence;\n"
    "  function void OnSimStart() {\n"
    "    EnableOnStep(st_slPrecedence);\n"
    "    conInfo(\"stepping\", st_slPrecedence, IsOnStepEnabled());\n"
    "  }\n"
    "  function void OnStep() {\n"
    "    st_ct = st_ct + 1;\n"
    "    conInfo(\"step\", st_slPrecedence, st_ct);\n"
    "    if (st_ct == 2) { DisableOnStep(); conInfo(\"stopped\", st_slPrecedence, IsOnStepEnabled()); }\n"
    "  }\n"
    "};\n"
    "ver(1) class CStepperProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n"
    "entityclass(2, CStepper, CStepperProperties);\n"
    "ver(1) class CWalker : CEntity {\n"
    "  function void OnSimStart() { gotostate Walk; }\n"
    // The second stride asks for another state while it runs: it is aborted, and the OnEnd of
    // the state it leaves asks for yet another, which wins.
    "  latent Stride(SLONG sl) {\n"
    "    Begin { conInfo(\"stride begin\", sl); }\n"
    "    Run { conInfo(\"stride run\", sl); if (sl == 3) { gotostate Sit; } }\n"
    "    Abort { conInfo(\"stride abort\", sl); }\n"
    "  }\n"
    "  state Walk {\n"
    "    function void OnBegin() { conInfo(\"walk begins\"); }\n"
    "    function void OnEnd() { conInfo(\"walk ends\"); }\n"
    "    { conInfo(\"walking\"); sleep(0.1); conInfo(\"woke\"); yield; conInfo(\"yielded\"); Stride(2);\n"
    "      conInfo(\"strode\"); gotostate Run; }\n"
    "  }\n"
    "  state Run {\n"
    "    function void OnBegin() { conInfo(\"run begins\"); }\n"
    "    function void OnEnd() { conInfo(\"run ends\"); gotostate Rest; }\n"
    "    { conInfo(\"running\"); Stride(3); conInfo(\"ran\"); sleep(100.0); }\n"
    "  }\n"
    "  state Sit {\n"
    "    function void OnBegin() { conInfo(\"sit begins\"); }\n"
    "    function void OnEnd() { conInfo(\"sit ends\"); }\n"
    "    { conInfo(\"sitting\"); }\n"
    "  }\n"
    "  state Rest {\n"
    "    function void OnBegin() { conInfo(\"rest begins\"); }\n"
    "    function void OnEnd() { conInfo(\"rest ends\"); }\n"
    "    { conInfo(\"resting\"); }\n"
    "  }\n"
    "};\n"
    "ver(1) class CWalkerProperties : CEntityProperties { var _(1) SLONG wp_sl; };\n"
    "entityclass(3, CWalker, CWalkerProperties);\n"
    // The victim is queued to think; the killer finds it by id and deletes it first, and then
    // calls through the handle that no longer resolves.
    "ver(1) class CVictim : CEntity {\n"
    "  function void OnSimStart() { SetNextThink(0.3, ident(\"Think\")); }\n"
    "  function void Think() { conInfo(\"victim thinks\"); }\n"
    "};\n"
    "ver(1) class CVictimProperties : CEntityProperties { var _(1) SLONG vp_sl; };\n"
    "entityclass(4, CVictim, CVictimProperties);\n"
    "ver(1) class CKiller : CEntity {\n"
    "  function void OnSimStart() { SetNextThink(0.2, ident(\"Kill\")); }\n"
    "  function void Kill() {\n"
    "    var Handle<CEntity> hen = wldGetEntityWithID(4);\n"
    "    conInfo(\"killing\", hen.GetEntityID());\n"
    "    hen.Delete();\n"
    "    hen.Delete();\n"
    "    hen = wldGetEntityWithID(4);\n"
    "    conInfo(\"killed\");\n"
    "    var Handle<CEntity> henWalker = wldGetEntityWithID(3);\n"
    "    conInfo(\"walker\", henWalker.GetEntityID());\n"
    "  }\n"
    "};\n"
    "ver(1) class CKillerProperties : CEntityProperties { var _(1) SLONG kp_sl; };\n"
    "entityclass(5, CKiller, CKillerProperties);\n";

TEST_F(ScriptEntityPlayTest, EntitiesWrittenOnlyInScriptStartThinkStepAndDeleteEachOther) {
  const CProgramRun r = Play(_strEntities,
                             {{"CThinker", 1, 0, ""},
                              {"CStepper", 2, 1, "2 = 5;"},
                              {"CStepper", 2, 2, "2 = -3;"},
                              {"CWalker", 3, 3, ""},
                              {"CVictim", 4, 4, ""},
                              {"CKiller", 5, 5, ""}},
                             "2");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  const Lines astrExpected = {
      // OnSimStart, in the world's order.
      "thinker  0", "stepping  5  1", "stepping  -3  1", "walk begins",
      // The first step: the lower precedence steps first; the state's code starts.
      "step  -3  1", "step  5  1", "walking",
      // The second step: both steppers stop themselves.
      "step  -3  2", "stopped  -3  0", "step  5  2", "stopped  5  0",
      // 0.1 s on the walker wakes, yields a step and starts its latent.
      "woke", "yielded", "stride begin  2", "stride run  2",
      // 0.2 s: the victim is deleted while it is queued (it never thinks); the second call goes
      // through the dead handle and is reported, and the killer goes on.
      "killing  4", "E: Access to invalid handle detected.", "E: Read access on an invalid pointer detected.",
      "killed", "walker  3",
      // The latent returns to the state's code, which goes on to the next state; the second
      // latent asks for a state while it runs and is aborted, and the OnEnd of the state it
      // leaves asks for another state, which wins.
      "strode", "walk ends", "run begins", "running", "stride begin  3", "stride run  3", "stride abort  3",
      "run ends", "rest begins", "resting",
      // The thinker reschedules itself twice.
      "tick  1", "tick  2", "tick  3"};
  EXPECT_EQ(Trace(r.pr_strOut), astrExpected) << r.pr_strOut;
}

TEST_F(ScriptEntityPlayTest, HostileScriptUseIsReportedAndTheWorldPlaysOn) {
  // Mode 0 asks for a delay that is not a number, mode 1 a negative one, mode 2 deletes itself
  // while it thinks, mode 3 while it steps, mode 4 in its state's code, mode 5 from its OnEnd;
  // the others delete each other as the world starts.
  const char* const strScript =
      "ver(1) class CHostile : CEntity {\n"
      "  var _(1) SLONG ho_ct;\n"
      "  var _(2) SLONG ho_slMode;\n"
      "  function void OnSimStart() {\n"
      "    if (ho_slMode == 3) { EnableOnStep(0); }\n"
      "    if (ho_slMode >= 4) { gotostate Doomed; }\n"
      "    if (ho_slMode < 3) { SetNextThink(0.1, ident(\"Think\")); }\n"
      "  }\n"
      "  function void Think() {\n"
      "    ho_ct = ho_ct + 1;\n"
      "    conInfo(\"think\", ho_slMode, ho_ct);\n"
      "    var FLOAT f = 0.0;\n"
      "    if (ho_slMode == 0) { f = f / f; }\n"
      "    if (ho_slMode == 1) { f = -5.0; }\n"
      "    if (ho_slMode == 2) { Delete(); conInfo(\"never\"); }\n"
      "    if (ho_ct < 3) { SetNextThink(f, ident(\"Think\")); }\n"
      "  }\n"
      "  function void OnStep() { conInfo(\"step delete\"); Delete(); }\n"
      "  state Doomed {\n"
      "    function void OnBegin() { conInfo(\"doomed\", ho_slMode); }\n"
      "    function void OnEnd() { conInfo(\"doomed ends\"); Delete(); }\n"
      "    { if (ho_slMode == 4) { Delete(); conInfo(\"never\"); } gotostate Gone; }\n"
      "  }\n"
      "  state Gone { { conInfo(\"never\"); } }\n"
      "};\n"
      "ver(1) class CHostileProperties : CEntityProperties { var _(1) SLONG hp_sl; };\n"
      "entityclass(1, CHostile, CHostileProperties);\n"
      // Deletes two entities as the world starts: the first one of the world, whose place the
      // last entity takes, and one that calls Delete again from its OnDelete.
      "ver(1) class CWrecker : CEntity {\n"
      "  function void OnSimStart() {\n"
      "    wldGetEntityWithID(9).Delete();\n"
      "    wldGetEntityWithID(7).Delete();\n"
      "    conInfo(\"wrecked\");\n"
      "  }\n"
      "};\n"
      "ver(1) class CWreckerProperties : CEntityProperties { var _(1) SLONG wp_sl; };\n"
      "entityclass(3, CWrecker, CWreckerProperties);\n"
      "ver(1) class CClinger : CEntity {\n"
      "  function void OnDelete() { conInfo(\"clinger lets go\"); Delete(); }\n"
      "};\n"
      "ver(1) class CClingerProperties : CEntityProperties { var _(1) SLONG cp_sl; };\n"
      "entityclass(4, CClinger, CClingerProperties);\n"
      "ver(1) class CSurvivor : CEntity {\n"
      "  function void OnSimStart() { conInfo(\"survivor starts\"); SetNextThink(0.5, ident(\"Think\")); }\n"
      "  function void Think() {\n"
      "    for (var SLONG i = 0; i < 10; i++) {\n"
      "      var Handle<CEntity> hen = wldGetEntityWithID(i);\n"
      "      if (hen != NULL) { conInfo(\"left\", hen.GetEntityID()); }\n"
      "    }\n"
      "  }\n"
      "};\n"
      "ver(1) class CSurvivorProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n"
      "entityclass(2, CSurvivor, CSurvivorProperties);\n";
  std::vector<CWorldEntity> awe = {{"CClinger", 4, 9, ""}};
  for (int i = 0; i < 6; i++) awe.push_back({"CHostile", 1, i, "2 = " + std::to_string(i) + ";"});
  awe.push_back({"CWrecker", 3, 6, ""});
  awe.push_back({"CClinger", 4, 7, ""});
  awe.push_back({"CSurvivor", 2, 8, ""});
  const CProgramRun r = Play(strScript, awe, "1");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  const Lines astr = Trace(r.pr_strOut);
  const std::string strNaN = "E: The think delay of \"Think\" is not a number; it thinks at the next step.";
  const Lines astrExpected = {
      // As the world starts: the two that delete themselves in state code and from OnEnd enter
      // their state; the wrecker deletes the first entity and a clinger, each clinger letting
      // go once, and the last entity, which took the first one's place, still starts.
      "doomed  4", "doomed  5", "clinger lets go", "clinger lets go", "wrecked", "survivor starts",
      // The first step: deleted while stepping, in state code, from OnEnd.
      "step delete", "doomed ends",
      // Each tick runs each thinker once: a delay of zero or less asked for while the entity
      // thinks is due at the next step, not again in the same tick; one that deletes itself
      // while it thinks stops there.
      "think  0  1", strNaN, "think  1  1", "think  2  1", "think  0  2", strNaN, "think  1  2", "think  0  3",
      "think  1  3",
      // Who is left at 0.5 s.
      "left  0", "left  1", "left  6", "left  8"};
  EXPECT_EQ(astr, astrExpected) << r.pr_strOut;
  EXPECT_EQ(std::count(astr.begin(), astr.end(), "never"), 0) << r.pr_strOut;
}

TEST_F(ScriptEntityPlayTest, AScriptIteratorVisitsTheWorldsEntitiesAndSkipsTheOnesItDeletes) {
  const char* const strScript =
      "ver(1) class CLister : CEntityIterator {\n"
      "  var _(1) SLONG li_ct;\n"
      "  var _(2) SLONG li_slDelete;\n"
      "  function void ProcessEntity(Handle<CEntity> hen) {\n"
      "    li_ct = li_ct + 1;\n"
      "    conInfo(\"visit\", hen.GetEntityID());\n"
      "    if (hen.GetEntityID() == li_slDelete) { wldGetEntityWithID(li_slDelete + 1).Delete(); }\n"
      "    if (li_slDelete == -2) { memDelete(li_hSelf); conInfo(\"deleted itself\"); }\n"
      "  }\n"
      "  var _(3) Handle<CLister> li_hSelf;\n"
      "};\n"
      "ver(1) class CSurveyor : CEntity {\n"
      "  function void OnSimStart() { SetNextThink(0.1, ident(\"Survey\")); }\n"
      "  function void Survey() {\n"
      "    var Handle<CLister> hli = memNew(CLister);\n"
      "    hli->li_slDelete = 1;\n"
      "    wldIterateEntities(hli);\n"
      "    conInfo(\"visited\", hli->li_ct);\n"
      "    hli->li_slDelete = -1;\n"
      "    wldIterateEntitiesSorted(hli);\n"
      "    conInfo(\"visited\", hli->li_ct);\n"
      // An iterator that deletes itself while it visits ends the walk there.
      "    hli->li_slDelete = -2;\n"
      "    hli->li_hSelf = hli;\n"
      "    wldIterateEntities(hli);\n"
      "    if (hli == NULL) { conInfo(\"gone\"); }\n"
      "    wldIterateEntities(NULL);\n"
      "  }\n"
      "};\n"
      "ver(1) class CSurveyorProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n"
      "entityclass(1, CSurveyor, CSurveyorProperties);\n"
      "ver(1) class CPlain : CEntity { };\n"
      "ver(1) class CPlainProperties : CEntityProperties { var _(1) SLONG pp_sl; };\n"
      "entityclass(2, CPlain, CPlainProperties);\n";
  const CProgramRun r =
      Play(strScript, {{"CSurveyor", 1, 0, ""}, {"CPlain", 2, 1, ""}, {"CPlain", 2, 2, ""}, {"CPlain", 2, 3, ""}},
           "0.3");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  // The walk deletes the third entity while it is at the second: the third is not visited;
  // the walk in sorted order then sees who is left; a walk whose iterator deletes itself ends
  // there, and a walk without an iterator does nothing.
  const Lines astrExpected = {"visit  0", "visit  1", "visit  3", "visited  3", "visit  0",       "visit  1",
                              "visit  3", "visited  6", "visit  0", "deleted itself", "gone"};
  EXPECT_EQ(Trace(r.pr_strOut), astrExpected) << r.pr_strOut;
}

// A thinker that says which module it comes from.
std::string SayerScript(const std::string& strWhat) {
  return "ver(1) class CSayer : CEntity {\n"
         "  function void OnSimStart() { conInfo(\"" + strWhat + "\"); }\n"
         "};\n"
         "ver(1) class CSayerProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n"
         "entityclass(1, CSayer, CSayerProperties);\n";
}

Lines LinesOf(const std::string& str) {
  Lines astr;
  std::istringstream ss(str);
  for (std::string strLine; std::getline(ss, strLine);) {
    if (strLine[0] == '[' && strLine.find("] ") != std::string::npos) strLine = strLine.substr(strLine.find("] ") + 2);
    astr.push_back(strLine);
  }
  return astr;
}

TEST_F(ScriptEntityPlayTest, AModuleThatFailsToCompileIsReportedOnceAndNoWorldStops) {
  Write("content/Test.ssc", "ver(1) class CBroken : CEntity {\n  function void F() { Bogus(); }\n};\n");
  Write("content/Test.wld", WorldText({}));
  const CProgramRun r = Run({"--world", "content/Test.wld", "--run", "1"});
  EXPECT_EQ(r.pr_iStatus, 1);
  const Lines astrErr = LinesOf(r.pr_strErr);
  EXPECT_EQ(std::count(astrErr.begin(), astrErr.end(), "content/Test.ssc(2) : error : Unknown identifier: 'Bogus'."), 1)
      << r.pr_strErr;
  EXPECT_EQ(std::count_if(astrErr.begin(), astrErr.end(),
                          [](const std::string& str) { return str.rfind("E: Cannot load the script module", 0) == 0; }),
            1)
      << r.pr_strErr;
  EXPECT_EQ(std::count_if(astrErr.begin(), astrErr.end(),
                          [](const std::string& str) { return str == "E: " || str == "E:"; }),
            0)
      << r.pr_strErr;
  EXPECT_EQ(r.pr_strOut.find("Stopping world ''"), std::string::npos) << r.pr_strOut;
}

TEST_F(ScriptEntityPlayTest, ASettingGivenOnTheCommandLinePrintsNothing) {
  Write("content/Test.ssc", SayerScript("said"));
  Write("content/Test.wld", WorldText({{"CSayer", 1, 0, ""}}));
  const CProgramRun r = Run({"+scc_bSaveBinary", "0", "--world", "content/Test.wld", "--run", "0.1"});
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  const Lines astr = LinesOf(r.pr_strOut);
  EXPECT_EQ(std::count(astr.begin(), astr.end(), " 0 "), 0) << r.pr_strOut;
  EXPECT_EQ(std::count(astr.begin(), astr.end(), " said "), 1) << r.pr_strOut;
  // The setting took: the module was compiled and not saved.
  EXPECT_TRUE(CompiledFiles().empty());
}

TEST_F(ScriptEntityPlayTest, ModulesOfOneFileNameInTwoFoldersKeepTheirOwnCompiledFiles) {
  for (const char* strFolder : {"first", "second"}) {
    fs::create_directories(m_strDir + "/" + strFolder);
    Write(std::string(strFolder) + "/Test.scm", std::string(strFolder) + "/Test.ssc\n");
    Write(std::string(strFolder) + "/Test.ssc", SayerScript(std::string("from ") + strFolder));
    Write(std::string(strFolder) + "/World.wld",
          WorldText({{"CSayer", 1, 0, ""}}, std::string(strFolder) + "/Test.scm"));
  }
  // Twice: compiled from the sources, then read from each one's compiled file.
  for (int iRound = 0; iRound < 2; iRound++) {
    SCOPED_TRACE(iRound);
    for (const char* strFolder : {"first", "second"}) {
      const CProgramRun r = Run({"--world", std::string(strFolder) + "/World.wld", "--run", "0.1"});
      ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
      const Lines astr = LinesOf(r.pr_strOut);
      EXPECT_EQ(std::count(astr.begin(), astr.end(), std::string(" from ") + strFolder + " "), 1) << r.pr_strOut;
    }
    EXPECT_EQ(CompiledFiles().size(), 2u);
  }
}

TEST_F(ScriptEntityPlayTest, AWorldReachedThroughAnotherSpellingOfItsFolderLoadsItsModuleOnce) {
  Write("content/Test.ssc", SayerScript("said"));
  Write("content/Test.wld", WorldText({{"CSayer", 1, 0, ""}}));
  for (const char* strWorld : {"Content/Test.wld", "CONTENT/Test.wld", "content//Test.wld", "./content/Test.wld"}) {
    SCOPED_TRACE(strWorld);
    const CProgramRun r = Run({"--world", strWorld, "--run", "0.1"});
    EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
    EXPECT_EQ(r.pr_strErr.find("redeclaration"), std::string::npos) << r.pr_strErr;
    const Lines astr = LinesOf(r.pr_strOut);
    EXPECT_EQ(std::count(astr.begin(), astr.end(), " said "), 1) << r.pr_strOut;
  }
}

TEST_F(ScriptEntityPlayTest, EndlessDelaysSaturateAndAStateThatReentersItselfIsStopped) {
  const char* const strScript =
      "ver(1) class CSpinner : CEntity {\n"
      "  var _(1) SLONG sp_ct;\n"
      "  function void OnSimStart() { gotostate Spin; }\n"
      "  state Spin { function void OnBegin() {} function void OnEnd() {} { sp_ct = sp_ct + 1; if (sp_ct == 1) { conInfo(\"spinning\"); } gotostate Spin; } }\n"
      "};\n"
      "ver(1) class CSpinnerProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n"
      "entityclass(1, CSpinner, CSpinnerProperties);\n"
      "ver(1) class CDozer : CEntity {\n"
      "  var _(1) SLONG dz_slMode;\n"
      "  function void OnSimStart() {\n"
      "    if (dz_slMode == 0) { SetNextThink(1.0e30, ident(\"Never\")); }\n"
      "    if (dz_slMode == 1) { gotostate Doze; }\n"
      "    if (dz_slMode == 2) { gotostate Nap; }\n"
      "  }\n"
      "  function void Never() { conInfo(\"never\"); }\n"
      "  state Doze { function void OnBegin() {} function void OnEnd() {} { conInfo(\"dozing\"); sleep(1.0e30); conInfo(\"never\"); } }\n"
      "  state Nap { function void OnBegin() {} function void OnEnd() {} { sleep(0.0); } }\n"
      "};\n"
      "ver(1) class CDozerProperties : CEntityProperties { var _(1) SLONG dp_sl; };\n"
      "entityclass(2, CDozer, CDozerProperties);\n"
      "ver(1) class CTicker : CEntity {\n"
      "  var _(1) SLONG tk_ct;\n"
      "  function void OnSimStart() { SetNextThink(0.1, ident(\"Tick\")); }\n"
      "  function void Tick() { tk_ct = tk_ct + 1; conInfo(\"tick\", tk_ct); if (tk_ct < 3) { SetNextThink(0.1, ident(\"Tick\")); } }\n"
      "};\n"
      "ver(1) class CTickerProperties : CEntityProperties { var _(1) SLONG tp_sl; };\n"
      "entityclass(3, CTicker, CTickerProperties);\n";
  const CProgramRun r = Play(strScript,
                             {{"CSpinner", 1, 0, ""},
                              {"CDozer", 2, 1, "1 = 0;"},
                              {"CDozer", 2, 2, "1 = 1;"},
                              {"CDozer", 2, 3, "1 = 2;"},
                              {"CTicker", 3, 4, ""}},
                             "0.5");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
  const Lines astr = Trace(r.pr_strOut);
  const std::string strSpin =
      "E: An object of class \"CSpinner\" ran 1000 times in one step without waiting; its state code is stopped.";
  EXPECT_EQ(std::count(astr.begin(), astr.end(), strSpin), 1) << r.pr_strOut;
  // A sleep of no time waits for the next step, like a yield.
  EXPECT_EQ(std::count_if(astr.begin(), astr.end(), [](const std::string& str) { return str.find("CDozer") != std::string::npos; }), 0)
      << r.pr_strOut;
  EXPECT_EQ(std::count(astr.begin(), astr.end(), "spinning"), 1) << r.pr_strOut;
  EXPECT_EQ(std::count(astr.begin(), astr.end(), "dozing"), 1) << r.pr_strOut;
  EXPECT_EQ(std::count(astr.begin(), astr.end(), "never"), 0) << r.pr_strOut;
  // The world played on around them.
  EXPECT_EQ(std::count(astr.begin(), astr.end(), "tick  3"), 1) << r.pr_strOut;
}

TEST_F(ScriptEntityPlayTest, AModuleWithLatentsAndStringMembersPlaysFromItsCompiledFile) {
  const char* const strScript =
      "ver(1) class CStrider : CEntity {\n"
      "  var _(1) SLONG sr_sl;\n"
      "  var _(2) CString sr_str;\n"
      "  function void OnSimStart() { sr_str = \"far\"; gotostate Walk; }\n"
      "  latent Stride(SLONG sl) { Begin { sr_sl = sl; } Run { conInfo(\"stride\", sr_sl, sr_str); } Abort { } }\n"
      "  state Walk { function void OnBegin() {} function void OnEnd() {} { Stride(2); conInfo(\"walked\"); } }\n"
      "};\n"
      "ver(1) class CStriderProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n"
      "entityclass(1, CStrider, CStriderProperties);\n";
  Write("content/Test.ssc", strScript);
  Write("content/Test.wld", WorldText({{"CStrider", 1, 0, ""}}));
  for (int iRound = 0; iRound < 2; iRound++) {
    SCOPED_TRACE(iRound);
    const CProgramRun r = Run({"--world", "content/Test.wld", "--run", "0.1"}, true);
    ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
    const Lines astr = LinesOf(r.pr_strOut);
    EXPECT_EQ(std::count(astr.begin(), astr.end(), " stride  2  far "), 1) << r.pr_strOut;
    // The second play reads what the first compiled.
    if (iRound == 1) {
      EXPECT_NE(r.pr_strOut.find("Script module successfully loaded."), std::string::npos) << r.pr_strOut;
    }
    EXPECT_EQ(CompiledFiles().size(), 1u);
  }
}

// A compiled file whose code another program changed and rehashed: the host refuses its code,
// naming the function and the place, compiles the module again from its source and plays; the
// next play reads the file it saved.
TEST_F(ScriptEntityPlayTest, ACompiledFileWithChangedCodeIsRefusedAndCompiledAgain) {
  const char* const strScript =
      "ver(1) class CStrider : CEntity {\n"
      "  var _(1) SLONG sr_sl;\n"
      "  function void OnSimStart() { sr_sl = 2; conInfo(\"stride\", sr_sl); }\n"
      "};\n"
      "ver(1) class CStriderProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n"
      "entityclass(1, CStrider, CStriderProperties);\n";
  Write("content/Test.ssc", strScript);
  Write("content/Test.wld", WorldText({{"CStrider", 1, 0, ""}}));
  const CProgramRun rFirst = Run({"--world", "content/Test.wld", "--run", "0.1"}, true);
  ASSERT_EQ(rFirst.pr_iStatus, 0) << rFirst.pr_strOut;
  ASSERT_EQ(CompiledFiles().size(), 1u);
  const std::string strCompiled = m_strDir + "/bin/" + CompiledFiles()[0];
  std::string strFile;
  {
    std::ifstream f(strCompiled, std::ios::binary);
    strFile.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The first function's frame entry (OP_CALL_ENTER with two constants, after the global code's
  // at address 4: the class's constructor) becomes a jump, whose one operand the mode word does
  // not fit.
  const size_t iCode = strFile.find("CODE") + 8;
  ASSERT_LT(iCode, strFile.size());
  const char achEnter[] = {'\xDB', '\x00', '\x44', '\x00'};
  const size_t iEnter = strFile.find(std::string(achEnter, 4), iCode + 8);
  ASSERT_NE(iEnter, std::string::npos);
  strFile[iEnter] = '\xFB';  // OP_JUMP
  std::vector<DrovaneEngine::UBYTE> aub(strFile.begin(), strFile.end());
  DrovaneEngine::vmMakeModuleHash(aub.data() + 24, DrovaneEngine::SLONG(aub.size() - 24), aub.data() + 8);
  {
    std::ofstream f(strCompiled, std::ios::binary);
    f.write(reinterpret_cast<const char*>(aub.data()), std::streamsize(aub.size()));
  }
  const CProgramRun r = Run({"--world", "content/Test.wld", "--run", "0.1"}, true);
  EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  const std::string strAddress = std::to_string(iEnter - iCode);
  EXPECT_NE(r.pr_strOut.find("The code of CStrider::Constructor at " + strAddress +
                             " is refused: the mode word names an operand the opcode does not have."),
            std::string::npos)
      << r.pr_strOut;
  const Lines astr = LinesOf(r.pr_strOut);
  EXPECT_EQ(std::count(astr.begin(), astr.end(), " stride  2 "), 1) << r.pr_strOut;
  const CProgramRun rAgain = Run({"--world", "content/Test.wld", "--run", "0.1"}, true);
  EXPECT_NE(rAgain.pr_strOut.find("Script module successfully loaded."), std::string::npos) << rAgain.pr_strOut;
  EXPECT_EQ(rAgain.pr_strOut.find("is refused"), std::string::npos) << rAgain.pr_strOut;
}

// The project's own sample games, compiled by one play and read back by the next: the verifier
// of read code takes every module the compiler makes of them.
TEST_F(ScriptEntityPlayTest, TheSampleGamesReadTheirCompiledModulesBack) {
  const fs::path pathContent = fs::path(DROVANE_CONTENT_DIR);
  fs::remove(m_strDir + "/content/Test.scm");
  fs::create_directories(m_strDir + "/content/NetSample");
  for (const char* str : {"Sample.wld", "Sample.ssc", "Sample.scm"}) {
    fs::copy_file(pathContent / str, m_strDir + "/content/" + str, fs::copy_options::overwrite_existing);
  }
  fs::copy(pathContent / "NetSample", m_strDir + "/content/NetSample",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const char* strWorld : {"content/Sample.wld", "content/NetSample/NetSample.wld"}) {
    SCOPED_TRACE(strWorld);
    for (int iRound = 0; iRound < 2; iRound++) {
      const CProgramRun r = Run({"--world", strWorld, "--run", "0.2"}, true);
      EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
      EXPECT_EQ(r.pr_strOut.find("is refused"), std::string::npos) << r.pr_strOut;
      if (iRound == 1) {
        EXPECT_NE(r.pr_strOut.find("Script module successfully loaded."), std::string::npos) << r.pr_strOut;
      }
    }
  }
}

TEST_F(ScriptEntityPlayTest, AWorldWhoseModuleLostItsEntityClassIsRefusedWithoutFault) {
  // A careless edit dropped the entityclass line: the world's entity still is an object of the
  // module's class, which no entity class holds any more. The world would play without what the
  // entity class gives its entities, so it is refused before anything plays.
  const char* const strScript =
      "ver(1) class CSayer : CEntity {\n"
      "  var _(1) CString sa_str;\n"
      "  function void OnSimStart() { sa_str = \"said\"; conInfo(sa_str); }\n"
      "};\n"
      "ver(1) class CSayerProperties : CEntityProperties { var _(1) SLONG sp_sl; };\n";
  const CProgramRun r = Play(strScript, {{"CSayer", 1, 0, ""}}, "0.1");
  EXPECT_EQ(r.pr_iStatus, 1) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("E: Resource 1 not found in content/Test.scm."), std::string::npos) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("(CSayer) has no entity class"), std::string::npos) << r.pr_strOut;
  EXPECT_EQ(r.pr_strOut.find("said"), std::string::npos) << r.pr_strOut;
  EXPECT_EQ(r.pr_strOut.find("Played "), std::string::npos) << r.pr_strOut;
}

}  // namespace

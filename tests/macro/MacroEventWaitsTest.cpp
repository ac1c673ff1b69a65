// Event waits in bulk: many threads registering and ending waits in every order, lists that
// sends compact and that change under the waits (as a loaded world's do), and threads that wait
// for one event in several places, checked against a plain model of the domain's list.
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "MacroRunTestSupport.h"

using namespace DrovaneEngine;
using mactest::Lines;
using mactest::Record;

namespace {

class MacroEventWaitsTest : public mactest::CMacroRunTest {
 protected:
  using CWait = std::tuple<ULONG, HANDLE, ULONG>;  // number, thread's handle, event
  std::vector<CWait> DomainWaits() {
    std::vector<CWait> a;
    const CStaticStackArray<CThreadEvent>& ate = m_pwo->wo_pmdMacro->md_ateEvents;
    for (INDEX i = 0; i < ate.Count(); i++) {
      a.emplace_back(ate[i].te_ulEventID, ate[i].te_hThread.GetHandle(), ate[i].te_idEvent.id_ulValue);
    }
    std::sort(a.begin(), a.end());
    return a;
  }
};

// Registrations and ends in a pseudo-random order, with the list reordered behind the waits'
// backs now and then: after every operation the list holds exactly the waits not ended.
TEST_F(MacroEventWaitsTest, EndingWaitsInAnyOrderRemovesExactlyTheirRecords) {
  Program("Macro Main CObject\n{\n  Wait ?\n}\n");
  for (INDEX i = 0; i < 6; i++) Start("Main");
  Step(0.0);
  ASSERT_EQ(Threads(), 6);
  std::vector<CMacroThread*> apmt;
  for (INDEX i = 0; i < 6; i++) apmt.push_back(m_pmi->mi_pmii->mi_cThreads.Pointer(i));
  const IDENT aid[] = {strConvertStringToID("Rang"), strConvertStringToID("Opened"),
                       strConvertStringToID("Closed")};
  CObject* pob = m_apenLamps[0];
  struct CLive {
    CMacroThread* pmt;
    IDENT id;
    INDEX iNumber;
  };
  std::vector<CLive> alive;
  ULONG ulSeed = 12345;
  auto Next = [&](ULONG ulRange) {
    ulSeed = ulSeed * 1103515245u + 12345u;
    return (ulSeed >> 8) % ulRange;
  };
  auto Model = [&] {
    std::vector<CWait> a;
    for (const CLive& l : alive) {
      a.emplace_back(ULONG(l.iNumber), Handle<CMacroThread>(l.pmt).GetHandle(), l.id.id_ulValue);
    }
    std::sort(a.begin(), a.end());
    return a;
  };
  for (INDEX iOp = 0; iOp < 3000; iOp++) {
    const ULONG ulWhat = Next(10);
    if (ulWhat < 5 || alive.empty()) {
      CLive l{apmt[Next(6)], aid[Next(3)], 0};
      l.iNumber = macRegisterThreadEvent(pob, l.pmt, l.id);
      alive.push_back(l);
    } else if (ulWhat < 9) {
      const size_t i = Next(ULONG(alive.size()));
      macUnregisterThreadEvent(alive[i].pmt, alive[i].id, alive[i].iNumber);
      alive.erase(alive.begin() + ptrdiff_t(i));
    } else {
      // The list changes order under the waits (a read world keeps its own order), and an end
      // that names a wait that is not there changes nothing.
      CStaticStackArray<CThreadEvent>& ate = m_pwo->wo_pmdMacro->md_ateEvents;
      if (ate.Count() > 1) std::swap(ate[0], ate[ate.Count() - 1]);
      macUnregisterThreadEvent(apmt[0], aid[0], 999999);
      if (!alive.empty())
        macUnregisterThreadEvent(alive[0].pmt, aid[0] == alive[0].id ? aid[1] : aid[0], alive[0].iNumber);
    }
    ASSERT_EQ(DomainWaits(), Model()) << "after operation " << iOp;
  }
  for (const CLive& l : alive) macUnregisterThreadEvent(l.pmt, l.id, l.iNumber);
  EXPECT_TRUE(DomainWaits().empty());
}

// Many threads wait; some end before the event comes, so the send compacts the list and moves
// waits; every live thread wakes once, waits for the next event, and wakes once again.
TEST_F(MacroEventWaitsTest, ThreadsWakeOnceEachWhileTheListIsCompactedAndRefilled) {
  Program(
      "Macro Main CObject\n{\n"
      "  Wait (event(lamp1.Rang) or event(lamp1.Rang))\n"
      "  Action lamp2.Switch(1)\n"
      "  Wait (event(lamp1.Rang))\n"
      "  Action lamp2.Switch(2)\n"
      "}\n");
  constexpr INDEX CT = 60;
  for (INDEX i = 0; i < CT; i++) Start("Main");
  Step(0.0);
  ASSERT_EQ(Threads(), CT);
  // Each waits twice for the same event.
  EXPECT_EQ(m_pwo->wo_pmdMacro->md_ateEvents.Count(), 2 * CT);
  std::vector<CMacroThread*> apmtEnding;
  for (INDEX i = 1; i < CT; i += 3) apmtEnding.push_back(m_pmi->mi_pmii->mi_cThreads.Pointer(i));
  for (CMacroThread* pmt : apmtEnding) m_pmi->mi_pmii->DeleteThread(pmt);
  const INDEX ctLive = CT - INDEX(apmtEnding.size());
  Step(0.05);  // the ended threads are removed; their waits stay until a send
  ASSERT_EQ(Threads(), ctLive);
  const IDENT idRang = strConvertStringToID("Rang");
  Capture([&] { macSendEvent(m_apenLamps[0], idRang); });
  EXPECT_EQ(Trace(), Lines(size_t(ctLive), "switch 1"));
  EXPECT_EQ(m_pwo->wo_pmdMacro->md_ateEvents.Count(), ctLive);
  std::vector<CWait> aw = DomainWaits();
  for (const CWait& w : aw) EXPECT_EQ(std::get<2>(w), idRang.id_ulValue);
  std::sort(aw.begin(), aw.end(),
            [](const CWait& a, const CWait& b) { return std::get<1>(a) < std::get<1>(b); });
  EXPECT_EQ(
      std::adjacent_find(aw.begin(), aw.end(),
                         [](const CWait& a, const CWait& b) { return std::get<1>(a) == std::get<1>(b); }),
      aw.end());
  Capture([&] { macSendEvent(m_apenLamps[0], idRang); });
  EXPECT_EQ(Trace(), Lines(size_t(ctLive), "switch 2"));
  EXPECT_EQ(m_pwo->wo_pmdMacro->md_ateEvents.Count(), 0);
  EXPECT_FALSE(Step(0.1));
}

}  // namespace

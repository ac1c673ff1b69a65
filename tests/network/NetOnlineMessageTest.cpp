// Messages of types the engine does not know, on a server and on a client: the online module
// makes them and is handed them; what it does not take is reported and dropped.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/DynamicLoader.h"
#include "NetPlayTestSupport.h"
#include "network/OnlineInterface.h"

namespace nettest {
namespace {

constexpr SLONG TST_ONLINE_TYPE = 20;

// The online module's own message: its type byte and a ULONG.
class CTstOnlineMessage : public CNetworkMessage {
 public:
  ULONG om_ulValue = 0;
  CTstOnlineMessage() { nm_eType = TST_ONLINE_TYPE; }
  void Copy(const CObject* pOther) override { *this = *static_cast<const CTstOnlineMessage*>(pOther); }
  CObject* Clone() const override { return new CTstOnlineMessage(*this); }
  void AcquireData() override {}
  BOOL IsReliable() const override { return TRUE; }
  // One type byte plus the four bytes of the value; Unpack consumes the same five.
  SLONG GetMaxSize() const override { return 5; }
  void Pack(UBYTE*& pub, SLONG slSize) const override {
    PackHeader(pub, slSize);
    memcpy(pub, &om_ulValue, 4);
    pub += 4;
  }
  BOOL Unpack(UBYTE*& pub, SLONG slRemaining) override {
    // The length is tested first, so the type byte is not read from an empty buffer. On refusal
    // the read position stays where it was.
    if (slRemaining < 5 || *pub != TST_ONLINE_TYPE) return FALSE;
    memcpy(&om_ulValue, pub + 1, 4);
    pub += 5;
    return TRUE;
  }
  void PackToStream_t(CStream& strm) const override {
    PackHeaderToStream_t(strm);
    strm.Write_t(om_ulValue);
  }
  void UnpackFromStream_t(CStream& strm) override {
    UnpackHeaderFromStream_t(strm);
    strm.Read_t(om_ulValue);
  }
};

// A module that makes its messages and takes only those.
struct CMessagingOnline : COnlineInterface {
  std::vector<ULONG> mo_aulTaken;
  INDEX mo_ctOffered = 0;
  CNetworkMessage* CreateNetworkMessage(ENetworkMessageType e) override {
    return e == TST_ONLINE_TYPE ? new CTstOnlineMessage : nullptr;
  }
  BOOL ProcessNetworkMessage(CNetworkMessage* pnm) override {
    // Counted before the type check, so refused messages count as offered too.
    mo_ctOffered++;
    const CTstOnlineMessage* pom = dynamic_cast<const CTstOnlineMessage*>(pnm);
    if (pom == nullptr) return FALSE;
    mo_aulTaken.push_back(pom->om_ulValue);
    return TRUE;
  }
};

CMessagingOnline* _pmoModule = nullptr;
COnlineInterface* CreateMessaging() { return _pmoModule; }
void* MessagingSymbol(const char* strSymbol) {
  return strcmp(strSymbol, "onlCreateInterface") == 0 ? reinterpret_cast<void*>(&CreateMessaging) : nullptr;
}

// Counts lines, not occurrences: a line holding the text adds one.
INDEX CountUnknown(const std::vector<std::string>& astr) {
  INDEX ct = 0;
  for (const std::string& str : astr)
    ct += str.find("Received a network message of an unknown type.") != std::string::npos;
  return ct;
}

class NetOnlineMessageTest : public CPlayFixture {
 protected:
  CMessagingOnline m_mo;
  void SetUp() override {
    CPlayFixture::SetUp();
    // Must be set before onlInitialize, since the factory hands out this pointer.
    _pmoModule = &m_mo;
    dlRegisterBuiltinModule(ONL_MODULE_NAME, &MessagingSymbol);
    onlInitialize();
    ASSERT_EQ(onlGetInterface(), &m_mo);
  }
  void TearDown() override {
    // The base class destroys the server here, while the module is still registered.
    CPlayFixture::TearDown();
    dlUnregisterBuiltinModule(ONL_MODULE_NAME);
    _pmoModule = nullptr;
    corResetForTests();
  }
};

TEST_F(NetOnlineMessageTest, AServerHandsTheModuleItsMessagesAndReportsWhatItRefuses) {
  StartServer(4, 0);
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_GE(iSlot, 0);
  for (ULONG ul : {7u, 8u}) {
    CTstOnlineMessage nm;
    nm.om_ulValue = ul;
    hc.hc_mc.QueueMessage(&nm);
  }
  const std::vector<std::string> astrTaken = Rounds({&hc}, 5);
  EXPECT_EQ(m_mo.mo_aulTaken, (std::vector<ULONG>{7, 8}));
  EXPECT_EQ(CountUnknown(astrTaken), 0);
  // A type only the server sends: offered to the module, refused by it, reported and dropped.
  const INDEX ctOffered = m_mo.mo_ctOffered;
  CNMDeleteEntity nmDelete;
  hc.hc_mc.QueueMessage(&nmDelete);
  const std::vector<std::string> astrRefused = Rounds({&hc}, 5);
  EXPECT_EQ(m_mo.mo_ctOffered, ctOffered + 1);
  EXPECT_EQ(CountUnknown(astrRefused), 1);
  // The refused message must not cost the client its slot state.
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 3);
}

TEST_F(NetOnlineMessageTest, AClientHandsTheModuleItsMessagesAndReportsWhatItRefuses) {
  CRecordingProjectInstance pri;
  priSetCurrent(&pri);
  auto pci = std::make_unique<CClientInterface>();
  netSetCurrent(pci.get());
  wldtest::CaptureLines([&] { pci->Initialize(); });
  // Set by hand, as no server is connected; the end of the test checks that neither message
  // changed it.
  pci->ni_iState = 5;
  auto Give = [&](const CNetworkMessage& nm) {
    return wldtest::CaptureLines([&] {
      // ProcessMessage gets a heap copy because it may keep the message: one marked delayed is not
      // deleted here.
      CNetworkMessage* pnm = static_cast<CNetworkMessage*>(nm.Clone());
      EXPECT_TRUE(pci->ProcessMessage(pnm));
      if (!pnm->nm_bDelayed) delete pnm;
    });
  };
  CTstOnlineMessage nm;
  nm.om_ulValue = 42;
  EXPECT_EQ(CountUnknown(Give(nm)), 0);
  EXPECT_EQ(m_mo.mo_aulTaken, std::vector<ULONG>{42});
  CNMConnectRequest nmRequest;  // only clients send it
  nmRequest.AcquireData();
  EXPECT_EQ(CountUnknown(Give(nmRequest)), 1);
  // One offer for the value 42 and one for the refused request.
  EXPECT_EQ(m_mo.mo_ctOffered, 2);
  EXPECT_EQ(pci->ni_iState, 5);
  // The client is destroyed while it and the project instance are still current; only then are
  // both pointers cleared.
  wldtest::CaptureLines([&] { pci.reset(); });
  netSetCurrent(nullptr);
  priSetCurrent(nullptr);
}

}  // namespace
}  // namespace nettest

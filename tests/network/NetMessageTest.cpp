// Tests of the message catalogue: every type's batch and stream forms, copies and clones, the
// exact sizes, the byte-wide fields, the entity data limit, session parameters and dumps.
#include "Core/Debug.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "NetTestSupport.h"

namespace nettest {
namespace {

class NetMessageTest : public CNetFixture {};

// Sizes as the wire layouts give them for the filled messages.
struct CExpectedSize {
  SLONG eType;
  SLONG slSize;
  BOOL bReliable;
};
// Rows are matched to FilledMessages() by position, so both must keep the same order. A sum gives
// the variable bytes and then the fixed ones. The connect request has 3 and 7 characters of text
// plus 6 fixed bytes: the type, two 16-bit text lengths and the flags. The remap list has three
// entries of 8 bytes plus the type and a 16-bit count.
const CExpectedSize _aesSizes[] = {
    {NMT_REQ_CONNECT, 3 + 7 + 6, TRUE},        // "pw1", "1.2.3.4"
    {NMT_REP_CONNECT, 3 + 6 + 15 + 17, TRUE},  // "9.8", "A town", "Levels/Town.wld"
    {NMT_DISCONNECT, 19 + 3, TRUE},
    {NMT_SESSIONPARAMS, 21, TRUE},
    {NMT_REMAPLIST, 3 * 8 + 3, TRUE},
    {NMT_MODULEINDEX, 18 + 4, TRUE},
    {NMT_STRINGINDEX, 17 + 7, TRUE},
    {NMT_CREATE_ENTITY, 10 + 15, TRUE},
    {NMT_DELETE_ENTITY, 5, TRUE},
    {NMT_UPDATE, 10 + 6, FALSE},
    {NMT_INITIAL_UPDATE, 10 + 6, TRUE},
    {NMT_RELIABLE_RPC, 7 + 12, TRUE},
    {NMT_UNRELIABLE_RPC, 7 + 12, FALSE},
    {NMT_KEEPALIVE, 1, FALSE},
    {NMT_RELIABLE_KEEPALIVE, 1, TRUE},
    {NMT_PRE_WORLD_CHANGE, 18 + 3, TRUE},
    {NMT_POST_WORLD_CHANGE, 2, TRUE},
};

// Each filled message goes through both forms, a clone and a Clear. Messages are compared through
// their Describe text, so one comparison covers the fields of every type.
TEST_F(NetMessageTest, EveryTypeRoundTripsThroughBatchAndStreamFormsAtItsExactSize) {
  auto apnm = FilledMessages();
  // Has to stop the test when it fails, since the loop indexes the table with the message's
  // position.
  ASSERT_EQ(apnm.size(), std::size(_aesSizes));
  for (size_t i = 0; i < apnm.size(); i++) {
    const CNetworkMessage& nm = *apnm[i];
    const CExpectedSize& es = _aesSizes[i];
    SCOPED_TRACE(Describe(nm));
    EXPECT_EQ(nm.nm_eType, es.eType);
    EXPECT_EQ(nm.IsReliable(), es.bReliable);
    EXPECT_EQ(nm.GetMaxSize(), es.slSize);

    // Batch form: the bytes begin with the type; unpacking into a fresh message of that type
    // reads exactly the packed bytes and gives every field back.
    std::vector<UBYTE> aub = Packed(nm);
    ASSERT_EQ(SLONG(aub.size()), es.slSize);
    EXPECT_EQ(aub[0], UBYTE(es.eType));
    std::unique_ptr<CNetworkMessage> pnmBack(netCreateMessage(ENetworkMessageType(aub[0])));
    ASSERT_NE(pnmBack, nullptr);
    UBYTE* pub = aub.data();
    EXPECT_TRUE(pnmBack->Unpack(pub, SLONG(aub.size())));
    // Unpack moves pub past what it reads, so the distance from the start is the number of bytes
    // used. Messages lie one after another in a batch, and a wrong distance would make the next
    // one start in the wrong place.
    EXPECT_EQ(pub - aub.data(), es.slSize);
    EXPECT_EQ(Describe(*pnmBack), Describe(nm));

    // Stream form: the same fields; the create-entity message counts its data in 16 bits.
    std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
    nm.PackToStream_t(*pstrm);
    // The sizes in the table are those of the batch form, hence the extra byte for the one type
    // whose stream form counts differently.
    EXPECT_EQ(pstrm->GetSize_t(), es.slSize + (es.eType == NMT_CREATE_ENTITY ? 1 : 0));
    pstrm->SeekBeg_t(0);
    std::unique_ptr<CNetworkMessage> pnmStream(netCreateMessage(ENetworkMessageType(es.eType)));
    pnmStream->UnpackFromStream_t(*pstrm);
    EXPECT_EQ(Describe(*pnmStream), Describe(nm));
    // Nothing may be left over: a reader of several messages in one stream goes on from here.
    EXPECT_EQ(pstrm->GetBytesLeft_t(), 0);

    // A clone is equal and shares no byte array; Clear brings back the type and defaults.
    std::unique_ptr<CNetworkMessage> pnmClone(static_cast<CNetworkMessage*>(nm.Clone()));
    EXPECT_EQ(Describe(*pnmClone), Describe(nm));
    if (auto p = dynamic_cast<const CNMCreateEntity*>(&nm)) {
      // The pointers are compared because Describe cannot tell a shared array from a copied one;
      // the contents would look the same.
      EXPECT_NE(static_cast<CNMCreateEntity*>(pnmClone.get())->ce_pubData, p->ce_pubData);
    }
    if (auto p = dynamic_cast<const CNMUpdateEntity*>(&nm)) {
      EXPECT_NE(static_cast<CNMUpdateEntity*>(pnmClone.get())->ue_pubData, p->ue_pubData);
    }
    if (auto p = dynamic_cast<const CNMReliableRPC*>(&nm)) {
      EXPECT_NE(static_cast<CNMReliableRPC*>(pnmClone.get())->rpc_pubArguments, p->rpc_pubArguments);
    }
    if (auto p = dynamic_cast<const CNMUnreliableRPC*>(&nm)) {
      EXPECT_NE(static_cast<CNMUnreliableRPC*>(pnmClone.get())->rpc_pubArguments, p->rpc_pubArguments);
    }
    // (The session parameters keep their values through Clear.)
    std::unique_ptr<CNetworkMessage> pnmFresh(netCreateMessage(ENetworkMessageType(es.eType)));
    // The factory can fill in values from the settings, such as the connect request's password, so
    // a new message has to be cleared before it shows the plain defaults.
    pnmFresh->Clear();
    // Moves the sequence off its default, so that finding -1 after Clear means that Clear set it.
    pnmClone->nm_slGeneralSequence = 5;
    pnmClone->Clear();
    EXPECT_EQ(Describe(*pnmClone), es.eType == NMT_SESSIONPARAMS ? Describe(nm) : Describe(*pnmFresh));
    EXPECT_EQ(pnmClone->nm_slGeneralSequence, -1);
  }
}

TEST_F(NetMessageTest, ACloneOutlivesItsOriginal) {
  // The clone is what a channel queues; the caller deletes its own message at once.
  PackPattern(20, 4);
  auto pnm = std::make_unique<CNMUpdateEntity>();
  // SetData is given the handle only; the bytes come from the shared packer that PackPattern has
  // just filled.
  pnm->SetData(Handle<CEntity>(HANDLE(0x100)));
  const std::string strBefore = Describe(*pnm);
  std::unique_ptr<CNetworkMessage> pnmClone(static_cast<CNetworkMessage*>(pnm->Clone()));
  // Destroys the original together with its array. A clone that merely pointed to that array would
  // now describe freed memory.
  pnm.reset();
  EXPECT_EQ(Describe(*pnmClone), strBefore);
  // Assignment frees the old array and copies the new one.
  CNMUpdateEntity nmOther;
  nmOther = *static_cast<CNMUpdateEntity*>(pnmClone.get());
  EXPECT_EQ(Describe(nmOther), strBefore);
  EXPECT_NE(nmOther.ue_pubData, static_cast<CNMUpdateEntity*>(pnmClone.get())->ue_pubData);
}

// All three passwords are emptied before the message is made, because it reads them when it is
// created.
TEST_F(NetMessageTest, AConnectRequestWithAnEmptyPasswordPacksNineBytesFlagsLast) {
  CSettingsRestore sr;
  net_strVIPPassword = "";
  net_strConnectPassword = "";
  net_strObserverPassword = "";
  CNMConnectRequest nm;
  nm.cr_strCoreVersion = "1.0";
  nm.SetData(FALSE, TRUE);
  const std::vector<UBYTE> aub = Packed(nm);
  // Byte by byte: type 1, password length 0 in two bytes, version length 3 in two bytes with the
  // low one first, the characters of "1.0", then the flags. With FALSE and TRUE given to SetData
  // the flags are 2, so the second argument is bit 1.
  EXPECT_EQ(Hex(aub.data(), SLONG(aub.size())), "1 0 0 3 0 31 2e 30 2");
}

// The order is VIP, player, observer, and an empty password counts as not set. With none set the
// message carries an empty one.
TEST_F(NetMessageTest, AConnectRequestTakesTheFirstPasswordSetAndTheLocalBandwidth) {
  CSettingsRestore sr;
  struct {
    const char *strVIP, *strConnect, *strObserver, *strExpected;
  } acase[] = {
      {"vip", "player", "watch", "vip"},
      {"", "player", "watch", "player"},
      {"", "", "watch", "watch"},
      {"", "", "", ""},
  };
  cli_iMaxBPS = 4321;
  for (const auto& c : acase) {
    net_strVIPPassword = c.strVIP;
    net_strConnectPassword = c.strConnect;
    net_strObserverPassword = c.strObserver;
    // Created inside the loop, since the settings are read at creation and a message made earlier
    // would keep the previous row's password.
    std::unique_ptr<CNetworkMessage> pnm(netCreateMessage(NMT_REQ_CONNECT));
    auto* pcr = static_cast<CNMConnectRequest*>(pnm.get());
    EXPECT_STREQ(pcr->cr_strPassword.c_str(), c.strExpected);
    EXPECT_EQ(pcr->cr_slMaxBPS, 4321);
    EXPECT_STREQ(pcr->cr_strCoreVersion.c_str(), verVersionToString(cor_verVersion).c_str());
  }
}

// The same kind of byte is read in two ways, depending on the message, so each field is tested
// with a value above 127 or below zero, where the two readings differ.
TEST_F(NetMessageTest, ByteWideFieldsArriveUnsignedOrSignedAsTheLayoutSays) {
  CNMConnectResponse nmResponse;
  nmResponse.SetData(FALSE, CString("w"), CString(""), -1);
  std::vector<UBYTE> aub = Packed(nmResponse);
  CNMConnectResponse nmBack;
  UBYTE* pub = aub.data();
  ASSERT_TRUE(nmBack.Unpack(pub, SLONG(aub.size())));
  // -1 travels as the byte 0xFF and is read unsigned, so the receiver sees 255 and cannot test for
  // -1.
  EXPECT_EQ(nmBack.crs_iClientIndex, 255);

  CNMModuleIndex nmModule;
  nmModule.SetData(200, CString("m"));
  aub = Packed(nmModule);
  CNMModuleIndex nmModuleBack;
  pub = aub.data();
  ASSERT_TRUE(nmModuleBack.Unpack(pub, SLONG(aub.size())));
  // 200 is the byte 0xC8, read here as signed: 200 - 256 = -56. The create-entity message below
  // reads its module index unsigned and keeps 200.
  EXPECT_EQ(nmModuleBack.mi_iModuleIndex, -56);

  CNMCreateEntity nmCreate;
  // SetData takes the entity's data from the packer, so the packer is made ready first even though
  // this test packs nothing into it.
  pakPreparePacker();
  nmCreate.SetData(Handle<CEntity>(HANDLE(1)), 0, 200, 5);
  aub = Packed(nmCreate);
  CNMCreateEntity nmCreateBack;
  pub = aub.data();
  ASSERT_TRUE(nmCreateBack.Unpack(pub, SLONG(aub.size())));
  EXPECT_EQ(nmCreateBack.ce_iModuleIndex, 200);
}

// The batch form has one byte for the data size, which makes 255 the largest amount that can be
// sent.
TEST_F(NetMessageTest, EntityDataUpTo255BytesTravelsAndLongerIsRefused) {
  PackPattern(255, 5);
  CNMCreateEntity nm;
  nm.SetData(Handle<CEntity>(HANDLE(2)), 1, 2, 3);
  // 15 fixed bytes and 255 of data.
  EXPECT_EQ(nm.GetMaxSize(), 270);
  EXPECT_EQ(SLONG(Packed(nm).size()), 270);

  // The same message object is used again, so this also shows that a refused update does not leave
  // the 255 bytes from before in place.
  PackPattern(256, 6);
  conBeginCapture();
  nm.SetData(Handle<CEntity>(HANDLE(2)), 1, 2, 3);
  const auto astr = Lines(conEndCapture());
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0], "Network update for an entity too large (size: 256).");
  // Only the fixed part is left. The message can still be packed and read, but it carries no
  // entity data.
  EXPECT_EQ(nm.GetMaxSize(), 15);
  const std::vector<UBYTE> aub = Packed(nm);
  EXPECT_EQ(aub[14], 0);  // the data size

  CNMUpdateEntity nmUpdate;
  conBeginCapture();
  nmUpdate.SetData(Handle<CEntity>(HANDLE(3)));
  EXPECT_EQ(Lines(conEndCapture()).size(), 1u);
  // The fixed part of an update is 6 bytes, so here too the data has been dropped.
  EXPECT_EQ(nmUpdate.GetMaxSize(), 6);
}

TEST_F(NetMessageTest, MessagesWithoutDataPackSizeZero) {
  // A default message holds size -1 and no bytes: its size byte must say 0, not 255.
  CNMCreateEntity nmCreate;
  std::vector<UBYTE> aub = Packed(nmCreate);
  // Checked with ASSERT because the next line reads the last byte, the size byte that ends the
  // fixed part.
  ASSERT_EQ(aub.size(), 15u);
  EXPECT_EQ(aub[14], 0);
  CNMUpdateEntity nmUpdate;
  aub = Packed(nmUpdate);
  ASSERT_EQ(aub.size(), 6u);
  EXPECT_EQ(aub[5], 0);
  CNMInitialUpdate nmInitial;
  EXPECT_EQ(Packed(nmInitial).size(), 6u);
  CNMReliableRPC nmRPC;
  aub = Packed(nmRPC);
  ASSERT_EQ(aub.size(), 12u);
  // The argument size takes two bytes, and their OR is zero only when both are.
  EXPECT_EQ(aub[10] | aub[11], 0);
}

TEST_F(NetMessageTest, TheCreateEntityStreamFormIsOneByteLonger) {
  PackPattern(10, 7);
  CNMCreateEntity nm;
  nm.SetData(Handle<CEntity>(HANDLE(9)), 1, 2, 3);
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  nm.PackToStream_t(*pstrm);
  // 10 bytes of data, 15 fixed and one more for the 16-bit count. GetMaxSize speaks of the batch
  // form and stays at 25, so it must not be used to work out the length of a stream.
  EXPECT_EQ(pstrm->GetSize_t(), 26);
  EXPECT_EQ(nm.GetMaxSize(), 25);
}

// SetData returns how many entries it took, and the caller uses this to go on with the rest. 120
// entries need three messages: 50, 50 and 20.
TEST_F(NetMessageTest, ARemapListTakesAtMostFiftyEntries) {
  std::vector<CRemapListEntry> arle(120);
  // The id equals the position, so an entry shows which part of the array it came from.
  for (size_t i = 0; i < arle.size(); i++) arle[i] = {ULONG(i), ULONG(0x1000 + i)};
  CNMRemapList nm;
  EXPECT_EQ(nm.SetData(120, arle.data()), 50);
  EXPECT_EQ(nm.rl_ctEntries, 50);
  EXPECT_EQ(nm.rl_arleEntries[49].rle_ulEntityID, 49u);
  // 50 entries of 8 bytes and 3 bytes for the type and the count.
  EXPECT_EQ(nm.GetMaxSize(), 403);
  // The rest goes in a further message.
  CNMRemapList nmRest;
  EXPECT_EQ(nmRest.SetData(70, arle.data() + 50), 50);
  // Unfilled slots hold {-1, 0}.
  CNMRemapList nmShort;
  nmShort.SetData(2, arle.data());
  // Slot 2 is the first one after the two that were filled.
  EXPECT_EQ(nmShort.rl_arleEntries[2].rle_ulEntityID, 0xFFFFFFFFu);
  EXPECT_EQ(nmShort.rl_arleEntries[2].rle_ulHandle, 0u);
}

TEST_F(NetMessageTest, ARemapListClaimingMoreThanFiftyEntriesIsRefused) {
  // 51 entries' worth of bytes are there; the list has slots for 50 only.
  std::vector<UBYTE> aub = {NMT_REMAPLIST, 51, 0};
  // The buffer really holds 3 + 51 * 8 = 411 bytes, so the refusal can only come from the count
  // and not from running out of data.
  aub.resize(3 + 51 * 8, 0x11);
  CNMRemapList nm;
  UBYTE* pub = aub.data();
  conBeginCapture();
  EXPECT_FALSE(nm.Unpack(pub, SLONG(aub.size())));
  const auto astr = Lines(conEndCapture());
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0], "Received a remap list of 51 entries (at most 50 fit one message).");
  // The count is still 0, so code that walks the list after a refusal finds nothing in it.
  EXPECT_EQ(nm.rl_ctEntries, 0);
  // The stream form refuses it too.
  auto pstrm = StreamOf(aub.data(), SLONG(aub.size()));
  // The two forms report failure differently: the batch form returns FALSE, the stream form
  // throws.
  EXPECT_THROW(nm.UnpackFromStream_t(*pstrm), CException);
}

TEST_F(NetMessageTest, SessionParamsCountPositionsWithinPointThreeAsTheSame) {
  CSessionParams spA, spB;
  EXPECT_TRUE(spA == spB);
  EXPECT_EQ(spA.sp_iMaxBPS, cli_iMaxBPS);
  struct {
    Vector3f v;
    bool bEqual;
  } acase[] = {
      {{0.3f, 0.0f, 0.0f}, true},    {{0.0f, 0.3f, 0.0f}, true},   {{0.0f, 0.0f, -0.3f}, true},
      {{0.31f, 0.0f, 0.0f}, false},  {{0.0f, 0.0f, 0.31f}, false}, {{0.2f, 0.2f, 0.0f}, true},
      {{0.25f, 0.25f, 0.0f}, false},
  };
  for (const auto& c : acase) {
    spB.sp_vAvatarPosition = c.v;
    EXPECT_EQ(spA == spB, c.bEqual) << c.v.x << " " << c.v.y << " " << c.v.z;
    // Both operators are checked in each row so that they cannot drift apart.
    EXPECT_EQ(spA != spB, !c.bEqual);
  }
  // Copying spA back undoes the previous change, so in each of the following checks exactly one
  // field differs.
  spB = spA;
  spB.sp_bPaused = TRUE;
  EXPECT_FALSE(spA == spB);
  spB = spA;
  spB.sp_hAvatar = Handle<CEntity>(HANDLE(5));
  EXPECT_FALSE(spA == spB);
  spB = spA;
  spB.sp_iMaxBPS++;
  EXPECT_FALSE(spA == spB);
}

TEST_F(NetMessageTest, TheAvatarHandleDoesNotTravel) {
  CSessionParams sp;
  sp.sp_hAvatar = Handle<CEntity>(HANDLE(0x0F000001));
  CNMSessionParams nm;
  nm.SetData(sp);
  std::vector<UBYTE> aub = Packed(nm);
  CNMSessionParams nmBack;
  UBYTE* pub = aub.data();
  ASSERT_TRUE(nmBack.Unpack(pub, SLONG(aub.size())));
  // The receiver gets a null handle, whatever the sender had set, so it has to find the avatar by
  // other means.
  EXPECT_EQ(nmBack.nsp_spParams.sp_hAvatar.GetHandle(), 0u);
}

// Covers only the types that compare the first byte with their own type. For them, a wrong type
// must leave the message as it was.
TEST_F(NetMessageTest, MessagesThatCheckTheirTypeRefuseAnother) {
  struct {
    ENetworkMessageType eType;
    UBYTE ubWrong;
  } acase[] = {
      {NMT_REQ_CONNECT, NMT_REP_CONNECT},      {NMT_DISCONNECT, NMT_PRE_WORLD_CHANGE},
      {NMT_SESSIONPARAMS, NMT_REMAPLIST},      {NMT_KEEPALIVE, NMT_RELIABLE_KEEPALIVE},
      {NMT_RELIABLE_KEEPALIVE, NMT_KEEPALIVE},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(int(c.eType));
    std::unique_ptr<CNetworkMessage> pnm(netCreateMessage(c.eType));
    const std::string strFresh = Describe(*pnm);
    // 64 zero bytes are plenty for these messages, so the type byte is the reason for the refusal
    // and not a lack of data.
    std::vector<UBYTE> aub(64, 0);
    aub[0] = c.ubWrong;
    UBYTE* pub = aub.data();
    const INDEX ctBreaches = corGetGuardBreachCount();
    EXPECT_FALSE(pnm->Unpack(pub, SLONG(aub.size())));
    // The count is compared with the one taken just before, because it runs on from row to row.
    EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
    EXPECT_EQ(Describe(*pnm), strFresh);
    auto pstrm = StreamOf(aub.data(), SLONG(aub.size()));
    EXPECT_THROW(pnm->UnpackFromStream_t(*pstrm), CException);
  }
}

TEST_F(NetMessageTest, RemoteCallArgumentsComeFromTheWholeStream) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  const UBYTE aub[5] = {10, 20, 30, 40, 50};
  pstrm->Write_t(aub, 5);
  // The stream's position does not matter: the bytes are read from its start.
  CNMReliableRPC nm;
  // The two kinds of call start with different defaults: the reliable one is a script call, the
  // unreliable one is not. The first argument of SetData replaces the default in either case.
  EXPECT_TRUE(nm.rpc_bScript);
  nm.SetData(FALSE, Handle<CEntity>(HANDLE(4)), 2, *pstrm);
  // After the write the stream stands at its end, where a read from the current position would
  // have given nothing.
  ASSERT_EQ(nm.GetArgumentSize(), 5);
  EXPECT_EQ(Hex(nm.rpc_pubArguments, 5), "a 14 1e 28 32");
  EXPECT_FALSE(nm.rpc_bScript);
  CNMUnreliableRPC nmU;
  EXPECT_FALSE(nmU.rpc_bScript);
  // An empty stream leaves no arguments.
  std::unique_ptr<CStream> pstrmEmpty(CStream::CreateMemoryStream());
  nmU.SetData(TRUE, Handle<CEntity>(HANDLE(4)), 2, *pstrmEmpty);
  EXPECT_EQ(nmU.GetArgumentSize(), 0);
  // No array is kept for an empty stream, so the pointer may be used only when the size is above
  // zero.
  EXPECT_EQ(nmU.rpc_pubArguments, nullptr);
}

TEST_F(NetMessageTest, DumpsShowTheFieldsAndNeverThePassword) {
  CNMConnectRequest nm;
  // A word that is easy to find, so that any trace of it in the dump would show.
  nm.cr_strPassword = "hunter2secret";
  nm.cr_strCoreVersion = "1.2";
  nm.SetData(TRUE, FALSE);
  conBeginCapture();
  nm.DumpToLog();
  const auto astr = Lines(conEndCapture());
  // The whole dump is compared, so a field added to it later has to be added here as well.
  // "Private" comes from the first argument of SetData; the second was FALSE and gives no line.
  EXPECT_EQ(astr, (std::vector<std::string>{"Network message type: NMT_REQ_CONNECT",
                                            "  Batch general sequence: -1     Batch reliable sequence: -1",
                                            "  Private", "  Core version: 1.2"}))
      << Joined(astr);
  // Looks for just a part of the word, so a shortened password would be noticed too.
  EXPECT_EQ(Joined(astr).find("hunter2"), std::string::npos);

  CNMConnectResponse nmResponse;
  nmResponse.SetData(TRUE, CString("Town"), CString("Nice"), 2);
  nmResponse.crs_strCoreVersion = "1.2";
  // Printed with three decimals, as 1.500.
  nmResponse.crs_tmSimulationTime = Time::FromSeconds(1.5f);
  conBeginCapture();
  nmResponse.DumpToLog();
  EXPECT_EQ(
      Lines(conEndCapture()),
      (std::vector<std::string>{"Network message type: NMT_REP_CONNECT",
                                "  Batch general sequence: -1     Batch reliable sequence: -1",
                                "Client index: 2", "  Connection accepted.", "  Description: \"Nice\"",
                                "  World name: Town", "  Core version: 1.2", "  Simulation time: 1.500"}));

  // Without entities the lookups answer "Unknown" and "NULL".
  CNMUnreliableRPC nmCall;
  // No entity has this handle, so the dump has to manage without one: it prints the handle in hex
  // and "Unknown" for the function.
  nmCall.rpc_hTarget = Handle<CEntity>(HANDLE(0xAB));
  nmCall.rpc_slFunctionIndex = 7;
  conBeginCapture();
  nmCall.DumpToLog();
  EXPECT_EQ(Lines(conEndCapture()),
            (std::vector<std::string>{"Network message type: NMT_UNRELIABLE_RPC",
                                      "  Batch general sequence: -1     Batch reliable sequence: -1",
                                      "  Native RPC", "  Handle: 0XAB,  Instance index: 7",
                                      "  Function:   \"Unknown\"", "  Stack size: 0"}));
  CNMDeleteEntity nmDelete;
  nmDelete.de_hEntity = Handle<CEntity>(HANDLE(0x1F));
  conBeginCapture();
  nmDelete.DumpToLog();
  const auto astrDelete = Lines(conEndCapture());
  ASSERT_EQ(astrDelete.size(), 3u);
  // No remapping is known for the handle, so both numbers are the same.
  EXPECT_EQ(astrDelete[2], "  Entity: 0X1F (remapped: 0X1F)   Class: \"NULL\"");

  // A disconnect's reason is a translatable text: the dump shows its text, not its key.
  CNMDisconnect nmDisconnect;
  nmDisconnect.SetData(CString("ZIZAServer.ShuttingDown=Server is shutting down."));
  conBeginCapture();
  nmDisconnect.DumpToLog();
  const auto astrDisconnect = Lines(conEndCapture());
  ASSERT_EQ(astrDisconnect.size(), 3u) << Joined(astrDisconnect);
  // Only the part after the equals sign appears.
  EXPECT_EQ(astrDisconnect[2], "  Explanation: \"Server is shutting down.\"");
}

// The content of the dumps is left to the test above. This one makes sure that each type has a
// name in the message type table and can be dumped with filled fields.
TEST_F(NetMessageTest, EveryTypeDumpsWithoutFailing) {
  auto apnm = FilledMessages();
  for (const auto& pnm : apnm) {
    conBeginCapture();
    pnm->DumpToLog();
    const auto astr = Lines(conEndCapture());
    // The type and the sequence numbers take two lines, which every dump begins with.
    ASSERT_GE(astr.size(), 2u);
    EXPECT_EQ(astr[0],
              std::string("Network message type: ") + ErrorDescription(&net_etMessageTypes, pnm->nm_eType));
  }
}

TEST_F(NetMessageTest, TheFactoryHandsOtherTypesToTheOnlineFacade) {
  // Without an online module the facade answers null.
  for (SLONG sl : {0, 2, 3, 20, 21, 100, 254, 255}) {
    EXPECT_EQ(netCreateMessage(ENetworkMessageType(sl)), nullptr) << sl;
  }
  // Goes through the size table, so a type listed there that the factory does not make itself
  // would fail here.
  for (const CExpectedSize& es : _aesSizes) {
    std::unique_ptr<CNetworkMessage> pnm(netCreateMessage(ENetworkMessageType(es.eType)));
    ASSERT_NE(pnm, nullptr);
    EXPECT_EQ(pnm->nm_eType, es.eType);
    EXPECT_EQ(pnm->mdGetDataType(), nullptr);
  }
}

}  // namespace
}  // namespace nettest

// Remote calls: the entry decision table and the argument stream over damaged buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/Reset.h"
#include "world/machine/RemoteCalls.h"
#include "startup/VMABI.h"
#include "world/machine/VirtualMachine.h"

namespace {

using namespace DrovaneEngine;

// Tests two halves of remote calls: deciding whether a call is sent, run here or both, and packing
// its arguments into a byte stream and back onto the virtual machine's stack. The stream tests lay
// out a caller's arguments with Area, pack them with Compose, copy the sent string table to the
// receiving side with Deliver, and then extract. Identifiers travel as table indices, so they can
// be resolved only after Deliver. The network is a set of callbacks over static maps, which the
// fixture clears because they outlive a single test.
TEST(RemoteCallDecisionTest, FollowsTheTableOnRemotePeersAndHosts) {
  // On a remote peer, DTF_RPC without DTF_SERVER is sent and also runs, whatever the permission.
  // With both flags nothing is sent, and the permission alone decides whether it runs. DTF_SERVER
  // without DTF_RPC does neither there, while a function with no flags simply runs.
  struct {
    ULONG ulFlags;
    BOOL bRemote;
    BOOL bHost;
    BOOL bPermission;
    BOOL bSend;
    BOOL bRun;
  } acase[] = {
      // Remote peer (client or demo playback).
      {0, TRUE, FALSE, FALSE, FALSE, TRUE},
      {0, TRUE, FALSE, TRUE, FALSE, TRUE},
      {DTF_SERVER, TRUE, FALSE, TRUE, FALSE, FALSE},
      {DTF_RPC | DTF_SERVER, TRUE, FALSE, TRUE, FALSE, TRUE},
      {DTF_RPC | DTF_SERVER, TRUE, FALSE, FALSE, FALSE, FALSE},
      {DTF_RPC, TRUE, FALSE, FALSE, TRUE, TRUE},
      {DTF_RPC | DTF_RELIABLE, TRUE, FALSE, TRUE, TRUE, TRUE},
      // Host: a server function is sent to the clients and runs; anything else only runs.
      {DTF_RPC | DTF_SERVER, FALSE, TRUE, FALSE, TRUE, TRUE},
      {DTF_RPC, FALSE, TRUE, FALSE, FALSE, TRUE},
      {DTF_SERVER, FALSE, TRUE, FALSE, FALSE, TRUE},
      // No network interface at all.
      {DTF_RPC | DTF_SERVER, FALSE, FALSE, FALSE, FALSE, TRUE},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::Message() << std::hex << c.ulFlags << " remote " << c.bRemote << " host " << c.bHost
                                    << " permission " << c.bPermission);
    const CRPCDecision rd = vmDecideRPC(c.ulFlags, c.bRemote, c.bHost, c.bPermission);
    EXPECT_EQ(rd.rd_bSend, c.bSend);
    EXPECT_EQ(rd.rd_bRunHere, c.bRun);
  }
}

// A fake network: string tables in both directions and a handle map.
std::map<std::string, SLONG>& Outgoing() {
  static std::map<std::string, SLONG> map;
  return map;
}
std::map<SLONG, std::string>& Incoming() {
  static std::map<SLONG, std::string> map;
  return map;
}
// Lives outside the fixture because the network callbacks capture nothing and so cannot reach its
// members.
BOOL _bRemote = FALSE;

class RemoteCallStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    vmGetVirtualMachine();
    Outgoing().clear();
    Incoming().clear();
    _bRemote = FALSE;
    vm_rnNetwork.rn_pfnIsRemote = [] { return _bRemote; };
    // A string keeps the index it got first. New ones are numbered from 10 by the table size,
    // taken before the insertion, so after SetUp the first string gets 10 and the second 11.
    vm_rnNetwork.rn_pfnGetOutgoingStringIndex = [](const char* str) {
      auto it = Outgoing().find(str);
      if (it != Outgoing().end()) return it->second;
      const SLONG sl = SLONG(Outgoing().size()) + 10;
      Outgoing()[str] = sl;
      return sl;
    };
    // FALSE marks an index whose string has not been delivered; extraction turns that into an
    // exception.
    vm_rnNetwork.rn_pfnGetIncomingString = [](SLONG sl, CString& str) -> BOOL {
      auto it = Incoming().find(sl);
      if (it == Incoming().end()) return FALSE;
      str = it->second.c_str();
      return TRUE;
    };
    // Only 0x100 has a local counterpart. The 0 given for any other handle means that it could not
    // be mapped.
    vm_rnNetwork.rn_pfnRemapEntityHandle = [](HANDLE h) -> HANDLE { return h == 0x100 ? 0x200 : 0; };
    // f(INDEX i, CString str, IDENT id, FLOAT f, Handle h) returning CString; arguments last first.
    m_pdtf = new CDataType_Function(CTypeID(), "tstRemote", CTypeID(md_pdtCString), DTF_RPC);
    m_pdth = new CDataType_Handle("Handle<CObject>", CTypeID("CObject"));
    m_pdth->SetSize(4);
    // The arguments are added from last to first, which puts h at the lowest address and i at the
    // highest, matching the layout Area builds.
    m_pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(m_pdth), "h"));
    m_pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtFLOAT), "f"));
    m_pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtIDENT), "id"));
    m_pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtCString), "str"));
    m_pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtINDEX), "i"));
  }
  void TearDown() override {
    delete m_pdtf;
    delete m_pdth;
    corResetForTests();
  }

  // The argument area as a caller lays it out (from the lowest address: h, f, id, str, i).
  std::vector<UBYTE> Area(HANDLE h, FLOAT f, const char* strId, CString* pstr, INDEX i) {
    std::vector<UBYTE> aub(4 + 4 + 4 + VM_STRING_SLOT + 4);
    UBYTE* pub = aub.data();
    memcpy(pub, &h, 4);
    memcpy(pub + 4, &f, 4);
    const IDENT id = strConvertStringToID(strId);
    memcpy(pub + 8, &id, 4);
    // Copies the raw bytes of the CString without constructing a second one. The area therefore
    // owns nothing, and the caller's string must stay alive for as long as the area is used.
    memcpy(pub + 12, static_cast<void*>(pstr), VM_STRING_SLOT);
    memcpy(pub + 12 + VM_STRING_SLOT, &i, 4);
    return aub;
  }
  std::vector<UBYTE> Compose(const std::vector<UBYTE>& aubArea) {
    CStream* pstrm = CStream::CreateMemoryStream();
    vmComposeArgumentStream_t(m_pdtf, *pstrm, aubArea.data());
    // The position after writing is the stream's length. It has to be taken before the seek back
    // to the start, which would make it 0.
    const SLONG ct = pstrm->GetPos_t();
    std::vector<UBYTE> aub(static_cast<size_t>(ct));
    pstrm->SeekBeg_t(0);
    if (ct > 0) pstrm->Read_t(aub.data(), ct);
    delete pstrm;
    return aub;
  }
  // Receives the stream as the peer would: its string tables hold what we sent.
  void Deliver() {
    // Turns the table around, from string to index into index to string. Strings sent after this
    // call stay unknown to the receiver until it is called again.
    for (const auto& [str, sl] : Outgoing()) Incoming()[sl] = str;
  }

  CDataType_Function* m_pdtf = nullptr;
  CDataType_Handle* m_pdth = nullptr;
};

TEST_F(RemoteCallStreamTest, ComposedStreamHasOneFieldPerArgumentInStackOrder) {
  CString str("hello");
  const std::vector<UBYTE> aub = Compose(Area(0x100, 2.5f, "Door", &str, -7));
  // Handle 4, float 4, identifier index 4, string length 2, the five characters of "hello" and the
  // integer 4 make 23 bytes. The string has no terminator.
  ASSERT_EQ(aub.size(), size_t(4 + 4 + 4 + 2 + 5 + 4));
  // The low byte comes first, so 0x100 is stored as 00 01. The sender writes its own handle;
  // remapping is left to the receiver.
  EXPECT_EQ(aub[0], 0x00);
  EXPECT_EQ(aub[1], 0x01);
  FLOAT f;
  memcpy(&f, &aub[4], 4);
  EXPECT_EQ(f, 2.5f);
  SLONG slIdent;
  memcpy(&slIdent, &aub[8], 4);
  EXPECT_EQ(slIdent, Outgoing()["Door"]);
  // The two length bytes, low one first.
  EXPECT_EQ(aub[12], 5);
  EXPECT_EQ(aub[13], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&aub[14]), 5), "hello");
}

TEST_F(RemoteCallStreamTest, ExtractionRebuildsTheCallersLayout) {
  // Quotes and semicolons need no escaping, since the string is carried by its length.
  CString str("a\"b;c");
  const std::vector<UBYTE> aubStream = Compose(Area(0x100, -1.25f, "Lever", &str, 42));
  Deliver();
  _bRemote = TRUE;  // a client: the server's handle 0x100 is our 0x200
  const SLONG slStack = vm_slStackPointer;
  const SLONG slOffset = vmExtractArgumentBuffer_t(m_pdtf, SLONG(aubStream.size()), aubStream.data());
  EXPECT_EQ(slOffset, slStack);
  // Beyond the arguments, one more string slot is reserved for the CString that the function
  // returns.
  EXPECT_EQ(vm_slStackPointer, slStack + 4 + 4 + 4 + VM_STRING_SLOT + 4 + VM_STRING_SLOT);
  const UBYTE* pub = vm_aubStackRAM.sa_Array + slOffset;
  HANDLE h;
  memcpy(&h, pub, 4);
  EXPECT_EQ(h, 0x200u);
  FLOAT f;
  memcpy(&f, pub + 4, 4);
  EXPECT_EQ(f, -1.25f);
  IDENT id;
  memcpy(&id, pub + 8, 4);
  EXPECT_STREQ(strConvertIDToString(id), "Lever");
  EXPECT_STREQ(vmGetStringSlot(pub + 12), "a\"b;c");
  INDEX i;
  memcpy(&i, pub + 12 + VM_STRING_SLOT, 4);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(vmGetStringSlot(pub + 16 + VM_STRING_SLOT), nullptr);  // the result slot holds none
  // Pairs with a successful extraction and brings the stack pointer back to where it stood before.
  vmReleaseArgumentBuffer(m_pdtf, slOffset);
  EXPECT_EQ(vm_slStackPointer, slStack);
}

TEST_F(RemoteCallStreamTest, DamagedBuffersAreRefusedAndTheStackIsRestored) {
  CString str("payload");
  const std::vector<UBYTE> aubStream = Compose(Area(0x100, 1.0f, "Id", &str, 1));
  Deliver();
  const SLONG slStack = vm_slStackPointer;
  // Every truncation of the stream fails cleanly.
  for (size_t ct = 0; ct < aubStream.size(); ct++) {
    SCOPED_TRACE(ct);
    EXPECT_THROW(vmExtractArgumentBuffer_t(m_pdtf, SLONG(ct), aubStream.data()), CException);
    EXPECT_EQ(vm_slStackPointer, slStack);
  }
  // A string length beyond the buffer.
  std::vector<UBYTE> aubLong = aubStream;
  // Byte 13 is the high byte of the string length, so 7 becomes 0xFF07, or 65287 characters.
  aubLong[13] = 0xFF;
  EXPECT_THROW(vmExtractArgumentBuffer_t(m_pdtf, SLONG(aubLong.size()), aubLong.data()), CException);
  // A string index that never arrived.
  std::vector<UBYTE> aubIndex = aubStream;
  // Byte 8 is the low byte of the identifier's index. "Id" was the first string sent and got 10;
  // the change makes it 127, which is not in the table.
  aubIndex[8] = 0x7F;
  EXPECT_THROW(vmExtractArgumentBuffer_t(m_pdtf, SLONG(aubIndex.size()), aubIndex.data()), CException);
  // A handle that does not map on a client.
  _bRemote = TRUE;
  std::vector<UBYTE> aubHandle = aubStream;
  // Changes handle 0x100 to 0x155, for which the remap callback returns 0. The message reports the
  // handle as it was received.
  aubHandle[0] = 0x55;
  try {
    vmExtractArgumentBuffer_t(m_pdtf, SLONG(aubHandle.size()), aubHandle.data());
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.GetDescription(), "RPC execution failed: handle could not be remapped (0X000155).\n");
  }
  EXPECT_EQ(vm_slStackPointer, slStack);
  // A null buffer is refused even though the stated length is not zero.
  EXPECT_THROW(vmExtractArgumentBuffer_t(m_pdtf, 20, nullptr), CException);
  EXPECT_EQ(vm_slStackPointer, slStack);
}

TEST_F(RemoteCallStreamTest, MissingStringsAreCollectedAndUnsupportedTypesRefused) {
  CString str("x");
  const std::vector<UBYTE> aubStream = Compose(Area(0, 0.0f, "NotYet", &str, 0));
  CStaticStackArray<SLONG> aslMissing;
  vmCollectMissingStrings_t(m_pdtf, SLONG(aubStream.size()), aubStream.data(), aslMissing);
  // Only the identifier counts as missing. The string argument "x" travels inside the stream and
  // needs no table entry.
  ASSERT_EQ(aslMissing.Count(), 1);
  EXPECT_EQ(aslMissing[0], Outgoing()["NotYet"]);
  Deliver();
  // Emptied so that the next count comes from the second pass alone.
  aslMissing.Clear();
  vmCollectMissingStrings_t(m_pdtf, SLONG(aubStream.size()), aubStream.data(), aslMissing);
  EXPECT_EQ(aslMissing.Count(), 0);
  // Three bytes cannot hold even the leading 4-byte handle, so collecting checks lengths too.
  EXPECT_THROW(vmCollectMissingStrings_t(m_pdtf, 3, aubStream.data(), aslMissing), CException);

  // A pointer argument can be neither sent nor received.
  CDataType_Function dtf(CTypeID(), "tstPointer", CTypeID(md_pdtVoid), DTF_RPC);
  dtf.AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtVoidPointer), "p"));
  UBYTE aubArea[16] = {};
  CStream* pstrm = CStream::CreateMemoryStream();
  try {
    vmComposeArgumentStream_t(&dtf, *pstrm, aubArea);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.GetDescription(),
                 "Cannot pass argument of type void* as  a part of a RPC call to \"tstPointer\".\n");
  }
  delete pstrm;
  const SLONG slStack = vm_slStackPointer;
  EXPECT_THROW(vmExtractArgumentBuffer_t(&dtf, 8, aubArea), CException);
  EXPECT_EQ(vm_slStackPointer, slStack);
}

TEST_F(RemoteCallStreamTest, EmptyResourcePathArrivesAsNull) {
  CDataType_SmartPointer dtsp("Ptr<CResource>", CTypeID("CResource"));
  dtsp.SetSize(VM_SMART_POINTER_SLOT);
  CDataType_Function dtf(CTypeID(), "tstResource", CTypeID(md_pdtVoid), DTF_RPC);
  dtf.AddArgument(CDataType_FunctionArgument(CTypeID(&dtsp), "pres"));
  UBYTE aubArea[VM_SMART_POINTER_SLOT] = {};
  CStream* pstrm = CStream::CreateMemoryStream();
  vmComposeArgumentStream_t(&dtf, *pstrm, aubArea);
  // The null pointer takes up one string table index, not a pointer's worth of bytes.
  EXPECT_EQ(pstrm->GetPos_t(), 4);
  delete pstrm;
  // Must come after composing, which enters the path in the outgoing table, and before extraction,
  // which looks its index up.
  Deliver();
  SLONG slIndex = Outgoing()[""];
  UBYTE aubStream[4];
  memcpy(aubStream, &slIndex, 4);
  const SLONG slOffset = vmExtractArgumentBuffer_t(&dtf, 4, aubStream);
  void* p;
  // Copied out bytewise because the stack is a byte array and the slot need not be aligned for a
  // pointer.
  memcpy(&p, vm_aubStackRAM.sa_Array + slOffset, sizeof(p));
  EXPECT_EQ(p, nullptr);
  vmReleaseArgumentBuffer(&dtf, slOffset);
}

}  // namespace

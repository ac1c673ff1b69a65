// Shared helpers of the network tests: a fixture that resets global state, one filled
// message of every type, a text of every field of a message, and memory streams.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Core/Stream.h"
#include "network/NetworkMessages.h"
#include "network/NetworkSettings.h"
#include "network/Packer.h"

namespace nettest {

using namespace DrovaneEngine;

// Gives the network tests a common ground: core state reset around each test, messages filled with
// telling values, their packed bytes, and a text by which two messages can be compared.
// FilledMessages supplies the samples, Packed turns one into bytes, and Describe shows whether a
// message read back equals its source. Entity payloads come from the one global packer, which
// PackPattern fills, so a pattern must be packed directly before the SetData call that picks it
// up. RPC arguments travel through a memory stream instead.
class CNetFixture : public ::testing::Test {
 protected:
  // The reset runs at both ends, so a test neither inherits state from one that ran without this
  // fixture nor leaves any behind.
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

inline std::vector<std::string> Lines(const CStringArray& astr) {
  std::vector<std::string> a;
  for (INDEX i = 0; i < astr.Count(); i++) a.push_back(astr[i].c_str());
  return a;
}
// Each line gets its newline, the last one too: {"a", "b"} gives "a\nb\n", and an empty list gives
// an empty string.
inline std::string Joined(const std::vector<std::string>& astr) {
  std::string str;
  for (const std::string& s : astr) str += s + "\n";
  return str;
}

// Digits are not padded, so the bytes 3, 0, 0x61 read "3 0 61"; the cast to int keeps the stream
// from printing each byte as a character.
inline std::string Hex(const UBYTE* pub, SLONG ct) {
  std::ostringstream os;
  for (SLONG i = 0; i < ct; i++) os << (i ? " " : "") << std::hex << int(pub[i]);
  return os.str();
}

// Every field of a message as text, the fields its class adds included, so that two messages
// of a class compare equal exactly when every field does.
inline std::string Describe(const CNetworkMessage& nm) {
  std::ostringstream os;
  os << "type " << nm.nm_eType << " delayed " << nm.nm_bDelayed;
  // A null pointer prints as "[]" whatever ct says; the callers print the size just before, so a
  // missing payload still differs from an empty one.
  auto Bytes = [&](const UBYTE* pub, INDEX ct) {
    os << " [";
    for (INDEX i = 0; pub != nullptr && i < ct; i++) os << int(pub[i]) << ",";
    os << "]";
  };
  // The first branch whose class matches writes the fields, and a message that matches none is
  // described by its type and delayed flag alone. A field added to a message class has to be added
  // here too, or comparisons will not see it.
  if (auto p = dynamic_cast<const CNMConnectRequest*>(&nm)) {
    os << " pw '" << p->cr_strPassword.c_str() << "' ver '" << p->cr_strCoreVersion.c_str() << "' flags "
       << p->cr_ulFlags;
  } else if (auto p = dynamic_cast<const CNMConnectResponse*>(&nm)) {
    os << " acc " << p->crs_bAccepted << " idx " << p->crs_iClientIndex << " ver '"
       << p->crs_strCoreVersion.c_str() << "' desc '" << p->crs_strDescription.c_str() << "' world '"
       << p->crs_strWorldName.c_str() << "' time " << p->crs_tmSimulationTime.value;
  } else if (auto p = dynamic_cast<const CNMDisconnect*>(&nm)) {
    os << " reason '" << p->dc_strReason.c_str() << "'";
  } else if (auto p = dynamic_cast<const CNMSessionParams*>(&nm)) {
    const CSessionParams& sp = p->nsp_spParams;
    // The four flags are run together as digits; the session parameters from FilledMessages end in
    // "1011".
    os << " bps " << sp.sp_iMaxBPS << " pos " << sp.sp_vAvatarPosition.x << "," << sp.sp_vAvatarPosition.y
       << "," << sp.sp_vAvatarPosition.z << " flags " << sp.sp_bPublicSlotFree << sp.sp_bPrivateSlotFree
       << sp.sp_bPauseRequested << sp.sp_bPaused;
  } else if (auto p = dynamic_cast<const CNMRemapList*>(&nm)) {
    os << " count " << p->rl_ctEntries;
    // Every slot of the array is written, not just the rl_ctEntries in use, so leftovers behind
    // the last used entry also make two texts differ.
    for (INDEX i = 0; i < CNMRemapList::RL_MAXENTRIES; i++) {
      os << " " << p->rl_arleEntries[i].rle_ulEntityID << ":" << p->rl_arleEntries[i].rle_ulHandle;
    }
  } else if (auto p = dynamic_cast<const CNMModuleIndex*>(&nm)) {
    os << " idx " << p->mi_iModuleIndex << " name '" << p->mi_strModuleName.c_str() << "'";
  } else if (auto p = dynamic_cast<const CNMStringIndex*>(&nm)) {
    os << " idx " << p->si_iStringIndex << " text '" << p->si_strText.c_str() << "'";
  } else if (auto p = dynamic_cast<const CNMCreateEntity*>(&nm)) {
    os << " h " << p->ce_hEntity.GetHandle() << " tpl " << p->ce_ulTemplateID << " mod " << p->ce_iModuleIndex
       << " cls " << p->ce_slClassID << " size " << p->GetDataSize();
    Bytes(p->ce_pubData, p->GetDataSize());
  } else if (auto p = dynamic_cast<const CNMDeleteEntity*>(&nm)) {
    os << " h " << p->de_hEntity.GetHandle();
  } else if (auto p = dynamic_cast<const CNMUpdateEntity*>(&nm)) {
    os << " h " << p->ue_hEntity.GetHandle() << " size " << p->GetDataSize();
    Bytes(p->ue_pubData, p->GetDataSize());
  } else if (auto p = dynamic_cast<const CNMReliableRPC*>(&nm)) {
    os << " script " << p->rpc_bScript << " h " << p->rpc_hTarget.GetHandle() << " fn "
       << p->rpc_slFunctionIndex << " size " << p->GetArgumentSize();
    Bytes(p->rpc_pubArguments, p->GetArgumentSize());
  } else if (auto p = dynamic_cast<const CNMUnreliableRPC*>(&nm)) {
    os << " script " << p->rpc_bScript << " h " << p->rpc_hTarget.GetHandle() << " fn "
       << p->rpc_slFunctionIndex << " size " << p->GetArgumentSize();
    Bytes(p->rpc_pubArguments, p->GetArgumentSize());
  } else if (auto p = dynamic_cast<const CNMPreWorldChange*>(&nm)) {
    os << " world '" << p->pwc_strWorldName.c_str() << "'";
  } else if (auto p = dynamic_cast<const CNMPostWorldChange*>(&nm)) {
    os << " ok " << p->powc_bSuccess;
  }
  return os.str();
}

// The packer's data after writing ct bytes of a pattern, for the entity messages.
inline void PackPattern(INDEX ct, UBYTE ubSeed) {
  // The packer starts with 3 header bits, hence ct * 8 - 3 written bits: for ct = 10 that is 77 +
  // 3 = 80 bits, exactly 10 bytes. Since 7 leaves 1 when divided by 3, every third bit is set and
  // the seed shifts the pattern: seed 1 sets bits 2, 5, 8, seed 2 sets bits 1, 4, 7.
  pakPreparePacker();
  for (INDEX i = 0; i < ct * 8 - 3; i++) pakWriteBOOL(((i * 7 + ubSeed) % 3) == 0);
  pakFinishPacker();
}

// A memory stream holding bytes, positioned at its start.
inline std::unique_ptr<CStream> StreamOf(const UBYTE* pub, SLONG ct) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  if (ct > 0) pstrm->Write_t(pub, ct);
  // Writing leaves the position behind the last byte, where a reader would find nothing.
  pstrm->SeekBeg_t(0);
  return pstrm;
}

// One message of every type with every field away from its default (entity data of 10 bytes,
// arguments of 7 bytes).
inline std::vector<std::unique_ptr<CNetworkMessage>> FilledMessages() {
  std::vector<std::unique_ptr<CNetworkMessage>> apnm;
  {
    auto p = std::make_unique<CNMConnectRequest>();
    p->cr_strPassword = "pw1";
    p->cr_strCoreVersion = "1.2.3.4";
    p->SetData(TRUE, TRUE);
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMConnectResponse>();
    p->SetData(TRUE, CString("Levels/Town.wld"), CString("A town"), 3);
    // Version and time are no arguments of SetData; they are set after it so that nothing it
    // stores can replace them.
    p->crs_strCoreVersion = "9.8";
    // The value needs 37 bits, so a time cut to 32 bits on its way would show.
    p->crs_tmSimulationTime = Time{0x123456789ALL};
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMDisconnect>();
    p->SetData(CString("Kicked by the admin"));
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMSessionParams>();
    CSessionParams sp;
    sp.sp_iMaxBPS = 12345;
    sp.sp_vAvatarPosition = Vector3f{1.5f, -2.25f, 1000.0f};
    sp.sp_bPublicSlotFree = TRUE;
    // One flag differs from the other three, so exchanging it with a neighbour changes the text.
    sp.sp_bPrivateSlotFree = FALSE;
    sp.sp_bPauseRequested = TRUE;
    sp.sp_bPaused = TRUE;
    p->SetData(sp);
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMRemapList>();
    // The last entry has the top bit set in both values, which shows up narrowing or a sign error.
    CRemapListEntry arle[3] = {{1, 0x01000001}, {2, 0x02000002}, {0xFFFFFFF0u, 0xABCDEF01u}};
    p->SetData(3, arle);
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMModuleIndex>();
    p->SetData(17, CString("Scripts/Player.scm"));
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMStringIndex>();
    // The index is above 65535: cut to 16 bits it would come back as 4464.
    p->SetData(70000, CString("Textures/Wall.tex"));
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMCreateEntity>();
    // SetData has no argument for the payload and takes it from the packer, so no other packer use
    // may come between these two lines. The entity messages use the seeds 1, 2 and 3 to get
    // different payloads.
    PackPattern(10, 1);
    p->SetData(Handle<CEntity>(HANDLE(0x05000123)), 77, 12, 1001);
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMDeleteEntity>();
    p->de_hEntity = Handle<CEntity>(HANDLE(0x07000042));
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMUpdateEntity>();
    PackPattern(10, 2);
    p->SetData(Handle<CEntity>(HANDLE(0x05000124)));
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMInitialUpdate>();
    PackPattern(10, 3);
    p->SetData(Handle<CEntity>(HANDLE(0x05000125)));
    apnm.push_back(std::move(p));
  }
  // Runs for 1 and then 0, the reliable call first. The two differ in script flag, target and
  // function index, so one cannot pass for the other.
  for (INDEX iReliable = 1; iReliable >= 0; iReliable--) {
    std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
    // 250 and 0 are there to catch bytes handled as signed characters or as a zero-terminated
    // string.
    const UBYTE aub[7] = {1, 2, 3, 250, 0, 9, 8};
    pstrm->Write_t(aub, 7);
    if (iReliable) {
      auto p = std::make_unique<CNMReliableRPC>();
      p->SetData(FALSE, Handle<CEntity>(HANDLE(0x03000001)), 5, *pstrm);
      apnm.push_back(std::move(p));
    } else {
      auto p = std::make_unique<CNMUnreliableRPC>();
      p->SetData(TRUE, Handle<CEntity>(HANDLE(0x03000002)), 6, *pstrm);
      apnm.push_back(std::move(p));
    }
  }
  apnm.push_back(std::make_unique<CNMKeepAlive>());
  apnm.push_back(std::make_unique<CNMReliableKeepAlive>());
  {
    auto p = std::make_unique<CNMPreWorldChange>();
    p->SetData(CString("Levels/Harbour.wld"));
    apnm.push_back(std::move(p));
  }
  {
    auto p = std::make_unique<CNMPostWorldChange>();
    p->SetData(TRUE);
    apnm.push_back(std::move(p));
  }
  return apnm;
}

// A message packed into bytes of exactly its size.
inline std::vector<UBYTE> Packed(const CNetworkMessage& nm) {
  std::vector<UBYTE> aub(size_t(nm.GetMaxSize()));
  UBYTE* pub = aub.data();
  nm.Pack(pub, SLONG(aub.size()));
  // Pack moves pub past what it wrote, so the distance is the written size. EXPECT is used because
  // ASSERT would need a function returning void.
  EXPECT_EQ(pub - aub.data(), nm.GetMaxSize()) << Describe(nm);
  return aub;
}

// Restores the settings a test changes.
struct CSettingsRestore {
  // The settings are taken when the object is built, so it has to be declared before the test
  // changes any of them.
  CString strConnect = net_strConnectPassword, strVIP = net_strVIPPassword,
          strObserver = net_strObserverPassword, strAdmin = net_strAdminPassword;
  INDEX iMaxBPS = cli_iMaxBPS;
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT or an
  // exception.
  ~CSettingsRestore() {
    net_strConnectPassword = strConnect;
    net_strVIPPassword = strVIP;
    net_strObserverPassword = strObserver;
    net_strAdminPassword = strAdmin;
    cli_iMaxBPS = iMaxBPS;
  }
};

}  // namespace nettest

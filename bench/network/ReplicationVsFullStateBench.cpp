// Entity replication against sending full state, as a server with 16 clients on loopback sees
// it. 100 dynamic entities of 16 replicated members (8 FLOAT, 4 INDEX, 2 BOOL, a handle, an
// IDENT); each tick a quarter of them move 3 floats and a twentieth change an INDEX.
//   BM_ReplicationVsFullState/0: the engine's way. 16 receiver records, each with its channel on
//     a slot of the server's communication interface; 16 client interfaces read and acknowledge,
//     so baselines advance as on a real link.
//   BM_ReplicationVsFullState/1: the anchor. Each tick every entity's handle and raw members go
//     to each of 16 plain UDP sockets in datagrams of up to 1,000 bytes.
// Counters: bytes_per_update, the datagram bytes the clients receive over the entity updates
// they carry (for the engine the updates with changed members: the empty updates it sends for
// unchanged dynamic entities count as overhead, empty_updates_per_client_tick; for the anchor
// every entity's state), bytes_per_client_tick, and cpu_us_per_client_tick, the server's thread
// CPU time (packing, sending, reading acknowledgements; the clients' work is not counted). bytes_ratio and
// cpu_ratio (engine over anchor) appear on the anchor's line, from the engine's run just before it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "network/CommInterface.h"
#include "network/MessageChannel.h"
#include "network/NetworkInterface.h"
#include "network/NetworkSettings.h"
#include "network/RemoteClient.h"
#include "network/Replication.h"
#include "tests/support/SimulationClock.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX CT_ENTITIES = 100;
constexpr INDEX CT_CLIENTS = 16;
constexpr SLONG MAX_DATAGRAM = 1000;

class CStateEntity : public CEntity {
  MD_DECLARE_CLASS(CStateEntity)
 public:
  FLOAT se_af[8] = {};
  INDEX se_ai[4] = {};
  BOOL se_ab[2] = {};
  Handle<CEntity> se_h;
  IDENT se_id;
  ENetBehavior GetNetBehavior() override { return NEB_DYNAMIC; }
  FLOAT GetUpdatePriority() override { return 1.0f; }
  FLOAT GetRelevantDistance() override { return 1.0e30f; }
};
class CStateProperties : public CEntityProperties {
  MD_DECLARE_CLASS(CStateProperties)
 public:
  SLONG sp_sl = 0;
};

CEntityClass* StateClass() {
  static CEntityClass* _pec = [] {
    DeclareWorldTypes();
    {
      MD_BEGIN_CLASS(CStateEntity, "CStateEntity", 1, "CEntity", 0);
      MD_MEMBER(se_af, "FLOAT[8]", "", "1", SMF_NETUPDATE);
      MD_MEMBER(se_ai, "INDEX[4]", "", "2", SMF_NETUPDATE);
      MD_MEMBER(se_ab, "BOOL[2]", "", "3", SMF_NETUPDATE);
      MD_MEMBER(se_h, "Handle<CEntity>", "", "4", SMF_NETUPDATE);
      MD_MEMBER(se_id, "IDENT", "", "5", SMF_NETUPDATE);
      MD_END_CLASS();
    }
    {
      MD_BEGIN_CLASS(CStateProperties, "CStateProperties", 1, "CEntityProperties", 0);
      MD_MEMBER(sp_sl, "SLONG", "", "1", 0);
      MD_END_CLASS();
    }
    CEntityClass* pec = new CEntityClass("CStateEntity", "CStateProperties");
    pec->AddRef();
    pec->CreateNetworkDescriptor();
    return pec;
  }();
  return _pec;
}

// The server role: its outgoing strings are the replication string table.
class CBenchServerRole : public CNetworkInterface {
 public:
  CStringArray br_astrStrings;
  void Initialize() override { ni_iState = 5; }
  void Close() override { ni_iState = -1; }
  BOOL IsServer() override { return TRUE; }
  Time GetServerTime() override { return Time{0}; }
  void UpadateServerTime(Time) override {}
  void Step() override {}
  CString GetOutgoingString(long i) override {
    return i >= 0 && i < br_astrStrings.Count() ? br_astrStrings[INDEX(i)] : CString("");
  }
};

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The world of the benchmark: entities and the tick's changes.
class CStateWorld {
 public:
  CWorld* sw_pwo = nullptr;
  std::vector<CStateEntity*> sw_apen;
  INDEX sw_iTick = 0;

  CStateWorld() {
    StateClass();
    sw_pwo = wldCreateWorld();
    wldSetCurrent(sw_pwo);
    for (INDEX i = 0; i < CT_ENTITIES; i++) {
      CEntityProperties* pep = StateClass()->CreateEntityProperties();
      wldAddEntityProperties(pep, TRUE);
      pep->CreateEntity();
      auto* pen = static_cast<CStateEntity*>(pep->ep_penEntity);
      for (INDEX j = 0; j < 8; j++) pen->se_af[j] = FLOAT(i) + FLOAT(j) * 0.5f;
      for (INDEX j = 0; j < 4; j++) pen->se_ai[j] = i * 4 + j;
      pen->se_ab[0] = i % 2;
      pen->se_id = strConvertStringToID(i % 2 == 0 ? "Crate" : "Barrel");
      sw_apen.push_back(pen);
    }
    for (INDEX i = 0; i < CT_ENTITIES; i++)
      sw_apen[size_t(i)]->se_h = Handle<CEntity>(sw_apen[size_t((i + 1) % CT_ENTITIES)]);
  }
  ~CStateWorld() {
    wldSetCurrent(nullptr);
    wldDestroyWorld(sw_pwo);
  }
  // A quarter move 3 floats, a twentieth change an INDEX; returns how many entities changed.
  INDEX Change() {
    INDEX ct = 0;
    for (INDEX i = 0; i < CT_ENTITIES; i++) {
      CStateEntity* pen = sw_apen[size_t(i)];
      bool bChanged = false;
      if ((i + sw_iTick) % 4 == 0) {
        for (INDEX j = 0; j < 3; j++) pen->se_af[j] += 0.37f + FLOAT(j);
        bChanged = true;
      }
      if ((i + sw_iTick) % 20 == 7) {
        pen->se_ai[sw_iTick % 4]++;
        bChanged = true;
      }
      ct += bChanged;
    }
    sw_iTick++;
    return ct;
  }
};

// Results of the engine's run, for the anchor's ratios.
double _dEngineBytesPerUpdate = 0.0, _dEngineCpuPerClientTick = 0.0;

void StepClock() { timAdvanceTestUptime(Time::FromSecondsD(1.0 / 20)); }

void RunReplication(benchmark::State& state) {
  corResetForTests();
  net_strBroadcastAddress = "127.0.0.1";
  net_strLocalHost = "127.0.0.1";
  net_iPort = 40000 + INDEX(getpid() % 20000);
  timSetTestClocks(TRUE);
  timSetTestUptime(Time::FromSeconds(100.0f));
  tstSetSimulationClock(Time{0}, 1.0f / 20);
  conBeginCapture();  // the interfaces' logs would flood the benchmark's output
  CBenchServerRole role;
  // Made before the run's objects, so it goes after them (and before the role), on every way
  // out.
  struct CRestore {
    ~CRestore() {
      netSetCurrent(nullptr);
      conEndCapture();
      timSetTestClocks(FALSE);
      corResetForTests();
    }
  } restore;
  {
    CStateWorld sw;
    netSetCurrent(&role);
    CCommunicationInterface ciServer;
    std::vector<std::unique_ptr<CCommunicationInterface>> aciClients;
    std::vector<std::unique_ptr<CMessageChannel>> amcClients;
    std::vector<std::unique_ptr<CRemoteClient>> aprc;
    if (!ciServer.InitializeNetworkInteface(CIT_SERVER)) {
      state.SkipWithError("the server interface did not open");
      return;
    }
    for (INDEX i = 0; i < CT_CLIENTS; i++) {
      aciClients.push_back(std::make_unique<CCommunicationInterface>());
      CCommunicationInterface& ci = *aciClients.back();
      ci.InitializeNetworkInteface(CIT_CLIENT);
      ci.InitiateConnectToServer_t(0x7F000001, ciServer.ci_soSocket.so_uwPort);
      BOOL bConnected = FALSE;
      for (INDEX j = 0; j < 2000 && !bConnected; j++) {
        ci.PumpConnections();
        ciServer.PumpConnections();
        bConnected = ci.ProcessConnectToServer();
        StepClock();
      }
      if (!bConnected) {
        state.SkipWithError("a client did not connect");
        return;
      }
      aprc.push_back(std::make_unique<CRemoteClient>());
      aprc.back()->Open(ci.ci_acnConnections[0].cn_adrAddress.adr_uwID & 15);
      aprc.back()->rc_mcChannel.BindInterface(&ciServer);
      aprc.back()->rc_mcChannel.SetMaxBPS(1000000);
      amcClients.push_back(std::make_unique<CMessageChannel>());
      amcClients.back()->Initialize(0);
      amcClients.back()->BindInterface(&ci);
      amcClients.back()->SetMaxBPS(1000000);
    }
    net_psaStringArray = &role.br_astrStrings;
    for (auto& prc : aprc) prc->BuildRelevantSet();
    net_psaStringArray = nullptr;

    SQUAD sqBytes = 0, sqUpdates = 0, sqEmpty = 0;
    double dServer = 0.0;
    INDEX ctTicks = 0;
    // One tick: the world changes, the server sends to every record and reads what came back,
    // the clients read, acknowledge and count.
    auto fnTick = [&](bool bCount) {
      sw.Change();
      const double dStart = ThreadSeconds();
      net_psaStringArray = &role.br_astrStrings;
      for (auto& prc : aprc) {
        prc->rc_tmUpdateDeadline = timUptimeNow() + Time{netUpdateBudgetUnits(3)};
        prc->Send();
      }
      ciServer.PumpConnections();
      double dServerTick = ThreadSeconds() - dStart;
      for (INDEX i = 0; i < CT_CLIENTS; i++) {
        CCommunicationInterface& ci = *aciClients[size_t(i)];
        ci.PumpConnections();
        if (bCount) sqBytes += SQUAD(ci.ci_acnConnections[0].cn_pbInput.GetTotalDataSize());
        CMessageChannel& mc = *amcClients[size_t(i)];
        mc.ReceivePackets();
        while (CNetworkMessage* pnm = mc.GetNextMessage()) {
          if (bCount && pnm->nm_eType == NMT_UPDATE) {
            (static_cast<CNMUpdateEntity*>(pnm)->GetDataSize() > 0 ? sqUpdates : sqEmpty)++;
          }
          delete pnm;
        }
        mc.SendPacket();
        ci.PumpConnections();
      }
      const double dAcks = ThreadSeconds();
      ciServer.PumpConnections();
      for (auto& prc : aprc) prc->rc_mcChannel.ReceivePackets();
      net_psaStringArray = nullptr;
      dServerTick += ThreadSeconds() - dAcks;
      if (bCount) dServer += dServerTick, ctTicks++;
      StepClock();
    };
    // The creates and initial updates go first, and the baselines settle.
    for (INDEX i = 0; i < 40; i++) fnTick(false);
    for (auto _ : state) fnTick(true);
    const double dBytesPerUpdate = sqUpdates > 0 ? double(sqBytes) / double(sqUpdates) : 0.0;
    const double dCpu = ctTicks > 0 ? dServer / double(ctTicks) / CT_CLIENTS * 1e6 : 0.0;
    state.counters["bytes_per_update"] = dBytesPerUpdate;
    state.counters["cpu_us_per_client_tick"] = dCpu;
    const double dClientTicks = double(std::max(ctTicks, INDEX(1))) * CT_CLIENTS;
    state.counters["bytes_per_client_tick"] = double(sqBytes) / dClientTicks;
    state.counters["updates_per_client_tick"] = double(sqUpdates) / dClientTicks;
    state.counters["empty_updates_per_client_tick"] = double(sqEmpty) / dClientTicks;
    _dEngineBytesPerUpdate = dBytesPerUpdate;
    _dEngineCpuPerClientTick = dCpu;
    aprc.clear();
  }
}

void RunFullState(benchmark::State& state) {
  CStateWorld sw;
  const int fdServer = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fdServer, reinterpret_cast<sockaddr*>(&sin), sizeof(sin));
  std::vector<int> afdClients;
  std::vector<sockaddr_in> asinClients;
  for (INDEX i = 0; i < CT_CLIENTS; i++) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int iBuffer = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer));
    sockaddr_in sinClient{};
    sinClient.sin_family = AF_INET;
    sinClient.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sinClient), sizeof(sinClient));
    socklen_t len = sizeof(sinClient);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sinClient), &len);
    afdClients.push_back(fd);
    asinClients.push_back(sinClient);
  }
  // One entity's full state: its handle and its members' raw bytes.
  constexpr size_t CT_STATE = 4 + sizeof(CStateEntity::se_af) + sizeof(CStateEntity::se_ai) +
                              sizeof(CStateEntity::se_ab) + sizeof(HANDLE) + sizeof(IDENT);
  UBYTE aubDatagram[MAX_DATAGRAM];
  std::vector<UBYTE> aubRead(2048);
  SQUAD sqBytes = 0, sqUpdates = 0;
  double dServer = 0.0;
  INDEX ctTicks = 0;
  for (auto _ : state) {
    sw.Change();
    const double dStart = ThreadSeconds();
    for (INDEX iClient = 0; iClient < CT_CLIENTS; iClient++) {
      size_t ct = 0;
      auto fnFlush = [&] {
        sendto(fdServer, aubDatagram, ct, 0, reinterpret_cast<const sockaddr*>(&asinClients[size_t(iClient)]),
               sizeof(sockaddr_in));
        ct = 0;
      };
      for (CStateEntity* pen : sw.sw_apen) {
        if (ct + CT_STATE > size_t(MAX_DATAGRAM)) fnFlush();
        const HANDLE h = Handle<CEntity>(pen).GetHandle();
        const HANDLE hLinked = pen->se_h.GetHandle();
        UBYTE* pub = aubDatagram + ct;
        memcpy(pub, &h, 4), pub += 4;
        memcpy(pub, pen->se_af, sizeof(pen->se_af)), pub += sizeof(pen->se_af);
        memcpy(pub, pen->se_ai, sizeof(pen->se_ai)), pub += sizeof(pen->se_ai);
        memcpy(pub, pen->se_ab, sizeof(pen->se_ab)), pub += sizeof(pen->se_ab);
        memcpy(pub, &hLinked, sizeof(hLinked)), pub += sizeof(hLinked);
        memcpy(pub, &pen->se_id, sizeof(pen->se_id));
        ct += CT_STATE;
      }
      if (ct > 0) fnFlush();
    }
    dServer += ThreadSeconds() - dStart;
    ctTicks++;
    for (int fd : afdClients) {
      for (;;) {
        const ssize_t ct = recv(fd, aubRead.data(), aubRead.size(), 0);
        if (ct < 0) break;
        sqBytes += ct;
        sqUpdates += SQUAD(size_t(ct) / CT_STATE);
      }
    }
  }
  for (int fd : afdClients) close(fd);
  close(fdServer);
  const double dBytesPerUpdate = sqUpdates > 0 ? double(sqBytes) / double(sqUpdates) : 0.0;
  const double dCpu = ctTicks > 0 ? dServer / double(ctTicks) / CT_CLIENTS * 1e6 : 0.0;
  state.counters["bytes_per_update"] = dBytesPerUpdate;
  state.counters["cpu_us_per_client_tick"] = dCpu;
  state.counters["bytes_per_client_tick"] =
      double(sqBytes) / double(std::max(ctTicks, INDEX(1))) / CT_CLIENTS;
  if (_dEngineBytesPerUpdate > 0.0 && dBytesPerUpdate > 0.0 && dCpu > 0.0) {
    state.counters["bytes_ratio"] = _dEngineBytesPerUpdate / dBytesPerUpdate;
    state.counters["cpu_ratio"] = _dEngineCpuPerClientTick / dCpu;
  }
}

void BM_ReplicationVsFullState(benchmark::State& state) {
  if (state.range(0) == 0) {
    RunReplication(state);
  } else {
    RunFullState(state);
  }
}
// The engine's run first: the anchor's line carries the ratios.
BENCHMARK(BM_ReplicationVsFullState)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

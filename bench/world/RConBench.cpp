// One frame's poll of the remote console's mailbox folder with 32 admitted, idle clients,
// against a plain stat of their 64 mailbox names (the reference).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Format.h"
#include "Core/MetaData.h"
#include "Core/Time.h"
#include "world/WorldDeclarationUnits.h"
#include "world/console/RCon.h"

using namespace DrovaneEngine;

namespace {

// Compares one RecvMessage call on a file transport with 64 stat calls on the mailbox names of the
// same clients. Folder() builds the shared state on first use: it sets up a temporary root, writes
// an authentication request for each client and runs one server pass over them. The application
// root, test clocks and password it sets are process-wide and stay set after the benchmarks.
constexpr int CLIENTS = 32;

struct CFolder {
  std::string f_strRoot;
  std::string f_strFolder;
  CRConFileTransport* f_prft = nullptr;

  CFolder() {
    // mkdtemp writes the final name into its argument, so this has to be a writable array.
    char achTemplate[] = "/tmp/drovane_rcon_bench_XXXXXX";
    f_strRoot = mkdtemp(achTemplate);
    f_strFolder = f_strRoot + "/Temp/RCon/File/";
    corSetApplicationRoot(f_strRoot.c_str());
    mdInitRegistry();
    mdDeclareRConTransport();
    mdDeclareRConFileTransport();
    timSetTestClocks(TRUE);  // time stands still: the clients stay in their busy window
    timSetTestUptime(Time{SQUAD(100) << 32});
    rconSetPassword("bench secret");
    f_prft = new CRConFileTransport;
    // The streams below cannot create folders, so f_strFolder has to exist once this returns.
    f_prft->OpenAsServer();
    const std::string strSecret = "bench secret";
    for (int i = 0; i < CLIENTS; i++) {
      std::ofstream f(f_strFolder + Name(i, "_C2S.rcon"), std::ios::binary);
      // A request is two SLONGs, the type and the length 12, then the 12 characters without a
      // closing zero. The secret must match the password set above.
      const SLONG aslHead[2] = {RCMT_AUTHENTICATE, SLONG(strSecret.size())};
      f.write(reinterpret_cast<const char*>(aslHead), sizeof(aslHead));
      f << strSecret;
    }
    // Created after each request's stream has closed, so the server pass that follows finds the
    // requests complete.
    std::ofstream(f_strFolder + "NewClient.rcon").close();
    f_prft->SynchronizeServer();
    f_prft->ProcessBuffers();
    // The clients took their answers.
    for (int i = 0; i < CLIENTS; i++) unlink((f_strFolder + Name(i, "_S2C.rcon")).c_str());
  }
  ~CFolder() {
    delete f_prft;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(f_strRoot, ec);
  }
  static std::string Name(int i, const char* strTail) {
    char ach[32];
    // Client 31 gives "0000101F_C2S.rcon", 17 characters and a zero, well within the 32 bytes.
    snprintf(ach, sizeof(ach), "%08X%s", unsigned(0x1000 + i), strTail);
    return ach;
  }
};

CFolder& Folder() {
  static CFolder f;
  return f;
}

void BM_PollOf32IdleFileClients(benchmark::State& state) {
  CFolder& f = Folder();
  CStream strm;
  for (auto _ : state) {
    SLONG slClient = -1;
    benchmark::DoNotOptimize(f.f_prft->RecvMessage(strm, slClient));
  }
}
BENCHMARK(BM_PollOf32IdleFileClients);

void BM_StatOf64MailboxNames(benchmark::State& state) {
  CFolder& f = Folder();
  std::vector<std::string> astrNames;
  // The paths are joined beforehand, so the timed loop does no string building.
  for (int i = 0; i < CLIENTS; i++) {
    astrNames.push_back(f.f_strFolder + CFolder::Name(i, "_C2S.rcon"));
    astrNames.push_back(f.f_strFolder + CFolder::Name(i, "_S2C.rcon"));
  }
  for (auto _ : state) {
    int ctFound = 0;
    for (const std::string& str : astrNames) {
      struct stat st;
      ctFound += stat(str.c_str(), &st) == 0;
    }
    benchmark::DoNotOptimize(ctFound);
  }
}
BENCHMARK(BM_StatOf64MailboxNames);

}  // namespace

// The remote console: its queues, the transport registry, the server's poll and line
// forwarding, the client, the in-process transport, and the mailbox folder with its access
// rules and hostile content.
#include <sys/stat.h>
#include <unistd.h>

#include "ConsoleTestSupport.h"
#include "Core/Service.h"
#include "Core/Time.h"
#include "world/WorldDeclarationUnits.h"
#include "world/console/RCon.h"

namespace contest {
namespace {

// Uptime is fixed point with 32 fractional bits, so one second is 2^32 units. The cast comes
// before the shift because shifting a plain 32-bit int by 32 is undefined.
constexpr SQUAD SECOND = SQUAD(1) << 32;

// The part must lie within one string; text split over two lines is not found. An empty list gives
// false, whatever the part.
bool Contains(const std::vector<std::string>& astr, const std::string& strPart) {
  for (const std::string& str : astr) {
    if (str.find(strPart) != std::string::npos) return true;
  }
  return false;
}

// Declared to the console below so that a command can stop the server while the poll is still
// running that command. It leaves the fixture's m_bServer alone, so a test that uses it must clear
// the flag itself.
void tstStopRConServer() { _svc_RConServer.svc_pfnStop(); }

// Each test's SetUp comes through here, but the declarations are process-wide, so the static flag
// lets only the first call make them.
void DeclareRCon() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdDeclareRConTransport();
  mdDeclareRConFileTransport();
  mdDeclareRConLocalTransport();
  mdModuleDeclareBeg("RConTest");
  mdDeclareFunction("tstStopRConServer", "void", {}, 0, DIF_CONSOLE, "",
                    vmNativeStubAddress<&tstStopRConServer>());
  mdModuleDeclareEnd();
}

// A message as bytes: type and payload.
std::string Message(SLONG slType) { return std::string(reinterpret_cast<const char*>(&slType), 4); }
// The length is four bytes in host order and counts no terminator: on a little-endian machine
// "abc" becomes 03 00 00 00 61 62 63. Appended to Message(RCMT_COMMAND) it forms a complete
// command mailbox.
std::string Text(const std::string& str) {
  const SLONG sl = SLONG(str.size());
  return std::string(reinterpret_cast<const char*>(&sl), 4) + str;
}

// What a client received: type, console type and text of each message.
struct Received {
  SLONG rc_slType;
  SLONG rc_slConsoleType;
  std::string rc_strText;
};
// pUser must point to a vector<Received> that lives as long as the callback is registered. The
// stream arrives positioned after the message type. Only RCMT_OUTPUT has its payload read, console
// type first and then the text; other messages are recorded with -1 and an empty text, so the
// vector still shows that they came.
void Collect(void* pUser, RConMessageType eType, CStream& strm) {
  Received r{SLONG(eType), -1, ""};
  if (eType == RCMT_OUTPUT) {
    strm.Read_t(r.rc_slConsoleType);
    CString str;
    strReadString_t(strm, str);
    r.rc_strText = str.c_str();
  }
  static_cast<std::vector<Received>*>(pUser)->push_back(r);
}
// Keeps one entry per message, with an empty string for those without output, so indexes match
// those of the received list.
std::vector<std::string> Texts(const std::vector<Received>& ar) {
  std::vector<std::string> astr;
  for (const Received& r : ar) astr.push_back(r.rc_strText);
  return astr;
}

// Gives each test a simulated clock, an optional server and a list of server ends to clean up.
// Time is moved through Advance, so timeouts of many seconds are tested without waiting, and the
// server's poll runs when a test calls Frame.
class RConFixture : public CConsoleFixture {
 protected:
  void SetUp() override {
    CConsoleFixture::SetUp();
    DeclareRCon();
    timSetTestClocks(TRUE);
    timSetTestUptime(Time{100 * SECOND});
  }
  // The order matters: the server works with raw transport pointers, so each transport is
  // uninstalled before it is deleted, and this happens while the server still runs. The base
  // fixture is torn down last.
  void TearDown() override {
    for (CRConTransport* prct : m_aprctInstalled) {
      rconUninstallTransport(prct);
      delete prct;
    }
    if (m_bServer) _svc_RConServer.svc_pfnStop();
    CConsoleFixture::TearDown();
  }
  // Starts the service directly and notes that TearDown has to stop it again.
  void StartServer() {
    _svc_RConServer.svc_pfnStart();
    m_bServer = true;
  }
  // A server end of the named transport, installed (removed and deleted at the end).
  CRConTransport* Serve(const char* strName) {
    // Opening may be refused with nullptr, which is passed on without being installed or recorded.
    // A recorded transport belongs to the fixture, so a test that deletes one itself must also
    // take it out of m_aprctInstalled, or TearDown would delete it twice.
    CRConTransport* prct = rconOpenServerTransport(strName);
    if (prct != nullptr) {
      rconInstallTransport(prct);
      m_aprctInstalled.push_back(prct);
    }
    return prct;
  }
  // Converts to the fixed-point uptime and cuts off the rest: 1.5 seconds becomes 6442450944
  // units.
  void Advance(double fSeconds) { timAdvanceTestUptime(Time{SQUAD(fSeconds * double(SECOND))}); }
  // One frame a second later: the server synchronises, reads and runs.
  std::vector<std::string> Frame() {
    // Slightly more than a second, so an interval of one full second has passed for certain. The
    // timeout tests count in these steps: 10 frames are 11 seconds, 40 frames are 44.
    Advance(1.1);
    // The capture surrounds only the callbacks, so the result holds what was printed during this
    // poll and not what the test printed before it.
    conBeginCapture();
    pfuCallPerFrameCallbacks();
    return Lines(conEndCapture());
  }
  std::string Folder() const { return m_strRoot + "/Temp/RCon/File/"; }
  std::string Address() const { return "file:" + m_strRoot + "/"; }
  // lstat looks at the entry itself, so a symbolic link counts as present even when its target is
  // missing.
  bool Exists(const std::string& strName) const {
    struct stat st;
    return lstat((Folder() + strName).c_str(), &st) == 0;
  }
  // The folder must exist already; otherwise the stream fails to open and nothing is written,
  // without an error. Binary mode and a std::string keep zero bytes in the message intact.
  void Put(const std::string& strName, const std::string& strBytes) {
    std::ofstream f(Folder() + strName, std::ios::binary);
    f << strBytes;
  }
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a fixed list. Subfolders and links are listed too.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> astr;
    for (const auto& de : std::filesystem::directory_iterator(Folder())) astr.push_back(de.path().filename());
    std::sort(astr.begin(), astr.end());
    return astr;
  }

  // Owned here: TearDown uninstalls and deletes what is still in the list.
  std::vector<CRConTransport*> m_aprctInstalled;
  // True while TearDown still has to stop the server.
  bool m_bServer = false;
};

// ---- Queues ----

using RConBufferTest = RConFixture;

TEST_F(RConBufferTest, AtCapZeroTheFirstMessageIsKeptAndTheDroppedOnesReadAsOneWarning) {
  rcon_slMaxBufferSize = 0;
  CRConBuffer rb;
  for (INDEX i = 0; i < 4; i++) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(SLONG(RCMT_COMMAND));
    strWriteString_t(strm, strPrintF("line %1", i));
    // Writing leaves the position at the end; the rewind lets PushMessage take the message from
    // its type onwards.
    strm.SeekBeg_t(0);
    rb.PushMessage(strm);
  }
  CStream strm;
  strm.OpenMemory();
  // There is no rewind after pulling: the reads that follow expect the stream to stand at the
  // message type already.
  rb.PullMessage(strm);
  SLONG slType = 0;
  CString str;
  strm.Read_t(slType);
  strReadString_t(strm, str);
  EXPECT_EQ(slType, RCMT_COMMAND);
  EXPECT_STREQ(str.c_str(), "line 0");
  EXPECT_EQ(rb.rb_slSize, 0);

  // rb_slSize was 0 before this pull, and still the warning comes out. The size alone therefore
  // does not tell whether anything is left to pull; IsEmpty is checked only after the warning has
  // been taken.
  strm.OpenMemory();
  rb.PullMessage(strm);
  SLONG slConsole = 0;
  strm.Read_t(slType);
  strm.Read_t(slConsole);
  strReadString_t(strm, str);
  EXPECT_EQ(slType, RCMT_OUTPUT);
  EXPECT_EQ(slConsole, CMT_ERROR);
  EXPECT_STREQ(str.c_str(),
               "RCon buffer too small. Size can be ajdusted with 'rcon_slMaxBufferSize' cvar.\n");
  EXPECT_TRUE(rb.IsEmpty());
}

// ---- Registry, addresses and installing ----

class CRConTestTransport : public CRConLocalTransport {
 public:
  explicit CRConTestTransport(const char* strName) : m_strName(strName) {}
  // rconDumpConnections has each installed transport report itself, so the printed names reveal
  // the content and the order of the server's list.
  void ReportConnections() override { conInfoF("transport %1\n", m_strName.c_str()); }
  std::string m_strName;
};

using RConRegistryTest = RConFixture;

// The name ends at the first colon and the rest is the transport's address: "file:/a:b/" gives
// "file" and "/a:b/", which becomes the root "$/a:b/". Without a colon the whole text is the name,
// and the file transport's root is "$" alone.
TEST_F(RConRegistryTest, AddressesChooseTheTransportAndItsAddress) {
  rconRegisterTransport("local", "CRConLocalTransport");
  rconRegisterTransport("file", "CRConFileTransport");
  rconRegisterTransport("odd", "CString");  // not a transport class
  // Registering accepts any class text. A class that is unknown or is no transport shows only on
  // opening, which then returns nullptr.
  rconRegisterTransport("ghost", "CNoSuchClass");
  struct AddressCase {
    const char* ac_strAddress;
    const char* ac_strClass;  // nullptr: no transport
    const char* ac_strRoot;   // a file transport's root
  } aac[] = {
      {"nosuch:x", nullptr, ""},
      {"odd:x", nullptr, ""},
      {"ghost", nullptr, ""},
      {"local", "CRConLocalTransport", ""},
      {"local:ignored", "CRConLocalTransport", ""},
      {"file", "CRConFileTransport", "$"},
      {"file:/no/such/root/", "CRConFileTransport", "$/no/such/root/"},
      {"file:/a:b/", "CRConFileTransport", "$/a:b/"},
  };
  for (const AddressCase& ac : aac) {
    SCOPED_TRACE(ac.ac_strAddress);
    // The caller owns the returned object, even when its connection failed, and has to close and
    // delete it.
    CRConTransport* prct = rconOpenClientTransport(ac.ac_strAddress);
    if (ac.ac_strClass == nullptr) {
      EXPECT_EQ(prct, nullptr);
      continue;
    }
    ASSERT_NE(prct, nullptr);
    EXPECT_STREQ(prct->mdGetDataType()->GetNameText(), ac.ac_strClass);
    if (CRConFileTransport* prft = dynamic_cast<CRConFileTransport*>(prct)) {
      EXPECT_STREQ(prft->rft_strRoot.c_str(), ac.ac_strRoot);
      // Only the roots longer than "$" name folders that are expected to be missing, so only these
      // have a predictable connection error.
      if (strlen(ac.ac_strRoot) > 1) {
        EXPECT_STREQ(prft->GetConnectionError().c_str(), "Can't find remote server.");
      }
    }
    prct->CloseConnection();
    delete prct;
  }
  // The first registration of a name wins; unregistering needs both texts.
  rconRegisterTransport("local", "CRConFileTransport");
  // Neither this call nor the one before changes anything: the entry for "local" still holds
  // "CRConLocalTransport", which differs from the class text given here. That the next open yields
  // a local transport proves both points.
  rconUnregisterTransport("local", "CRConFileTransport");
  CRConTransport* prct = rconOpenClientTransport("local");
  ASSERT_NE(prct, nullptr);
  EXPECT_TRUE(prct->IsLocal());
  prct->CloseConnection();
  delete prct;
}

TEST_F(RConRegistryTest, UninstallingRemovesTheFirstOccurrenceAndGuardsHoldWithoutAServer) {
  CRConTestTransport rctA("A");
  CRConTestTransport rctB("B");
  // No server: nothing is installed, nothing breaks.
  conBeginCapture();
  // Installing without a server has to be a silent no-op, and uninstalling the same transport
  // afterwards must cope with not finding it.
  rconInstallTransport(&rctA);
  rconUninstallTransport(&rctA);
  rconDumpConnections();
  EXPECT_TRUE(Contains(Lines(conEndCapture()), "No active server."));

  StartServer();
  rconInstallTransport(&rctA);
  rconInstallTransport(&rctB);
  rconInstallTransport(&rctA);
  rconInstallTransport(nullptr);
  // The list is A, B, A at this point, since the nullptr was ignored. Removing the first A leaves
  // B, A; removing the last one would leave A, B, and the dump below tells the two apart.
  rconUninstallTransport(&rctA);
  CRConTestTransport rctC("C");
  rconUninstallTransport(&rctC);  // not installed: changes nothing
  conBeginCapture();
  rconDumpConnections();
  const std::vector<std::string> astr = Lines(conEndCapture());
  EXPECT_EQ(astr, (std::vector<std::string>{"Rcon server has '2' transports installed:", "transport B",
                                            "transport A"}));
  // These transports live on the stack and are unknown to TearDown, so the server must give up its
  // pointers before the test function returns.
  rconUninstallTransport(&rctB);
  rconUninstallTransport(&rctA);
}

// ---- Client callbacks and the in-process transport ----

using RConClientTest = RConFixture;

// Static because Mark is a plain function without access to the fixture. The list outlives a test,
// so a user clears it first.
std::vector<std::string>& CallOrder() {
  static std::vector<std::string> astr;
  return astr;
}
// The user pointer is the label to record. The same function registered with different pointers
// counts as different callbacks, which lets a test remove just one of them.
void Mark(void* pUser, RConMessageType, CStream&) { CallOrder().push_back(static_cast<const char*>(pUser)); }

TEST_F(RConClientTest, RemovingTheMiddleCallbackMovesTheLastIntoItsPlace) {
  // An earlier test may have registered the name already; repeating it does no harm, as the first
  // registration stays.
  rconRegisterTransport("local", "CRConLocalTransport");
  StartServer();
  ASSERT_NE(Serve("local"), nullptr);
  CRConClient rcc;
  EXPECT_STREQ(rcc.GetConnectionError().c_str(), "Not connected");
  EXPECT_FALSE(rcc.IsConnected());
  rcc.Connect("local");
  ASSERT_TRUE(rcc.IsConnected());
  EXPECT_TRUE(rcc.IsLocal());
  // Writable arrays, because the user pointer is a void* and a string literal does not convert to
  // that. Each array also has its own address, which identifies the callback on removal.
  static char a[] = "A", b[] = "B", c[] = "C", d[] = "D";
  rcc.AddMessageCallback(&Mark, a);
  rcc.AddMessageCallback(&Mark, b);
  rcc.AddMessageCallback(&Mark, c);
  rcc.AddMessageCallback(&Mark, d);
  rcc.RemoveMessageCallback(&Mark, b);
  rcc.RemoveMessageCallback(&Mark, b);  // no longer there: nothing happens
  CallOrder().clear();
  // One printed line is one message, so each remaining callback runs once. From A, B, C, D the
  // removal of B moves D into the second place, giving A, D, C: the order of registration is not
  // kept after a removal.
  conInfoF("one line\n");
  rcc.Process();
  EXPECT_EQ(CallOrder(), (std::vector<std::string>{"A", "D", "C"}));
  rcc.Disconnect();
  EXPECT_STREQ(rcc.GetConnectionError().c_str(), "Not connected");
}

TEST_F(RConClientTest, TwoLocalClientsGetEveryLineAndTheServerHearsThemInOrder) {
  rconRegisterTransport("local", "CRConLocalTransport");
  StartServer();
  CRConTransport* prctServer = Serve("local");
  ASSERT_NE(prctServer, nullptr);
  CRConClient rcc0, rcc1;
  rcc0.Connect("local");
  rcc1.Connect("local");
  std::vector<Received> ar0, ar1;
  rcc0.AddMessageCallback(&Collect, &ar0);
  rcc1.AddMessageCallback(&Collect, &ar1);
  // Both clients are connected before anything is printed, so both must get the same two lines.
  // The forwarded text comes without its newline.
  conWarningF("a warning\n");
  conInfoF("a line\n");
  rcc0.Process();
  rcc1.Process();
  for (const std::vector<Received>* par : {&ar0, &ar1}) {
    ASSERT_EQ(par->size(), 2u);
    EXPECT_EQ((*par)[0].rc_slConsoleType, CMT_WARNING);
    EXPECT_EQ((*par)[0].rc_strText, "a warning");
    EXPECT_EQ((*par)[1].rc_strText, "a line");
  }
  // Messages to the server: client 0 first; a message to client 5 of 2 goes nowhere.
  rcc1.ExecuteCommand("second");
  rcc0.ExecuteCommand("first");
  CStream strm;
  SLONG slClient = -1;
  // The test reads from the server's end itself and runs no Frame, so the commands are only looked
  // at and not executed. Client 1 sent first, but client 0 is expected first: reading goes by
  // client index, not by time of sending.
  ASSERT_TRUE(prctServer->RecvMessage(strm, slClient));
  EXPECT_EQ(slClient, 0);
  ASSERT_TRUE(prctServer->RecvMessage(strm, slClient));
  EXPECT_EQ(slClient, 1);
  EXPECT_FALSE(prctServer->RecvMessage(strm, slClient));
  CStream strmOut;
  strmOut.OpenMemory();
  strmOut.Write_t(SLONG(RCMT_RESTORE));
  strmOut.SeekBeg_t(0);
  // Only indexes 0 and 1 exist. The lists are cleared after this and must stay empty, so the
  // message may not land with either client.
  prctServer->SendMessage(5, strmOut);
  ar0.clear();
  ar1.clear();
  rcc0.Process();
  rcc1.Process();
  EXPECT_TRUE(ar0.empty());
  EXPECT_TRUE(ar1.empty());
  rcc0.Disconnect();
  rcc1.Disconnect();
}

TEST_F(RConClientTest, ACommandIsEchoedRunAndItsOutputReachesTheClient) {
  if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
  rconRegisterTransport("local", "CRConLocalTransport");
  StartServer();
  ASSERT_NE(Serve("local"), nullptr);
  CRConClient rcc;
  rcc.Connect("local");
  std::vector<Received> ar;
  rcc.AddMessageCallback(&Collect, &ar);
  rcc.ExecuteCommand("tst_iValue = 2+3");
  // This poll takes the command from the client, echoes it and runs it; the output waits in the
  // transport until the client's Process.
  Frame();
  rcc.Process();
  EXPECT_EQ(Settings().tst_iValue, 5);
  // An assertion that ends the test, because the next lines index the first two entries. More than
  // two messages are allowed.
  ASSERT_GE(ar.size(), 2u);
  EXPECT_EQ(ar[0].rc_strText, "> tst_iValue = 2+3");
  EXPECT_EQ(ar[0].rc_slConsoleType, CMT_INFO);
  EXPECT_EQ(ar[1].rc_strText, " 5 ");
  // A failing command is reported to the client and the next one still runs.
  ar.clear();
  // Both commands are waiting when the poll starts, and the failing one comes first, so the value
  // 9 shows that an error does not end the processing.
  rcc.ExecuteCommand("tst_nothing = 1");
  rcc.ExecuteCommand("tst_iValue = 9");
  Frame();
  rcc.Process();
  EXPECT_EQ(Settings().tst_iValue, 9);
  EXPECT_TRUE(Contains(Texts(ar), "Syntax error in command."));
  rcc.Disconnect();
}

TEST_F(RConClientTest, AStopCommandedFromInsideThePollRunsAfterIt) {
  if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
  rconRegisterTransport("local", "CRConLocalTransport");
  StartServer();
  ASSERT_NE(Serve("local"), nullptr);
  CRConClient rcc;
  rcc.Connect("local");
  // The stop is the first of two commands, so it is carried out in the middle of a poll that still
  // has a command waiting. The server must survive until that poll has returned, and the second
  // command must not run.
  rcc.ExecuteCommand("tstStopRConServer()");
  rcc.ExecuteCommand("tst_iValue = 4");
  Frame();
  // The command has stopped the server already, so TearDown must not stop it again.
  m_bServer = false;
  EXPECT_EQ(Settings().tst_iValue, 0);  // the poll ended after the stop
  conBeginCapture();
  rconDumpConnections();
  EXPECT_TRUE(Contains(Lines(conEndCapture()), "No active server."));
  // A second frame shows that the waiting command was not merely postponed.
  Frame();  // the poll is no longer registered
  EXPECT_EQ(Settings().tst_iValue, 0);
  // With the server gone there is nothing to uninstall from, so the transports are only deleted.
  // Clearing the list keeps TearDown from deleting them again.
  for (CRConTransport* prct : m_aprctInstalled) delete prct;
  m_aprctInstalled.clear();
  rcc.Disconnect();
}

// ---- The mailbox folder ----

class RConFileTest : public RConFixture {
 protected:
  // The temporary root has to be in place before a transport is opened, since folder paths hang on
  // it. The password is one setting for the whole process, so server and client ends agree on it
  // unless a test changes it between their steps.
  void SetUp() override {
    RConFixture::SetUp();
    UseTempRoot();
    rconRegisterTransport("file", "CRConFileTransport");
    rconSetPassword("s3cret words");
  }
  // A connected, admitted file client with the id.
  void Admit(CRConClient& rcc, SLONG slID, std::vector<Received>& ar) {
    // Must come before Connect, which is where the client takes its id. The frame lets the server
    // read the secret and answer, and Process lets the client read that answer; this also moves
    // the clock by 1.1 seconds.
    rconSetNextFileClientID(slID);
    rcc.Connect(Address().c_str());
    rcc.AddMessageCallback(&Collect, &ar);
    Frame();
    rcc.Process();
  }
};

TEST_F(RConFileTest, TheServerRefusesToServeWithoutASecretOrFromAnUnsafeFolder) {
  rconSetPassword("");
  conBeginCapture();
  EXPECT_EQ(rconOpenServerTransport("file"), nullptr);
  EXPECT_TRUE(Contains(Lines(conEndCapture()), "does not serve without a secret"));
  // From here on a secret is set, so the refusals below can only be due to the folder.
  rconSetPassword("x");

  std::filesystem::create_directories(m_strRoot + "/Temp/RCon");
  std::filesystem::create_directories(m_strRoot + "/elsewhere");
  struct FolderCase {
    const char* fc_strMake;  // how the folder is left
    const char* fc_strError;
  } afc[] = {
      {"symlink", "is a symbolic link"},
      {"open", "is open to group or others"},
      {"file", "is not a folder"},
  };
  for (const FolderCase& fc : afc) {
    SCOPED_TRACE(fc.fc_strMake);
    // Clears what the previous case left. For a symbolic link this removes the link and leaves its
    // target.
    std::filesystem::remove_all(m_strRoot + "/Temp/RCon/File");
    const std::string strFolder = m_strRoot + "/Temp/RCon/File";
    if (std::string(fc.fc_strMake) == "symlink")
      symlink((m_strRoot + "/elsewhere").c_str(), strFolder.c_str());
    // mkdir's mode is reduced by the process umask: with 022, 0770 would become 0750. The chmod
    // sets the exact mode whatever the umask is.
    if (std::string(fc.fc_strMake) == "open") mkdir(strFolder.c_str(), 0770), chmod(strFolder.c_str(), 0770);
    if (std::string(fc.fc_strMake) == "file") std::ofstream(strFolder) << "x";
    conBeginCapture();
    EXPECT_EQ(rconOpenServerTransport("file"), nullptr);
    EXPECT_TRUE(Contains(Lines(conEndCapture()), fc.fc_strError));
  }
  // The symlink case pointed here, so an empty folder shows that the refusal came before anything
  // was written through the link.
  EXPECT_TRUE(std::filesystem::is_empty(m_strRoot + "/elsewhere"));
}

TEST_F(RConFileTest, AnOpenedServerHoldsOnlyItsMarkerInAnOwnerOnlyFolder) {
  std::filesystem::create_directories(Folder());
  // create_directories follows the umask and commonly yields 0755, which would be refused as open
  // to others before the cleaning could be tested.
  chmod(Folder().c_str(), 0700);
  Put("0000ABCD_C2S.rcon", "stale");
  Put("junk.txt", "x");
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"ServerActive.rcon"}));
  struct stat st;
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((Folder() + "ServerActive.rcon").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CRConTransport* prct = m_aprctInstalled.back();
  // Done by hand instead of in TearDown, so that the folder can be looked at after the transport
  // is deleted. The service itself keeps running.
  rconUninstallTransport(prct);
  delete prct;
  m_aprctInstalled.clear();
  EXPECT_TRUE(FolderNames().empty());  // the marker goes with the server
}

TEST_F(RConFileTest, ConnectErrorsNameWhatIsMissing) {
  CRConClient rcc;
  rcc.Connect(("file:" + m_strRoot + "/nowhere/").c_str());
  EXPECT_FALSE(rcc.IsConnected());
  EXPECT_STREQ(rcc.GetConnectionError().c_str(), "Can't find remote server.");
  rcc.Disconnect();
  // The root exists now, but no server has made the mailbox folder, so the error changes from a
  // missing place to a missing server.
  rcc.Connect(Address().c_str());
  EXPECT_FALSE(rcc.IsConnected());
  EXPECT_STREQ(rcc.GetConnectionError().c_str(), "Server isn't running.");
  rcc.Disconnect();
  EXPECT_FALSE(std::filesystem::exists(Folder()));  // a client makes nothing
}

TEST_F(RConFileTest, AClientWritesItsSecretOnlyIntoASafeFolderAndTakesAFreeId) {
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  // The group bits are added after the server opened the folder, so it is the client's own check
  // that has to refuse. No mailbox may exist afterwards, as it would hold the secret.
  chmod(Folder().c_str(), 0750);
  CRConClient rcc;
  rconSetNextFileClientID(0x51);
  rcc.Connect(Address().c_str());
  EXPECT_FALSE(rcc.IsConnected());
  EXPECT_NE(std::string(rcc.GetConnectionError().c_str()).find("is open to group or others"),
            std::string::npos);
  EXPECT_FALSE(Exists("00000051_C2S.rcon"));
  rcc.Disconnect();
  chmod(Folder().c_str(), 0700);
  // An id whose mailbox is there belongs to another client.
  Put("00000051_S2C.rcon", "");
  // The same id is asked for again. The other client's answer file alone is enough to mark it as
  // taken, even without a C2S file.
  rconSetNextFileClientID(0x51);
  rcc.Connect(Address().c_str());
  EXPECT_TRUE(rcc.IsConnected());
  EXPECT_FALSE(Exists("00000051_C2S.rcon"));
  // The client's replacement id is not predicted, so its mailbox is counted rather than named.
  EXPECT_EQ(FolderNames().size(), 4u);  // marker, new-client marker, the other's and its own mailbox
  rcc.Disconnect();
}

TEST_F(RConFileTest, Client255UsesItsMailboxNamesAndGetsTheEchoAndOutput) {
  if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  CRConClient rcc;
  rconSetNextFileClientID(255);
  conBeginCapture();
  rcc.Connect(Address().c_str());
  // 255 is FF in hexadecimal. This message shows it without padding, while the mailbox names pad
  // it to eight digits: 000000FF.
  EXPECT_TRUE(Contains(Lines(conEndCapture()), "with ID 'FF'."));
  ASSERT_TRUE(rcc.IsConnected());
  EXPECT_TRUE(Exists("000000FF_C2S.rcon"));
  EXPECT_TRUE(Exists("NewClient.rcon"));
  std::vector<Received> ar;
  rcc.AddMessageCallback(&Collect, &ar);
  const std::vector<std::string> astrServer = Frame();
  EXPECT_TRUE(Contains(astrServer, "Client '000000FF' connected to RCon file server."));
  EXPECT_TRUE(Exists("000000FF_S2C.rcon"));  // the answer to the secret
  rcc.ExecuteCommand("2+3");
  // A mailbox holds one message until the other side has taken it, so the command, its echo and
  // its result need several rounds of server poll and client read.
  for (INDEX i = 0; i < 6; i++) {
    Frame();
    rcc.Process();
  }
  const std::vector<std::string> astr = Texts(ar);
  EXPECT_TRUE(Contains(astr, "> 2+3"));
  EXPECT_TRUE(Contains(astr, " 5 "));
  EXPECT_TRUE(rcc.IsConnected());
  // After the exchange no temporary file may be left beside the mailboxes.
  for (const std::string& str : FolderNames()) EXPECT_EQ(str.find(".tmp"), std::string::npos) << str;
  rcc.Disconnect();
}

TEST_F(RConFileTest, AWrongSecretIsDeniedRunsNothingAndIsNeverShown) {
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  // Both ends share this setting. It is wrong only while the client connects and is restored
  // before the first frame, which is when the server compares the secrets.
  rconSetPassword("not the secret");
  CRConClient rcc;
  rconSetNextFileClientID(0x1234);
  rcc.Connect(Address().c_str());
  rcc.ExecuteCommand("tst_iValue = 3");
  rconSetPassword("s3cret words");
  std::vector<std::string> astrAll;
  std::vector<Received> ar;
  rcc.AddMessageCallback(&Collect, &ar);
  // Collects what both ends print, since neither the server's log nor the client's may show the
  // secret.
  for (INDEX i = 0; i < 3; i++) {
    for (const std::string& str : Frame()) astrAll.push_back(str);
    conBeginCapture();
    rcc.Process();
    for (const std::string& str : Lines(conEndCapture())) astrAll.push_back(str);
  }
  EXPECT_TRUE(Contains(astrAll, "RCon client '00001234' was denied access."));
  EXPECT_FALSE(rcc.IsConnected());
  EXPECT_STREQ(rcc.GetConnectionError().c_str(), "Access denied.");
  EXPECT_TRUE(ar.empty());
  EXPECT_EQ(Settings().tst_iValue, 0);
  // It does not come back by itself (the command it sent before it knew is never run).
  std::filesystem::remove(Folder() + "00001234_C2S.rcon");
  rcc.ExecuteCommand("tst_iValue = 4");
  Frame();
  EXPECT_FALSE(Exists("00001234_C2S.rcon"));
  EXPECT_EQ(Settings().tst_iValue, 0);
  for (const std::string& str : astrAll) {
    // The secret the client sent contains this word, so a line quoting it would be found.
    EXPECT_EQ(str.find("secret"), std::string::npos) << str;
  }
  conBeginCapture();
  rconDumpConnections();
  EXPECT_TRUE(Contains(Lines(conEndCapture()), "File transport [0 clients]"));
  rcc.Disconnect();
}

TEST_F(RConFileTest, AClientThatGivesNoSecretGetsNothingAndIsDroppedAfterTenSeconds) {
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  // The mailbox is written by hand, without a CRConClient, because a real client would send its
  // secret first.
  Put("00000042_C2S.rcon", Message(RCMT_COMMAND) + Text("tst_iValue = 8"));
  Put("NewClient.rcon", "");
  const std::vector<std::string> astr = Frame();
  EXPECT_TRUE(Contains(astr, "sent a message before it was admitted"));
  // Output is forwarded to admitted clients only, so even after another poll this client must have
  // no S2C file.
  conInfoF("a line it must not see\n");
  Frame();
  EXPECT_FALSE(Exists("00000042_S2C.rcon"));
  EXPECT_EQ(Settings().tst_iValue, 0);
  std::vector<std::string> astrLater;
  // Ten frames add 11 seconds to the 1.1 that have passed since the server first saw the client,
  // which is beyond the limit of ten.
  for (INDEX i = 0; i < 10; i++) {
    for (const std::string& str : Frame()) astrLater.push_back(str);
  }
  EXPECT_TRUE(Contains(astrLater, "Client '00000042' gave no secret in time"));
}

TEST_F(RConFileTest, AnUntakenFirstMessageTimesOutAfterFiveSeconds) {
  std::filesystem::create_directories(Folder());
  chmod(Folder().c_str(), 0700);
  // The marker alone makes the client believe in a running server. No service is started, so its
  // first message stays in the folder untouched.
  Put("ServerActive.rcon", "");  // a server that never polls
  CRConClient rcc;
  rcc.Connect(Address().c_str());
  ASSERT_TRUE(rcc.IsConnected());
  Advance(4.0);
  rcc.Process();
  EXPECT_TRUE(rcc.IsConnected());
  // 4.0 and 1.5 seconds make 5.5, just past the limit, while the check at 4.0 was still within it.
  Advance(1.5);
  rcc.Process();
  EXPECT_FALSE(rcc.IsConnected());
  EXPECT_STREQ(rcc.GetConnectionError().c_str(), "Connection timed out.");
  rcc.Disconnect();
}

TEST_F(RConFileTest, AClientThatStopsReadingIsDroppedFortyFiveSecondsAfterItsLastActivity) {
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  CRConClient rcc;
  std::vector<Received> ar;
  Admit(rcc, 255, ar);
  conInfoF("first\n");
  conInfoF("second\n");  // waits: the first still fills the mailbox
  std::vector<std::string> astr;
  // The client's Process is not called, so its mailbox stays full. 40 frames are 44 seconds, just
  // short of 45; the 8 frames after them reach 52.8.
  for (INDEX i = 0; i < 40; i++) {
    for (const std::string& str : Frame()) astr.push_back(str);
  }
  EXPECT_FALSE(Contains(astr, "Due to its inactivity"));
  for (INDEX i = 0; i < 8; i++) {
    for (const std::string& str : Frame()) astr.push_back(str);
  }
  EXPECT_TRUE(Contains(astr, "Due to its inactivity client 'FF' was disconnected from RCon file server."));
  rcc.Disconnect();
}

TEST_F(RConFileTest, AtMostSixtyFourClientsAreKept) {
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  // The ids run from 0x100 to 0x140, which is 65 clients. 0x100 + 64 is 0x140, so the one refused
  // is the last in order of name.
  for (INDEX i = 0; i < 65; i++)
    Put(strPrintF("%1_C2S.rcon", strArg(ULONG(0x100 + i), "08X")).c_str(), Message(0));
  // Written after the mailboxes: this marker makes the server look for new clients, and one frame
  // has to find all 65.
  Put("NewClient.rcon", "");
  const std::vector<std::string> astr = Frame();
  EXPECT_TRUE(Contains(astr, "RCon file server is full; client '00000140' refused."));
  conBeginCapture();
  rconDumpConnections();
  EXPECT_TRUE(Contains(Lines(conEndCapture()), "File transport [64 clients]"));
}

// Damaged and hostile mailboxes of an admitted client and of strangers: each gives an error,
// none runs anything, none stops the server.
TEST_F(RConFileTest, HostileMailboxesAreReportedAndDropped) {
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  CRConClient rcc;
  std::vector<Received> ar;
  Admit(rcc, 0x77, ar);
  ASSERT_TRUE(rcc.IsConnected());
  const std::string strMine = "00000077_C2S.rcon";
  struct HostileCase {
    const char* hc_strWhat;
    std::string hc_strName;
    // The bytes are given with explicit lengths because they contain zeros. In the truncated text
    // 0x64 announces 100 characters while only 3 follow; fb ff ff ff is -5 as a little-endian
    // signed number. The huge case has 2 << 20 spaces, 2 MiB, in front of its command.
    std::string hc_strBytes;  // "<symlink>" and "<folder>" make those instead of a file
    // nullptr asks for no particular message; the case then only has to run nothing and leave the
    // server serving.
    const char* hc_strError;
  } ahc[] = {
      {"truncated text", strMine, Message(RCMT_COMMAND) + std::string("\x64\0\0\0tst", 7),
       "Invalid string length 100."},
      {"negative count", strMine, Message(RCMT_COMMAND) + std::string("\xfb\xff\xff\xff", 4),
       "Invalid string length -5."},
      {"type only", strMine, Message(RCMT_COMMAND), "Unexpected end of file."},
      {"three bytes", strMine, std::string("\1\0\0", 3), "Unexpected end of file."},
      {"empty", strMine, "", "Unexpected end of file."},
      {"bad type", strMine, Message(99) + Text("tst_iValue = 1"), nullptr},
      {"huge", strMine, Message(RCMT_COMMAND) + Text(std::string(2 << 20, ' ') + "tst_iValue = 1"),
       "larger than 1 MiB"},
      {"symbolic link", strMine, "<symlink>", "a symbolic link"},
      {"folder", strMine, "<folder>", "a folder"},
      {"junk name", "zz_C2S.rcon", Message(RCMT_COMMAND) + Text("tst_iValue = 1"),
       "not a client mailbox name"},
      {"lower case", "000000ab_C2S.rcon", Message(0), "not a client mailbox name"},
      {"nine digits", "0000000AB_C2S.rcon", Message(0), "not a client mailbox name"},
      {"stranger", "00000099_C2S.rcon", Message(RCMT_COMMAND) + Text("tst_iValue = 1"),
       "sent a message before it was admitted"},
      {"stranger's bad secret", "00000098_C2S.rcon",
       Message(RCMT_AUTHENTICATE) + std::string("\x40\0\0\0", 4), "was denied access"},
  };
  for (const HostileCase& hc : ahc) {
    SCOPED_TRACE(hc.hc_strWhat);
    if (hc.hc_strBytes == "<symlink>") {
      std::ofstream(m_strRoot + "/target") << "tst_iValue = 1";
      symlink((m_strRoot + "/target").c_str(), (Folder() + hc.hc_strName).c_str());
    } else if (hc.hc_strBytes == "<folder>") {
      std::filesystem::create_directories(Folder() + hc.hc_strName + "/inner");
    } else {
      Put(hc.hc_strName, hc.hc_strBytes);
    }
    // The admitted client's mailbox is polled anyway, but a file from an unknown client is looked
    // for only when this marker announces one.
    if (hc.hc_strName != strMine) Put("NewClient.rcon", "");
    std::vector<std::string> astr = Frame();
    // Both frames' lines are searched together, so it does not matter in which of them the error
    // is printed.
    for (const std::string& str : Frame()) astr.push_back(str);
    if (hc.hc_strError != nullptr) {
      bool bError = false;
      for (const std::string& str : astr) {
        if (str.find(hc.hc_strError) != std::string::npos) bError = true;
      }
      EXPECT_TRUE(bError) << Joined(astr);
    }
    // Several cases carry a command that would set this to 1, so a value other than 0 means that
    // one of them was executed.
    EXPECT_EQ(Settings().tst_iValue, 0);
    EXPECT_TRUE(std::filesystem::exists(m_strRoot + "/Temp/RCon/File/ServerActive.rcon"));
    // Clears the mailbox, whether file, link or folder with content, so the next case starts from
    // an empty place.
    std::filesystem::remove_all(Folder() + strMine);
  }
  // Dropping the linked mailbox must remove the link and not the file it points to.
  EXPECT_TRUE(std::filesystem::exists(m_strRoot + "/target"));
  rcc.Disconnect();
}

// Folders, FIFOs and links left under the markers' names, before the server starts and while
// it serves: each is cleared with a message (a link's target stays) and clients still get in.
TEST_F(RConFileTest, WhatIsLeftUnderAMarkersNameIsClearedAndClientsStillGetIn) {
  // The folders have content, so a plain unlink or rmdir would fail on them; the server has to
  // clear them recursively to put its own marker there.
  std::filesystem::create_directories(Folder() + "ServerActive.rcon/inner");
  std::filesystem::create_directories(Folder() + "NewClient.rcon/inner");
  chmod(Folder().c_str(), 0700);
  Put("NewClient.rcon/inner/file", "x");
  StartServer();
  ASSERT_NE(Serve("file"), nullptr);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"ServerActive.rcon"}));
  std::ofstream(m_strRoot + "/target") << "kept";
  const struct {
    const char* lc_strKind;
    const char* lc_strMessage;
  } alc[] = {{"folder", "removed 'NewClient.rcon': a folder."},
             {"fifo", "removed 'NewClient.rcon': a FIFO."},
             {"symlink", "removed 'NewClient.rcon': a symbolic link."}};
  // A fresh id in each round, so that mailboxes of the previous client cannot clash with the next
  // one.
  SLONG slID = 0x300;
  for (const auto& lc : alc) {
    SCOPED_TRACE(lc.lc_strKind);
    const std::string strMarker = Folder() + "NewClient.rcon";
    const std::string strKind = lc.lc_strKind;
    if (strKind == "folder") {
      std::filesystem::create_directories(strMarker + "/inner");
      Put("NewClient.rcon/inner/file", "x");
    } else if (strKind == "fifo") {
      // Opening a FIFO for reading normally blocks until a writer comes. The Frame below would
      // hang if the server opened this entry like an ordinary file.
      ASSERT_EQ(mkfifo(strMarker.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(symlink((m_strRoot + "/target").c_str(), strMarker.c_str()), 0);
    }
    EXPECT_TRUE(Contains(Frame(), lc.lc_strMessage));
    EXPECT_FALSE(Exists("NewClient.rcon"));
    // A client announces itself through the marker and is admitted.
    CRConClient rcc;
    std::vector<Received> ar;
    rconSetNextFileClientID(slID);
    conBeginCapture();
    rcc.Connect(Address().c_str());
    conEndCapture();
    ASSERT_TRUE(rcc.IsConnected()) << rcc.GetConnectionError().c_str();
    // The id is padded to eight digits here, so 0x300 appears as '00000300'. This shows that the
    // cleared name works as a marker again.
    EXPECT_TRUE(Contains(Frame(), strPrintF("Client '%1' connected to RCon file server.",
                                            strArg(ULONG(slID), "08X")).c_str()));
    rcc.Disconnect();
    // Gives the server a poll after the disconnect, before the next round puts something else
    // under the marker's name.
    Frame();
    slID++;
  }
  std::ifstream f(m_strRoot + "/target");
  std::string str;
  // If the target had been emptied or deleted through the link, nothing would be read and str
  // would stay empty, which fails the comparison.
  f >> str;
  EXPECT_EQ(str, "kept");
}

}  // namespace
}  // namespace contest

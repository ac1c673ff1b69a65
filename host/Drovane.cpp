// The host program: starts the engine (which prints its start-up report), applies the settings
// file, configuration files and "+name value" settings of its command line, runs console
// lines (interactively on the terminal, or from a file or standard input), plays a world
// headless when asked and shuts down.
#include <fcntl.h>
#include <histedit.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Files.h"
#include "Core/MetaData.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "Core/Window.h"
#include "BakeHost.h"
#include "DemoHost.h"
#include "HostProject.h"
#include "LanHost.h"
#include "NetHost.h"
#include "RConHost.h"
#include "ModelView.h"
#include "WorldView.h"
#include "ShadingCard.h"
#include "graphics/DiagnosticDisplays.h"
#include "graphics/DrawUtil.h"
#include "graphics/Font.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "graphics/Text.h"
#include "macro/parser/MacroParser.h"
#include "macro/program/MacroProgram.h"
#include "media/Sound.h"
#include "media/SoundResource.h"
#include "network/OnlineInterface.h"
#include "startup/Benchmark.h"
#include "startup/Engine.h"
#include "startup/SystemInfo.h"
#include "world/console/ConsoleCommands.h"
#include "world/console/ConsoleInput.h"
#include "world/console/Settings.h"
#include "world/simulation/Simulation.h"
#include "world/machine/VirtualMachine.h"

using namespace DrovaneEngine;

namespace {

// Ordinary lines go to standard output without tags; warnings, errors and fatal errors keep
// going to standard error, tagged, so that nothing shows twice on a terminal.
constexpr ULONG PROBLEM_TYPES = CMT_WARNING | CMT_ERROR | CMT_FATAL;

void PrintLine(void*, const char* strLine, ConsoleMessageType eType) {
  if ((ULONG(eType) & PROBLEM_TYPES) != 0) {
    return;
  }
  fputs(strLine, stdout);
  fputc('\n', stdout);
}

// ---- The command line ----

struct CHostOptions {
  std::string ho_strSettingsFile;               // --settings: read at start, written at exit
  std::vector<std::string> ho_astrConfigFiles;  // --config, in order
  bool ho_bConsole = false;                     // --console: the interactive console
  std::string ho_strScript;                     // --script: lines of a file, "-" standard input
  std::string ho_strRConSecretFile;             // --rcon-secret-file: the remote console's secret
  bool ho_bRConServe = false;                   // --rcon-serve
  std::string ho_strRConConnect;                // --rcon-connect: send lines there instead
  double ho_fRConWait = 2.0;                    // --rcon-wait: quiet seconds before the end
  drovane_host::CPlayOptions ho_po;             // --world, --load, --run, --step, --save, --macro,
                                                // --physics-trace
  drovane_host::CNetOptions ho_no;              // --server, --port, --connect, --seconds, --state-dump
  drovane_host::CDemoOptions ho_do;             // --record-demo, --demo, --net-trace
  double ho_dFindServers = -1.0;                // --find-servers SECONDS
  std::string ho_strPlayFile;                   // --play: a sound file to play to its end
  std::string ho_strMacroCheck;                 // --macro-check: a macro source or ".mac" to compile
  std::string ho_strMacroPrint;                 // --macro-print: the program printed back
  std::string ho_strMacroSave;                  // --macro-save: the program as a ".mac" resource
  INDEX ho_ctFrames = -1;                       // --frames: frames drawn in a display mode; 0 until
                                                // the window closes; -1 without --frames
  bool ho_bScreenShot = false;                  // --screenshot: one before the last frame
  bool ho_bTestCard = false;                    // --testcard: the frames show the test card
  bool ho_bShadingCard = false;                 // --shadingcard: the frames show the shading card
  std::string ho_strModel;                      // --model: a model configuration the frames show
  std::string ho_strAnimation;                  // --anim: the animation it plays, looping
  bool ho_bSkeleton = false;                    // --skeleton: its skeleton over it
  bool ho_bBake = false;                        // --bake: bake the --world, write it back, exit
  bool ho_bHelp = false;
  std::string ho_strError;  // a bad option; empty when all were fine
};

const char* const _strUsage =
    "Usage: drovane [options] [+setting value]...\n"
    "  +name value      assign a setting (by its name or its alias) after start-up\n"
    "  --settings FILE  read the settings file at start and write it back at exit\n"
    "  --config FILE    run the sections of a configuration file (may be repeated)\n"
    "  --console        run console lines typed on the terminal (history, Tab completion)\n"
    "  --script FILE    run the console lines of FILE (\"-\": standard input), then exit\n"
    "  --rcon-secret-file FILE  the remote console's secret: the first line of an owner-only file\n"
    "  --rcon-serve     serve the console under the application root until SIGINT or SIGTERM\n"
    "  --rcon-connect ADDRESS  send the console lines to a served console (\"file:/path/to/root/\")\n"
    "                   and print what comes back; exit status 3 when the connection fails\n"
    "  --rcon-wait SECONDS  after the last line, wait this long without output (default 2)\n"
    "  --world FILE     start a world file and play it headless (its folder's *.scm scripts load first);\n"
    "                   with --frames it plays in real time in the frames' display mode, one step\n"
    "                   a frame drawn from the entity named \"Camera\" (else from 10 m out on +z), to\n"
    "                   the frame count, --run seconds, the window's close or Ctrl-C\n"
    "  --bake           with --world: bake its light maps and shadow buffers (progress on the console),\n"
    "                   write back each texture and shadow buffer that changed and exit\n"
    "  --load FILE      load a saved game and play it on instead\n"
    "  --run SECONDS    simulated time to play (default 0: start only)\n"
    "  --step SECONDS   simulated time per step, 0.001 to 0.1 (default 0.05)\n"
    "  --save FILE      save the game at the end of the run (a \".sav\" file)\n"
    "                   a missing or damaged world or saved game exits with status 1\n"
    "  --physics-trace FILE  write every body's position, rotation, velocity and sleep state every\n"
    "                   0.5 s of simulated time and at the end, sorted by name (a file that cannot\n"
    "                   be written exits with status 1)\n"
    "  --macro FILE     run a macro program in the world: source text (its errors are printed as\n"
    "                   FILE(LINE,COLUMN) : error : ..., its correct functions run) or a \".mac\";\n"
    "                   \"Main\" starts with the world, each named entity is a global; a file that\n"
    "                   cannot be read exits with status 1; a saved game keeps no macro threads\n"
    "  --play FILE      play a wave or MP3 file to its end through the sound back-end\n"
    "  --macro-check FILE  compile a macro program (source text, or a \".mac\" whose source is\n"
    "                   compiled again); errors go to standard error as FILE(LINE,COLUMN) : error : ...\n"
    "    --macro-print OUT  write the program printed back from its compiled tree\n"
    "    --macro-save OUT.mac  write the program as a \".mac\" resource\n"
    "                   exit status 0 without errors, 1 with errors, 2 when a file cannot be read\n"
    "                   or written; paths are relative to the application root\n"
    "  --frames N       start a display mode (gfx_iAPI, gfx_pixWinWidth x gfx_pixWinHeight), draw N\n"
    "                   frames under the frame-rate cap (+maxfps) and stop; --script and --console\n"
    "                   lines run before the display mode stops; exit status 1 when it cannot start.\n"
    "                   With an X display ($DISPLAY) the frames show in a window (gfx_bFullScreen:\n"
    "                   covering the monitor in gfx_pixResWidth x gfx_pixResHeight); N 0 draws until\n"
    "                   the window is closed or Ctrl-C\n"
    "    --screenshot   save a screenshot of the last frame in Temp/ScreenShots/\n"
    "    --testcard     draw the test card in every frame\n"
    "    --shadingcard  draw the shading card (the default shader's fills, texture, light, vertex\n"
    "                   colours, wireframe, skinning and blending) in every frame\n"
    "  --help           show this text\n"
    "Files named here are taken from the current folder (the application root); an absolute path\n"
    "must lie under it. Ctrl-C or SIGTERM ends a play at its next frame, cleanly (exit status 130\n"
    "or 143).\n";

// A macro program runs in a world that is played: "" when the options agree, else the error.
std::string CheckMacroPlayOptions(const drovane_host::CPlayOptions& po) {
  if (!po.po_strMacro.empty() && po.po_strWorld.empty() && po.po_strLoad.empty()) {
    return "--macro needs --world or --load";
  }
  return "";
}

// The usage text with the network options before --play.
std::string Usage() {
  std::string str = _strUsage;
  const size_t i = str.find("  --play FILE");
  return str.substr(0, i) + drovane_host::nh_strUsage + drovane_host::dh_strUsage +
         drovane_host::lh_strUsage + str.substr(i);
}

// The options that take a value: a value that is missing or looks like the next option
// ("--world --run 5") is refused before anything runs.
bool TakesValue(const std::string& strArg) {
  static const char* const astrOptions[] = {
      "--settings", "--config",  "--script",      "--rcon-secret-file", "--rcon-connect", "--rcon-wait",
      "--world",    "--load",    "--run",         "--step",             "--save",         "--macro",
      "--play",     "--frames",  "--macro-check", "--macro-print",      "--macro-save",   "--server",
      "--connect",  "--port",    "--seconds",     "--state-dump",       "--calls",        "--record-demo",
      "--demo",     "--net-trace", "--find-servers", "--model", "--anim", "--physics-trace"};
  if (!strArg.empty() && strArg[0] == '+') return true;
  return std::find(std::begin(astrOptions), std::end(astrOptions), strArg) != std::end(astrOptions);
}

CHostOptions ParseOptions(const std::vector<const char*>& apchArgs) {
  CHostOptions ho;
  const INDEX ctArgs = INDEX(apchArgs.size());
  for (INDEX i = 1; i < ctArgs; i++) {
    const std::string strArg = apchArgs[size_t(i)];
    auto Value = [&](std::string& strOut) {
      if (i + 1 >= ctArgs) {
        ho.ho_strError = strArg + " needs a value";
        return;
      }
      strOut = apchArgs[size_t(++i)];
    };
    if (TakesValue(strArg) && (i + 1 >= ctArgs || std::string(apchArgs[size_t(i + 1)]).rfind("--", 0) == 0)) {
      ho.ho_strError = strArg + " needs a value";
      break;
    }
    int iArg = int(i);
    if (!strArg.empty() && strArg[0] == '+') {
      if (strArg.size() == 1) {
        ho.ho_strError = "+ needs the name of a setting";
        break;
      }
      i++;  // the setting's value; vmProcessCmdArgs reads the pair
    } else if (drovane_host::nhParseOption(int(ctArgs), apchArgs.data(), iArg, ho.ho_no, ho.ho_strError)) {
      i = INDEX(iArg);
    } else if (drovane_host::dhParseOption(int(ctArgs), apchArgs.data(), iArg, ho.ho_do, ho.ho_strError)) {
      i = INDEX(iArg);
    } else if (drovane_host::lhParseOption(int(ctArgs), apchArgs.data(), iArg, ho.ho_dFindServers,
                                           ho.ho_strError)) {
      i = INDEX(iArg);
    } else if (strArg == "--settings") {
      Value(ho.ho_strSettingsFile);
    } else if (strArg == "--config") {
      std::string str;
      Value(str);
      ho.ho_astrConfigFiles.push_back(str);
    } else if (strArg == "--console") {
      ho.ho_bConsole = true;
    } else if (strArg == "--script") {
      Value(ho.ho_strScript);
    } else if (strArg == "--rcon-secret-file") {
      Value(ho.ho_strRConSecretFile);
    } else if (strArg == "--rcon-serve") {
      ho.ho_bRConServe = true;
    } else if (strArg == "--rcon-connect") {
      Value(ho.ho_strRConConnect);
    } else if (strArg == "--rcon-wait") {
      std::string str;
      Value(str);
      char* pchEnd = nullptr;
      ho.ho_fRConWait = str.empty() ? -1.0 : strtod(str.c_str(), &pchEnd);
      if (ho.ho_strError.empty() &&
          (pchEnd == nullptr || *pchEnd != 0 || !(ho.ho_fRConWait >= 0.0) || ho.ho_fRConWait > 3600.0)) {
        ho.ho_strError = "--rcon-wait needs seconds from 0 to 3600";
      }
    } else if (strArg == "--world") {
      Value(ho.ho_po.po_strWorld);
    } else if (strArg == "--load") {
      Value(ho.ho_po.po_strLoad);
    } else if (strArg == "--save") {
      Value(ho.ho_po.po_strSave);
    } else if (strArg == "--macro") {
      Value(ho.ho_po.po_strMacro);
    } else if (strArg == "--physics-trace") {
      Value(ho.ho_po.po_strPhysicsTrace);
    } else if (strArg == "--run" || strArg == "--step") {
      std::string str;
      Value(str);
      char* pchEnd = nullptr;
      const double d = str.empty() ? -1.0 : strtod(str.c_str(), &pchEnd);
      const bool bRun = strArg == "--run";
      const bool bOK =
          pchEnd != nullptr && *pchEnd == 0 && (bRun ? (d >= 0.0 && d <= 1e6) : (d >= 0.001 && d <= 0.1));
      if (ho.ho_strError.empty() && !bOK) {
        ho.ho_strError =
            bRun ? "--run needs seconds from 0 to 1000000" : "--step needs seconds from 0.001 to 0.1";
      }
      (bRun ? ho.ho_po.po_dRunSeconds : ho.ho_po.po_dStepSeconds) = d;
    } else if (strArg == "--play") {
      Value(ho.ho_strPlayFile);
    } else if (strArg == "--macro-check") {
      Value(ho.ho_strMacroCheck);
    } else if (strArg == "--macro-print") {
      Value(ho.ho_strMacroPrint);
    } else if (strArg == "--macro-save") {
      Value(ho.ho_strMacroSave);
    } else if (strArg == "--frames") {
      std::string str;
      Value(str);
      char* pchEnd = nullptr;
      const long l = str.empty() ? -1 : strtol(str.c_str(), &pchEnd, 10);
      if (ho.ho_strError.empty() && (pchEnd == nullptr || *pchEnd != 0 || l < 0 || l > 1000000)) {
        ho.ho_strError = "--frames needs a count from 0 (until the window closes) to 1000000";
      }
      ho.ho_ctFrames = INDEX(l);
    } else if (strArg == "--screenshot") {
      ho.ho_bScreenShot = true;
    } else if (strArg == "--testcard") {
      ho.ho_bTestCard = true;
    } else if (strArg == "--shadingcard") {
      ho.ho_bShadingCard = true;
    } else if (strArg == "--model") {
      Value(ho.ho_strModel);
    } else if (strArg == "--anim") {
      Value(ho.ho_strAnimation);
    } else if (strArg == "--skeleton") {
      ho.ho_bSkeleton = true;
    } else if (strArg == "--bake") {
      ho.ho_bBake = true;
    } else if (strArg == "--help" || strArg == "-h") {
      ho.ho_bHelp = true;
    } else {
      ho.ho_strError = "unknown option " + strArg;
    }
    if (!ho.ho_strError.empty()) {
      break;
    }
  }
  if (ho.ho_strError.empty()) {
    // --port also names the port --find-servers asks.
    drovane_host::CNetOptions noChecked = ho.ho_no;
    if (ho.ho_dFindServers >= 0) noChecked.no_iPort = -1;
    ho.ho_strError = drovane_host::nhCheckOptions(noChecked);
  }
  if (ho.ho_strError.empty() && ho.ho_dFindServers >= 0 &&
      (ho.ho_no.IsServing() || ho.ho_no.IsJoining() || !ho.ho_po.po_strWorld.empty() ||
       !ho.ho_po.po_strLoad.empty() || !ho.ho_do.do_strPlay.empty())) {
    ho.ho_strError = "--find-servers excludes --world, --load, --server, --connect and --demo";
  }
  if (ho.ho_strError.empty()) {
    const bool bSession = !ho.ho_po.po_strWorld.empty() || !ho.ho_po.po_strLoad.empty() ||
                          ho.ho_no.IsServing() || ho.ho_no.IsJoining();
    ho.ho_strError = drovane_host::dhCheckOptions(ho.ho_do, bSession);
  }
  if (ho.ho_strError.empty() && !ho.ho_po.po_strWorld.empty() && !ho.ho_po.po_strLoad.empty()) {
    ho.ho_strError = "--world and --load exclude each other";
  }
  if (ho.ho_strError.empty() && ho.ho_po.po_strWorld.empty() && ho.ho_po.po_strLoad.empty() &&
      !ho.ho_po.po_strSave.empty()) {
    ho.ho_strError = "--save needs --world or --load";
  }
  if (ho.ho_strError.empty() && ho.ho_po.po_strWorld.empty() && ho.ho_po.po_strLoad.empty() &&
      !ho.ho_po.po_strPhysicsTrace.empty()) {
    ho.ho_strError = "--physics-trace needs --world or --load";
  }
  if (ho.ho_strError.empty()) {
    ho.ho_strError = CheckMacroPlayOptions(ho.ho_po);
  }
  if (ho.ho_strError.empty() && ho.ho_bBake &&
      (ho.ho_po.po_strWorld.empty() || ho.ho_ctFrames >= 0 || !ho.ho_po.po_strSave.empty() ||
       !ho.ho_po.po_strMacro.empty() || ho.ho_no.IsServing() || ho.ho_no.IsJoining())) {
    ho.ho_strError = "--bake needs --world and excludes --frames, --save, --macro, --server and --connect";
  }
  if (ho.ho_strError.empty() && ho.ho_strMacroCheck.empty() &&
      (!ho.ho_strMacroPrint.empty() || !ho.ho_strMacroSave.empty())) {
    ho.ho_strError = "--macro-print and --macro-save need --macro-check";
  }
  if (ho.ho_strError.empty() && ho.ho_ctFrames < 0 &&
      (ho.ho_bScreenShot || ho.ho_bTestCard || ho.ho_bShadingCard)) {
    ho.ho_strError = "--screenshot, --testcard and --shadingcard need --frames";
  }
  if (ho.ho_strError.empty() && ho.ho_ctFrames < 0 && !ho.ho_strModel.empty()) {
    ho.ho_strError = "--model needs --frames";
  }
  if (ho.ho_strError.empty() && ho.ho_strModel.empty() && (!ho.ho_strAnimation.empty() || ho.ho_bSkeleton)) {
    ho.ho_strError = "--anim and --skeleton need --model";
  }
  return ho;
}

// ---- Ctrl-C and SIGTERM ----
// SIGINT (and SIGTERM) asks the running console line to stop (the machine polls the request in
// loops and calls) instead of ending the process, so that the settings are still saved at exit.
// While a world plays, it ends the play at its next frame as the play's end does (the script
// running at that moment is stopped, the others finish their step), and nothing runs after it.
// In the interactive console SIGINT only acts while a line runs. A second signal before the
// first was dealt with ends the process at once. The exit status is 128 and the signal.
volatile sig_atomic_t _bLineRunning = 0;  // the interactive console runs a line
volatile sig_atomic_t _bInterrupted = 0;  // a signal has not been dealt with yet
volatile sig_atomic_t _iSignal = 0;       // the first signal that ended the run
volatile sig_atomic_t _bPlaying = 0;      // a world plays (hpPlay, a network play, a demo)
bool _bInteractive = false;

void OnInterrupt(int iSignal) {
  if (_bInteractive && !_bLineRunning && iSignal == SIGINT) {
    return;  // at the prompt
  }
  if (_bInterrupted) {
    signal(iSignal, SIG_DFL);
    raise(iSignal);
    return;
  }
  _bInterrupted = 1;
  _iSignal = iSignal;
  if (_bPlaying) {
    drovane_host::hpRequestStop(iSignal);
  } else {
    vmRequestInterrupt();
  }
}

// The interactive console restarts its terminal reads after a signal; the script mode lets a
// read of standard input end, so that a signal stops a script that waits for input too.
void InstallInterruptHandler(bool bInteractive) {
  _bInteractive = bInteractive;
  struct sigaction sa = {};
  sa.sa_handler = &OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = bInteractive ? SA_RESTART : 0;
  sigaction(SIGINT, &sa, nullptr);
  // The interactive console waits at its prompt whatever the signal: SIGTERM keeps its default
  // there and ends the process.
  if (bInteractive) sa.sa_handler = SIG_DFL;
  sigaction(SIGTERM, &sa, nullptr);
}

// The exit status of a run a signal ended: 130 for SIGINT, 143 for SIGTERM.
int SignalExitCode() { return 128 + int(_iSignal != 0 ? _iSignal : SIGINT); }

// ---- Running lines ----

bool _bLineFailed = false;  // a line of the script or console stopped with an error

// Runs one line; empty lines are skipped. The console prints its output and errors.
void RunLine(const std::string& strLine) {
  size_t iFirst = strLine.find_first_not_of(" \t\r\n");
  if (iFirst == std::string::npos) {
    return;
  }
  size_t iLast = strLine.find_last_not_of(" \t\r\n");
  if (drovane_host::rchIsConnected()) {
    // Connected to a served console: the line runs there.
    drovane_host::rchSendLine(strLine.substr(iFirst, iLast - iFirst + 1), _bInteractive);
    return;
  }
  if (!vmExecuteConsoleLine(strLine.substr(iFirst, iLast - iFirst + 1).c_str())) _bLineFailed = true;
  conFlushLogs();
}

// Runs the lines of a text until an interruption; the last line may lack its line feed.
void RunLines(const std::string& strText) {
  size_t iStart = 0;
  while (!_bInterrupted && iStart < strText.size()) {
    size_t iEnd = strText.find('\n', iStart);
    if (iEnd == std::string::npos) iEnd = strText.size();
    RunLine(strText.substr(iStart, iEnd - iStart));
    iStart = iEnd + 1;
  }
}

// Reads a script file as it is now: a regular file up to its size when opened (it may be the
// host's own log, which running it makes grow), anything else (a pipe, a terminal) to its end.
// FALSE, with the error reported, when it cannot be read; also when an interruption stops it.
bool ReadScriptFile(const std::string& strScript, std::string& strText) {
  auto Fail = [&](const char* strReason) {
    conErrorF("Cannot run script %1: %2\n", strArg(strScript.c_str(), "q"), strReason);
    corSetExitCode(2);
    return false;
  };
  const int iFD = open(strScript.c_str(), O_RDONLY | O_CLOEXEC);
  if (iFD < 0) return Fail(strerror(errno));
  struct stat st;
  if (fstat(iFD, &st) != 0) {
    const int iErr = errno;
    close(iFD);
    return Fail(strerror(iErr));
  }
  if (S_ISDIR(st.st_mode)) {
    close(iFD);
    return Fail("it is a folder");
  }
  const off_t ctWanted = S_ISREG(st.st_mode) ? st.st_size : -1;
  char ach[65536];
  while (!_bInterrupted && (ctWanted < 0 || off_t(strText.size()) < ctWanted)) {
    size_t ctAsk = sizeof(ach);
    if (ctWanted >= 0) ctAsk = std::min(ctAsk, size_t(ctWanted - off_t(strText.size())));
    const ssize_t ct = read(iFD, ach, ctAsk);
    if (ct < 0 && errno == EINTR) continue;
    if (ct < 0) {
      const int iErr = errno;
      close(iFD);
      return Fail(strerror(iErr));
    }
    if (ct == 0) break;
    strText.append(ach, size_t(ct));
  }
  close(iFD);
  return !_bInterrupted;
}

// The non-interactive mode: every line of the file or of standard input. A file is run as it
// was when it was opened, so a run that appends to it (the host's own log) ends. SIGINT stops
// the running line and skips the rest.
void RunScript(const std::string& strScript) {
  if (strScript == "-") {
    std::string strLine;
    int ch;
    while (!_bInterrupted && (ch = fgetc(stdin)) != EOF) {
      if (ch == '\n') {
        RunLine(strLine);
        strLine.clear();
      } else {
        strLine += char(ch);
      }
    }
    if (!_bInterrupted) RunLine(strLine);
  } else {
    std::string strText;
    if (ReadScriptFile(strScript, strText)) RunLines(strText);
  }
  if (_bInterrupted) {
    conErrorF("Interrupted: the rest of %1 is not run.\n", strArg(strScript.c_str(), "q"));
    conFlushLogs();
    corSetExitCode(SignalExitCode());
  }
}

// TRUE when the two paths name one file (the same device and inode).
bool IsSameFile(const std::string& str1, const std::string& str2) {
  struct stat st1, st2;
  return stat(str1.c_str(), &st1) == 0 && stat(str2.c_str(), &st2) == 0 && st1.st_dev == st2.st_dev &&
         st1.st_ino == st2.st_ino;
}

// The host's log, as Core opens it for the application ("Temp/<name>.log" under the root).
std::string HostLogPath() {
  return filSoftToHardPath(strPrintF("Temp/%1.log", corGetApplicationName())).c_str();
}

// ---- The interactive console over libedit ----

// What the keys work from: the text the user typed last (completion and history searches go
// on from it while the line still shows what they produced).
struct CConsoleKeys {
  std::string ck_strShown;  // the line as the last completion or history move left it
  std::string ck_strTyped;  // the user's own text from which completion goes on
  SLONG ck_slTypedCaret = 0;
  std::string ck_strHistoryTyped;  // the prefix the history moves search with
  std::string ck_strHistoryShown;
};
CConsoleKeys _ck;

std::string CurrentLine(EditLine* pel, SLONG& slCaret) {
  const LineInfo* pli = el_line(pel);
  slCaret = SLONG(pli->cursor - pli->buffer);
  return std::string(pli->buffer, size_t(pli->lastchar - pli->buffer));
}

void ReplaceLine(EditLine* pel, const std::string& strLine, SLONG slCaret) {
  const LineInfo* pli = el_line(pel);
  el_cursor(pel, int(pli->lastchar - pli->cursor));
  pli = el_line(pel);
  el_deletestr(pel, int(pli->cursor - pli->buffer));
  el_insertstr(pel, strLine.c_str());
  if (slCaret >= 0 && size_t(slCaret) < strLine.size()) {
    el_cursor(pel, -int(strLine.size() - size_t(slCaret)));
  }
}

unsigned char Complete(EditLine* pel, bool bForward) {
  CConsoleInput& ci = vmGetConsoleInput();
  SLONG slCaret = 0;
  const std::string strLine = CurrentLine(pel, slCaret);
  if (strLine != _ck.ck_strShown) {
    // Edited by other keys: completion starts afresh from this text.
    _ck.ck_strTyped = strLine;
    _ck.ck_slTypedCaret = slCaret;
    ci.InitDrovaneSuggestion();
    // A path ending with a dot: show its members once before cycling through them.
    const CString strHead(strLine.substr(0, size_t(slCaret)).c_str());
    const CString strWord = CConsoleInput::GetLastToken(strHead);
    if (strWord.Length() > 1 && strWord[strWord.Length() - 1] == '.') {
      ci.DrovaneSuggestion(strWord);
      conFlushLogs();
    }
  }
  SLONG slNewCaret = 0;
  const CString strCompleted =
      bForward ? ci.ProcessInputLineForward(_ck.ck_strTyped.c_str(), _ck.ck_slTypedCaret, slNewCaret)
               : ci.ProcessInputLineBackward(_ck.ck_strTyped.c_str(), _ck.ck_slTypedCaret, slNewCaret);
  if (strCompleted == "") {
    return CC_REFRESH_BEEP;
  }
  _ck.ck_strShown = strCompleted.c_str();
  ReplaceLine(pel, _ck.ck_strShown, slNewCaret);
  return CC_REDISPLAY;
}

unsigned char CompleteForward(EditLine* pel, int) { return Complete(pel, true); }
unsigned char CompleteBackward(EditLine* pel, int) { return Complete(pel, false); }

unsigned char MoveInHistory(EditLine* pel, bool bPrevious) {
  CConsoleInput& ci = vmGetConsoleInput();
  SLONG slCaret = 0;
  const std::string strLine = CurrentLine(pel, slCaret);
  if (strLine != _ck.ck_strHistoryShown) {
    // A new search: what is typed now is the prefix.
    _ck.ck_strHistoryTyped = strLine;
    ci.ResetHistory();
  }
  const CString strPrefix(_ck.ck_strHistoryTyped.c_str());
  const SLONG slIndex = bPrevious ? ci.GotoPreviousCommand(strPrefix) : ci.GotoNextCommand(strPrefix);
  if (slIndex < 0) {
    return CC_REFRESH_BEEP;
  }
  _ck.ck_strHistoryShown = ci.GetCommand(slIndex).c_str();
  ReplaceLine(pel, _ck.ck_strHistoryShown, -1);
  return CC_REDISPLAY;
}

unsigned char HistoryPrevious(EditLine* pel, int) { return MoveInHistory(pel, true); }
unsigned char HistoryNext(EditLine* pel, int) { return MoveInHistory(pel, false); }

const char* Prompt(EditLine*) { return "drovane> "; }

void RunInteractiveConsole() {
  EditLine* pel = el_init("drovane", stdin, stdout, stderr);
  if (pel == nullptr) {
    conErrorF("The console cannot start on this terminal.\n");
    corSetExitCode(2);
    return;
  }
  el_set(pel, EL_EDITOR, "emacs");
  el_set(pel, EL_PROMPT, &Prompt);
  // The wide form keeps the names as given: the narrow el_set copies them into blocks that
  // el_end never frees, which a leak check reports at every exit.
  el_wset(pel, EL_ADDFN, L"drovane-complete", L"Complete the name before the cursor", &CompleteForward);
  el_wset(pel, EL_ADDFN, L"drovane-complete-back", L"Complete backwards", &CompleteBackward);
  el_wset(pel, EL_ADDFN, L"drovane-history-prev", L"Earlier command with the typed prefix", &HistoryPrevious);
  el_wset(pel, EL_ADDFN, L"drovane-history-next", L"Later command with the typed prefix", &HistoryNext);
  el_set(pel, EL_BIND, "^I", "drovane-complete", nullptr);
  el_set(pel, EL_BIND, "\033[Z", "drovane-complete-back", nullptr);
  el_set(pel, EL_BIND, "^P", "drovane-history-prev", nullptr);
  el_set(pel, EL_BIND, "^N", "drovane-history-next", nullptr);
  el_set(pel, EL_BIND, "\033[A", "drovane-history-prev", nullptr);
  el_set(pel, EL_BIND, "\033[B", "drovane-history-next", nullptr);
  el_set(pel, EL_BIND, "\033OA", "drovane-history-prev", nullptr);
  el_set(pel, EL_BIND, "\033OB", "drovane-history-next", nullptr);
  conLogF("Console ready: type a command, Tab completes, Up/Down search the history, Ctrl-D ends.\n");
  conFlushLogs();
  for (;;) {
    int ctChars = 0;
    const char* strLine = el_gets(pel, &ctChars);
    if (strLine == nullptr || ctChars <= 0) {
      fputc('\n', stdout);
      break;
    }
    _ck = CConsoleKeys();
    // A Ctrl-C stops this line only; the console goes on with the next.
    vmClearInterrupt();
    _bInterrupted = 0;
    _bLineRunning = 1;
    RunLine(std::string(strLine, size_t(ctChars)));
    _bLineRunning = 0;
    _bInterrupted = 0;
    vmClearInterrupt();
  }
  el_end(pel);
}

// ---- Playing a sound file ----

// Plays the file (a path of the host's file system) on a channel of a sound list of its own,
// in real time, until it ends or Ctrl-C; FALSE (with the error printed) when it cannot play.
bool PlaySoundFile(const std::string& strFile) {
  std::string strPath = strFile;
  if (strPath.empty() || strPath[0] != '/') {
    char ach[4096];
    if (getcwd(ach, sizeof(ach)) == nullptr) {
      conErrorF("Cannot play %1: %2\n", strArg(strFile.c_str(), "q"), strerror(errno));
      return false;
    }
    strPath = std::string(ach) + "/" + strPath;
  }
  const std::string strSoft = "$" + strPath;
  const bool bMP3 = strMatches(strFile.c_str(), "*.mp3") || strMatches(strFile.c_str(), "*.mp2");
  CWAVStreamingSound ws;
  CMP3StreamingSound ms;
  // They live on the stack: the channel's counted reference must never be their last.
  ws.AddRef();
  ms.AddRef();
  CBaseSound* pbs = &ws;
  try {
    if (bMP3) {
      ms.Create_t(strSoft.c_str());
      if (!snd_bMP3Enabled) {
        conErrorF("Cannot play %1: MP3 playing is disabled.\n", strArg(strFile.c_str(), "q"));
        return false;
      }
      pbs = &ms;
    } else {
      ws.Create_t(strSoft.c_str());
    }
  } catch (const CException& ex) {
    conErrorF("Cannot play %1: %2\n", strArg(strFile.c_str(), "q"), ex.GetDescription());
    return false;
  }
  CSoundFeeder* pfProbe = pbs->CreateFeeder();
  const bool bBound = static_cast<CStreamingSoundFeeder*>(pfProbe)->strf_psSound != nullptr;
  delete pfProbe;
  if (!bBound) {
    conErrorF("Cannot play %1: the file holds no sound this engine can play.\n",
              strArg(strFile.c_str(), "q"));
    return false;
  }
  if (sfx_eCurrentAPI == SFX_API_NULL) {
    conErrorF("Cannot play %1: no sound back-end runs (choose one with +sfx_iAPI 1 or 3).\n",
              strArg(strFile.c_str(), "q"));
    return false;
  }
  conInfoF("Playing %1 (%2 s, %3 Hz, %4 channel(s)).\n", strArg(strFile.c_str(), "q"), pbs->bs_tmLength,
           pbs->bs_iFrequency, pbs->bs_ctChannels);
  CSoundSyncList ssl;
  CSoundChannel sc;
  sc.Initialize(&ssl);
  const Time tmStart = timUptimeNow();
  ssl.UpdateList(tmStart);
  sc.Play(pbs, 0);
  // A stream's end is reported by its feeder; the length only bounds a stream that never ends.
  const double dLimit = double(pbs->bs_tmLength) + 5.0;
  while (!_bInterrupted && ssl.IsChannelInList(&sc) && (timUptimeNow() - tmStart).GetSecondsD() < dLimit) {
    usleep(10000);
    ssl.UpdateList(timUptimeNow());
  }
  sc.Stop();
  ssl.UpdateList(timUptimeNow());
  usleep(100000);  // a device that mixes on its own thread writes out what it holds
  return !_bInterrupted;
}

// ---- Checking a macro program ----

// Compiles the macro program of the file (source text, or a ".mac" resource whose stored source
// is compiled again), prints its errors to standard error, and writes the printed program and
// the resource when asked. Returns the exit status: 0 without errors, 1 with errors, 2 when a
// file cannot be read or written.
int CheckMacroProgram(const CHostOptions& ho) {
  const char* strFile = ho.ho_strMacroCheck.c_str();
  std::string strSource;
  try {
    CStream strm;
    strm.OpenFile_t(strFile, "r");
    if (mdIsGenericFileStream(strm)) {
      strm.Close();
      Ptr<CMacroProgram> pmpStored =
          static_cast<CMacroProgram*>(resObtainResource_t(CMacroProgram::md_pdtDataType, strFile));
      strSource = pmpStored->GetCode().c_str();
      // Only its source was wanted: the file leaves the stock again.
      pmpStored = nullptr;
      resFreeUnusedStock();
    } else {
      const SLONG slSize = strm.GetSize_t();
      strSource.resize(size_t(slSize));
      if (slSize > 0) strm.Read_t(strSource.data(), slSize);
    }
  } catch (const CException& ex) {
    fprintf(stderr, "%s : error : %s\n", strFile, ex.GetDescription());
    return 2;
  }

  // A zero byte ends no source text: it is an error at its place, and the text before it is
  // compiled.
  int iResult = 0;
  const size_t iZero = strSource.find('\0');
  if (iZero != std::string::npos) {
    INDEX iLine = 1, iColumn = 1;
    for (size_t i = 0; i < iZero; i++) {
      iColumn = strSource[i] == '\n' ? 1 : iColumn + 1;
      iLine += strSource[i] == '\n';
    }
    fprintf(stderr, "%s(%d,%d) : error : A macro program's text holds no zero byte.\n", strFile, int(iLine),
            int(iColumn));
    strSource.resize(iZero);
    iResult = 1;
  }

  Ptr<CMacroProgram> pmp = new CMacroProgram;
  pmp->Compile(strSource.c_str());
  for (INDEX i = 0; i < mpaGetErrorCount(); i++) {
    const CMacroError& me = mpaGetError(i);
    fprintf(stderr, "%s(%d,%d) : error : %s\n", strFile, int(me.mer_iLineNumber), int(me.mer_iColumn + 1),
            me.GetErrorDescription().c_str());
  }
  if (pmp->mp_bHasErrors) iResult = 1;

  try {
    if (!ho.ho_strMacroSave.empty()) {
      Ptr<CResourceFile> prf = new CResourceFile;
      prf->RegisterResource(pmp.Get(), -1);
      prf->SaveFileAs_t(ho.ho_strMacroSave.c_str());
      prf->RemoveResource(pmp.Get());
    }
    if (!ho.ho_strMacroPrint.empty()) {
      pmp->FillSourceCode();
      const CString strPrinted = pmp->GetCode();
      CStream strm;
      strm.OpenFile_t(ho.ho_strMacroPrint.c_str(), "ws");
      if (strPrinted.Length() > 0) strm.Write_t(strPrinted.c_str(), strPrinted.Length());
      strm.Close_t();
    }
  } catch (const CException& ex) {
    fprintf(stderr, "%s : error : %s\n", strFile, ex.GetDescription());
    return 2;
  }
  return iResult;
}

// ---- Frames ----

// Starts a display mode and draws the frames: each frame is drawn with the diagnostic displays
// whose settings are on, a screenshot request is served from the common draw port, and the
// frame is presented under the frame-rate cap and ticks the frame benchmark. pfnWhileUp runs
// after the frames, while the display mode is still up (the console lines of the run).
int RunFrames(const CHostOptions& ho, void (*pfnWhileUp)(const CHostOptions&)) {
  // The test card, drawn with blending and the depth test off: the left half a checkerboard of
  // 16-pixel cells (white first), the right top a gradient (red, green, blue, white from the top
  // left to the bottom right), the right bottom dark blue with "Drovane" in white in the default
  // font at scale 3 and a yellow disc clear of the corners.
  auto DrawTestCard = [](CDrawPort* pdp, CFontInstance& fi) {
    const SLONG w = pdp->GetWidth(), h = pdp->GetHeight();
    _gfxDisableBlend();
    _gfxDisableDepthBuffer();
    {
      CDrawPort dpLeft = pdp->CreateSubDrawPort(Box2l{0, 0, w / 2, h});
      CCurrentDrawPort cdp(&dpLeft, TRUE);
      gfuCheckerboard(16, 0xFFFFFFFF, 0xFF000000);
    }
    {
      CDrawPort dpRight = pdp->CreateSubDrawPort(Box2l{w / 2, h / 2, w, h});
      CCurrentDrawPort cdp(&dpRight, TRUE);
      gfuFill(0xFF000080);
    }
    CCurrentDrawPort cdp(pdp, TRUE);
    gfuGradient3f(Box3f{FLOAT(w / 2), 0.0f, 0.0f, FLOAT(w), FLOAT(h / 2), 0.0f}, 0xFFFF0000, 0xFF00FF00,
                  0xFF0000FF, 0xFFFFFFFF);
    // With blending off, text drawing switches it on around itself.
    const BOOL bNoAlphaBlending = gfx_bNoAlphaBlending;
    gfx_bNoAlphaBlending = TRUE;
    fi.SetSize(FNT_FONT_HEIGHT, 3.0f);
    gfuSetCurrentFont(&fi);
    const FLOAT fQuarterW = FLOAT(w) / 4.0f, fQuarterH = FLOAT(h) / 4.0f;
    gfuPutColorText3f("Drovane",
                      Vector3f{FLOAT(w / 2) + fQuarterW * 0.125f, FLOAT(h / 2) + fQuarterH * 0.125f, 0.0f},
                      0xFFFFFFFF);
    gfuSetCurrentFont(nullptr);
    gfx_bNoAlphaBlending = bNoAlphaBlending;
    const FLOAT fRadius = std::min(fQuarterW, fQuarterH) * 0.5f;
    gfuFillCircle(
        Vector3f{FLOAT(w / 2) + fQuarterW * 2.0f - fRadius * 1.5f, FLOAT(h / 2) + fQuarterH * 1.2f, 0.0f},
        Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, fRadius, fRadius, 0xFFFFFF00);
  };
  // Full screen takes the monitor's resolution settings; it needs a display to cover.
  const bool bFullScreen = gfx_bFullScreen && wndGetNativeDisplay() != nullptr;
  try {
    gfxStartDisplayMode_t(GfxAPI(gfx_iAPI), bFullScreen ? gfx_pixResWidth : gfx_pixWinWidth,
                          bFullScreen ? gfx_pixResHeight : gfx_pixWinHeight, 0, 0, 0);
  } catch (const CException& ex) {
    fprintf(stderr, "%s\n", ex.GetDescription());
    return 1;
  }
  CWindow* pwndOutput = _gfx_pwcCommon != nullptr ? _gfx_pwcCommon->wc_pwndWindow : nullptr;
  if (ho.ho_ctFrames == 0 && pwndOutput == nullptr) {
    gfxStopDisplayMode();
    fprintf(stderr, "--frames 0 draws until the window is closed: it needs an X display ($DISPLAY).\n");
    return 2;
  }
  Ptr<CFont> pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
  CFontInstance fi(pfnt);
  CFontInstance fiDisplays(pfnt);
  std::unique_ptr<drovane_host::CShadingCard> pscCard;
  if (ho.ho_bShadingCard) pscCard = std::make_unique<drovane_host::CShadingCard>();
  std::unique_ptr<drovane_host::CModelView> pmvModel;
  if (!ho.ho_strModel.empty()) {
    pmvModel = drovane_host::CModelView::Load(ho.ho_strModel, ho.ho_strAnimation, ho.ho_bSkeleton);
    if (pmvModel == nullptr) {
      pscCard.reset();
      fiDisplays.SetFont(nullptr);
      fi.SetFont(nullptr);
      gfxStopDisplayMode();
      return 1;
    }
  }
  const bool bPlaying = !ho.ho_po.po_strWorld.empty() || !ho.ho_po.po_strLoad.empty();
  const auto tmStart = std::chrono::steady_clock::now();
  INDEX iFrame = 0;
  // One frame; false when the frames end: the count drawn, the window closed or Ctrl-C.
  auto Frame = [&]() -> bool {
    if ((ho.ho_ctFrames != 0 && iFrame >= ho.ho_ctFrames) || _bInterrupted) {
      return false;
    }
    // The window's news first: a close ends the frames as Ctrl-C does, a new size reshapes the
    // canvas before it is drawn.
    wndPumpMessages();
    if (pwndOutput != nullptr && wndIsCloseRequested(pwndOutput)) {
      return false;
    }
    if (pwndOutput != nullptr) {
      gfxResizeWindowCanvas(_gfx_pwcCommon);
    }
    if (ho.ho_bScreenShot && iFrame == ho.ho_ctFrames - 1) {
      gfuTakeScreenShot();
    }
    iFrame++;
    CDrawPort* pdp = _gfx_pwcCommon->cv_pdpDrawPort;
    if (pdp == nullptr) {
      return true;  // a resize the back-end could not follow; the next frame tries again
    }
    {
      CCurrentDrawPort cdp(pdp, TRUE);
      gfuClear(0xFF000000);
      if (ho.ho_bTestCard) {
        DrawTestCard(pdp, fi);
      }
      if (pmvModel != nullptr) {
        pmvModel->Draw(pdp, iFrame - 1);
      }
      if (bPlaying && simGetCurrent() != nullptr) {
        // The world of the step just taken, from its camera.
        drovane_host::wvRenderWorld(pdp);
      }
    }
    if (pscCard != nullptr && !pscCard->Draw(pdp)) {
      fprintf(stderr, "The shading card needs the default shader, which this display mode lacks.\n");
      pscCard.reset();
    }
    {
      // The frame rate, profiler, geometry and memory displays over the frame, then the
      // benchmark's progress; each draws only while its setting is on.
      CCurrentDrawPort cdp(pdp, TRUE);
      dbgShowDebugInfo(pdp, fiDisplays, fiDisplays, fiDisplays);
      bmkShowProgress(pdp);
    }
    gfuPerformScreenShotTaking(pdp);
    gfxLimitFrameRate(0);
    gfxSwapBuffers(_gfx_pwcCommon, 0);
    if (!bPlaying) {
      bmkTick();  // a played world ticks the benchmark at each of its steps
    }
    if (bPlaying) {
      // A world plays in real time: one step of simulated time a frame.
      std::this_thread::sleep_until(tmStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(iFrame * ho.ho_po.po_dStepSeconds)));
    }
    return true;
  };
  int iResult = 0;
  if (bPlaying) {
    drovane_host::CPlayOptions po = ho.ho_po;
    po.po_fnFrame = Frame;
    iResult = drovane_host::hpPlay(po);
    drovane_host::wvForgetNames();
  } else {
    while (Frame()) {
    }
  }
  if (pfnWhileUp != nullptr && !_bInterrupted) pfnWhileUp(ho);
  pscCard.reset();
  pmvModel.reset();
  fiDisplays.SetFont(nullptr);
  fi.SetFont(nullptr);
  pfnt = nullptr;
  gfxStopDisplayMode();
  return iResult;
}

// ---- The application's life ----

CHostOptions _ho;  // parsed before the engine starts

// The root the engine's soft paths start from, canonical: the host runs in it.
std::string ApplicationRoot() {
  char ach[PATH_MAX + 1];
  if (getcwd(ach, sizeof(ach)) == nullptr) return std::string();
  char* pchReal = realpath(ach, nullptr);
  std::string str = pchReal != nullptr ? pchReal : ach;
  free(pchReal);
  return str;
}

// A path of the command line as the engine's soft path: a relative path is taken from the
// current folder (the application root) as it is, an absolute one inside the root becomes the
// path under it (its folder is compared canonically, since the file may not exist yet), and
// one outside the root is refused with a message naming the root.
bool MakeSoftPath(const char* strOption, std::string& strPath) {
  if (strPath.empty() || strPath[0] != '/') return true;
  const std::string strRoot = ApplicationRoot();
  const size_t iSlash = strPath.rfind('/');
  const std::string strFolder = iSlash == 0 ? std::string("/") : strPath.substr(0, iSlash);
  char* pchReal = realpath(strFolder.c_str(), nullptr);
  std::string strReal = pchReal != nullptr ? pchReal : strFolder;
  free(pchReal);
  if (strReal.back() != '/') strReal += '/';
  const std::string strRootSlash = strRoot.empty() || strRoot.back() == '/' ? strRoot : strRoot + "/";
  if (strRoot.empty() || strReal.compare(0, strRootSlash.size(), strRootSlash) != 0) {
    conErrorF("%1 %2 is outside the application root %3; give a path under it.\n", strOption,
              strArg(strPath.c_str(), "q"), strArg(strRoot.c_str(), "q"));
    return false;
  }
  strPath = strReal.substr(strRootSlash.size()) + strPath.substr(iSlash + 1);
  return true;
}

// Every file option of the engine's soft paths; FALSE when one is refused.
bool MakeSoftPaths(CHostOptions& ho) {
  bool bOK = MakeSoftPath("--settings", ho.ho_strSettingsFile);
  for (std::string& str : ho.ho_astrConfigFiles) bOK = MakeSoftPath("--config", str) && bOK;
  bOK = MakeSoftPath("--world", ho.ho_po.po_strWorld) && bOK;
  bOK = MakeSoftPath("--load", ho.ho_po.po_strLoad) && bOK;
  bOK = MakeSoftPath("--save", ho.ho_po.po_strSave) && bOK;
  bOK = MakeSoftPath("--macro", ho.ho_po.po_strMacro) && bOK;
  bOK = MakeSoftPath("--physics-trace", ho.ho_po.po_strPhysicsTrace) && bOK;
  bOK = MakeSoftPath("--macro-check", ho.ho_strMacroCheck) && bOK;
  bOK = MakeSoftPath("--macro-print", ho.ho_strMacroPrint) && bOK;
  bOK = MakeSoftPath("--macro-save", ho.ho_strMacroSave) && bOK;
  bOK = MakeSoftPath("--server", ho.ho_no.no_strServe) && bOK;
  bOK = MakeSoftPath("--state-dump", ho.ho_no.no_strStateDump) && bOK;
  bOK = MakeSoftPath("--record-demo", ho.ho_do.do_strRecord) && bOK;
  bOK = MakeSoftPath("--demo", ho.ho_do.do_strPlay) && bOK;
  bOK = MakeSoftPath("--net-trace", ho.ho_do.do_strTrace) && bOK;
  return bOK;
}

// The "+name value" pairs of the command line that name no setting; the engine would keep them
// for a module that never comes.
bool CheckCommandLineSettings() {
  bool bOK = true;
  for (INDEX i = 1; i < corGetArgC(); i++) {
    const char* strArg = corGetArgV(i);
    if (strArg[0] != '+') continue;
    if (mdFindDataByName(strArg + 1) == nullptr && mdFindDataByEditorName(strArg + 1) == nullptr) {
      conErrorF("Unknown setting %1: no setting or alias has that name.\n", strArg);
      bOK = false;
    }
    i++;
  }
  return bOK;
}

// The console lines of --script and --console.
void RunConsoleLines(const CHostOptions& ho) {
  if (!ho.ho_strScript.empty()) {
    RunScript(ho.ho_strScript);
    if (_bLineFailed && !_bInterrupted) corSetExitCode(1);
  }
  if (ho.ho_bConsole && !_bInterrupted) {
    if (isatty(STDIN_FILENO)) {
      InstallInterruptHandler(true);
      RunInteractiveConsole();
      InstallInterruptHandler(false);
    } else {
      RunScript("-");  // piped input: the same lines without line editing
    }
  }
}

void HostMain() {
  conLogF("Memory: %1 MiB physical, %2 MiB swap\n", sys_iRAMPhys, sys_iRAMSwap);
  conLogF("Disk: %1 MiB, %2 MiB free, serial %3\n", sys_iHDDSize, sys_iHDDFree,
          strArg(ULONG(sys_iHDDMisc), "08X"));

  CHostOptions ho = _ho;
  if (!MakeSoftPaths(ho)) {
    corSetExitCode(2);
    return;
  }
  // The log is written all through the run: read as settings and written back at the exit, it
  // would lose either the log or the settings.
  if (!ho.ho_strSettingsFile.empty() &&
      IsSameFile(filSoftToHardPath(ho.ho_strSettingsFile.c_str()).c_str(), HostLogPath())) {
    conErrorF("The settings file %1 is the host's log; give another file.\n",
              strArg(ho.ho_strSettingsFile.c_str(), "q"));
    corSetExitCode(2);
    return;
  }
  // A saved game written over the world file it plays would lose the world.
  if (!ho.ho_po.po_strSave.empty() && !ho.ho_po.po_strWorld.empty() &&
      IsSameFile(filSoftToHardPath(ho.ho_po.po_strSave.c_str()).c_str(),
                 filSoftToHardPath(ho.ho_po.po_strWorld.c_str()).c_str())) {
    conErrorF("The saved game %1 is the world file it plays; give another file.\n",
              strArg(ho.ho_po.po_strSave.c_str(), "q"));
    corSetExitCode(2);
    return;
  }
  // A trace written over a file the play reads or writes would lose it.
  if (!ho.ho_po.po_strPhysicsTrace.empty()) {
    const std::string strTrace = filSoftToHardPath(ho.ho_po.po_strPhysicsTrace.c_str()).c_str();
    for (const std::string* pstr : {&ho.ho_po.po_strWorld, &ho.ho_po.po_strLoad, &ho.ho_po.po_strSave}) {
      const std::string strOther = pstr->empty() ? std::string() : filSoftToHardPath(pstr->c_str()).c_str();
      if (strOther.empty() || (strOther != strTrace && !IsSameFile(strTrace, strOther))) continue;
      conErrorF("The physics trace %1 is a file the play reads or writes; give another file.\n",
                strArg(ho.ho_po.po_strPhysicsTrace.c_str(), "q"));
      corSetExitCode(2);
      return;
    }
  }
  InstallInterruptHandler(false);
  // Settings file, then configuration files, then the command line: for one module the later
  // ones win.
  if (!ho.ho_strSettingsFile.empty()) {
    vmLoadCvars(ho.ho_strSettingsFile.c_str());
  }
  for (const std::string& strConfig : ho.ho_astrConfigFiles) {
    vmProcessConfigFile(strConfig.c_str());
  }
  vmProcessCmdArgs();
  if (!CheckCommandLineSettings()) {
    corSetExitCode(2);
    return;
  }
  // The online module before any network role runs or a simulation starts.
  onlInitialize();

  if (!ho.ho_strRConSecretFile.empty() && !drovane_host::rchReadSecretFile(ho.ho_strRConSecretFile)) {
    corSetExitCode(2);
    return;
  }
  if (!ho.ho_strRConConnect.empty() && !drovane_host::rchConnect(ho.ho_strRConConnect, ho.ho_fRConWait)) {
    drovane_host::rchFinish();
    corSetExitCode(3);
    return;
  }
  // The console is served from here on, so that a world played next is served too.
  if (ho.ho_bRConServe && !drovane_host::rchStartServing()) {
    corSetExitCode(2);
    return;
  }

  // The sound back-end the settings name; one that cannot start leaves the game silent.
  try {
    sfuChangeAPI_t(SfxAPI(sfx_iAPI), 44100);
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  }

  drovane_host::CDemoOptions dop = ho.ho_do;
  dop.do_dStepSeconds = ho.ho_po.po_dStepSeconds;
  drovane_host::dhSetOptions(dop);
  drovane_host::hp_pfnNetStep = &drovane_host::dhNetStep;
  // A signal during a play ends it as its time does; nothing else runs after it.
  _bPlaying = 1;
  if (_bInterrupted) drovane_host::hpRequestStop(_iSignal);
  // With --frames the world plays in the frames' display mode, further down.
  if ((!ho.ho_po.po_strWorld.empty() || !ho.ho_po.po_strLoad.empty()) && ho.ho_ctFrames < 0) {
    const int iPlayed = ho.ho_bBake ? drovane_host::bhBakeWorld(ho.ho_po) : drovane_host::hpPlay(ho.ho_po);
    if (iPlayed != 0) corSetExitCode(iPlayed);
  }
  if (drovane_host::hp_iStopSignal == 0 && (ho.ho_no.IsServing() || ho.ho_no.IsJoining())) {
    const int iNet = ho.ho_no.IsServing() ? drovane_host::nhServe(ho.ho_no) : drovane_host::nhJoin(ho.ho_no);
    if (iNet != 0) corSetExitCode(iNet);
  }
  if (drovane_host::hp_iStopSignal == 0 && ho.ho_dFindServers >= 0) {
    const int iFound = drovane_host::lhFindServers(ho.ho_dFindServers, ho.ho_no.no_iPort);
    if (iFound != 0) corSetExitCode(iFound);
  }
  if (drovane_host::hp_iStopSignal == 0 && !ho.ho_do.do_strPlay.empty()) {
    const int iPlayed = drovane_host::dhPlayDemo(dop);
    if (iPlayed != 0) corSetExitCode(iPlayed);
  }
  if (!drovane_host::dhEndSession()) corSetExitCode(1);
  _bPlaying = 0;
  if (drovane_host::hp_iStopSignal != 0) {
    drovane_host::hpEndStop();
    conErrorF("Stopped by %1.\n", _iSignal == SIGTERM ? "SIGTERM" : "SIGINT");
    corSetExitCode(SignalExitCode());
  }
  if (!_bInterrupted && !ho.ho_strMacroCheck.empty()) {
    const int iChecked = CheckMacroProgram(ho);
    if (iChecked != 0) corSetExitCode(iChecked);
  }
  if (!_bInterrupted && !ho.ho_strPlayFile.empty() && !PlaySoundFile(ho.ho_strPlayFile)) {
    corSetExitCode(_bInterrupted ? SignalExitCode() : 1);
  }
  if (!_bInterrupted && ho.ho_ctFrames >= 0) {
    // The console lines run while the display mode is up, so that they see its back-end.
    const int iFramed = RunFrames(ho, &RunConsoleLines);
    if (iFramed != 0) corSetExitCode(iFramed);
    if (_bInterrupted && iFramed == 0) {
      conErrorF("Stopped by %1.\n", _iSignal == SIGTERM ? "SIGTERM" : "SIGINT");
      corSetExitCode(SignalExitCode());
    }
  } else if (!_bInterrupted) {
    RunConsoleLines(ho);
  }
  if (drovane_host::rchIsConnected() && !drovane_host::rchFinish()) {
    corSetExitCode(3);
  }
  if (ho.ho_bRConServe) {
    if (!_bInterrupted) {
      // Served until a signal, as without a world.
      drovane_host::rchServe();
    } else {
      drovane_host::rchStopServing();
    }
  }
  sfxShutdown();
  if (!ho.ho_strSettingsFile.empty()) {
    vmSaveCvars();
  }
  conFlushLogs();
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // The options are checked before the engine starts: --help and a bad option print without
  // the start-up report.
  std::vector<const char*> apchArgs(argv, argv + argc);
  _ho = ParseOptions(apchArgs);
  if (_ho.ho_bHelp && _ho.ho_strError.empty()) {
    fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (!_ho.ho_strError.empty()) {
    fprintf(stderr, "drovane: %s\n%s", _ho.ho_strError.c_str(), Usage().c_str());
    return 2;
  }
  conSetOutputTypes(2, PROBLEM_TYPES);
  conAddLineCallback(&PrintLine, nullptr);
  const int iResult = engRun(&HostMain, argc, argv, "drovane");
  conRemLineCallback(&PrintLine, nullptr);
  return iResult;
}

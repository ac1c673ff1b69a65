// The recording sound back-end: every slot call logged, answers as the test sets them.
#include "tests/support/SfxRecorder.h"

#include <cstring>

#include "Core/DynamicLoader.h"
#include "Core/Exception.h"

namespace DrovaneEngine {

// Stands in for a real sound back-end so that a test can see what was asked of it.
// InstallSfxRecorder registers RecGetSymbol as a module, RecGetSymbol hands out RecStartupAPI, and
// that function points the _sfx slots at the Rec functions. They all share this one object,
// writing log lines, counts and copies into it and reading their answers from its flags. A flag
// must therefore be set before the call it is meant to change.
CSfxRecorder _sfx_rec;

INDEX CSfxRecorder::Count(const char* strPrefix) const {
  INDEX ct = 0;
  for (const std::string& str : rec_astrLog) {
    // A plain prefix match: "ReleaseSource 1" also counts a line "ReleaseSource 12".
    if (str.compare(0, strlen(strPrefix), strPrefix) == 0) ct++;
  }
  return ct;
}

namespace {
void Log(const std::string& str) { _sfx_rec.rec_astrLog.push_back(str); }

void RecStartup(SLONG slFrequency) {
  Log("Startup " + std::to_string(slFrequency));
  // Thrown after the log line but before any sfx_ variable is set, so a failed start is recorded
  // and leaves that state as it was.
  if (_sfx_rec.rec_bFailStartup) throw CSimpleException("The recorder was told to fail.");
  sfx_eCurrentAPI = SFX_API_OAL;
  sfx_ctAdapters = 1;
  sfx_astrAdapters[0] = "Recorder";
  sfx_iCurrentAdapter = 0;
  _sfx_ctMixerVoices = 32;
}
void RecShutdown() {
  Log("Shutdown");
  sfx_eCurrentAPI = SFX_API_NULL;
  sfx_iCurrentAdapter = -1;
  sfx_ctAdapters = 0;
}
ULONG RecCreateStaticBuffer(const void*, SLONG slSize, SLONG slFrequency, SLONG ctChannels,
                            SfxFormat eFormat) {
  Log("CreateStaticBuffer " + std::to_string(slSize) + " " + std::to_string(slFrequency) + " " +
      std::to_string(ctChannels) + " " + std::to_string(INDEX(eFormat)));
  // Buffers and sources draw from the same counter, which starts at 1, so 0 can mean failure; a
  // failed call uses up no number.
  return _sfx_rec.rec_bFailBuffers ? 0 : _sfx_rec.rec_ulNextHandle++;
}
ULONG RecCreateStreamBuffer(SLONG slPacket, SLONG ctPackets, SLONG slFrequency, SLONG ctChannels) {
  Log("CreateStreamBuffer " + std::to_string(slPacket) + " " + std::to_string(ctPackets) + " " +
      std::to_string(slFrequency) + " " + std::to_string(ctChannels));
  return _sfx_rec.rec_bFailBuffers ? 0 : _sfx_rec.rec_ulNextHandle++;
}
void RecReleaseBuffer(SoundBuffer& sb) {
  // Logged before the handle is zeroed, or the line would always read 0.
  Log("ReleaseBuffer " + std::to_string(sb.sb_ulHandle));
  sb.sb_ulHandle = 0;
}
BOOL RecHasFreePacket(SoundSource&) {
  Log("HasFreePacket");
  return _sfx_rec.rec_bFreePacket;
}
BOOL RecLoadSoundPacket(SoundSource& ss, void* pData) {
  Log("LoadSoundPacket");
  const UBYTE* pub = static_cast<const UBYTE*>(pData);
  // ssr_iBuffer counts from 1, so 3 reads entry 2; it must not be 0 here. The buffer's sb_slSize
  // is taken as the packet's length in bytes.
  const SLONG slSize = _sfx_asbSoundBuffers[ss.ssr_iBuffer - 1].sb_slSize;
  _sfx_rec.rec_aaubPackets.emplace_back(pub, pub + slSize);
  return TRUE;
}
BOOL RecStopSound(SoundSource& ss, BOOL) {
  Log("StopSound " + std::to_string(ss.ssr_ulHandle));
  return _sfx_rec.rec_bStopKeeps;
}
BOOL RecIsPlaying(SoundSource&) { return _sfx_rec.rec_bStillPlaying; }
ULONG RecCreateSource(SoundBuffer& sb, BOOL bVoice) {
  Log("CreateSource " + std::to_string(sb.sb_ulHandle) + " voice " + std::to_string(bVoice));
  // A refused voice is in the log but not in rec_ctCreates.
  if (_sfx_rec.rec_bNoFreeVoice) return 0;
  _sfx_rec.rec_ctCreates++;
  return _sfx_rec.rec_ulNextHandle++;
}
void RecReleaseSource(SoundSource& ss) {
  Log("ReleaseSource " + std::to_string(ss.ssr_ulHandle));
  _sfx_rec.rec_ctReleases++;
  ss.ssr_ulHandle = 0;
}
void RecUpdateSource(SoundSource& ss) {
  _sfx_rec.rec_ctUpdates++;
  // Copied before SSF_NEWVOICE is cleared, so the test can still see which updates were the first
  // for a voice.
  _sfx_rec.rec_assUpdated.push_back(ss);
  ss.ssr_ulFlags &= ~SSF_NEWVOICE;
}
void RecApplyChanges() {
  Log("ApplyChanges");
  _sfx_rec.rec_ctApplies++;
}

void RecStartupAPI() {
  _sfxStartup_t = &RecStartup;
  _sfxShutdown = &RecShutdown;
  _sfxCreateStaticBuffer = &RecCreateStaticBuffer;
  _sfxCreateStreamBuffer = &RecCreateStreamBuffer;
  _sfxReleaseBuffer = &RecReleaseBuffer;
  _sfxHasFreePacket = &RecHasFreePacket;
  _sfxLoadSoundPacket = &RecLoadSoundPacket;
  _sfxStopSound = &RecStopSound;
  _sfxIsPlaying = &RecIsPlaying;
  _sfxCreateSource = &RecCreateSource;
  _sfxReleaseSource = &RecReleaseSource;
  _sfxUpdateSource = &RecUpdateSource;
  if (!_sfx_rec.rec_bLeaveApplyEmpty) _sfxApplyChanges = &RecApplyChanges;
}

void* RecGetSymbol(const char* strSymbol) {
  // sfxStartupAPI is the one symbol known here; the other functions are reached through the slots
  // it fills.
  return strcmp(strSymbol, "sfxStartupAPI") == 0 ? reinterpret_cast<void*>(&RecStartupAPI) : nullptr;
}
}  // namespace

void InstallSfxRecorder(SfxAPI eAPI) { dlRegisterBuiltinModule(sfxGetModuleFileName(eAPI), &RecGetSymbol); }
void UninstallSfxRecorder(SfxAPI eAPI) { dlUnregisterBuiltinModule(sfxGetModuleFileName(eAPI)); }

}  // namespace DrovaneEngine

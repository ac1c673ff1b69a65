// The sound API layer: the buffer and source tables, the back-end slots and their do-nothing
// versions, back-end start-up and shut-down, and the report.
#include "media/Sound.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/DynamicLoader.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Translate.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundChannel.h"
#include "media/Sound_local.h"

namespace DrovaneEngine {

// ---- Slots ----

namespace {
// The do-nothing versions let the layer call its slots with no back-end running; what each returns
// decides how the layer's own bookkeeping goes on.
void NullStartup(SLONG) {}
void NullShutdown() {}
// A dummy handle of 1, because 0 means failure to sfxCreateSoundBuffer and marks a free slot in
// the table. Buffers can thus be made and queried with no back-end.
ULONG NullCreateStaticBuffer(const void*, SLONG, SLONG, SLONG, SfxFormat) { return 1; }
ULONG NullCreateStreamBuffer(SLONG, SLONG, SLONG, SLONG) { return 1; }
void NullReleaseBuffer(SoundBuffer&) {}
BOOL NullHasFreePacket(SoundSource&) { return FALSE; }
BOOL NullLoadSoundPacket(SoundSource&, void*) { return TRUE; }
BOOL NullStopSound(SoundSource&, BOOL) { return TRUE; }
BOOL NullIsPlaying(SoundSource&) { return FALSE; }
// No source gets a voice here, so code that tests ssr_ulHandle before it stops, releases or feeds
// a voice skips the slot call.
ULONG NullCreateSource(SoundBuffer&, BOOL) { return 0; }
void NullReleaseSource(SoundSource&) {}
void NullUpdateSource(SoundSource&) {}
void NullApplyChanges() {}
}  // namespace

// The slots start on the do-nothing versions, so they can be called before any start-up.
void (*_sfxStartup_t)(SLONG) = &NullStartup;
void (*_sfxShutdown)() = &NullShutdown;
ULONG (*_sfxCreateStaticBuffer)(const void*, SLONG, SLONG, SLONG, SfxFormat) = &NullCreateStaticBuffer;
ULONG (*_sfxCreateStreamBuffer)(SLONG, SLONG, SLONG, SLONG) = &NullCreateStreamBuffer;
void (*_sfxReleaseBuffer)(SoundBuffer&) = &NullReleaseBuffer;
BOOL (*_sfxHasFreePacket)(SoundSource&) = &NullHasFreePacket;
BOOL (*_sfxLoadSoundPacket)(SoundSource&, void*) = &NullLoadSoundPacket;
BOOL (*_sfxStopSound)(SoundSource&, BOOL) = &NullStopSound;
BOOL (*_sfxIsPlaying)(SoundSource&) = &NullIsPlaying;
ULONG (*_sfxCreateSource)(SoundBuffer&, BOOL) = &NullCreateSource;
void (*_sfxReleaseSource)(SoundSource&) = &NullReleaseSource;
void (*_sfxUpdateSource)(SoundSource&) = &NullUpdateSource;
void (*_sfxApplyChanges)() = &NullApplyChanges;

// Changes the slots alone: the tables, sfx_eCurrentAPI and the mixing frequency are left to the
// caller.
void sfxInstallNullSlots() {
  _sfxStartup_t = &NullStartup;
  _sfxShutdown = &NullShutdown;
  _sfxCreateStaticBuffer = &NullCreateStaticBuffer;
  _sfxCreateStreamBuffer = &NullCreateStreamBuffer;
  _sfxReleaseBuffer = &NullReleaseBuffer;
  _sfxHasFreePacket = &NullHasFreePacket;
  _sfxLoadSoundPacket = &NullLoadSoundPacket;
  _sfxStopSound = &NullStopSound;
  _sfxIsPlaying = &NullIsPlaying;
  _sfxCreateSource = &NullCreateSource;
  _sfxReleaseSource = &NullReleaseSource;
  _sfxUpdateSource = &NullUpdateSource;
  _sfxApplyChanges = &NullApplyChanges;
}

// ---- Tables, shared state and settings ----

CStaticStackArray<SoundBuffer> _sfx_asbSoundBuffers;
CStaticStackArray<SoundSource> _sfx_assSoundSources;
CDynamicContainer<SoundSource> _sfx_cssSorted;
SLONG _sfx_iMixingFreq = 0;
SLONG _sfx_ctMixerVoices = 0;
SfxEnvironment _sfx_eEnvType = SFX_ENV_PADDEDCELL;

SfxAPI sfx_eCurrentAPI = SFX_API_NULL;
ULONG sfx_ulFlags = 0;
CString sfx_astrAdapters[SFX_MAX_ADAPTERS];
SLONG sfx_ctAdapters = 0;
SLONG sfx_iCurrentAdapter = -1;
SLONG sfx_slMinFrequency = 0;
SLONG sfx_slMaxFrequency = 0;

// No DirectSound on this platform: the host starts no back-end unless told to.
INDEX sfx_iAPI = SFX_API_NULL;
FLOAT sfx_fMasterVolume = 1.0f;
FLOAT sfx_fAttenuationByVoice = 0.8f;
FLOAT snd_fEffectsVolume = 0.85f;
FLOAT snd_fMusicVolume = 0.8f;
FLOAT snd_fMovieVolume = 0.9f;
INDEX sfx_iMaxActiveSounds = 25;
INDEX sfx_iMaxActiveSameSounds = 5;
INDEX sfx_ctStreamingPackets = 8;
INDEX sfx_iStreamingPacketSize = 8;
BOOL sfx_bAllowEAX = TRUE;
BOOL dsd_bAllowEmulation = TRUE;
INDEX dsd_iDefaultAdapter = 0;
FLOAT swm_fFixedFrameTime = 0.0f;
CString swm_strWaveFile;

CSfxLayerState _sfx_ls;

namespace {
// Created on first use and never deleted, so no static destructor closes the module at process
// exit.
CDynamicLoader& SoundModuleLoader() {
  static CDynamicLoader* pdl = new CDynamicLoader;  // alive for the whole process
  return *pdl;
}

// Puts the whole layer back to its initial values. The defaults repeat the initialisers above, so
// a default changed in one place must be changed in the other. The back-end's own shut-down is not
// called.
void ResetSoundLayer() {
  sfxInstallNullSlots();
  _sfx_cssSorted.Clear();
  _sfx_assSoundSources.Clear();
  _sfx_asbSoundBuffers.Clear();
  _sfx_iMixingFreq = 0;
  _sfx_ctMixerVoices = 0;
  _sfx_eEnvType = SFX_ENV_PADDEDCELL;
  sfx_eCurrentAPI = SFX_API_NULL;
  sfx_ulFlags = 0;
  for (CString& str : sfx_astrAdapters) str = "";
  sfx_ctAdapters = 0;
  sfx_iCurrentAdapter = -1;
  sfx_slMinFrequency = sfx_slMaxFrequency = 0;
  sfx_iAPI = SFX_API_NULL;
  sfx_fMasterVolume = 1.0f;
  sfx_fAttenuationByVoice = 0.8f;
  snd_fEffectsVolume = 0.85f;
  snd_fMusicVolume = 0.8f;
  snd_fMovieVolume = 0.9f;
  sfx_iMaxActiveSounds = 25;
  sfx_iMaxActiveSameSounds = 5;
  sfx_ctStreamingPackets = 8;
  sfx_iStreamingPacketSize = 8;
  sfx_bAllowEAX = TRUE;
  dsd_bAllowEmulation = TRUE;
  dsd_iDefaultAdapter = 0;
  swm_fFixedFrameTime = 0.0f;
  swm_strWaveFile = "";
  _sfx_ls = CSfxLayerState();
  // Comes after sfxInstallNullSlots, so no slot still points into the module when it is closed.
  SoundModuleLoader().Close();
}
CResetHook _rhSoundLayer(&ResetSoundLayer);
}  // namespace

// ---- Helpers ----

BOOL sfxIsValidBuffer(SLONG id) { return id >= 1 && id <= _sfx_asbSoundBuffers.Count(); }
// Source indices start at 0, buffer ids at 1. Both checks test the range only: a valid id or index
// can still name a free slot.
BOOL sfxIsValidSource(SLONG i) { return i >= 0 && i < _sfx_assSoundSources.Count(); }

// Drops free slots from the end of the table. Ids are positions, so a free slot in the middle has
// to stay: with handles 5, 0, 7, 0, 0 the count falls from 5 to 3, and PopUntil(2) keeps slots 0
// to 2. The first slot is kept even when free.
void sfxTrimBuffers() {
  INDEX ct = _sfx_asbSoundBuffers.Count();
  while (ct > 1 && _sfx_asbSoundBuffers[ct - 1].sb_ulHandle == 0) ct--;
  _sfx_asbSoundBuffers.PopUntil(ct - 1);
}

// The same for sources, where an ssr_iBuffer of 0 marks a free slot. Used indices do not move.
void sfxTrimSources() {
  INDEX ct = _sfx_assSoundSources.Count();
  while (ct > 1 && _sfx_assSoundSources[ct - 1].ssr_iBuffer == 0) ct--;
  _sfx_assSoundSources.PopUntil(ct - 1);
}

// Corrects the settings themselves, not copies. At least 2 packets are needed because a packet
// count above 1 is what tells a stream buffer from a static one. A count of 1 becomes 2; a size of
// 64 becomes 32, in units of 1024 bytes.
void sfxClampStreamSettings() {
  sfx_ctStreamingPackets = sfxClamp(sfx_ctStreamingPackets, INDEX(2), INDEX(16));
  sfx_iStreamingPacketSize = sfxClamp(sfx_iStreamingPacketSize, INDEX(1), INDEX(32));
}

// The limit for same sounds uses the total already clamped, so the total must come first: 60 and
// 55 become 50 and 50.
void sfxClampVolumeSettings() {
  sfx_fMasterVolume = sfxClamp(sfx_fMasterVolume, 0.0f, 1.0f);
  sfx_iMaxActiveSounds = sfxClamp(sfx_iMaxActiveSounds, INDEX(10), INDEX(50));
  sfx_iMaxActiveSameSounds = sfxClamp(sfx_iMaxActiveSameSounds, INDEX(2), sfx_iMaxActiveSounds);
}

namespace {
// Returns the index of the lowest free slot, or of a new one. The slot counts as free until the
// caller stores a handle other than 0. A reused slot keeps its old contents, so callers must write
// every field.
SLONG TakeFreeBufferSlot() {
  for (INDEX i = 0; i < _sfx_asbSoundBuffers.Count(); i++) {
    if (_sfx_asbSoundBuffers[i].sb_ulHandle == 0) return i;
  }
  // Growing the table may move it, so references to buffers taken before this call must not be
  // used after it.
  SoundBuffer& sb = _sfx_asbSoundBuffers.Push();
  memset(&sb, 0, sizeof(sb));
  return _sfx_asbSoundBuffers.Count() - 1;
}

// The slot to play on; -1 for an index below -1.
SLONG TakeSourceSlot(SLONG iSource) {
  if (iSource < -1) return -1;
  // -1 asks for the lowest free slot, or a new one at the end. It is returned zeroed and counts as
  // free until the caller sets ssr_iBuffer.
  if (iSource == -1) {
    INDEX i = 0;
    for (; i < _sfx_assSoundSources.Count(); i++) {
      if (_sfx_assSoundSources[i].ssr_iBuffer == 0) break;
    }
    if (i == _sfx_assSoundSources.Count()) _sfx_assSoundSources.Push();
    memset(&_sfx_assSoundSources[i], 0, sizeof(SoundSource));
    return i;
  }
  // An index past the end grows the table up to it. With 3 slots and index 5, three slots are
  // pushed and zeroed; slots 3 and 4 stay free.
  if (iSource >= _sfx_assSoundSources.Count()) {
    const INDEX ctOld = _sfx_assSoundSources.Count();
    _sfx_assSoundSources.Push(iSource + 1 - ctOld);
    memset(&_sfx_assSoundSources[ctOld], 0, sizeof(SoundSource) * size_t(iSource + 1 - ctOld));
  }
  // A slot that already existed comes back with its old contents, so the caller has to deal with
  // the buffer and voice still on it.
  return iSource;
}

// The packet count alone tells the kinds apart: 1 is static, more is a stream. The range check
// comes first, so id 0 gives FALSE.
BOOL IsStreamBuffer(SLONG id) {
  return sfxIsValidBuffer(id) && _sfx_asbSoundBuffers[id - 1].sb_ctPackets > 1;
}

// The source when it is bound to a valid stream buffer.
SoundSource* StreamSource(SLONG iSource) {
  if (!sfxIsValidSource(iSource)) return nullptr;
  SoundSource& ss = _sfx_assSoundSources[iSource];
  return IsStreamBuffer(ss.ssr_iBuffer) ? &ss : nullptr;
}

// Forgets all buffers and sources without calling the release slots. It is meant for when the
// back-end has already shut down, or when the handles are only dummies.
void EmptyTables() {
  _sfx_ulBackEndGeneration++;  // every buffer id made so far is now void
  _sfx_cssSorted.Clear();
  _sfx_assSoundSources.Clear();
  _sfx_asbSoundBuffers.Clear();
  _sfx_ls.ls_ctEnvRequests = 0;
  _sfx_ls.ls_bUnderwaterRequested = FALSE;
}
}  // namespace

// ---- Start-up and shut-down ----

const char* sfxGetModuleFileName(SfxAPI eAPI) {
  switch (eAPI) {
    case SFX_API_OAL:
      return "Bin/SfxOpenAL.module";
    case SFX_API_SWM:
      return "Bin/SfxSoftware.module";
    // Includes SFX_API_DSD, for which sfxLoadAPIModule turns the null into an exception.
    default:
      return nullptr;
  }
}

// Fills the slots from the module of eAPI, or with the do-nothing versions for any value that is
// not a real back-end. SFX_API_CURRENT is not resolved here and would give the do-nothing
// versions; the callers resolve it first.
void sfxLoadAPIModule(SfxAPI eAPI) {
  if (eAPI != SFX_API_OAL && eAPI != SFX_API_DSD && eAPI != SFX_API_SWM) {
    sfxInstallNullSlots();
    return;
  }
  const char* strFile = sfxGetModuleFileName(eAPI);
  if (strFile == nullptr) {
    throw CSimpleException("No DirectSound module exists on this platform.");
  }
  CDynamicLoader& dl = SoundModuleLoader();
  dl.Open_t(strFile);
  auto pfnStartupAPI = reinterpret_cast<void (*)()>(dl.GetSymbol_t("sfxStartupAPI"));
  // Every slot must be filled: a module that leaves one empty would be called through null.
  void (**apSlots[])() = {reinterpret_cast<void (**)()>(&_sfxStartup_t),
                          reinterpret_cast<void (**)()>(&_sfxShutdown),
                          reinterpret_cast<void (**)()>(&_sfxCreateStaticBuffer),
                          reinterpret_cast<void (**)()>(&_sfxCreateStreamBuffer),
                          reinterpret_cast<void (**)()>(&_sfxReleaseBuffer),
                          reinterpret_cast<void (**)()>(&_sfxHasFreePacket),
                          reinterpret_cast<void (**)()>(&_sfxLoadSoundPacket),
                          reinterpret_cast<void (**)()>(&_sfxStopSound),
                          reinterpret_cast<void (**)()>(&_sfxIsPlaying),
                          reinterpret_cast<void (**)()>(&_sfxCreateSource),
                          reinterpret_cast<void (**)()>(&_sfxReleaseSource),
                          reinterpret_cast<void (**)()>(&_sfxUpdateSource),
                          reinterpret_cast<void (**)()>(&_sfxApplyChanges)};
  // Same order as apSlots, since one index serves both; used only to name the empty slot in the
  // error.
  static const char* const astrSlots[] = {
      "_sfxStartup_t",     "_sfxShutdown",      "_sfxCreateStaticBuffer", "_sfxCreateStreamBuffer",
      "_sfxReleaseBuffer", "_sfxHasFreePacket", "_sfxLoadSoundPacket",    "_sfxStopSound",
      "_sfxIsPlaying",     "_sfxCreateSource",  "_sfxReleaseSource",      "_sfxUpdateSource",
      "_sfxApplyChanges"};
  // Without this, a slot the module forgets would keep its earlier function and pass the check
  // below unnoticed.
  for (auto ppfn : apSlots) *ppfn = nullptr;
  // The module's entry point writes its functions into the slots; it does not start the device,
  // which _sfxStartup_t does later.
  pfnStartupAPI();
  for (INDEX i = 0; i < INDEX(std::size(apSlots)); i++) {
    if (*apSlots[i] == nullptr) {
      // The slots are restored before the throw, so none is left null for later calls.
      sfxInstallNullSlots();
      throw CSimpleException(
          strPrintF("Sound module %1 leaves slot %2 empty.", strFile, astrSlots[i]).c_str());
    }
  }
}

// Loads the back-end and starts it. Failures come out as CSimpleException, with the layer left on
// the do-nothing slots. On success sfx_eCurrentAPI is left for the back-end to set. Buffers and
// sources are not touched; sfuChangeAPI_t takes care of those.
void sfxStartup_t(SfxAPI eAPI, SLONG slMixingFrequency) {
  if (eAPI == SFX_API_CURRENT) eAPI = sfx_eCurrentAPI;
  // Picks one of three rates: 8000 gives 11025, 32000 gives 22050 and 48000 gives 44100. The
  // back-end gets the chosen rate, not the one asked for.
  _sfx_iMixingFreq = slMixingFrequency < 16000 ? 11025 : slMixingFrequency < 33000 ? 22050 : 44100;
  sfx_slMinFrequency = sfx_slMaxFrequency = 0;
  try {
    sfxLoadAPIModule(eAPI);
    _sfxStartup_t(_sfx_iMixingFreq);
  } catch (const CException& ex) {
    // The failure may come from _sfxStartup_t, after the module has filled the slots, so they have
    // to be taken back here.
    sfxInstallNullSlots();
    // A back-end that failed half way must not be taken for a running one.
    sfx_eCurrentAPI = SFX_API_NULL;
    _sfx_iMixingFreq = 0;
    throw CSimpleException(strPrintF("SfxAPI error: %1", ex.GetDescription()).c_str());
  }
  // Effects are enabled only when the back-end reports them as supported (1) and the setting
  // allows them.
  if ((sfx_ulFlags & 1) && sfx_bAllowEAX) sfx_ulFlags |= 2;
  _sfx_ls.ls_ctEnvRequests = 0;
  _sfx_ls.ls_bUnderwaterRequested = FALSE;
  sfxPrintInfo(TRUE);
}

// With the do-nothing back-end current this returns at once and the tables keep their contents,
// which is why sfuChangeAPI_t empties them itself in that case.
void sfxShutdown() {
  if (sfx_eCurrentAPI == SFX_API_NULL) return;
  // The back-end goes first, while the tables still hold its handles; then the slots are replaced,
  // and only then are the records dropped.
  _sfxShutdown();
  sfxInstallNullSlots();
  EmptyTables();
  _sfx_iMixingFreq = 0;
  _sfx_ctMixerVoices = 0;
}

void sfuChangeAPI_t(SfxAPI eAPI, SLONG slMixingFrequency) {
  // Resolved before the shut-down, because the back-end may change sfx_eCurrentAPI while it stops.
  if (eAPI == SFX_API_CURRENT) eAPI = sfx_eCurrentAPI;
  // The dummy back-end's handles (all 1) mean nothing to a real one: leaving it empties the
  // tables as well, so no old id can reach the new back-end.
  if (sfx_eCurrentAPI == SFX_API_NULL) EmptyTables();
  sfxShutdown();
  sfxStartup_t(eAPI, slMixingFrequency);
}

// ---- Buffers ----

SLONG sfxCreateSoundBuffer(const void* pData, SLONG slSize, SLONG slFrequency, SLONG ctChannels,
                           SfxFormat eFormat) {
  // A size of 0 is accepted, a negative one is not. Refused parameters give id 0, which no buffer
  // has.
  if (slSize < 0 || slFrequency <= 0 || ctChannels < 1 || ctChannels > 2 ||
      (eFormat != SFX_PCM && eFormat != SFX_ADPCM64)) {
    return 0;
  }
  // The back-end is asked before a slot is taken, so a failure leaves the table as it was.
  const ULONG ulHandle = _sfxCreateStaticBuffer(pData, slSize, slFrequency, ctChannels, eFormat);
  if (ulHandle == 0) return 0;
  const SLONG i = TakeFreeBufferSlot();
  SoundBuffer& sb = _sfx_asbSoundBuffers[i];
  sb.sb_ulHandle = ulHandle;
  sb.sb_slFrequency = slFrequency;
  sb.sb_slSize = slSize;
  sb.sb_ctPackets = 1;
  sb.sb_iPacket = 0;
  sb.sb_fAudibleGain = 0.0f;
  sb.sb_ulFlags = (ctChannels > 1 ? SBF_STEREO : 0) | (eFormat == SFX_ADPCM64 ? SBF_ADPCM : 0);
  // PCM has 2 bytes per sample: stereo at 44100 Hz is 176400 bytes per second, so 352800 bytes
  // last 2 seconds. ADPCM has 36 bytes per 64 samples: mono at 22050 Hz is 12403.125 bytes per
  // second.
  const FLOAT fBytesPerSecond = eFormat == SFX_PCM ? FLOAT(ctChannels * slFrequency * 2)
                                                   : FLOAT(slFrequency) * 36.0f * FLOAT(ctChannels) / 64.0f;
  sb.sb_fLength = FLOAT(slSize) / fBytesPerSecond;
  // The id is the index plus 1, which keeps 0 free to mean failure.
  return i + 1;
}

// Makes an empty stream buffer with the packet size and count of the current settings. Both are
// stored in the record, and sfxHasFreePacket later compares them with the settings.
SLONG sfxCreateStreamBuffer(SLONG slFrequency, SLONG ctChannels) {
  sfxClampStreamSettings();
  const SLONG slPacket = sfx_iStreamingPacketSize * 1024;
  if (slFrequency <= 0 || ctChannels < 1 || ctChannels > 2) return 0;
  const SLONG i = TakeFreeBufferSlot();
  const ULONG ulHandle = _sfxCreateStreamBuffer(slPacket, sfx_ctStreamingPackets, slFrequency, ctChannels);
  if (ulHandle == 0) {
    // The slot was taken before the back-end was asked; if it was a new one at the end, this drops
    // it again.
    sfxTrimBuffers();
    return 0;
  }
  SoundBuffer& sb = _sfx_asbSoundBuffers[i];
  sb.sb_ulHandle = ulHandle;
  sb.sb_slFrequency = slFrequency;
  sb.sb_slSize = slPacket;
  sb.sb_ctPackets = sfx_ctStreamingPackets;
  sb.sb_iPacket = 0;
  sb.sb_fAudibleGain = 0.0f;
  sb.sb_ulFlags = ctChannels > 1 ? SBF_STEREO : 0;
  sb.sb_fLength = FLOAT(slPacket) / FLOAT(slFrequency * ctChannels);
  return i + 1;
}

// Ends every source that plays the buffer, then frees the buffer. An id out of range is ignored,
// and one already free only leads to a trim. The id can be given to a later buffer.
void sfxDeleteSoundBuffer(SLONG id) {
  if (!sfxIsValidBuffer(id)) return;
  SoundBuffer& sb = _sfx_asbSoundBuffers[id - 1];
  if (sb.sb_ulHandle != 0) {
    for (INDEX i = 0; i < _sfx_assSoundSources.Count(); i++) {
      SoundSource& ss = _sfx_assSoundSources[i];
      if (ss.ssr_iBuffer != id) continue;
      // Voices are released before the buffer they play. Zeroing the source then frees its slot,
      // but the source table keeps its size, so indices held by callers stay in range.
      if (ss.ssr_ulHandle != 0) _sfxReleaseSource(ss);
      memset(&ss, 0, sizeof(ss));
    }
    _sfxReleaseBuffer(sb);
    sb.sb_ulHandle = 0;
  }
  sfxTrimBuffers();
}

FLOAT sfxGetSoundLength(SLONG id) {
  if (!sfxIsValidBuffer(id) || _sfx_asbSoundBuffers[id - 1].sb_ulHandle == 0) return 0.0f;
  return _sfx_asbSoundBuffers[id - 1].sb_fLength;
}

// When the id is invalid or free the result is SFX_NONE and the three outputs are not written. For
// a stream, slSize is the size of one packet.
SfxFormat sfxGetSoundParams(SLONG id, SLONG& slSize, SLONG& slFrequency, SLONG& ctChannels) {
  if (!sfxIsValidBuffer(id) || _sfx_asbSoundBuffers[id - 1].sb_ulHandle == 0) return SFX_NONE;
  const SoundBuffer& sb = _sfx_asbSoundBuffers[id - 1];
  slSize = sb.sb_slSize;
  slFrequency = sb.sb_slFrequency;
  ctChannels = (sb.sb_ulFlags & SBF_STEREO) ? 2 : 1;
  return (sb.sb_ulFlags & SBF_ADPCM) ? SFX_ADPCM64 : SFX_PCM;
}

// ---- Sources ----

namespace {
// Keeps both the clock and its value at the start; the pointer later tells sfxSuspend which
// sources belong to the current clock. Without a clock the start time is 0.
void StampStart(SoundSource& ss) {
  ss.ssr_ptmTimer = _sfx_ls.ls_ptmClock;
  ss.ssr_tmStarted = _sfx_ls.ls_ptmClock != nullptr ? *_sfx_ls.ls_ptmClock : Time{0};
}
}  // namespace

// Binds a buffer to a source and marks it as playing and in need of a voice; the voice itself is
// not created here. Returns the source index, or -1 for an invalid or free buffer or an index
// below -1.
SLONG sfxPlayBuffer(SLONG idBuffer, ULONG ulFlags, SLONG iSource) {
  if (!sfxIsValidBuffer(idBuffer) || _sfx_asbSoundBuffers[idBuffer - 1].sb_ulHandle == 0) return -1;
  const SLONG i = TakeSourceSlot(iSource);
  if (i < 0) return -1;
  SoundSource* pss = &_sfx_assSoundSources[i];
  if (sfxIsValidBuffer(pss->ssr_iBuffer)) {
    _sfx_asbSoundBuffers[pss->ssr_iBuffer - 1].sb_fAudibleGain = 0.0f;
    // A stream buffer left on the slot would stay allocated with no source to end it.
    if (pss->ssr_iBuffer != idBuffer && IsStreamBuffer(pss->ssr_iBuffer)) {
      // This also zeroes the source and releases its voice. The trim inside cannot remove
      // idBuffer, whose handle is not 0.
      sfxDeleteSoundBuffer(pss->ssr_iBuffer);
      pss = &_sfx_assSoundSources[i];
    }
  }
  // Callers may choose only these four flags; state and change flags are set by the layer.
  // Attenuation is therefore on again until sfxSourceVolume turns it off.
  ulFlags &= SSF_LOOPING | SSF_3D | SSF_VOICE | SSF_HOLD;
  pss->ssr_fVolume = 1.0f;
  pss->ssr_fPitch = 1.0f;
  pss->ssr_ulFlags = ulFlags | SSF_NEWVOICE | SSF_PLAYING;
  // Stereo buffers are not placed in space, whatever the caller asked for.
  if (_sfx_asbSoundBuffers[idBuffer - 1].sb_ulFlags & SBF_STEREO) pss->ssr_ulFlags &= ~SSF_3D;
  StampStart(*pss);
  pss->ssr_iBuffer = idBuffer;
  return i;
}

SLONG sfxPlayStream(SLONG slFrequency, SLONG ctChannels, ULONG ulFlags, SLONG iSource) {
  // Checked before the buffer is made, so a bad index cannot leave a stream buffer without a
  // source. It also means TakeSourceSlot below cannot return -1.
  if (iSource < -1) return -1;
  const SLONG id = sfxCreateStreamBuffer(slFrequency, ctChannels);
  if (id == 0) return -1;
  const SLONG i = TakeSourceSlot(iSource);
  SoundSource* pss = &_sfx_assSoundSources[i];
  if (sfxIsValidBuffer(pss->ssr_iBuffer)) {
    _sfx_asbSoundBuffers[pss->ssr_iBuffer - 1].sb_fAudibleGain = 0.0f;
    // A stream buffer belongs to its one source and goes with it; a static buffer may be shared
    // and is only unbound.
    if (IsStreamBuffer(pss->ssr_iBuffer)) {
      sfxDeleteSoundBuffer(pss->ssr_iBuffer);
      pss = &_sfx_assSoundSources[i];
    }
  }
  if (pss->ssr_ulHandle != 0) _sfxReleaseSource(*pss);
  // Unlike sfxPlayBuffer, a stream asks for its voice at once: sfxHasFreePacket reports no free
  // packet while the handle is 0, so no data would be asked for.
  pss->ssr_ulHandle = _sfxCreateSource(_sfx_asbSoundBuffers[id - 1], 0);
  ulFlags &= SSF_3D | SSF_VOICE | SSF_HOLD;
  // SSF_HOLD and SSF_LOOPING are set on every stream; a looping request from the caller makes no
  // difference.
  pss->ssr_ulFlags = ulFlags | SSF_NEWVOICE | SSF_PLAYING | SSF_HOLD | SSF_LOOPING;
  if (ctChannels > 1) pss->ssr_ulFlags &= ~SSF_3D;
  pss->ssr_fVolume = 1.0f;
  pss->ssr_fPitch = 1.0f;
  StampStart(*pss);
  pss->ssr_aulBackEnd[0] = pss->ssr_aulBackEnd[1] = pss->ssr_aulBackEnd[3] = pss->ssr_aulBackEnd[4] = 0;
  // sfxGetPlayingTime is derived from this count, so a new stream has to start from 0.
  pss->ssr_sqBytesQueued = 0;
  pss->ssr_iBuffer = id;
  return i;
}

// Tells whether the stream can take another packet. It also notices changed packet settings and
// then rebuilds the stream, so the buffer id and packet size of the source can differ after the
// call.
BOOL sfxHasFreePacket(SLONG iSource) {
  SoundSource* pss = StreamSource(iSource);
  if (pss == nullptr) return FALSE;
  sfxClampStreamSettings();
  const SLONG slPacket = sfx_iStreamingPacketSize * 1024;
  const SLONG idOld = pss->ssr_iBuffer;
  SoundBuffer& sb = _sfx_asbSoundBuffers[idOld - 1];
  if (sb.sb_slSize == slPacket && sb.sb_ctPackets == sfx_ctStreamingPackets) {
    return pss->ssr_ulHandle != 0 ? _sfxHasFreePacket(*pss) : FALSE;
  }
  // The settings changed since the stream was made: rebuild it with the new packets.
  const SLONG slFrequency = sb.sb_slFrequency;
  // Frequency and channels are copied out first, because sb refers to a slot that is freed below.
  const SLONG ctChannels = (sb.sb_ulFlags & SBF_STEREO) ? 2 : 1;
  if (pss->ssr_ulHandle != 0) _sfxReleaseSource(*pss);
  // Unbinding first keeps sfxDeleteSoundBuffer from zeroing this source, so its volume, pitch,
  // placement and flags carry over to the new stream.
  pss->ssr_iBuffer = 0;
  sfxDeleteSoundBuffer(idOld);
  const SLONG idNew = sfxCreateStreamBuffer(slFrequency, ctChannels);
  pss = &_sfx_assSoundSources[iSource];
  // If no new stream could be made, the source stays unbound and its slot counts as free.
  if (idNew != 0) {
    pss->ssr_ulHandle = _sfxCreateSource(_sfx_asbSoundBuffers[idNew - 1], 0);
    pss->ssr_ulFlags |= SSF_NEWVOICE;
    pss->ssr_iBuffer = idNew;
  }
  // FALSE even after a successful rebuild: the caller asks again and can read the new packet size
  // before it fills a packet.
  return FALSE;
}

// Hands one full packet to the back-end; the count grows by sb_slSize each time, so pData should
// hold as many bytes as sfxGetPacketSize reports. On failure neither the position nor the count
// moves.
BOOL sfxLoadSoundPacket(SLONG iSource, void* pData) {
  SoundSource* pss = StreamSource(iSource);
  if (pss == nullptr || pData == nullptr) return FALSE;
  const BOOL r = _sfxLoadSoundPacket(*pss, pData);
  if (r) {
    SoundBuffer& sb = _sfx_asbSoundBuffers[pss->ssr_iBuffer - 1];
    // The packets form a ring: with 8 of them, 7 is followed by 0. It advances only after the
    // call, since the back-end fills the packet that sb_iPacket names.
    sb.sb_iPacket = (sb.sb_iPacket + 1) % sb.sb_ctPackets;
    pss->ssr_sqBytesQueued += sb.sb_slSize;
  }
  return r;
}

SLONG sfxGetPacketSize(SLONG iSource) {
  SoundSource* pss = StreamSource(iSource);
  return pss != nullptr ? _sfx_asbSoundBuffers[pss->ssr_iBuffer - 1].sb_slSize : 0;
}

// Unlike sfxGetPacketSize, this also answers for static sounds, with 1; an unbound source gives 0.
SLONG sfxGetPacketsCount(SLONG iSource) {
  if (!sfxIsValidSource(iSource)) return 0;
  const SLONG id = _sfx_assSoundSources[iSource].ssr_iBuffer;
  return sfxIsValidBuffer(id) ? _sfx_asbSoundBuffers[id - 1].sb_ctPackets : 0;
}

// Length of the data queued so far, not of what has been heard. Anything but a stream gives 0.
Time sfxGetPlayingTime(SLONG iSource) {
  SoundSource* pss = StreamSource(iSource);
  if (pss == nullptr) return Time{0};
  const SoundBuffer& sb = _sfx_asbSoundBuffers[pss->ssr_iBuffer - 1];
  // The result is in units of 1/2^32 second. A mono sample has 2 bytes, which takes one bit off
  // the shift, and a stereo frame has 4, which takes two. Mono at 22050 Hz with 44100 bytes gives
  // 2 * 2^31 = 2^32, one second.
  const INDEX iShift = (sb.sb_ulFlags & SBF_STEREO) ? 30 : 31;
  return Time{SQUAD((pss->ssr_sqBytesQueued << iShift) / sb.sb_slFrequency)};
}

// Stops a source. A stream is always wiped and its buffer released. A static sound is wiped when
// it has no voice or the back-end returns FALSE; on TRUE it keeps its slot, buffer and voice, with
// the playing, paused and hold flags cleared.
void sfxStopSound(SLONG iSource) {
  if (!sfxIsValidSource(iSource)) return;
  SoundSource& ss = _sfx_assSoundSources[iSource];
  BOOL r = FALSE;
  if (ss.ssr_ulHandle != 0) {
    r = _sfxStopSound(ss, FALSE);
    ss.ssr_ulFlags &= ~SSF_HOLD;
  }
  ss.ssr_ulFlags &= ~(SSF_PLAYING | SSF_PAUSED);
  // Copied out because the source may be zeroed before its buffer is dealt with.
  const SLONG id = ss.ssr_iBuffer;
  if (sfxIsValidBuffer(id)) {
    SoundBuffer& sb = _sfx_asbSoundBuffers[id - 1];
    sb.sb_fAudibleGain = 0.0f;
    const BOOL bStream = sb.sb_ctPackets > 1;
    if (!r || bStream) {
      if (ss.ssr_ulHandle != 0) _sfxReleaseSource(ss);
      memset(&ss, 0, sizeof(ss));
    }
    if (bStream && sb.sb_ulHandle != 0) {
      // The source is already wiped and its voice released, so the buffer is released directly
      // instead of through sfxDeleteSoundBuffer.
      _sfxReleaseBuffer(sb);
      sb.sb_ulHandle = 0;
      sfxTrimBuffers();
    }
  }
  ss.ssr_aulBackEnd[3] = ss.ssr_aulBackEnd[4] = 0;
}

namespace {
// Moves a source from one state to the other and flags the change. A source not in the ulFrom
// state keeps its flags, so pausing twice or resuming a sound that was never paused does nothing
// to them.
void ChangeState(SLONG iSource, ULONG ulFrom, ULONG ulTo) {
  if (!sfxIsValidSource(iSource)) return;
  SoundSource& ss = _sfx_assSoundSources[iSource];
  // A free slot is wiped and the table trimmed, so iSource may be out of range afterwards.
  if (ss.ssr_iBuffer == 0) {
    memset(&ss, 0, sizeof(ss));
    sfxTrimSources();
    return;
  }
  if (ss.ssr_ulFlags & ulFrom) {
    ss.ssr_ulFlags = (ss.ssr_ulFlags & ~ulFrom) | ulTo | SSF_CHANGED_STATE;
  }
  ss.ssr_aulBackEnd[3] = ss.ssr_aulBackEnd[4] = 0;
}
}  // namespace

void sfxPauseSound(SLONG iSource) { ChangeState(iSource, SSF_PLAYING, SSF_PAUSED); }
void sfxResumeSound(SLONG iSource) { ChangeState(iSource, SSF_PAUSED, SSF_PLAYING); }

BOOL sfxIsSource(SLONG iSource) {
  return sfxIsValidSource(iSource) && _sfx_assSoundSources[iSource].ssr_iBuffer != 0;
}
// Reports the state the layer asked for, not what the back-end does: a source still waiting for a
// voice counts as playing.
BOOL sfxIsPlaying(SLONG iSource) {
  return sfxIsSource(iSource) && (_sfx_assSoundSources[iSource].ssr_ulFlags & SSF_PLAYING) != 0;
}
BOOL sfxIsPaused(SLONG iSource) {
  return sfxIsSource(iSource) && (_sfx_assSoundSources[iSource].ssr_ulFlags & SSF_PAUSED) != 0;
}

// Gives 0 for a stream, whose buffer ends with its source and should not be held by callers.
SLONG sfxGetBoundBuffer(SLONG iSource) {
  if (!sfxIsSource(iSource)) return 0;
  const SLONG id = _sfx_assSoundSources[iSource].ssr_iBuffer;
  return sfxIsValidBuffer(id) && _sfx_asbSoundBuffers[id - 1].sb_ctPackets == 1 ? id : 0;
}

// The change flag is set only when a value differs, so repeating the same placement every frame
// causes no update.
void sfxSourceLocation(SLONG iSource, const QuatVect& qv, const Vector3f& v) {
  if (!sfxIsValidSource(iSource)) return;
  SoundSource& ss = _sfx_assSoundSources[iSource];
  const QuatVect& o = ss.ssr_qvPlacement;
  if (o.q.x != qv.q.x || o.q.y != qv.q.y || o.q.z != qv.q.z || o.q.w != qv.q.w || o.v.x != qv.v.x ||
      o.v.y != qv.v.y || o.v.z != qv.v.z) {
    ss.ssr_qvPlacement = qv;
    ss.ssr_ulFlags |= SSF_CHANGED_PLACEMENT;
  }
  const Vector3f& ov = ss.ssr_vVelocity;
  if (ov.x != v.x || ov.y != v.y || ov.z != v.z) {
    ss.ssr_vVelocity = v;
    // Velocity has no flag of its own and shares the one for placement.
    ss.ssr_ulFlags |= SSF_CHANGED_PLACEMENT;
  }
}

void sfxSourceVolume(SLONG iSource, FLOAT fVolume, BOOL bAttenuate) {
  if (!sfxIsValidSource(iSource)) return;
  SoundSource& ss = _sfx_assSoundSources[iSource];
  // Held in the form of the flag bit, so that it can be compared with the flags and merged into
  // them directly.
  const ULONG ulNoAtt = bAttenuate ? 0 : SSF_NOATTENUATION;
  if ((ss.ssr_ulFlags & SSF_NOATTENUATION) != ulNoAtt) {
    ss.ssr_ulFlags = (ss.ssr_ulFlags & ~SSF_NOATTENUATION) | ulNoAtt | SSF_CHANGED_VOLUME;
  }
  if (ss.ssr_fVolume != fVolume) {
    ss.ssr_fVolume = fVolume;
    ss.ssr_ulFlags |= SSF_CHANGED_VOLUME;
  }
}

void sfxSourcePitch(SLONG iSource, FLOAT fPitch) {
  if (!sfxIsValidSource(iSource)) return;
  SoundSource& ss = _sfx_assSoundSources[iSource];
  if (ss.ssr_fPitch != fPitch) {
    ss.ssr_fPitch = fPitch;
    // Pitch changes are announced through the volume flag; there is no separate one.
    ss.ssr_ulFlags |= SSF_CHANGED_VOLUME;
  }
}

void sfxSourceRange(SLONG iSource, FLOAT fHotSpot, FLOAT fFallOff, FLOAT fConeVolume, SLONG slInner,
                    SLONG slOuter) {
  if (!sfxIsValidSource(iSource)) return;
  SoundSource& ss = _sfx_assSoundSources[iSource];
  ss.ssr_fHotSpot = std::max(fHotSpot, 0.0f);
  // Keeps the fall-off beyond the hot spot, so the span between them is never 0: a hot spot of 10
  // with a fall-off of 5 gives 10.01. Neither distance sets a change flag, as the attenuation is
  // recomputed every frame.
  ss.ssr_fFallOff = std::max(fFallOff, ss.ssr_fHotSpot + 0.01f);
  const FLOAT fCone = sfxClamp(fConeVolume, 0.0f, 1.0f);
  SLONG slIn = 360, slOut = 360;
  // At cone volume 1 the sound is equally loud in all directions, so the angles are ignored and
  // become full circles. Otherwise the outer angle is at least the inner: 90 and 60 become 90 and
  // 90.
  if (fCone < 1.0f) {
    slIn = sfxClamp(slInner, SLONG(0), SLONG(360));
    slOut = sfxClamp(slOuter, slIn, SLONG(360));
  }
  if (fCone != ss.ssr_fConeVolume || slIn != ss.ssr_slInnerConeAngle || slOut != ss.ssr_slOuterConeAngle) {
    ss.ssr_fConeVolume = fCone;
    ss.ssr_slInnerConeAngle = slIn;
    ss.ssr_slOuterConeAngle = slOut;
    ss.ssr_ulFlags |= SSF_CHANGED_CONES;
  }
}

// ---- Clock, environment and suspension ----

void sfxSoundTimer(Time* ptm) { _sfx_ls.ls_ptmClock = ptm; }

// Collects up to 4 requests, with environment and intensity at the same index. Further ones are
// dropped whole, so an underwater request in fifth place does not set the underwater flag either.
void sfxAddEnvironmentFX(SfxEnvironment eEnv, FLOAT fIntensity) {
  if (_sfx_ls.ls_ctEnvRequests >= 4) return;
  _sfx_ls.ls_aeEnvRequests[_sfx_ls.ls_ctEnvRequests] = eEnv;
  _sfx_ls.ls_afEnvIntensities[_sfx_ls.ls_ctEnvRequests] = fIntensity;
  _sfx_ls.ls_ctEnvRequests++;
  if (eEnv == SFX_ENV_UNDERWATER) _sfx_ls.ls_bUnderwaterRequested = TRUE;
}

// Takes the voices from the playing sources of the current clock, or of all clocks when none is
// set. The sources stay in the table with their buffer and SSF_PLAYING, so they still count as
// playing.
void sfxSuspend() {
  for (INDEX i = 0; i < _sfx_assSoundSources.Count(); i++) {
    SoundSource& ss = _sfx_assSoundSources[i];
    if (_sfx_ls.ls_ptmClock != nullptr && ss.ssr_ptmTimer != _sfx_ls.ls_ptmClock) continue;
    ss.ssr_aulBackEnd[3] = ss.ssr_aulBackEnd[4] = 0;
    if ((ss.ssr_ulFlags & SSF_PLAYING) && ss.ssr_ulHandle != 0) _sfxReleaseSource(ss);
  }
}

// ---- The report ----

namespace {
// The table follows the order of SfxEnvironment from 0 to 19; SFX_ENV_UNDEFINED and other values
// outside it give "undefined".
const char* EnvironmentLabel(SfxEnvironment e) {
  static const char* const astr[] = {
      "Padded cell", "Generic",      "Living room", "Stone room", "Auditorium", "Hallway",    "Arena",
      "Stone hall",  "Quarry",       "Mountains",   "Plain",      "Cave",       "Sewer pipe", "Hangar",
      "Forest",      "Concert hall", "Underwater",  "Bathroom",   "City",       "Parking lot"};
  return e >= 0 && e <= SFX_MAX_ENVFX ? astr[e] : "undefined";
}
// The conversion cuts off the fraction, so a factor of 100 could show one less for a value stored
// slightly too low. With 100.9, 0.8 gives 80.72 and shows 80, while 1.0 still shows 100.
INDEX Percent(FLOAT f) { return INDEX(f * 100.9f); }
}  // namespace

// Start-up prints the short form, which says nothing for the do-nothing back-end; sfxInfo prints
// the full one with volumes, buffers and sources.
void sfxPrintInfo(BOOL bShort) {
  if (sfx_eCurrentAPI == SFX_API_NULL) {
    if (!bShort)
      conInfoF("%1", strTranslate("ZIZASfxLibrary.UsingDummyWrapper=\nUsing dummy SfxWrapper.\n\n"));
    return;
  }
  conInfoF("\n");
  if (sfx_eCurrentAPI == SFX_API_OAL) {
    conInfoF("      Sound API: OpenAL\n");
  } else if (sfx_eCurrentAPI == SFX_API_SWM) {
    conInfoF("      Sound API: Software mixer\n");
  } else {
    conInfoF("      Sound API: DirectSound%1\n", (sfx_ulFlags & 4) ? " (emulated)" : "");
  }
  // A back-end may leave the adapter unset; only a valid index names a device.
  if (sfx_iCurrentAdapter >= 0 && sfx_iCurrentAdapter < std::min(sfx_ctAdapters, SLONG(SFX_MAX_ADAPTERS))) {
    conInfoF("         Device: %1\n", sfx_astrAdapters[sfx_iCurrentAdapter]);
  }
  // The report corrects the settings themselves before it shows them, so printing can change
  // values set out of range.
  sfxClampVolumeSettings();
  snd_fEffectsVolume = sfxClamp(snd_fEffectsVolume, 0.0f, 1.0f);
  snd_fMusicVolume = sfxClamp(snd_fMusicVolume, 0.0f, 1.0f);
  snd_fMovieVolume = sfxClamp(snd_fMovieVolume, 0.0f, 1.0f);
  conInfoF("Mixer frequency: %1 Hz\n", _sfx_iMixingFreq);
  conInfoF("Hardware voices: %1\n", _sfx_ctMixerVoices);
  conInfoF("     Max sounds: %1 (%2 same)\n", sfx_iMaxActiveSounds, sfx_iMaxActiveSameSounds);
  conInfoF(" Environment FX: ");
  // The order matters: not initialised overrides the other bits, and the enabled bit counts only
  // when effects are supported.
  if (sfx_ulFlags & 0x20000000) {
    conInfoF("not initialized\n");
  } else if (!(sfx_ulFlags & 1)) {
    conInfoF("not supported\n");
  } else if (sfx_ulFlags & 2) {
    conInfoF("enabled\nCurrent environment: %1\n", EnvironmentLabel(_sfx_eEnvType));
  } else {
    conInfoF("disabled\n");
  }
  if (bShort) return;
  conInfoF("\nVolume:\n");
  conInfoF("  Master: %1%%\n", Percent(sfx_fMasterVolume));
  conInfoF(" Effects: %1%%\n", Percent(snd_fEffectsVolume));
  conInfoF("   Music: %1%%\n\n", Percent(snd_fMusicVolume));
  INDEX ctPCM = 0, ctADPCM = 0, ctMono = 0, ctStereo = 0, ctStatic = 0, ctStream = 0;
  DOUBLE dPCM = 0, dADPCM = 0;
  for (INDEX i = 0; i < _sfx_asbSoundBuffers.Count(); i++) {
    const SoundBuffer& sb = _sfx_asbSoundBuffers[i];
    if (sb.sb_ulHandle == 0) continue;
    // A stream holds all its packets at once: 8 packets of 8192 bytes count as 65536. For a static
    // buffer the factor is 1.
    const DOUBLE dBytes = DOUBLE(sb.sb_slSize) * DOUBLE(sb.sb_ctPackets);
    if (sb.sb_ulFlags & SBF_ADPCM) {
      ctADPCM++;
      dADPCM += dBytes;
    } else {
      ctPCM++;
      dPCM += dBytes;
    }
    ((sb.sb_ulFlags & SBF_STEREO) ? ctStereo : ctMono)++;
    (sb.sb_ctPackets > 1 ? ctStream : ctStatic)++;
  }
  conInfoF("Sound buffers:\n");
  conInfoF("     PCM: %1 (%2 MB)\n", ctPCM, strArg(FLOAT(dPCM / 1048576.0), ".2"));
  conInfoF("   ADPCM: %1 (%2 MB)\n", ctADPCM, strArg(FLOAT(dADPCM / 1048576.0), ".2"));
  conInfoF("    Mono: %1\n  Stereo: %2\n  Static: %3\n  Stream: %4\n\n", ctMono, ctStereo, ctStatic,
           ctStream);
  // Pending counts bound sources, active those with SSF_PLAYING, and playing those that hold a
  // voice. Active above playing therefore means that sounds are waiting for a voice.
  INDEX ctPending = 0, ctActive = 0, ctPlaying = 0;
  for (INDEX i = 0; i < _sfx_assSoundSources.Count(); i++) {
    const SoundSource& ss = _sfx_assSoundSources[i];
    if (ss.ssr_iBuffer == 0) continue;
    ctPending++;
    if (ss.ssr_ulFlags & SSF_PLAYING) ctActive++;
    if (ss.ssr_ulHandle != 0) ctPlaying++;
  }
  conInfoF("Sound sources:\n Pending: %1\n  Active: %2\n Playing: %3\n\n", ctPending, ctActive, ctPlaying);
}

void sfxInfo() { sfxPrintInfo(FALSE); }

// ---- Declarations ----

void mdDeclareSfxAPI() {
  // The numbers are written out by hand and must match the enums in SfxBackEnd.h; the compiler
  // does not compare them.
  MD_ENUM("SfxAPI", MD_PLAIN,
          {{-1, "SFX_API_CURRENT", ""},
           {1, "SFX_API_OAL", "OpenAL"},
           {2, "SFX_API_DSD", "DirectSound"},
           {3, "SFX_API_SWM", ""},
           {0, "SFX_API_NULL", "none"},
           {5, "SFX_MAX_APIs", ""}});
  MD_ENUM("SfxFormat", MD_PLAIN,
          {{0, "SFX_NONE", ""}, {1, "SFX_PCM", "PCM"}, {2, "SFX_ADPCM64", "ADPCM-64"}});
  MD_ENUM("SfxEnvironment", MD_PLAIN,
          {{0, "SFX_ENV_PADDEDCELL", "Padded cell"},
           {1, "SFX_ENV_GENERIC", "Generic"},
           {2, "SFX_ENV_LIVINGROOM", "Living room"},
           {3, "SFX_ENV_STONEROOM", "Stone room"},
           {17, "SFX_ENV_BATHROOM", "Bathroom"},
           {4, "SFX_ENV_AUDITORIUM", "Auditorium"},
           {5, "SFX_ENV_HALLWAY", "Hallway"},
           {6, "SFX_ENV_ARENA", "Arena"},
           {7, "SFX_ENV_STONEHALL", "Stone hall"},
           {8, "SFX_ENV_QUARRY", "Quarry"},
           {9, "SFX_ENV_MOUNTAINS", "Mountains"},
           {10, "SFX_ENV_PLAIN", "Plain"},
           {11, "SFX_ENV_CAVE", "Cave"},
           {12, "SFX_ENV_SEWERPIPE", "Sewer pipe"},
           {13, "SFX_ENV_HANGAR", "Hangar"},
           {14, "SFX_ENV_FOREST", "Forest"},
           {18, "SFX_ENV_CITY", "City"},
           {15, "SFX_ENV_CONCERTHALL", "Concert hall"},
           {19, "SFX_ENV_PARKINGLOT", "Parking lot"},
           {16, "SFX_ENV_UNDERWATER", "Underwater"},
           {-1, "SFX_ENV_UNDEFINED", ""},
           {0, "SFX_MIN_ENVFX", ""},
           {19, "SFX_MAX_ENVFX", ""}});
  // Shared by all settings below, so each is declared for the console and as persistent.
  constexpr ULONG ul = DIF_CONSOLE | DIF_PERSISTENT;
  MD_SETTING(sfx_iAPI, "INDEX", ul, "");
  MD_SETTING(sfx_fMasterVolume, "FLOAT", ul, "");
  MD_SETTING(sfx_fAttenuationByVoice, "FLOAT", ul, "");
  MD_SETTING(snd_fEffectsVolume, "FLOAT", ul, "");
  MD_SETTING(snd_fMusicVolume, "FLOAT", ul, "");
  MD_SETTING(snd_fMovieVolume, "FLOAT", ul, "");
  MD_SETTING(sfx_iMaxActiveSounds, "INDEX", ul, "");
  MD_SETTING(sfx_iMaxActiveSameSounds, "INDEX", ul, "");
  MD_SETTING(sfx_ctStreamingPackets, "INDEX", ul, "");
  MD_SETTING(sfx_iStreamingPacketSize, "INDEX", ul, "");
  MD_SETTING(sfx_bAllowEAX, "BOOL", ul, "");
  MD_SETTING(dsd_bAllowEmulation, "BOOL", ul, "");
  MD_SETTING(dsd_iDefaultAdapter, "INDEX", ul, "");
  MD_SETTING(swm_fFixedFrameTime, "FLOAT", ul, "");
  MD_SETTING(swm_strWaveFile, "CString", ul, "");
  // Declared for the console with no parameters and no result, which is why sfxInfo wraps
  // sfxPrintInfo.
  MD_FUNCTION(sfxInfo, "void", {}, 0, DIF_CONSOLE, "", reinterpret_cast<void*>(&sfxInfo));
}

}  // namespace DrovaneEngine

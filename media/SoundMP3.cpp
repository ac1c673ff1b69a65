// MP3 and MP2 sounds: streamed through the decoder library that the engine opens by name the
// first time an MP3 sound is created, and their resource file type.
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/MetaDeclare.h"
#include "Core/Translate.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundResource.h"
#include "media/Sound_local.h"

namespace DrovaneEngine {

// Streams MP3 and MP2 sounds through a decoder library reached by a table of function pointers.
// Creating a sound loads the library if needed, then binds a temporary feeder so that the stream's
// real length, frequency and channel count reach the sound. A feeder opened for a play holds its
// own input and decoder handles, and FillPacket pulls decoded bytes through them. The sounds and
// feeders share snd_mp3Library and snd_bMP3Enabled, so the table must be filled before a feeder
// can bind.
CMP3Library snd_mp3Library;
BOOL snd_bMP3Enabled = FALSE;

namespace {

CDynamicLoader& MP3Loader() {
  static CDynamicLoader* _pdl = new CDynamicLoader;  // never closed: see sndLoadMP3Library
  return *_pdl;
}

// Takes the pointer type from the table field, and replaces the loader's error with one that names
// the entry, which sndLoadMP3Library then logs.
template <class F>
void Resolve_t(F& pfn, const char* strName) {
  try {
    pfn = reinterpret_cast<F>(MP3Loader().GetSymbol_t(strName));
  } catch (const CException&) {
    ThrowF_t("Function %1 not found.", strName);
  }
}

}  // namespace

void sndLoadMP3Library() {
  if (snd_bMP3Enabled) return;
  try {
    MP3Loader().Open_t("$amp11lib.dll");
    // Filled locally and copied only after the last entry resolves, so a failure halfway leaves
    // the shared table as it was.
    CMP3Library ml;
    Resolve_t(ml.ml_pInitLibrary, "_alInitLibrary@0");
    Resolve_t(ml.ml_pEndLibrary, "_alEndLibrary@0");
    Resolve_t(ml.ml_pOpenInputFile, "_alOpenInputFile@4");
    Resolve_t(ml.ml_pOpenDecoder, "_alOpenDecoder@4");
    Resolve_t(ml.ml_pOpenSubFile, "_alOpenSubFile@12");
    Resolve_t(ml.ml_pGetMPXHeader, "_alGetMPXHeader@24");
    Resolve_t(ml.ml_pClose, "_alClose@4");
    Resolve_t(ml.ml_pRead, "_alRead@12");
    Resolve_t(ml.ml_pDecSeekAbs, "_alDecSeekAbs@8");
    Resolve_t(ml.ml_pDecGetLen, "_alDecGetLen@4");
    ml.ml_pInitLibrary();
    snd_mp3Library = ml;
  } catch (const CException& ex) {
    conLogF(strTranslate("ZIZAMP3Decoder.Disabled=MP3 playing disabled: %1\n"), ex.GetDescription());
    return;
  }
  conLogF(strTranslate("ZIZAMP3Decoder.LibLoaded=Amp11lib loaded, MP3 playing enabled\n"));
  snd_bMP3Enabled = TRUE;
}

// Passing null empties the table while feeders may still exist, which is why their destructor
// checks ml_pClose before calling it.
void sndSetMP3LibraryForTests(const CMP3Library* pml) {
  snd_mp3Library = pml != nullptr ? *pml : CMP3Library();
  snd_bMP3Enabled = pml != nullptr ? TRUE : FALSE;
}

// ---- Sounds ----

void CMP3StreamingSound::Create_t(const char* strFileName) {
  if (!snd_bMP3Enabled) {
    sndLoadMP3Library();
    // Without the library this returns quietly instead of throwing; the sound stays without a
    // stream.
    if (!snd_bMP3Enabled) return;
  }
  // Cleared first and set again only once the size is known, so a throw while opening leaves the
  // sound marked as not created.
  sm_strFileName = "";
  CStream strm;
  strm.OpenFile_t(strFileName, "r");
  sm_slHeaderSize = 0;
  sm_slDataSize = strm.GetSize_t();
  // Provisional values, as is the length below: they stay if the feeder fails to bind, for
  // instance on an empty file.
  bs_iFrequency = 44100;
  bs_ctChannels = 2;
  bs_eFormat = SFX_PCM;
  strm.Close();
  sm_strFileName = strFileName;
  bs_tmLength = 100.0f;
  // Binding a feeder reads the stream's own length, frequency and channels into the sound.
  delete CreateFeeder();
}

// The result is not null even when binding fails; an unbound feeder's FillPacket gives silence and
// FALSE.
CSoundFeeder* CMP3StreamingSound::CreateFeeder() {
  CMP3SoundFeeder* pf = new CMP3SoundFeeder;
  pf->BindSound(this);
  return pf;
}

// ---- Feeders ----

CMP3SoundFeeder::~CMP3SoundFeeder() {
  // The decoder was opened on the input, so it is closed first.
  if (mp3f_pDecoder != 0 && snd_mp3Library.ml_pClose != nullptr) snd_mp3Library.ml_pClose(mp3f_pDecoder);
  if (mp3f_pInput != 0 && snd_mp3Library.ml_pClose != nullptr) snd_mp3Library.ml_pClose(mp3f_pInput);
  mp3f_pDecoder = 0;
  mp3f_pInput = 0;
}

void CMP3SoundFeeder::BindSound(CStreamingSound* psSound) {
  Clear();
  if (psSound == nullptr || psSound->sm_strFileName.c_str()[0] == 0 || psSound->sm_slHeaderSize < 0 ||
      psSound->sm_slDataSize <= 0 || !snd_bMP3Enabled) {
    return;
  }
  strf_psSound = psSound;
  mp3f_pDecoder = 0;
  const CMP3Library& ml = snd_mp3Library;
  mp3f_pInput = ml.ml_pOpenInputFile(filSoftToHardPath(psSound->sm_strFileName).c_str());
  if (mp3f_pInput == 0) {
    strf_psSound = nullptr;
    return;
  }
  SLONG slLayer = 0, slVersion = 0, slBitRate = 0, slFrequency = 0, slStereo = 0;
  // A frequency of zero or less is refused like an unreadable header, since it would otherwise
  // become the sound's own frequency.
  if (ml.ml_pGetMPXHeader(mp3f_pInput, &slLayer, &slVersion, &slBitRate, &slFrequency, &slStereo) == 0 ||
      slFrequency <= 0) {
    conWarningF(
        strTranslate("ZIZAMP3Decoder.UnsupportedFormat=MP3 file (%1) header is of unsupported format.\n"),
        psSound->sm_strFileName);
    ml.ml_pClose(mp3f_pInput);
    mp3f_pInput = 0;
    strf_psSound = nullptr;
    return;
  }
  mp3f_pDecoder = ml.ml_pOpenDecoder(mp3f_pInput);
  if (mp3f_pDecoder == 0) {
    ml.ml_pClose(mp3f_pInput);
    // Zeroed after closing so that the destructor does not close the same handle again.
    mp3f_pInput = 0;
    strf_psSound = nullptr;
    return;
  }
  // These go into the sound itself, which its feeders share, so every successful bind rewrites
  // them.
  psSound->bs_tmLength = FLOAT(ml.ml_pDecGetLen(mp3f_pDecoder));
  psSound->bs_iFrequency = slFrequency;
  psSound->bs_ctChannels = slStereo != 0 ? 2 : 1;
}

BOOL CMP3SoundFeeder::FillPacket() {
  const SLONG slPacket = strf_slPacketSize;
  if (!snd_bMP3Enabled || strf_psSound == nullptr || mp3f_pDecoder == 0) {
    memset(strf_pubPacket, 0, size_t(slPacket));
    return FALSE;
  }
  const CMP3Library& ml = snd_mp3Library;
  // A count outside 0..asked would place the rest before or past the packet.
  auto Read = [&](UBYTE* pub, SLONG slBytes) {
    const SLONG sl = ml.ml_pRead(mp3f_pDecoder, pub, slBytes);
    return sl < 0 ? 0 : sl > slBytes ? slBytes : sl;
  };
  SLONG slDone = Read(strf_pubPacket, slPacket);
  // Data ending exactly on a packet's edge still returns TRUE; the next call reads 0 bytes and
  // finds the end.
  if (slDone >= slPacket) return TRUE;
  // With a 4096-byte packet and a 1000-byte stream, slDone goes 1000, 2000, 3000, 4000, and a last
  // read of 96 fills it. Without looping, 3096 bytes are zeroed and FALSE is returned.
  if (strf_bLooping) {
    // A stream shorter than the packet wraps as often as the packet needs.
    while (slDone < slPacket) {
      ml.ml_pDecSeekAbs(mp3f_pDecoder, 0.0);
      const SLONG sl = Read(strf_pubPacket + slDone, slPacket - slDone);
      // A stream that yields nothing even after rewinding would otherwise loop forever.
      if (sl <= 0) break;
      slDone += sl;
    }
    if (slDone >= slPacket) return TRUE;
  }
  memset(strf_pubPacket + slDone, 0, size_t(slPacket - slDone));
  return FALSE;
}

// ---- The file type ----

BOOL CMP3FileType::TestFileName(const char* strFileName) {
  return strMatches(strFileName, "*.mp3") || strMatches(strFileName, "*.mp2");
}

CResourceFile* CMP3FileType::Load_t(CStream& strm) { return sndLoadSoundFile_t<CMP3StreamingSound>(strm); }

void sndCreateMP3FileType() {
  static CMP3FileType* _pft = nullptr;
  // Later calls register the same object again rather than making another.
  if (_pft == nullptr) {
    _pft = new CMP3FileType;
    _pft->AddRef();  // kept for the life of the process
  }
  _pft->Register();
}

void mdDeclareMP3StreamingSound() {
  if (CMP3StreamingSound::md_pdtDataType != nullptr && CMP3StreamingSound::md_pdtDataType->IsRegistered()) {
    return;
  }
  mdDeclareBaseSound();  // its base comes later in the declaration order
  // No members are listed because the class adds no fields to its base.
  MD_BEGIN_CLASS(CMP3StreamingSound, "CMP3StreamingSound", 1, "CStreamingSound", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

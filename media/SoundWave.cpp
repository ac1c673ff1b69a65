// Sound resources from wave files: the header reader, static sounds and their upload, streamed
// wave sounds, the wave file type, the information row, the sample utilities and the "Sound"
// service.
#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Loader.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/System.h"
#include "Core/Translate.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundResource.h"
#include "media/Sound_local.h"

namespace DrovaneEngine {

namespace {

// Marked noreturn because the header checks rely on control not coming back after a failed test.
[[noreturn]] void ThrowWave_t(CStream& strm, const char* strText) { strm.Throw_t(strTranslate(strText)); }

constexpr const char* STR_SIZE_EXCEEDED =
    "ZIZASfxLibrary.FileSizeExceeded=Samples data size exceeds file size.";

constexpr ULONG SND_MAX_FREQUENCY = 192000;

}  // namespace

// ---- The header ----

SLONG sndIsWAV_t(CStream& strm, SLONG& slDataSize, SLONG& slFrequency, SLONG& ctChannels,
                 SfxFormat& eFormat) {
  // Reads the header from front to back and leaves the stream on the first sample byte, whose
  // offset is returned. The output arguments are written only after the last check, so a throw
  // leaves the caller's values as they were.
  strm.ExpectID_t("RIFF");
  ULONG ulRiffSize;
  strm.Read_t(ulRiffSize);
  strm.ExpectID_t("WAVE");
  strm.ExpectID_t("fmt ");
  ULONG ulFormatSize;
  strm.Read_t(ulFormatSize);
  // A shorter format chunk would have the block read into the chunk behind it.
  if (ulFormatSize < 16) {
    ThrowWave_t(strm, "ZIZASfxLibrary.ShortFormatChunk=Format chunk is shorter than 16 bytes.");
  }
  UWORD uwTag, uwChannels, uwAlign, uwBits;
  ULONG ulFrequency, ulBytesPerSecond;
  strm.Read_t(uwTag);
  strm.Read_t(uwChannels);
  strm.Read_t(ulFrequency);
  strm.Read_t(ulBytesPerSecond);
  strm.Read_t(uwAlign);
  strm.Read_t(uwBits);
  if (uwTag != 1 && uwTag != 105) {
    ThrowWave_t(strm, "ZIZASfxLibrary.UnsupportedWaveFormat=Unsupported wave format.");
  }
  if (uwChannels != 1 && uwChannels != 2) {
    ThrowWave_t(strm, "ZIZASfxLibrary.NoMonoNoStereo=Not in mono or stereo.");
  }
  // PCM is 16-bit and ADPCM 4-bit: the other pairs would play as noise.
  if ((uwBits != 16 && uwBits != 4) || (uwTag == 1 && uwBits != 16) || (uwTag == 105 && uwBits != 4)) {
    ThrowWave_t(strm, "ZIZASfxLibrary.UnsupportedBitsNumber=Unsupported number of bits.");
  }
  // A rate of 0 has no length and no buffer; one above the highest rate recordings use
  // (192 kHz) is no sound the mixer plays, and its byte rates would overflow 32 bits.
  if (ulFrequency == 0 || ulFrequency > SND_MAX_FREQUENCY) {
    ThrowWave_t(strm, "ZIZASfxLibrary.UnsupportedFrequency=Unsupported sample rate.");
  }
  // Chunks (the rest of the format chunk included) are skipped by their size and the pad
  // byte that follows an odd size; one reaching past the end of the file ends the search.
  auto Skip_t = [&](ULONG ulSize) {
    // The sum is made in 64 bits: a size of 5 skips 6 bytes, and a size of 0xFFFFFFFF does not
    // wrap to 0 when its pad byte is added.
    const SQUAD sqSkip = SQUAD(ulSize) + (ulSize & 1);
    if (sqSkip > strm.GetBytesLeft_t()) strm.Throw_t("Unexpected end of file.");
    strm.SeekCur_t(SLONG(sqSkip));
  };
  // The six fields read above take 16 bytes, so a format chunk of 18 bytes has 2 left to skip.
  Skip_t(ulFormatSize - 16);
  // The data chunk need not follow the format chunk directly; any chunk in between is passed over
  // by its size.
  while (strm.GetID_t() != "data") {
    ULONG ulSize;
    strm.Read_t(ulSize);
    Skip_t(ulSize);
  }
  ULONG ulDataSize;
  strm.Read_t(ulDataSize);
  const SLONG slOffset = strm.GetPos_t();
  // The size is checked against the file before anything is allocated or streamed.
  if (SQUAD(ulDataSize) > strm.GetBytesLeft_t()) ThrowWave_t(strm, STR_SIZE_EXCEEDED);
  slDataSize = SLONG(ulDataSize);
  slFrequency = SLONG(ulFrequency);
  ctChannels = uwChannels;
  eFormat = uwTag == 1 ? SFX_PCM : SFX_ADPCM64;
  return slOffset;
}

// Returns the raw sample bytes in a block from memMAlloc, which the caller owns and must give back
// with memFree.
UBYTE* sndLoadWAV_t(const char* strFileName, SLONG& slDataSize, SLONG& slFrequency, SLONG& ctChannels,
                    SfxFormat& eFormat) {
  CStream strm;
  strm.OpenFile_t(strFileName, "r");
  const SLONG slOffset = sndIsWAV_t(strm, slDataSize, slFrequency, ctChannels, eFormat);
  if (slOffset <= 0 || slDataSize < 0) ThrowWave_t(strm, STR_SIZE_EXCEEDED);
  // An empty data chunk still gets a block of one byte, so the request is never for zero bytes.
  UBYTE* pub = static_cast<UBYTE*>(memMAlloc(slDataSize > 0 ? slDataSize : 1));
  try {
    strm.Read_t(pub, slDataSize);
  } catch (...) {
    memFree(pub);
    throw;
  }
  return pub;
}

// Gives the size of the data as 16-bit samples. ADPCM data that decodes to 640 stereo frames
// counts as 640 * 2 * 2 = 2560 bytes, while PCM data already has its final size.
SLONG sndPCMBytes(SLONG slDataSize, SLONG ctChannels, SfxFormat eFormat) {
  if (eFormat == SFX_ADPCM64) return sfxADPCM64Frames(slDataSize, ctChannels) * ctChannels * 2;
  return slDataSize;
}

// ---- Sound resources ----

CStockDumpInfo CBaseSound::GetSimpleInfoCSV() {
  CStockDumpInfo sdi;
  sdi.sdi_strHeader =
      strPrintF("%1,%2,%3,%4,%5", strArg("Size [KB]", "9"), strArg("Freq [KHz]", "11"),
                strArg("Bitrate [Kbps]", "15"), strArg("Channels", "9"), strArg("Played", "9"));
  sdi.sdi_strDumpFile = "SoundRelated.csv";
  CString strRow;
  // A size of -1 is what the CStreamingSound constructor sets; the size and the bitrate are then
  // both shown as -1.
  if (bs_slDataSize == -1) {
    strRow = "       -1,";
  } else {
    strRow = strPrintF("%1,", strArg(DOUBLE(bs_slDataSize) / 1024.0, "9.2"));
  }
  strRow += strPrintF("%1,", strArg(DOUBLE(bs_iFrequency) * 0.001, "11.2"));
  // Bytes per second become kilobits per second, rounded to the nearest: 22050 bytes lasting 0.25
  // seconds give 705.6 and are shown as 706.
  const DOUBLE dRate = bs_slDataSize == -1 ? -1.0 : DOUBLE(bs_slDataSize) / bs_tmLength * 8.0 * 0.001;
  // A length of 0 gives no finite rate; it is shown as 0.
  const SQUAD sqRate = std::isfinite(dRate) ? SQUAD(std::floor(dRate + 0.5)) : 0;
  strRow += strPrintF("%1,", strArg(sqRate, "15"));
  if (bs_ctChannels == 1) {
    strRow += "     mono,";
  } else if (bs_ctChannels == 2) {
    strRow += "   stereo,";
  } else {
    strRow += strPrintF("%1,", strArg(bs_ctChannels, "8"));
  }
  strRow += strPrintF("%1", strArg(bs_ctPlayed, "8"));
  sdi.sdi_strRow = strRow;
  return sdi;
}

// Deletes the buffer only if this sound created it and the back-end generation is still the one it
// was created in. Acquired buffers and handles of an earlier generation are merely forgotten.
// Sample data still waiting for its upload is freed as well.
void CStaticSound::Release() {
  if (ss_hBuffer > 0 && !ss_bAcquired && ss_ulBackEnd == _sfx_ulBackEndGeneration) {
    sfxDeleteSoundBuffer(ss_hBuffer);
  }
  memFree(ss_pubData);
  ss_pubData = nullptr;
  ss_aswData.Clear();
  ss_strFileName = "";
  ss_hBuffer = 0;
  bs_iFrequency = 0;
  bs_eFormat = SFX_NONE;
  bs_tmLength = 0;
  ss_bAcquired = FALSE;
  ss_bWarned = FALSE;
}

// Releasing first means that a load that throws leaves the sound without data, buffer or file
// name. The samples stay in ss_pubData until the upload task turns them into a buffer.
void CStaticSound::Create_t(const char* strFileName) {
  Release();
  SLONG slSize = 0, slFrequency = 0, ctChannels = 0;
  SfxFormat eFormat = SFX_NONE;
  ss_pubData = sndLoadWAV_t(strFileName, slSize, slFrequency, ctChannels, eFormat);
  bs_slDataSize = slSize;
  bs_iFrequency = slFrequency;
  bs_ctChannels = ctChannels;
  bs_eFormat = eFormat;
  bs_tmLength = 1.0f;  // until the upload
  ss_bAcquired = FALSE;
  ss_strFileName = strFileName;
  // Queued last, since the task reads the data pointer, size, rate, channels and format set above.
  sndAddSoundUploadTask(this);
}

// Wraps a buffer that already exists and takes the format from it. ss_bAcquired marks it as
// borrowed, so Release does not delete it.
void CStaticSound::Create(SLONG hBuffer) {
  Release();
  ss_hBuffer = hBuffer;
  SLONG slSize = 0, slFrequency = 0, ctChannels = 0;
  bs_eFormat = sfxGetSoundParams(hBuffer, slSize, slFrequency, ctChannels);
  bs_slDataSize = slSize;
  bs_iFrequency = slFrequency;
  bs_ctChannels = ctChannels;
  ss_bAcquired = TRUE;
  ss_ulBackEnd = _sfx_ulBackEndGeneration;
}

// The upload that runs after a static sound's load.
class CSoundUploadTask : public CResourceTask {
  MD_DECLARE_CLASS(CSoundUploadTask)
 public:
  void OnExecute(CResource* pres) override {
    CStaticSound* ps = static_cast<CStaticSound*>(pres);
    // There is nothing to upload if the sound was released after queuing, or if an earlier task
    // already ran: each run leaves ss_pubData null.
    if (ps == nullptr || ps->ss_pubData == nullptr) return;
    ps->ss_hBuffer = sfxCreateSoundBuffer(ps->ss_pubData, ps->bs_slDataSize, ps->bs_iFrequency,
                                          ps->bs_ctChannels, ps->bs_eFormat);
    ps->ss_ulBackEnd = _sfx_ulBackEndGeneration;
    ps->ss_bWarned = FALSE;
    // Replaces the provisional length of 1; if no buffer could be created, the length becomes 0.
    ps->bs_tmLength = ps->ss_hBuffer > 0 ? sfxGetSoundLength(ps->ss_hBuffer) : 0.0f;
    // Freed whether or not the buffer was created, so another attempt needs the file to be loaded
    // again.
    memFree(ps->ss_pubData);
    ps->ss_pubData = nullptr;
  }
};

// Both callers, CStaticSound::Create_t and CreateDefaultSound, fill ss_pubData and the format
// fields before they call this.
void sndAddSoundUploadTask(CStaticSound* psSound) { mlAddPostLoadTask(psSound, new CSoundUploadTask); }

// ---- Streaming wave sounds ----

CStreamingSound::CStreamingSound() { bs_slDataSize = -1; }

CStreamingSound::~CStreamingSound() {
  sm_slHeaderSize = 0;
  sm_slDataSize = 0;
  bs_iFrequency = 0;
  bs_ctChannels = 0;
  bs_eFormat = SFX_NONE;
  bs_tmLength = 0;
}

// Reads only the header; the samples stay in the file for the feeders. The name is emptied first
// and set after the header has passed its checks, so a failed call leaves an empty name, which
// BindSound treats as nothing to play.
void CWAVStreamingSound::Create_t(const char* strFileName) {
  sm_strFileName = "";
  CStream strm;
  strm.OpenFile_t(strFileName, "r");
  SLONG slFrequency = 0, ctChannels = 0;
  SfxFormat eFormat = SFX_NONE;
  sm_slHeaderSize = sndIsWAV_t(strm, sm_slDataSize, slFrequency, ctChannels, eFormat);
  strm.Close();
  bs_iFrequency = slFrequency;
  bs_ctChannels = ctChannels;
  bs_eFormat = eFormat;
  sm_strFileName = strFileName;
  // The length of what plays: ADPCM blocks count by the frames they decode to.
  bs_tmLength = FLOAT(DOUBLE(sndPCMBytes(sm_slDataSize, ctChannels, eFormat)) /
                      (DOUBLE(slFrequency) * DOUBLE(ctChannels) * 2.0));
}

// Each feeder opens the file itself and keeps its own position, so several can play the same sound
// independently. A feeder is returned even if the binding failed.
CSoundFeeder* CWAVStreamingSound::CreateFeeder() {
  CWAVSoundFeeder* pf = new CWAVSoundFeeder;
  pf->BindSound(this);
  return pf;
}

CWAVSoundFeeder::~CWAVSoundFeeder() { Clear(); }

// Drops the earlier binding and its decoded block before looking at the new sound. A sound without
// a name or data makes it return at once, with no file opened.
void CWAVSoundFeeder::BindSound(CStreamingSound* psSound) {
  Clear();
  wf_aswBlock.Clear();
  wf_slBlockPos = 0;
  if (psSound == nullptr || psSound->sm_strFileName.c_str()[0] == 0 || psSound->sm_slHeaderSize < 0 ||
      psSound->sm_slDataSize <= 0) {
    return;
  }
  strf_psSound = psSound;
  SLONG slData = psSound->sm_slDataSize;
  if (psSound->bs_eFormat == SFX_ADPCM64) {
    // The integer division comes before the multiplications, so the size is rounded down to whole
    // blocks and an incomplete last block is left out.
    slData = sfxADPCM64Frames(slData, psSound->bs_ctChannels) / SFX_ADPCM64_SAMPLES * SFX_ADPCM64_BLOCK *
             psSound->bs_ctChannels;
  }
  // A position in the file, not a size. It keeps chunks that follow the data from being played as
  // samples.
  wf_slDataEnd = psSound->sm_slHeaderSize + slData;
  try {
    strf_pstrmFile = new CStream;
    strf_pstrmFile->OpenFile_t(psSound->sm_strFileName.c_str(), "r");
    strf_pstrmFile->SeekBeg_t(psSound->sm_slHeaderSize);
  } catch (const CException& ex) {
    // A file that cannot be opened gives a warning, not an exception. Both pointers are then null,
    // which FillPacket answers with silence.
    conWarningF("%1\n", CString("Cannot create WAV streaming feeder. (") + ex.GetDescription() + ")");
    delete strf_pstrmFile;
    strf_pstrmFile = nullptr;
    strf_psSound = nullptr;
  }
}

// Returns the number of bytes written, which falls short of slBytes only where the data ends. The
// caller must have checked that a sound and its stream are bound.
SLONG CWAVSoundFeeder::ReadSamples_t(UBYTE* pub, SLONG slBytes) {
  CStream& strm = *strf_pstrmFile;
  if (strf_psSound->bs_eFormat != SFX_ADPCM64) {
    // With 4096 bytes asked for and 1000 left, 1000 are read, and the next call returns 0.
    const SLONG slRead = std::min(slBytes, wf_slDataEnd - strm.GetPos_t());
    if (slRead <= 0) return 0;
    strm.Read_t(pub, slRead);
    return slRead;
  }
  const SLONG ctChannels = strf_psSound->bs_ctChannels;
  const SLONG slBlock = SFX_ADPCM64_BLOCK * ctChannels;
  SLONG slDone = 0;
  while (slDone < slBytes) {
    // The block holds 16-bit samples but wf_slBlockPos counts bytes, hence the * 2. What one
    // packet does not use stays in the block for the next call.
    const SLONG slLeft = SLONG(wf_aswBlock.Count()) * 2 - wf_slBlockPos;
    if (slLeft <= 0) {
      // Less than one whole block cannot be decoded, so the data ends here.
      if (wf_slDataEnd - strm.GetPos_t() < slBlock) break;
      // Large enough for two channels, the most that sndIsWAV_t accepts.
      UBYTE aub[SFX_ADPCM64_BLOCK * 2];
      strm.Read_t(aub, slBlock);
      if (wf_aswBlock.Count() != SFX_ADPCM64_SAMPLES * ctChannels) {
        wf_aswBlock.Clear();
        wf_aswBlock.Push(SFX_ADPCM64_SAMPLES * ctChannels);
      }
      sfxDecodeADPCM64(aub, slBlock, ctChannels, &wf_aswBlock[0]);
      wf_slBlockPos = 0;
      // Nothing has been copied yet; the next turn finds the fresh block and copies from it.
      continue;
    }
    const SLONG slCopy = std::min(slLeft, slBytes - slDone);
    memcpy(pub + slDone, reinterpret_cast<const UBYTE*>(&wf_aswBlock[0]) + wf_slBlockPos, size_t(slCopy));
    wf_slBlockPos += slCopy;
    slDone += slCopy;
  }
  return slDone;
}

// Writes the whole packet on every path, with silence where there is no sound. TRUE means it was
// filled with samples; FALSE means the sound ended, nothing is bound or reading failed.
BOOL CWAVSoundFeeder::FillPacket() {
  const SLONG slPacket = strf_slPacketSize;
  if (strf_psSound == nullptr || strf_pstrmFile == nullptr) {
    memset(strf_pubPacket, 0, size_t(slPacket));
    return FALSE;
  }
  CStreamingSound* ps = static_cast<CStreamingSound*>(strf_psSound);
  try {
    SLONG slDone = ReadSamples_t(strf_pubPacket, slPacket);
    if (slDone >= slPacket) return TRUE;
    if (strf_bLooping) {
      // A sound shorter than the packet wraps as often as the packet needs.
      while (slDone < slPacket) {
        // The decoded block belongs to the old file position and is dropped with it. A looping PCM
        // sound of 300 bytes fills a packet of 1000 with reads of 300, 300, 300 and 100, and the
        // next packet goes on at byte 100.
        strf_pstrmFile->SeekBeg_t(ps->sm_slHeaderSize);
        wf_aswBlock.Clear();
        wf_slBlockPos = 0;
        const SLONG slRead = ReadSamples_t(strf_pubPacket + slDone, slPacket - slDone);
        if (slRead <= 0) break;  // no whole sample to wrap with
        slDone += slRead;
      }
      if (slDone >= slPacket) return TRUE;
    }
    memset(strf_pubPacket + slDone, 0, size_t(slPacket - slDone));
    return FALSE;
  } catch (const CException& ex) {
    conWarningF("%1\n", CString("Cannot stream WAV file. (") + ex.GetDescription() + ")");
    // Samples read before the failure are overwritten too, so the packet is silent as a whole.
    memset(strf_pubPacket, 0, size_t(slPacket));
    return FALSE;
  }
}

// ---- Sample utilities ----

void sndDownSample(UWORD* puwSrc, UWORD* puwDst, SLONG slSrcBytes, SLONG ctChannels, SfxFormat eFormat,
                   SLONG slSrcFrequency, SLONG slDstFrequency) {
  if (slDstFrequency <= 0) return;
  // Each output sample is the average of dRatio input samples, and an input on the border is split
  // between two outputs. From 48000 to 32000 the ratio is 1.5: the first output is (a + 0.5b) /
  // 1.5, and the other half of b starts the second one.
  const DOUBLE dRatio = DOUBLE(slSrcFrequency) / DOUBLE(slDstFrequency);
  // Only PCM that really gets slower is converted; in the other cases puwDst is left untouched.
  if (!(dRatio > 1.0) || eFormat != SFX_PCM || ctChannels <= 0) return;
  const SLONG ctFrames = (slSrcBytes / 2) / ctChannels;
  // The filter state runs on from one channel into the next.
  DOUBLE dAccum = 0.0, dWeight = dRatio;
  for (SLONG iCh = 0; iCh < ctChannels; iCh++) {
    // Channels are interleaved, so both indexes step by ctChannels. Within a channel the write
    // index never overtakes the read index, so puwDst may be the same array as puwSrc.
    SLONG iDst = iCh;
    for (SLONG i = 0; i < ctFrames; i++) {
      const DOUBLE s = SWORD(puwSrc[i * ctChannels + iCh]);
      // dWeight is how much input the current output still needs. Below 1, this sample completes
      // the output and its remainder opens the next; otherwise the whole sample is added.
      if (dWeight < 1.0) {
        const DOUBLE d = std::nearbyint((dAccum + dWeight * s) / dRatio);
        puwDst[iDst] = UWORD(SWORD(d < -32768 ? -32768 : d > 32767 ? 32767 : d));
        iDst += ctChannels;
        dAccum = (1.0 - dWeight) * s;
        dWeight = dRatio - (1.0 - dWeight);
      } else {
        dAccum += s;
        dWeight -= 1.0;
      }
    }
  }
}

// ---- The wave file type ----

namespace {

// The type is checked before the cast because the default resource of a file may be of another
// class. A null file or a class not yet declared also gives null.
CStaticSound* FindDefaultStaticSound(CResourceFile* prf) {
  if (prf == nullptr || CStaticSound::md_pdtDataType == nullptr) return nullptr;
  CResource* pres = prf->FindDefaultResource();
  if (pres == nullptr || !mdIsDerivedFrom(pres->mdGetDataType(), CStaticSound::md_pdtDataType))
    return nullptr;
  return static_cast<CStaticSound*>(pres);
}

}  // namespace

BOOL CWaveFileType::CanSave(CResourceFile* prf) { return FindDefaultStaticSound(prf) != nullptr; }

void CWaveFileType::Save_t(CResourceFile* prf) {
  const CString strFile = prf != nullptr ? prf->GetFileName() : CString("");
  throw CFileException("Saving of wave files is not supported.", strFile.c_str());
}

BOOL CWaveFileType::TestFileName(const char* strFileName) {
  return strMatches(strFileName, "*.wav") || strMatches(strFileName, "*.xwv");
}

BOOL CWaveFileType::TestStream(CStream& strm) {
  UBYTE aub[16];
  SLONG ct = 0;
  try {
    // Peeking leaves the stream where it is, so the loader can still read the header from its
    // start.
    ct = strm.Peek_t(aub, 16);
  } catch (const CException&) {
    return FALSE;
  }
  // Bytes 4 to 7 hold the size, which differs from file to file and is not compared. As in
  // sndIsWAV_t, the format chunk must come directly after WAVE.
  return ct == 16 && memcmp(aub, "RIFF", 4) == 0 && memcmp(aub + 8, "WAVEfmt ", 8) == 0;
}

CResourceFile* CWaveFileType::Load_t(CStream& strm) { return sndLoadSoundFile_t<CStaticSound>(strm); }

void CWaveFileType::Finalize_t(CResourceFile* prf, EPlatform ePlatform, const char* strTarget) {
  // Platform value 2 goes to the external encoder; the others use the base class.
  if (ULONG(ePlatform) != 2) {
    CResourceFileType::Finalize_t(prf, ePlatform, strTarget);
    return;
  }
  filCreateDirectoryPath(strFileDir(strTarget));
  // Each path is one argument in double quotes, so a name with blanks stays one name.
  auto Quoted = [](const CString& str) {
    std::string s = "\"";
    for (const char* pch = str.c_str(); *pch != 0; pch++) {
      if (*pch == '"') s += '\\';
      s += *pch;
    }
    return s + "\"";
  };
  const CString strSource = prf != nullptr ? prf->GetFileName() : CString("");
  const CString strCommand =
      strPrintF("%1 %2 %3", "xbadpcmencode", Quoted(filSoftToHardPath(strSource)).c_str(),
                Quoted(filSoftToHardPath(strTarget)).c_str());
  conInfoF("%1\n", strCommand);
  const INDEX iCode = sysExecute(strCommand.c_str());
  // A nonzero result of the command becomes an exception, so the caller does not take the
  // conversion for done.
  if (iCode != 0) ThrowF_t("Cannot compress wave, error code %1.", iCode);
}

// Repeated calls register the same object. The extra reference keeps it alive for the static
// pointer even when other holders release theirs.
void sndCreateWaveFileType() {
  static CWaveFileType* _pft = nullptr;
  if (_pft == nullptr) {
    _pft = new CWaveFileType;
    _pft->AddRef();  // kept for the life of the process
  }
  _pft->Register();
}

// ---- The service ----

namespace {

// A quarter second of noise at 44100 Hz, mono: what a missing sound plays.
CResource* CreateDefaultSound(IDENT) {
  CStaticSound* ps =
      static_cast<CStaticSound*>(mdNewObject<CStaticSound>(CStaticSound::md_pdtDataType, -1).mp_pObject);
  if (ps == nullptr) return nullptr;
  // 11025 samples at 44100 Hz last 0.25 seconds.
  constexpr SLONG CT_SAMPLES = 11025;
  ps->ss_pubData = static_cast<UBYTE*>(memMAlloc(CT_SAMPLES * 2));
  for (SLONG i = 0; i < CT_SAMPLES; i++) {
    // The noise mixes a shift register with a multiplying generator and keeps the low 16 bits.
    // Both states are the shared mth_ulRandom variables, so creating this sound also moves them
    // on.
    mth_ulRandom2 = (mth_ulRandom2 >> 1) | (((mth_ulRandom2 ^ (mth_ulRandom2 >> 3)) & 1u) << 31);
    mth_ulRandom1 *= 1220703125u;
    const UWORD uw = UWORD(mth_ulRandom1 ^ mth_ulRandom2);
    // The low byte goes first, the byte order of samples in a wave file.
    ps->ss_pubData[i * 2] = UBYTE(uw);
    ps->ss_pubData[i * 2 + 1] = UBYTE(uw >> 8);
  }
  ps->bs_iFrequency = 44100;
  ps->bs_ctChannels = 1;
  ps->bs_eFormat = SFX_PCM;
  ps->bs_slDataSize = CT_SAMPLES * 2;
  // Provisional, as in Create_t; the upload task sets the real length.
  ps->bs_tmLength = 1.0f;
  ps->ss_bAcquired = FALSE;
  sndAddSoundUploadTask(ps);
  return ps;
}

void StartSoundService() {
  rscRegisterBrowseInfo("CBaseSound", "Sound", "*.wav;*.mp3;*.ogg", "CBaseSound", "Sound");
  // Both the abstract base and the static class get the same creator, so a missing sound asked for
  // as either type becomes a CStaticSound of noise.
  rscRegisterDefaultResourceCreator("CBaseSound", &CreateDefaultSound);
  rscRegisterDefaultResourceCreator("CStaticSound", &CreateDefaultSound);
}

void StopSoundService() {
  rscUnregisterBrowseInfo("CBaseSound", "Sound", "*.wav;*.mp3;*.ogg", "CBaseSound", "Sound");
}

}  // namespace

CService _svc_Sound("Sound", "Application", 11, &StartSoundService, &StopSoundService, SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareBaseSound() {
  // Makes repeated calls harmless: the classes are declared again only if they are not registered
  // at present.
  if (CBaseSound::md_pdtDataType != nullptr && CBaseSound::md_pdtDataType->IsRegistered()) return;
  // The type name has to exist before CStaticSound is declared, since ss_hBuffer refers to it. It
  // is created only if no one has registered it already.
  if (mdFindByName("SFXHANDLE") == nullptr) {
    CDataType_Typedef* pdt = static_cast<CDataType_Typedef*>(mdCreateDataType(DTT_TYPEDEF));
    pdt->SetName("SFXHANDLE");
    pdt->SetTarget(CTypeID("INDEX"));
    mdRegister(pdt);
  }
  // Base classes are declared before the classes that name them as their parent.
  MD_BEGIN_CLASS(CBaseSound, "CBaseSound", 1, "CResource", DTF_ABSTRACT);
  MD_MEMBER(bs_iFrequency, "INDEX", "", "1", 0);
  MD_MEMBER(bs_ctChannels, "INDEX", "", "2", 0);
  MD_MEMBER(bs_eFormat, "SfxFormat", "", "3", 0);
  MD_MEMBER(bs_tmLength, "FLOAT", "", "4", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CStaticSound, "CStaticSound", 1, "CBaseSound", 0);
  // Only the handle and its ownership flag are declared. Run-time state such as ss_pubData and
  // ss_ulBackEnd is left out and so takes no part in copies and files.
  MD_MEMBER(ss_hBuffer, "SFXHANDLE", "", "1", 0);
  MD_MEMBER(ss_bAcquired, "BOOL", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CStreamingSound, "CStreamingSound", 1, "CBaseSound", DTF_ABSTRACT);
  MD_MEMBER(sm_strFileName, "CString", "", "1", 0);
  MD_MEMBER(sm_slHeaderSize, "SLONG", "", "2", 0);
  MD_MEMBER(sm_slDataSize, "SLONG", "", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CWAVStreamingSound, "CWAVStreamingSound", 1, "CStreamingSound", 0);
  MD_END_CLASS();
}

void mdDeclareSoundUploadTask() {
  if (CSoundUploadTask::md_pdtDataType != nullptr && CSoundUploadTask::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CSoundUploadTask, "CSoundUploadTask", 1, "CResourceTask", 0);
  MD_END_CLASS();
}

void mdDeclareSound() {
  // Looked up by name first, so a second call does not declare the service twice.
  if (mdFindDataByName("_svc_Sound") == nullptr) MD_SERVICE(_svc_Sound);
}

}  // namespace DrovaneEngine

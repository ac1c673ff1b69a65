// Sound resources read from files: wave files (whole or streamed), MP3 and MP2 streams, their
// feeders and resource file types, and the sample utilities that go with them.
#pragma once

#include "Core/DynamicLoader.h"
#include "Core/ResourceFile.h"
#include "Core/Service.h"
#include "Core/Stream.h"
#include "media/SoundChannel.h"

namespace DrovaneEngine {

// A sound streamed from a file, packet by packet; every feeder opens the file by itself.
class CStreamingSound : public CBaseSound {
  MD_DECLARE_CLASS(CStreamingSound)
 public:
  CStreamingSound();
  ~CStreamingSound() override;
  virtual void Create_t(const char* strFileName) = 0;

  CString sm_strFileName;     // "" while not created
  SLONG sm_slHeaderSize = 0;  // offset of the first sample byte
  SLONG sm_slDataSize = 0;    // bytes of samples
};

class CWAVStreamingSound : public CStreamingSound {
  MD_DECLARE_CLASS(CWAVStreamingSound)
 public:
  void Create_t(const char* strFileName) override;
  CSoundFeeder* CreateFeeder() override;
};

// Streams a wave file's data; ADPCM blocks are decoded into the 16-bit packets.
class CWAVSoundFeeder : public CStreamingSoundFeeder {
  MD_DECLARE_CLASS(CWAVSoundFeeder)
 public:
  CWAVSoundFeeder() = default;
  ~CWAVSoundFeeder() override;
  void BindSound(CStreamingSound* psSound) override;
  BOOL FillPacket() override;

 private:
  // Reads up to slBytes of 16-bit samples at the stream position into pub; the count stored.
  SLONG ReadSamples_t(UBYTE* pub, SLONG slBytes);
  SLONG wf_slDataEnd = 0;  // file offset just past the data (whole ADPCM blocks only)
  // ADPCM: the decoded block being handed out and how much of it is left.
  CStaticStackArray<SWORD> wf_aswBlock;
  SLONG wf_slBlockPos = 0;  // bytes of wf_aswBlock already handed out
};

// ---- Wave files ----

// Reads the wave header at the stream's position; the offset of the first sample byte.
// Throws CFileException (naming the stream) on a header that is not a playable wave.
SLONG sndIsWAV_t(CStream& strm, SLONG& slDataSize, SLONG& slFrequency, SLONG& ctChannels, SfxFormat& eFormat);
// Reads a whole wave file: a block of slDataSize bytes that the caller frees with memFree.
UBYTE* sndLoadWAV_t(const char* strFileName, SLONG& slDataSize, SLONG& slFrequency, SLONG& ctChannels,
                    SfxFormat& eFormat);
// Box-filter down-sampling of interleaved 16-bit PCM (read as signed samples).
void sndDownSample(UWORD* puwSrc, UWORD* puwDst, SLONG slSrcBytes, SLONG ctChannels, SfxFormat eFormat,
                   SLONG slSrcFrequency, SLONG slDstFrequency);
// Bytes of 16-bit samples that slDataSize bytes of eFormat decode to.
SLONG sndPCMBytes(SLONG slDataSize, SLONG ctChannels, SfxFormat eFormat);

// The file type of "*.wav" and "*.xwv": static sounds.
class CWaveFileType : public CResourceFileType {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  BOOL CanSave(CResourceFile* prf) override;
  void Save_t(CResourceFile* prf) override;
  BOOL TestFileName(const char* strFileName) override;
  BOOL TestStream(CStream& strm) override;
  CResourceFile* Load_t(CStream& strm) override;
  // For platform 2 the file is compressed into ADPCM by "xbadpcmencode".
  void Finalize_t(CResourceFile* prf, EPlatform ePlatform, const char* strTarget) override;
};
void sndCreateWaveFileType();

// ---- MP3 ----

// The decoder library's entries, as the engine calls them. Handles are opaque, 0 for failure.
struct CMP3Library {
  ULONG (*ml_pInitLibrary)() = nullptr;
  ULONG (*ml_pEndLibrary)() = nullptr;
  ULONG (*ml_pOpenInputFile)(const char* strFile) = nullptr;
  ULONG (*ml_pOpenDecoder)(ULONG hInput) = nullptr;
  ULONG (*ml_pOpenSubFile)(ULONG hInput, SLONG slOffset, SLONG slSize) = nullptr;
  SLONG(*ml_pGetMPXHeader)
  (ULONG hInput, SLONG* pslLayer, SLONG* pslVersion, SLONG* pslBitRate, SLONG* pslFrequency,
   SLONG* pslStereo) = nullptr;
  void (*ml_pClose)(ULONG h) = nullptr;
  SLONG (*ml_pRead)(ULONG hDecoder, void* pBuffer, SLONG slBytes) = nullptr;
  void (*ml_pDecSeekAbs)(ULONG hDecoder, DOUBLE dSeconds) = nullptr;
  DOUBLE (*ml_pDecGetLen)(ULONG hDecoder) = nullptr;
};
extern CMP3Library snd_mp3Library;
extern BOOL snd_bMP3Enabled;
// Opens "$amp11lib.dll" and resolves its entries once; a failure is logged and retried later.
void sndLoadMP3Library();
// Tests put their own table in place (TRUE: enabled) or take it away again.
void sndSetMP3LibraryForTests(const CMP3Library* pml);

class CMP3StreamingSound : public CStreamingSound {
  MD_DECLARE_CLASS(CMP3StreamingSound)
 public:
  void Create_t(const char* strFileName) override;
  CSoundFeeder* CreateFeeder() override;
};

class CMP3SoundFeeder : public CStreamingSoundFeeder {
  MD_DECLARE_CLASS(CMP3SoundFeeder)
 public:
  CMP3SoundFeeder() = default;
  ~CMP3SoundFeeder() override;
  void BindSound(CStreamingSound* psSound) override;
  BOOL FillPacket() override;

  ULONG mp3f_pInput = 0;    // the library's input handle; 0 when closed
  ULONG mp3f_pDecoder = 0;  // the library's decoder handle; 0 when closed
};

// The file type of "*.mp3" and "*.mp2": streaming MP3 sounds.
class CMP3FileType : public CResourceFileType {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  BOOL CanSave(CResourceFile*) override { return FALSE; }
  void Save_t(CResourceFile*) override {}
  BOOL TestFileName(const char* strFileName) override;
  BOOL TestStream(CStream&) override { return TRUE; }
  CResourceFile* Load_t(CStream& strm) override;
};
void sndCreateMP3FileType();

// Registers the sound browse information and the default sound.
extern CService _svc_Sound;

}  // namespace DrovaneEngine

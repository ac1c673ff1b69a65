// Movies: the movie resource and decoder interface, movie channels, the per-world movie list,
// and the movie sound that a decoder fills with the movie's audio.
#pragma once

#include <cstddef>

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "graphics/Color.h"
#include "materials/MovieTexture.h"
#include "media/SoundChannel.h"
#include "startup/MovieFrame.h"
#include "media/MovieSyncList.h"

namespace DrovaneEngine {

class CMovieChannel;
class CMovieSound;
class CMovieSoundFeeder;

// The frame record is the graphics layer's YV12 source, word for word.
static_assert(sizeof(HeaderYV12) == sizeof(YV12Frame) &&
              offsetof(HeaderYV12, hy_pubV) == offsetof(YV12Frame, yf_pubV) &&
              offsetof(HeaderYV12, hy_slStrideY) == offsetof(YV12Frame, yf_slStrideY) &&
              offsetof(HeaderYV12, hy_slStrideUV) == offsetof(YV12Frame, yf_slStrideUV));

// A decoder of one movie for one channel. Decoder modules derive from it.
class CMovieFeeder {
  MD_DECLARE_ROOT_CLASS(CMovieFeeder)
 public:
  CMovieFeeder() = default;
  CMovieFeeder(const CMovieFeeder&) = delete;
  CMovieFeeder& operator=(const CMovieFeeder&) = delete;
  virtual ~CMovieFeeder() = default;
  // Prepares decoding for the channel (after creation, and after the channel was read back).
  virtual void Initialize(CMovieChannel* pmc) = 0;
  // Advances the movie; FALSE when it has ended (or cannot go on).
  virtual BOOL Update(CMovieChannel* pmc) = 0;
  virtual INDEX GetFrameIndex() = 0;
  virtual Vector2l GetFrameSize() = 0;
};

// A movie resource; each decoder module's movie class makes the feeders.
class CBaseMovie : public CResource {
  MD_DECLARE_CLASS(CBaseMovie)
 public:
  CBaseMovie() = default;
  // A new decoder for the channel; the channel owns it.
  virtual CMovieFeeder* CreateFeeder(CMovieChannel* pmc) = 0;
};

// Bits of MovieChannelFlags.
constexpr ULONG MCF_PLAYING = 1;
constexpr ULONG MCF_PAUSED = 2;
constexpr ULONG MCF_STREAMING = 4;

// The hidden state of a movie channel.
class CMovieChannelImp {
  MD_DECLARE_CLASS(CMovieChannelImp)
 public:
  CMovieChannelImp() = default;
  CMovieChannelImp(const CMovieChannelImp&) = delete;
  CMovieChannelImp& operator=(const CMovieChannelImp&) = delete;
  ~CMovieChannelImp();
  // Deletes the feeder through its own data type.
  void DeleteFeeder();

  ULONG mci_ulFlags = 0;  // MovieChannelFlags
  Ptr<CBaseMovie> mci_pbmSource;
  Ptr<CMovieTexture> mci_ptxTarget;
  Ptr<CMovieSound> mci_pmsTarget;
  Handle<CMovieSyncList> mci_hmslList;
  CMovieFeeder* mci_pmfFeeder = nullptr;  // owned
};

// Plays one movie into a movie texture and, optionally, a movie sound.
class CMovieChannel {
  MD_DECLARE_CLASS(CMovieChannel)
 public:
  CMovieChannel();
  CMovieChannel(const CMovieChannel&) = delete;
  CMovieChannel& operator=(const CMovieChannel&) = delete;
  ~CMovieChannel();

  void InitializeChannel(CMovieSyncList* pmsl, CBaseMovie* pbm, CMovieTexture* ptx, CMovieSound* pms,
                         BOOL bStreaming);
  void PlayMovie(ULONG ulReserved = 0);
  void StopMovie();
  void PauseMovie();
  void ResumeMovie();
  BOOL IsMovieStoped() const;
  BOOL IsMoviePaused() const;
  BOOL IsStreamingEnabled() const;
  // One step of the movie; FALSE when it is not playing (any more).
  BOOL UpdateMovie();
  INDEX GetFrameIndex() const;
  Vector2l GetFrameSize() const;
  CBaseMovie* GetSourceMovie() const;
  CMovieTexture* GetTargetTexture() const;
  CMovieSound* GetTargetSound() const;
  // After a read: the feeder prepares for this channel again.
  void mdPostRead(CMetaPointer mp);

  CMovieChannelImp* mc_pmcImp = nullptr;  // owned
};

// A sound whose samples a movie decoder uploads into a ring while the movie plays. Offsets are
// absolute positions in the movie's audio stream.
class CMovieSound : public CBaseSound {
  MD_DECLARE_CLASS(CMovieSound)
 public:
  CMovieSound();
  // A copy holds the same bytes but no feeders: theirs belong to the original.
  CMovieSound(const CMovieSound& ms);
  CMovieSound& operator=(const CMovieSound& ms);
  ~CMovieSound() override;

  // Only the first call has an effect.
  void InitSound(SLONG slFrequency, SLONG ctChannels, SfxFormat eFormat, SLONG slDataBufferSize,
                 SLONG slTransBufferSize);
  // Bytes that may be uploaded now without overwriting what the slowest feeder still needs.
  SLONG GetBufferFreeSpace();
  void UploadBuffer(UBYTE* pubData, SLONG slSize);
  // Bytes held from slOffset on.
  SLONG CountAvailableData(SLONG slOffset);
  // slSize bytes from slOffset on in the transfer buffer (zeros past the held bytes).
  UBYTE* GetAvailableData(SLONG slOffset, SLONG slSize);
  INDEX GetBufferOffset() const { return ms_iBufferStart; }
  void AddFeeder(CMovieSoundFeeder* pmsf);
  void RemoveFeeder(CMovieSoundFeeder* pmsf);
  CSoundFeeder* CreateFeeder() override;
  SLONG GetRingSize() const { return ms_aubDataBuffer.Count(); }
  SLONG GetTransferSize() const { return ms_aubTransBuffer.Count(); }

  BOOL ms_bInitialized = FALSE;
  INDEX ms_iBufferStart = 0;                            // offset of the oldest byte held
  INDEX ms_iBufferEnd = 2147483647;                     // offset where the audio ends; set by the producer
  SLONG ms_slBufferFilled = 0;                          // bytes held from ms_iBufferStart on
  CStaticArray<UBYTE> ms_aubDataBuffer;                 // the ring
  CStaticArray<UBYTE> ms_aubTransBuffer;                // one packet is assembled here
  CDynamicContainer<CMovieSoundFeeder> ms_cmsfFeeders;  // not owned
};

// Streams a movie sound's buffered bytes into one back-end stream source.
class CMovieSoundFeeder : public CSoundFeeder {
  MD_DECLARE_CLASS(CMovieSoundFeeder)
 public:
  CMovieSoundFeeder() = default;
  CMovieSoundFeeder(const CMovieSoundFeeder&) = delete;
  CMovieSoundFeeder& operator=(const CMovieSoundFeeder&) = delete;
  ~CMovieSoundFeeder() override;
  SLONG Play(SLONG iSource, ULONG ulFlags) override;
  BOOL Feed() override;

  Ptr<CMovieSound> msf_pms;
  SLONG msf_slReadOffset = 0;  // next offset to send
  INDEX msf_iSoundSource = -1;
  SLONG msf_slPacketSize = 0;
};

// Registers the movies' browse information and opens the movie decoder module.
extern CService _svc_Movie;

// The decoder module the movie service opens, and its entries: "movStartupModule" declares the
// module's movie classes and registers its file types, "movShutdownModule" unregisters them.
constexpr const char* MOV_DECODER_MODULE = "Bin/MovieTheora.module";
// Opens the decoder module once and starts it; without it one warning says that movies are
// unavailable, and FALSE. Called by the movie service's start.
BOOL movStartDecoderModule();
// Unregisters the module's file types (the library stays mapped: its objects may live on).
void movStopDecoderModule();
BOOL movIsDecoderModuleRunning();

// The clock that movies play by: seconds of real time. Tests put their own in place.
extern DOUBLE (*mov_pfnRealTime)();
DOUBLE movSteadyClock();

}  // namespace DrovaneEngine

// Sound channels and their feeders, and the in-memory sounds they play.
#pragma once

#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Resource.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "media/Sound.h"
#include "media/SoundSyncList.h"

namespace DrovaneEngine {

// How a channel plays (SndFlags). The first two equal SSF_LOOPING and SSF_3D.
constexpr ULONG SCF_LOOPING = 1;
constexpr ULONG SCF_3D = 2;          // positioned (mono sounds only)
constexpr ULONG SCF_VOLUMETRIC = 4;  // a 3D sound that surrounds the listener near its centre
constexpr ULONG SCF_MUSIC = 8;       // snd_fMusicVolume
constexpr ULONG SCF_LOCAL = 16;      // no effect
constexpr ULONG SCF_VOICE = 32;      // speech: never ducked, ducks the others
constexpr ULONG SCF_MOVIE = 64;      // snd_fMovieVolume (before SCF_MUSIC)

// Randomised pitch: raising and lowering by the same factor are equally likely.
FLOAT sndCalcPitch(FLOAT fPitch, FLOAT fRandom);

// Starts a channel's back-end source and keeps it fed. Declared, so that a channel's feeder is
// deleted through its data type and a channel read back carries one of the right kind.
class CSoundFeeder {
  MD_DECLARE_ROOT_CLASS(CSoundFeeder)
 public:
  virtual ~CSoundFeeder() = default;
  // Starts the source (iSource: the channel's previous source or -1); the source used or -1.
  virtual SLONG Play(SLONG iSource, ULONG ulFlags) = 0;
  // Every frame while the channel plays; FALSE ends the play.
  virtual BOOL Feed() = 0;
};

class CSoundUploadTask;
class CStreamingSound;
class CStream;

// A sound resource: what channels play. Streaming sounds keep bs_slDataSize at -1.
class CBaseSound : public CResource {
  MD_DECLARE_CLASS(CBaseSound)
 public:
  CBaseSound() = default;
  // The row of "SoundRelated.csv".
  CStockDumpInfo GetSimpleInfoCSV() override;
  // A new feeder for one play; the caller owns it.
  virtual CSoundFeeder* CreateFeeder() = 0;
  FLOAT GetLength() const { return bs_tmLength; }

  SLONG bs_iFrequency = 0;
  SLONG bs_ctChannels = 0;
  SfxFormat bs_eFormat = SFX_NONE;
  FLOAT bs_tmLength = 0.0f;  // seconds
  SLONG bs_slDataSize = 0;   // bytes of sample data; -1 for streaming sounds
  INDEX bs_ctPlayed = 0;
};

// A whole sound in one back-end buffer: read from a WAV file, made from 16-bit samples held in
// memory, or borrowing a buffer made elsewhere.
class CStaticSound : public CBaseSound {
  MD_DECLARE_CLASS(CStaticSound)
 public:
  CStaticSound() = default;
  CStaticSound(const CStaticSound&) = delete;
  CStaticSound& operator=(const CStaticSound&) = delete;
  ~CStaticSound() override;
  // Reads the whole file into ss_pubData and queues its upload; throws CFileException.
  void Create_t(const char* strFileName);
  // Borrows a buffer that someone else made (and deletes).
  void Create(SLONG hBuffer);
  // Keeps a copy of the samples and uploads them into a new buffer.
  void SetSamples(const SWORD* psw, SLONG ctFrames, SLONG slFrequency, SLONG ctChannels);
  // (Re)creates the back-end buffer from the kept samples.
  void Upload();
  // Frees the buffer (unless borrowed) and the samples; the sound is empty.
  void Release();
  CSoundFeeder* CreateFeeder() override;
  // The buffer id to play, or 0 when none is valid. A buffer of an older back-end is made again
  // from the sound's file; without a file the sound plays nothing (one warning).
  SLONG GetBuffer();

  SLONG ss_hBuffer = 0;                 // SFXHANDLE; 0 or below when none
  BOOL ss_bAcquired = FALSE;            // borrowed: never deleted by this sound
  UBYTE* ss_pubData = nullptr;          // the file's samples until the upload task hands them over
  CStaticStackArray<SWORD> ss_aswData;  // samples given with SetSamples
  CString ss_strFileName;               // the file read by Create_t; "" otherwise
  ULONG ss_ulBackEnd = 0;               // the back-end generation the buffer was made under
  BOOL ss_bWarned = FALSE;
};

// Queues the upload of a static sound's block into a back-end buffer after its load.
void sndAddSoundUploadTask(CStaticSound* psSound);

class CStaticSoundFeeder : public CSoundFeeder {
  MD_DECLARE_CLASS(CStaticSoundFeeder)
 public:
  SLONG Play(SLONG iSource, ULONG ulFlags) override;
  BOOL Feed() override { return TRUE; }
  CStaticSound* stsf_psSound = nullptr;
};

// Hands a stream source packets that FillPacket makes; after the data ends it hands N - 1
// packets of silence and reports the end.
class CStreamingSoundFeeder : public CSoundFeeder {
  MD_DECLARE_CLASS(CStreamingSoundFeeder)
 public:
  CStreamingSoundFeeder(const CStreamingSoundFeeder&) = delete;
  CStreamingSoundFeeder& operator=(const CStreamingSoundFeeder&) = delete;
  ~CStreamingSoundFeeder() override;
  SLONG Play(SLONG iSource, ULONG ulFlags) override;
  BOOL Feed() override;
  // Fills strf_pubPacket with the next strf_slPacketSize bytes; FALSE when the data has ended
  // (the rest of the packet then holds silence).
  virtual BOOL FillPacket() = 0;
  // Binds the feeder to a streaming sound (opening what it reads); unbound on failure.
  virtual void BindSound(CStreamingSound* psSound) = 0;
  // Unbinds, closing the file and freeing the packet.
  void Clear();

  CBaseSound* strf_psSound = nullptr;  // the bound sound; null when unbound
  SLONG strf_iSource = -1;
  SLONG strf_slPacketSize = 0;
  UBYTE* strf_pubPacket = nullptr;
  INDEX strf_ctEndPackets = 0;  // packets handed since the data ended
  BOOL strf_bLooping = FALSE;
  CStream* strf_pstrmFile = nullptr;  // owned: the open file of a WAV feeder

 protected:
  CStreamingSoundFeeder() { Clear(); }
};

// One place where one sound plays.
class CSoundChannel {
  MD_DECLARE_CLASS(CSoundChannel)
 public:
  CSoundChannel() = default;
  CSoundChannel(const CSoundChannel&) = delete;
  CSoundChannel& operator=(const CSoundChannel&) = delete;
  ~CSoundChannel();

  void Initialize(CSoundSyncList* pssl) { sc_hsslList = Handle<CSoundSyncList>(pssl); }
  void Clean() { sc_hsslList = Handle<CSoundSyncList>(); }
  void Play(CBaseSound* pbs, ULONG ulFlags);
  void Stop();
  void Pause();
  void Resume();
  BOOL IsPlaying() const;
  BOOL IsPaused() const;
  CBaseSound* GetPlayingSound() const { return IsPlaying() ? sc_pbsPlaying.Get() : nullptr; }
  FLOAT GetPlayingLength() const {
    CBaseSound* pbs = sc_pbsPlaying.Get();
    return pbs != nullptr ? pbs->bs_tmLength / sc_fPitch : 0.0f;
  }
  void SetVolume(FLOAT f) { sc_fVolume = sfxClampVolume(f); }
  FLOAT GetVolume() const { return sc_fVolume; }
  void SetPitch(FLOAT fPitch, FLOAT fRandom) {
    sc_fPitch = fRandom > 0 ? sndCalcPitch(fPitch, fRandom) : fPitch;
  }
  void SetRange(FLOAT fHotSpot, FLOAT fFallOff, FLOAT fConeVolume, SLONG slInner, SLONG slOuter);
  void SetLocation(const QuatVect& qvPlacement, const Vector3f& vVelocity) {
    sc_qvPlacement = qvPlacement;
    sc_vVelocity = vVelocity;
  }
  // The per-frame step, called by the sound list.
  void Update(FLOAT fDucking);

  ULONG sc_ulFlags = 0;
  // Counted, so that freeing unused resources never frees a sound a feeder still reads; let go
  // when the channel stops.
  Ptr<CBaseSound> sc_pbsPlaying;
  CSoundFeeder* sc_psfFeeder = nullptr;  // owned; deleted through its data type
  Handle<CSoundSyncList> sc_hsslList;    // the list it plays in; null once the list is gone
  FLOAT sc_fVolume = 1.0f;
  FLOAT sc_fPitch = 1.0f;
  FLOAT sc_fHotSpot = 0.0f;
  FLOAT sc_fFallOff = 0.0f;
  FLOAT sc_fConeVolume = 1.0f;
  SLONG sc_slInnerConeAngle = 360;
  SLONG sc_slOuterConeAngle = 360;
  QuatVect sc_qvPlacement{{0, 0, 0, 0}, {0, 0, 0}};
  Vector3f sc_vVelocity{0, 0, 0};
  SLONG sc_iSource = -1;
  const void* sc_pvOwner = nullptr;  // the sound source that owns the channel; null for others

 private:
  static FLOAT sfxClampVolume(FLOAT f) { return !(f >= 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f; }
};

// Declares the feeder classes (once): the channel's declaration and the movie sound feeder's
// need them.
void sndDeclareFeeders();

// Counts back-end changes, so a sound can tell a buffer made under an older back-end.
extern ULONG _sfx_ulBackEndGeneration;

}  // namespace DrovaneEngine

// Sound channels, their feeders, in-memory static sounds and the sound list's registry.
#include "media/SoundChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundResource.h"
#include "media/Sound_local.h"

namespace DrovaneEngine {

// Plays sounds through channels that belong to a sync list. A channel's Play asks the sound for a
// feeder, and the feeder takes a source slot and starts a buffer or a stream on it. Update then
// keeps the feeder supplied and sets pitch, volume and, for 3D sounds, a position mixed from the
// list's listeners, so those must be added first. Stop, which Update calls when a feeder runs out,
// gives up the slot, the feeder and the list entry. This counter is stored beside a static sound's
// buffer id, and a mismatch marks the id as stale.
ULONG _sfx_ulBackEndGeneration = 0;

// Steps two global generators, so each call alters the next result. The offset d lies between
// -fRandom and fRandom, and the two branches make up and down equal as ratios: 0.5 gives fPitch *
// 1.5 and -0.5 gives fPitch / 1.5.
FLOAT sndCalcPitch(FLOAT fPitch, FLOAT fRandom) {
  mth_ulRandom2 = (mth_ulRandom2 >> 1) | (((mth_ulRandom2 ^ (mth_ulRandom2 >> 3)) & 1u) << 31);
  mth_ulRandom1 *= 1220703125u;
  const DOUBLE r = DOUBLE(mth_ulRandom1 ^ mth_ulRandom2) / 4294967296.0;
  const FLOAT d = FLOAT((2.0 * r - 1.0) * fRandom);
  return d >= 0 ? fPitch * (1 + d) : fPitch / (1 - d);
}

// ---- The list's registry ----

void CSoundSyncList::AddSoundChannel(CSoundChannel* psc) { ssl_cscChannels.Add(psc); }

void CSoundSyncList::RemoveSoundChannel(CSoundChannel* psc) {
  if (!ssl_cscChannels.IsMember(psc)) {
    corLogGuardBreach();
    return;
  }
  ssl_cscChannels.RemoveKeepOrder(psc);
}

BOOL CSoundSyncList::IsChannelInList(CSoundChannel* psc) const { return ssl_cscChannels.IsMember(psc); }

void CSoundSyncList::AddSoundListener(FLOAT fVolume, FLOAT fReserved, const QuatVect& qvPlacement,
                                      const Vector3f& vVelocity) {
  SoundListener& sl = ssl_aslListeners.Push();
  sl.sl_fVolume = fVolume;
  sl.sl_fReserved = fReserved;
  sl.sl_qvPlacement = qvPlacement;
  sl.sl_vVelocity = vVelocity;
}

// ---- Static sounds ----

CStaticSound::~CStaticSound() { Release(); }

void CStaticSound::SetSamples(const SWORD* psw, SLONG ctFrames, SLONG slFrequency, SLONG ctChannels) {
  // The old data must be gone first: Push appends, while the copy below writes from element 0.
  Release();
  const SLONG ct = ctFrames * ctChannels;
  if (ct > 0) {
    ss_aswData.Push(ct);
    memcpy(&ss_aswData[0], psw, size_t(ct) * sizeof(SWORD));
  }
  bs_iFrequency = slFrequency;
  bs_ctChannels = ctChannels;
  bs_eFormat = SFX_PCM;
  bs_slDataSize = ct * SLONG(sizeof(SWORD));
  // 22050 frames at 44100 give 0.5 seconds; a zero frequency gives 0 instead of a division by
  // zero.
  bs_tmLength = slFrequency > 0 ? FLOAT(ctFrames) / FLOAT(slFrequency) : 0.0f;
  Upload();
}

void CStaticSound::Upload() {
  // Only a buffer this sound made itself, under the running back-end, is deleted. An older id
  // could by now name another sound's buffer.
  if (ss_hBuffer > 0 && !ss_bAcquired && ss_ulBackEnd == _sfx_ulBackEndGeneration) {
    sfxDeleteSoundBuffer(ss_hBuffer);
  }
  const SLONG slSize = SLONG(ss_aswData.Count() * SLONG(sizeof(SWORD)));
  ss_hBuffer = sfxCreateSoundBuffer(ss_aswData.Count() > 0 ? &ss_aswData[0] : nullptr, slSize, bs_iFrequency,
                                    bs_ctChannels, SFX_PCM);
  ss_bAcquired = FALSE;
  ss_ulBackEnd = _sfx_ulBackEndGeneration;
  ss_bWarned = FALSE;
}

// Gives an id that belongs to the running back-end, or 0 when there is nothing to play. A stale id
// is replaced by loading the file again; a sound with no file name, or with an acquired buffer,
// yields 0 until it is uploaded.
SLONG CStaticSound::GetBuffer() {
  if (ss_hBuffer <= 0) return 0;
  if (ss_ulBackEnd != _sfx_ulBackEndGeneration) {
    // The id now names another sound's buffer (or none). A sound read from a file reads it
    // again into a buffer of the running back-end.
    if (!ss_bAcquired && ss_strFileName.c_str()[0] != 0) {
      const CString strFile = ss_strFileName;
      try {
        SLONG slSize = 0, slFrequency = 0, ctChannels = 0;
        SfxFormat eFormat = SFX_NONE;
        UBYTE* pub = sndLoadWAV_t(strFile.c_str(), slSize, slFrequency, ctChannels, eFormat);
        ss_hBuffer = sfxCreateSoundBuffer(pub, slSize, slFrequency, ctChannels, eFormat);
        memFree(pub);
        bs_slDataSize = slSize;
        bs_iFrequency = slFrequency;
        bs_ctChannels = ctChannels;
        bs_eFormat = eFormat;
        bs_tmLength = ss_hBuffer > 0 ? sfxGetSoundLength(ss_hBuffer) : 0.0f;
      } catch (const CException& ex) {
        conWarningF("Cannot read sound %1 again: %2\n", strArg(strFile, "q"), ex.GetDescription());
        // With the id at 0, later calls return at the top and do not try the file again.
        ss_hBuffer = 0;
      }
      ss_ulBackEnd = _sfx_ulBackEndGeneration;
      return ss_hBuffer > 0 ? ss_hBuffer : 0;
    }
    if (!ss_bWarned) {
      conWarningF(
          "Sound buffer was made before the sound back-end changed; it plays nothing until uploaded "
          "again.\n");
      ss_bWarned = TRUE;
    }
    return 0;
  }
  return ss_hBuffer;
}

CSoundFeeder* CStaticSound::CreateFeeder() {
  CStaticSoundFeeder* psf = new CStaticSoundFeeder;
  psf->stsf_psSound = this;
  return psf;
}

SLONG CStaticSoundFeeder::Play(SLONG iSource, ULONG ulFlags) {
  // Looping and 3D pass through unchanged, so those two bits must mean the same in both flag sets.
  ULONG ulSfx = SSF_HOLD | ((ulFlags & SCF_VOICE) ? SSF_VOICE : 0) | (ulFlags & (SCF_LOOPING | SCF_3D));
  const SLONG idBuffer = stsf_psSound != nullptr ? stsf_psSound->GetBuffer() : 0;
  // A sound without a valid buffer never plays; its old slot is let go.
  if (idBuffer == 0) {
    if (iSource >= 0) sfxStopSound(iSource);
    return -1;
  }
  const SLONG i = sfxPlayBuffer(idBuffer, ulSfx, iSource);
  Feed();
  return i;
}

// ---- Streaming feeders ----

CStreamingSoundFeeder::~CStreamingSoundFeeder() { Clear(); }

// Leaves the feeder without a sound, so Play returns -1 until it is set up again. The source is
// only forgotten here, not stopped.
void CStreamingSoundFeeder::Clear() {
  delete strf_pstrmFile;
  strf_pstrmFile = nullptr;
  strf_psSound = nullptr;
  strf_iSource = -1;
  strf_slPacketSize = 0;
  memFree(strf_pubPacket);
  strf_pubPacket = nullptr;
  strf_ctEndPackets = 0;
  strf_bLooping = FALSE;
}

SLONG CStreamingSoundFeeder::Play(SLONG iSource, ULONG ulFlags) {
  if (strf_psSound == nullptr) {
    if (iSource >= 0) sfxStopSound(iSource);  // the channel forgets the slot: let it go
    return -1;
  }
  // Only a mono stream is placed in 3D. Looping is not passed to the layer but kept in
  // strf_bLooping.
  const ULONG ulSfx = SSF_HOLD | ((ulFlags & SCF_VOICE) ? SSF_VOICE : 0) |
                      (((ulFlags & SCF_3D) && strf_psSound->bs_ctChannels == 1) ? SSF_3D : 0);
  strf_iSource = sfxPlayStream(strf_psSound->bs_iFrequency, strf_psSound->bs_ctChannels, ulSfx, iSource);
  strf_slPacketSize = sfxGetPacketSize(strf_iSource);
  strf_ctEndPackets = 0;
  strf_bLooping = (ulFlags & SCF_LOOPING) ? TRUE : FALSE;
  if (strf_iSource >= 0) Feed();
  return strf_iSource;
}

// Returns FALSE when the stream is gone or has played out, which makes Update stop the channel.
// After the last data the queue is filled with silence. With 4 packets, the last data packet sets
// the count to 1 and three silent ones raise it to 4; the next free packet then means that the
// data has left the queue.
BOOL CStreamingSoundFeeder::Feed() {
  const SLONG slPacket = sfxGetPacketSize(strf_iSource);
  if (slPacket <= 0) return FALSE;  // the stream is gone
  if (strf_pubPacket == nullptr || strf_slPacketSize != slPacket) {
    // The layer may have rebuilt the stream with other settings.
    strf_pubPacket = static_cast<UBYTE*>(memReAlloc(strf_pubPacket, slPacket));
    strf_slPacketSize = slPacket;
  }
  if (!sfxHasFreePacket(strf_iSource)) return TRUE;
  const INDEX ctPackets = sfxGetPacketsCount(strf_iSource);
  for (INDEX i = 0; i < ctPackets && sfxHasFreePacket(strf_iSource); i++) {
    if (strf_ctEndPackets == ctPackets) return FALSE;
    if (strf_ctEndPackets > 0) {
      memset(strf_pubPacket, 0, size_t(strf_slPacketSize));
      strf_ctEndPackets++;
    } else if (!FillPacket()) {
      strf_ctEndPackets = 1;
    }
    sfxLoadSoundPacket(strf_iSource, strf_pubPacket);
  }
  return TRUE;
}

// ---- Channels ----

CSoundChannel::~CSoundChannel() {
  // Stop needs the list handle to take the channel off the list, so the handle is dropped after
  // it.
  Stop();
  sc_hsslList = Handle<CSoundSyncList>();
}

void CSoundChannel::SetRange(FLOAT fHotSpot, FLOAT fFallOff, FLOAT fConeVolume, SLONG slInner,
                             SLONG slOuter) {
  sc_fHotSpot = fHotSpot > 0 ? fHotSpot : 0.0f;
  // The fall-off stays beyond the hot spot because Update divides by their difference: 5 and 3 are
  // stored as 5 and 5.01.
  sc_fFallOff = fFallOff > sc_fHotSpot + 0.01f ? fFallOff : sc_fHotSpot + 0.01f;
  sc_slInnerConeAngle = slInner < 0 ? 0 : slInner > 360 ? 360 : slInner;
  // The inner angle is the lower bound here, so it must be clamped first: 90 and 45 become 90 and
  // 90.
  sc_slOuterConeAngle = slOuter < sc_slInnerConeAngle ? sc_slInnerConeAngle : slOuter > 360 ? 360 : slOuter;
  sc_fConeVolume = sfxClampVolume(fConeVolume);
}

namespace {

// Feeders go through their data type's delete, as a feeder read back with its channel was made.
void DeleteFeeder(CSoundFeeder*& psf) {
  if (psf == nullptr) return;
  CDataType* pdt = psf->mdGetDataType();
  if (pdt != nullptr) {
    mdDelete(CMetaPointer(pdt, psf));
  } else {
    delete psf;
  }
  psf = nullptr;
}

}  // namespace

// Needs a list and a sound. A playing channel is restarted on its own slot, and its old feeder is
// deleted before sc_pbsPlaying changes because it reads the old sound. If no slot is won,
// sc_iSource is -1 and the channel stays listed, but Update passes over it.
void CSoundChannel::Play(CBaseSound* pbs, ULONG ulFlags) {
  CSoundSyncList* pssl = sc_hsslList;
  if (pssl == nullptr || pbs == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (!pssl->IsChannelInList(this)) pssl->AddSoundChannel(this);
  sfxSoundTimer(&pssl->ssl_tmListTime);
  if (sc_psfFeeder != nullptr) {
    DeleteFeeder(sc_psfFeeder);  // the source slot is kept for the new play
  } else {
    sc_iSource = -1;
  }
  sc_pbsPlaying = pbs;
  sc_psfFeeder = pbs->CreateFeeder();
  sc_ulFlags = ulFlags;
  sc_iSource = sc_psfFeeder != nullptr ? sc_psfFeeder->Play(sc_iSource, ulFlags) : -1;
}

// May be called on a stopped channel. It also takes the channel off the list, so code that walks
// the list while calling Update must expect it to shrink.
void CSoundChannel::Stop() {
  if (sc_iSource >= 0) {
    sfxStopSound(sc_iSource);
    sc_iSource = -1;
  }
  // The feeder goes before the sound it reads.
  DeleteFeeder(sc_psfFeeder);
  sc_pbsPlaying = nullptr;
  sc_vVelocity = {0, 0, 0};
  CSoundSyncList* pssl = sc_hsslList;
  if (pssl != nullptr && pssl->IsChannelInList(this)) pssl->RemoveSoundChannel(this);
}

void CSoundChannel::Pause() {
  if (sc_psfFeeder != nullptr) sfxPauseSound(sc_iSource);
}

void CSoundChannel::Resume() {
  if (sc_psfFeeder != nullptr) sfxResumeSound(sc_iSource);
}

BOOL CSoundChannel::IsPlaying() const {
  return sc_psfFeeder != nullptr && sc_pbsPlaying != nullptr && sc_iSource >= 0 && sfxIsPlaying(sc_iSource);
}

BOOL CSoundChannel::IsPaused() const {
  return sc_psfFeeder != nullptr && sc_pbsPlaying != nullptr && sc_iSource >= 0 && sfxIsPaused(sc_iSource);
}

namespace {

void CountActive(FLOAT f, const char* strLabel) {
  if (prf_bShowProfiler) prfIncCounter(f, strLabel, 1);
}

Vector3f ScaledNormal(const Vector3f& v) {
  const FLOAT fLen = Length(v);
  const FLOAT fScale = fLen > 0 && 1.0f / fLen < MTH_NOLIMIT ? 1.0f / fLen : MTH_NOLIMIT;
  return v * fScale;
}

}  // namespace

// Feeds before setting anything, since a feeder that has run out ends the channel here. Voice
// channels ignore fDucking.
void CSoundChannel::Update(FLOAT fDucking) {
  if (sc_psfFeeder == nullptr || sc_pbsPlaying == nullptr || sc_iSource < 0 || !sfxIsPlaying(sc_iSource)) {
    CountActive(0, "total:active sound sources");
    return;
  }
  if (!sc_psfFeeder->Feed()) {
    CountActive(0, "total:active sound sources");
    Stop();
    return;
  }
  CountActive(1, "total:active sound sources");
  if (sc_ulFlags & SCF_VOICE) fDucking = 1.0f;
  sfxClampVolumeSettings();
  // The movie flag wins over music when both are set; with neither, the effects volume applies.
  const FLOAT fCategory = (sc_ulFlags & SCF_MOVIE)   ? snd_fMovieVolume
                          : (sc_ulFlags & SCF_MUSIC) ? snd_fMusicVolume
                                                     : snd_fEffectsVolume;
  const FLOAT fBase = fCategory * sc_fVolume * fDucking;
  sfxSourcePitch(sc_iSource, sc_fPitch);
  if (!(sc_ulFlags & SCF_3D)) {
    sfxSourceVolume(sc_iSource, fBase, FALSE);
    return;
  }
  // With full cone volume or a full inner cone the facing makes no difference, so the rotation
  // work is skipped.
  const BOOL bCones = sc_fConeVolume < 1.0f && sc_slInnerConeAngle < 360;
  sfxSourceRange(sc_iSource, sc_fHotSpot, sc_fFallOff, sc_fConeVolume, sc_slInnerConeAngle,
                 sc_slOuterConeAngle);
  const CSoundSyncList* pssl = sc_hsslList;
  if (pssl == nullptr || pssl->ssl_aslListeners.Count() == 0) {
    sfxSourceVolume(sc_iSource, 0.0f, FALSE);
    return;
  }
  CountActive(1, "active 3D sounds");

  const Matrix33f mChannel = mthQuaternionToMatrix(sc_qvPlacement.q);
  Vector3f vPosSum{0, 0, 0}, vVelSum{0, 0, 0};
  Matrix33f mSum{0, 0, 0, 0, 0, 0, 0, 0, 0};
  FLOAT fW = 0, fV = 0;
  const CStaticStackArray<SoundListener>& asl = pssl->ssl_aslListeners;
  for (INDEX i = 0; i < asl.Count(); i++) {
    const SoundListener& sl = asl[i];
    const Vector3f d = sc_qvPlacement.v - sl.sl_qvPlacement.v;
    const FLOAT fDist2 = Dot(d, d);
    if (fDist2 > sc_fFallOff * sc_fFallOff) continue;
    // The transpose of a rotation is its inverse: it turns world vectors into the listener's
    // frame, where straight ahead is -z.
    const Matrix33f mRT = Transpose(mthQuaternionToMatrix(sl.sl_qvPlacement.q));
    FLOAT w = 1.0f, fBlend = 0.0f;
    if (fDist2 > sc_fHotSpot * sc_fHotSpot) {
      const FLOAT fDist = std::sqrt(fDist2);
      // With hot spot 10, fall-off 40 and distance 15, w = 25 / 30 = 0.83 and fBlend = 3 * 5 / 30
      // = 0.5; from distance 20 on, fBlend is 1.
      w = (sc_fFallOff - fDist) / (sc_fFallOff - sc_fHotSpot);
      fBlend = std::min(3.0f * (fDist - sc_fHotSpot) / (sc_fFallOff - sc_fHotSpot), 1.0f);
    }
    Vector3f p, v;
    const Vector3f vRel = sc_vVelocity - sl.sl_vVelocity;
    if (!(sc_ulFlags & SCF_VOLUMETRIC) || fBlend >= 1.0f) {
      p = mRT * d;
      v = mRT * vRel;
    } else if (fBlend <= 0.0f) {
      // Inside the hot spot a volumetric sound sits one unit ahead and has no relative motion.
      p = {0, 0, -1};
      v = {0, 0, 0};
    } else {
      // Turn from straight ahead towards the true direction over the first third of the zone.
      v = fBlend * (mRT * vRel);
      const Vector3f n = ScaledNormal(mRT * d);
      const Vector3f f{0, 0, -1};
      const Vector3f e{n.x, n.y, 0};
      // For a source behind, n.z is positive and bends the turn over the top. Directly behind, e
      // is zero and g becomes straight up, so at fBlend 0.5 the sound is overhead instead of
      // having no direction to turn in.
      const FLOAT s = std::max(n.z, 0.0f);
      const Vector3f g = e + s * (Vector3f{0, 1, 0} - e);
      const FLOAT fCos = std::max(-1.0f, std::min(Dot(n, f), 1.0f));
      const FLOAT fTheta = std::acos(fCos) * fBlend;
      p = std::cos(fTheta) * f + std::sin(fTheta) * g;
    }
    vPosSum += w * p;
    vVelSum += w * v;
    // w enters twice because the sum is later divided by fW. One listener at w = 0.5 with unit
    // volumes gives 0.25 / 0.5 = 0.5, so the fall-off survives the averaging; two at 1 and 0.5
    // give 1.25 / 1.5 = 0.83.
    fV += w * sl.sl_fVolume * fBase * w;
    fW += w;
    if (bCones) {
      const Matrix33f m = mRT * mChannel;
      mSum = {mSum.m00 + w * m.m00, mSum.m01 + w * m.m01, mSum.m02 + w * m.m02,
              mSum.m10 + w * m.m10, mSum.m11 + w * m.m11, mSum.m12 + w * m.m12,
              mSum.m20 + w * m.m20, mSum.m21 + w * m.m21, mSum.m22 + w * m.m22};
    }
  }
  // These values stand when no listener is in range: far off and at volume 0.
  QuatVect qv{Quaternion4f::Identity(), {0, 0, 10000}};
  Vector3f vVel{0, 0, 0};
  FLOAT fVolume = 0;
  if (fW > 0.001f) {
    fVolume = std::min(fV / fW, 1.0f);
    qv.v = vPosSum * (1.0f / fW);
    vVel = vVelSum * (1.0f / fW);
    if (bCones) {
      // A weighted sum of rotations is in general no rotation, so the axes are made unit length
      // and square to each other again before the quaternion is taken.
      const Vector3f a = ScaledNormal({mSum.m00, mSum.m10, mSum.m20});
      const Vector3f c = ScaledNormal(Cross(a, {mSum.m01, mSum.m11, mSum.m21}));
      const Vector3f b = ScaledNormal(Cross(c, a));
      qv.q = mthMatrixToQuaternion({a.x, b.x, c.x, a.y, b.y, c.y, a.z, b.z, c.z});
    }
  }
  sfxSourceLocation(sc_iSource, qv, vVel);
  sfxSourceVolume(sc_iSource, fVolume, FALSE);
}

// ---- Declarations ----

void sndDeclareFeeders() {
  // Makes repeated calls harmless. Below, a base is declared before the classes that name it.
  if (CSoundFeeder::md_pdtDataType != nullptr && CSoundFeeder::md_pdtDataType->IsRegistered()) return;
  // Feeders carry no members: a channel read back holds one of the kind it played with, which
  // its list's reinitialisation replaces.
  MD_BEGIN_CLASS(CSoundFeeder, "CSoundFeeder", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CStaticSoundFeeder, "CStaticSoundFeeder", 1, "CSoundFeeder", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CStreamingSoundFeeder, "CStreamingSoundFeeder", 1, "CSoundFeeder", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CWAVSoundFeeder, "CWAVSoundFeeder", 1, "CStreamingSoundFeeder", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMP3SoundFeeder, "CMP3SoundFeeder", 1, "CStreamingSoundFeeder", 0);
  MD_END_CLASS();
}

void mdDeclareSoundChannel() {
  if (CSoundChannel::md_pdtDataType != nullptr && CSoundChannel::md_pdtDataType->IsRegistered()) return;
  sndDeclareFeeders();
  MD_ENUM("SndFlags", MD_FLAGSET,
          {{SCF_LOOPING, "SCF_LOOPING", "looping"},
           {SCF_3D, "SCF_3D", "3D"},
           {SCF_VOLUMETRIC, "SCF_VOLUMETRIC", "volumetric"},
           {SCF_MUSIC, "SCF_MUSIC", "music"},
           {SCF_LOCAL, "SCF_LOCAL", ""},
           {SCF_VOICE, "SCF_VOICE", ""},
           {SCF_MOVIE, "SCF_MOVIE", ""}});
  // The feeder is the running play's: a copy goes without it (and its list's reinitialisation
  // starts a looping sound again); a file holds one of the same kind, which starts nothing.
  MD_BEGIN_CLASS(CSoundChannel, "CSoundChannel", 1, "", 0);
  // sc_iSource is left out, as a slot number means nothing once the running layer is gone.
  MD_MEMBER(sc_ulFlags, "SndFlags", "", "1", 0);
  MD_MEMBER(sc_pbsPlaying, "Ptr<CBaseSound>", "", "3", 0);
  MD_MEMBER(sc_psfFeeder, "CSoundFeeder*", "", "2", SMF_OWNED | SMF_DONTCOPY);
  MD_MEMBER(sc_hsslList, "Handle<CSoundSyncList>", "", "4", SMF_DONTCOPY);
  MD_MEMBER(sc_fVolume, "FLOAT", "", "10", 0);
  MD_MEMBER(sc_fPitch, "FLOAT", "", "11", 0);
  MD_MEMBER(sc_fHotSpot, "FLOAT", "", "20", 0);
  MD_MEMBER(sc_fFallOff, "FLOAT", "", "21", 0);
  MD_MEMBER(sc_fConeVolume, "FLOAT", "", "22", 0);
  MD_MEMBER(sc_slInnerConeAngle, "SLONG", "", "33", 0);
  MD_MEMBER(sc_slOuterConeAngle, "SLONG", "", "34", 0);
  MD_MEMBER(sc_qvPlacement, "QuatVect", "", "25", 0);
  MD_MEMBER(sc_vVelocity, "Vector3f", "", "26", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

// Animation data: key frames, the five envelope kinds, the per-animation lookup table, the
// animation and the animation set resource ("*.ans") with its accessors and service.
#pragma once

#include <atomic>

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/MetaGlue.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CAnimEventHolder;
class CEditAnimSet;

// The value kind of an envelope; also the index into el_aiEnvIndices.
enum AnimEnvelopeType : INDEX {
  AET_STRENGTH = 0,
  AET_POSITION = 1,
  AET_ROTATION = 2,
  AET_COLOR = 3,
  AET_POSLENGTH = 4,
};
constexpr INDEX AET_COUNT = 5;

// ---- Key frames: a frame number followed by the value ----

struct CAnimFrame {
  MD_DECLARE_CLASS(CAnimFrame)
 public:
  INDEX af_iFrameNumber = 0;
};
struct CVec3AnimFrame : CAnimFrame {
  MD_DECLARE_CLASS(CVec3AnimFrame)
 public:
  Vector3f af_Value{0.0f, 0.0f, 0.0f};
};
struct CQuatAnimFrame : CAnimFrame {
  MD_DECLARE_CLASS(CQuatAnimFrame)
 public:
  Quaternion4f af_Value{0.0f, 0.0f, 0.0f, 1.0f};
};
struct CColorAnimFrame : CAnimFrame {
  MD_DECLARE_CLASS(CColorAnimFrame)
 public:
  COLOR af_Value = 0;
};
struct CFloatAnimFrame : CAnimFrame {
  MD_DECLARE_CLASS(CFloatAnimFrame)
 public:
  FLOAT af_Value = 0.0f;
};
static_assert(sizeof(CFloatAnimFrame) == 8 && sizeof(CColorAnimFrame) == 8 && sizeof(CVec3AnimFrame) == 16 &&
              sizeof(CQuatAnimFrame) == 20);

// ---- Envelopes ----

// One animated channel of one target; the keys live in the kind's array, ascending by frame.
class CAnimEnvelope {
  MD_DECLARE_ROOT_CLASS(CAnimEnvelope)
 public:
  IDENT ae_idTargetName;       // bone or channel name; the lookup table's envelope name
  INDEX ae_iFirstFrame = 0;    // frame of the first key (PrecacheData)
  INDEX ae_iLastFrame = 0;     // frame of the last key (PrecacheData)
  INDEX ae_ctKeyFrames = 0;    // number of keys (PrecacheData)
  FLOAT ae_fOoFrameNum = 0.0f;  // 1 / (last - first + 1), for the key search's first guess

  CAnimEnvelope() = default;
  CAnimEnvelope(const CAnimEnvelope&) = default;
  CAnimEnvelope& operator=(const CAnimEnvelope&) = default;
  virtual ~CAnimEnvelope() = default;
  virtual AnimEnvelopeType GetEnvelopeType() const = 0;
  // Members 2 to 5 from the keys; needs at least one key.
  virtual void PrecacheData() = 0;

  // The number of keys and the frame of key i, whatever the kind (the read checks use them).
  INDEX GetKeyCount() const;
  INDEX GetKeyFrameNumber(INDEX i) const;

  // Wraps the reader's errors with the envelope's name; refuses keys that do not ascend.
  void mdRead_t(CMetaFrame& mf);
};

class CFloatAnimEnvelope : public CAnimEnvelope {
  MD_DECLARE_CLASS(CFloatAnimEnvelope)
 public:
  CStaticArray<CFloatAnimFrame> ae_aafKeyFrames;
  AnimEnvelopeType GetEnvelopeType() const override { return AET_STRENGTH; }
  void PrecacheData() override;
  const CStaticArray<CFloatAnimFrame>& GetAnimFrames() const { return ae_aafKeyFrames; }
};
class CVec3AnimEnvelope : public CAnimEnvelope {
  MD_DECLARE_CLASS(CVec3AnimEnvelope)
 public:
  CStaticArray<CVec3AnimFrame> ae_aafKeyFrames;
  AnimEnvelopeType GetEnvelopeType() const override { return AET_POSITION; }
  void PrecacheData() override;
  const CStaticArray<CVec3AnimFrame>& GetAnimFrames() const { return ae_aafKeyFrames; }
};
class CQuatAnimEnvelope : public CAnimEnvelope {
  MD_DECLARE_CLASS(CQuatAnimEnvelope)
 public:
  CStaticArray<CQuatAnimFrame> ae_aafKeyFrames;
  AnimEnvelopeType GetEnvelopeType() const override { return AET_ROTATION; }
  void PrecacheData() override;
  const CStaticArray<CQuatAnimFrame>& GetAnimFrames() const { return ae_aafKeyFrames; }
};
class CColorAnimEnvelope : public CAnimEnvelope {
  MD_DECLARE_CLASS(CColorAnimEnvelope)
 public:
  CStaticArray<CColorAnimFrame> ae_aafKeyFrames;
  AnimEnvelopeType GetEnvelopeType() const override { return AET_COLOR; }
  void PrecacheData() override;
  const CStaticArray<CColorAnimFrame>& GetAnimFrames() const { return ae_aafKeyFrames; }
};
// Positions that the evaluation scales by the query's length times ae_fOneOverLength.
class CVec3LenAnimEnvelope : public CAnimEnvelope {
  MD_DECLARE_CLASS(CVec3LenAnimEnvelope)
 public:
  FLOAT ae_fOneOverLength = 1.0f;
  CStaticArray<CVec3AnimFrame> ae_aafKeyFrames;
  AnimEnvelopeType GetEnvelopeType() const override { return AET_POSLENGTH; }
  void PrecacheData() override;
  const CStaticArray<CVec3AnimFrame>& GetAnimFrames() const { return ae_aafKeyFrames; }
};

// One row of an animation's lookup table: an envelope name and, per kind, the index of the
// animation's envelope of that name and kind (-1 when there is none).
struct EnvelopeLookup {
  MD_DECLARE_CLASS(EnvelopeLookup)
 public:
  IDENT el_idEnvelopeName;
  INDEX el_aiEnvIndices[AET_COUNT] = {-1, -1, -1, -1, -1};
};

// ---- Animations and sets ----

// A frame range with its playback rates, its envelopes and its events.
class CAnimation {
  MD_DECLARE_CLASS(CAnimation)
 public:
  IDENT an_idAnimationName;      // the name within its host; also the meta-data name
  INDEX an_iFirstFrame = 0;
  INDEX an_iLastFrame = 30;
  FLOAT an_fSecPerFrame = 1.0f;   // lengths in seconds use this rate
  FLOAT an_fFramesPerSec = 1.0f;  // played-animation timing uses this one; the two are independent
  CDynamicContainer<CAnimEnvelope> an_caeAnimEnvelopes;          // owned; any of the five kinds
  CStaticStackArray<EnvelopeLookup> an_aelEnvelopeLookupTable;  // temporary; ascending by name value
  CAnimEventHolder* an_paehHolder = nullptr;                    // owned; null without events

  CAnimation() = default;
  // Copies own copies of the envelopes and the event holder, so every object has one owner.
  CAnimation(const CAnimation& an);
  CAnimation& operator=(const CAnimation& an);
  ~CAnimation();

  CString mdGetName() const;
  // Wraps the reader's errors with the animation's name.
  void mdRead_t(CMetaFrame& mf);

 private:
  void DeleteContents();
  void CopyContents(const CAnimation& an);
};

// The resource of a "*.ans" file: the recorded animations of models.
class CAnimSet : public CResource {
  MD_DECLARE_CLASS(CAnimSet)
 public:
  CDynamicContainer<CAnimation> as_canAnimations;  // owned
  CEditAnimSet* as_peasEdit = nullptr;  // the editing kit's, released through it; null outside edit mode
  IDENT as_idAnimSetName;               // "Invalid" when new

  CAnimSet();
  // Copies go through the generic copy (resUnshareResource), which copies the animations.
  CAnimSet(const CAnimSet&) = delete;
  CAnimSet& operator=(const CAnimSet&) = delete;
  ~CAnimSet() override;

  CStockDumpInfo GetSimpleInfoCSV() override;
  // Drops envelopes without keys (with a warning), then rebuilds the lookup tables.
  void mdPostRead();
  void mdPostCopy();
};

// Advances (from any thread) whenever a set is made, destroyed or has its lookup tables
// rebuilt, so that anim hosts know when their name index may be stale. A reload makes new sets
// before the old ones take them as replacements, so it advances too.
extern std::atomic<ULONG> _ani_ulSetEpoch;

// A new, empty object of a declared class, allocated with its data type so that the generic
// delete (and the reader's clean-up) frees it the same way.
template <class T>
T* aniNewObject() {
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(T)), T::md_pdtDataType);
  return ::new (p) T();
}
// Deletes a declared object through its dynamic type's glue, which frees what the reader and
// aniNewObject allocate; an object of a class not declared (yet) is destroyed in place. Null
// is ignored.
template <class T>
void aniDeleteObject(T* p) {
  if (p == nullptr) return;
  CDataType* pdt = p->mdGetDataType();
  if (pdt != nullptr) {
    mdDelete(CMetaPointer(pdt, mdGetObjectBlock<T>(p)));
    return;
  }
  void* pBlock = mdGetObjectBlock<T>(p);
  p->~T();
  memDelete_internal(pBlock);
}
void aniDeleteEnvelope(CAnimEnvelope* pae);

// Rebuilds every animation's lookup table and precomputes every envelope.
void aniUpdateLookupTable(CAnimSet* pas);
IDENT aniAnimSetGetName(const CAnimSet& as);
void aniAnimSetEnumerateAnimations(const CAnimSet& as, CDynamicContainer<const CAnimation>& canResult);
IDENT aniAnimationGetName(const CAnimation& an);
SLONG aniAnimationGetFirstFrame(const CAnimation& an);
SLONG aniAnimationGetLastFrame(const CAnimation& an);
// Seconds per frame (not frames per second).
FLOAT aniAnimationGetSpeed(const CAnimation& an);
// Seconds per frame times the frame span, one frame more when looping.
FLOAT aniAnimationGetLength(const CAnimation& an, BOOL bLooping);
// Forgets the editor's object of a set without releasing it.
void aniClearAnimSetEditPtr(CAnimSet* pas);

// Makes animation sets browsable (group "Application", level 11).
extern CService _svc_AnimSet;

}  // namespace DrovaneEngine

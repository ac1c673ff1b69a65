// Animation data: envelope precomputation, the lookup tables, animations and sets with their
// checks on reading, the statistics row, the accessors and the service.
#include "models/AnimSet.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "models/AnimEvent.h"
#include "models/AnimHost.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// A read error inside an envelope: the file, the envelope's name and the reason, so that the
// animation around it can name all three.
class CEnvelopeReadError : public CFileException {
 public:
  // The base class gets the full message, while the envelope name and the bare reason are kept
  // apart, so CAnimation::mdRead_t can build its own message without taking this one to pieces.
  CEnvelopeReadError(const CString& strFile, const CString& strEnvelope, const CString& strReason)
      : CFileException(strPrintF("%1: envelope \"%2\": %3", strFile, strEnvelope, strReason).c_str(),
                       strFile.c_str()),
        ere_strEnvelope(strEnvelope),
        ere_strReason(strReason) {}
  CString ere_strEnvelope;
  CString ere_strReason;
};

// The reason of a reader's error without the file name the reader put in front of it.
CString ReasonOf(const CException& ex, const CString& strFile) {
  const char* str = ex.GetDescription();
  const size_t ctFile = strlen(strFile.c_str());
  // The prefix goes only when the text starts with the file name followed by ": ", so with file
  // "a.ans" the text "a.ans: bad data" becomes "bad data". Any other text is returned whole.
  // strncmp stops at a terminator, so a description shorter than the file name is not read past
  // its end.
  if (ctFile > 0 && strncmp(str, strFile.c_str(), ctFile) == 0 && strncmp(str + ctFile, ": ", 2) == 0) {
    return CString(str + ctFile + 2);
  }
  return CString(str);
}

// These words go into error and warning texts only. The names the meta-data uses for the same
// kinds are set separately in mdDeclareAnimSet, so a new kind needs an entry in both.
const char* KindName(AnimEnvelopeType eType) {
  switch (eType) {
    case AET_STRENGTH: return "strength";
    case AET_POSITION: return "position";
    case AET_ROTATION: return "rotation";
    case AET_COLOR: return "colour";
    case AET_POSLENGTH: return "pos-length";
  }
  return "unknown";
}

// Fills the base class's summary fields from the keys of whichever kind is passed. It works on the
// concrete array because the base class has no key array of its own.
template <class TFrame>
void PrecacheKeys(CAnimEnvelope& ae, const CStaticArray<TFrame>& aKeys) {
  const INDEX ct = aKeys.Count();
  ae.ae_ctKeyFrames = ct;
  if (ct <= 0) {
    // Only an envelope that escaped the read checks gets here: nothing to guess from.
    ae.ae_iFirstFrame = 0;
    ae.ae_iLastFrame = 0;
    ae.ae_fOoFrameNum = 0.0f;
    return;
  }
  // The first and last elements stand for the lowest and highest frame only because the keys
  // ascend, which CAnimEnvelope::mdRead_t enforces on reading.
  ae.ae_iFirstFrame = aKeys[0].af_iFrameNumber;
  ae.ae_iLastFrame = aKeys[ct - 1].af_iFrameNumber;
  // Keys from frame 0 to frame 30 give 1 / 31, about 0.032. The added one keeps a single key from
  // dividing by zero: first equals last and the result is 1. The subtraction is done in DOUBLE so
  // that far-apart frame numbers cannot overflow INDEX.
  ae.ae_fOoFrameNum = FLOAT(1.0 / (DOUBLE(ae.ae_iLastFrame) - DOUBLE(ae.ae_iFirstFrame) + 1.0));
}

int CompareLookupRows(const void* pv0, const void* pv1) {
  const ULONG ul0 = static_cast<const EnvelopeLookup*>(pv0)->el_idEnvelopeName.id_ulValue;
  const ULONG ul1 = static_cast<const EnvelopeLookup*>(pv1)->el_idEnvelopeName.id_ulValue;
  // The values are compared, not subtracted, because a difference of two unsigned values wraps and
  // would give the sort a wrong sign.
  return ul0 < ul1 ? -1 : ul0 > ul1 ? 1 : 0;
}

// A copy of an envelope of any kind, allocated as the reader allocates.
CAnimEnvelope* CopyEnvelope(const CAnimEnvelope& ae) {
  // The assignment has to be made on the concrete type. Through the base class it would copy only
  // the summary fields and leave the keys behind. The casts rely on each class returning its own
  // kind from GetEnvelopeType.
  switch (ae.GetEnvelopeType()) {
    case AET_STRENGTH: {
      auto* p = aniNewObject<CFloatAnimEnvelope>();
      *p = static_cast<const CFloatAnimEnvelope&>(ae);
      return p;
    }
    case AET_POSITION: {
      auto* p = aniNewObject<CVec3AnimEnvelope>();
      *p = static_cast<const CVec3AnimEnvelope&>(ae);
      return p;
    }
    case AET_ROTATION: {
      auto* p = aniNewObject<CQuatAnimEnvelope>();
      *p = static_cast<const CQuatAnimEnvelope&>(ae);
      return p;
    }
    case AET_COLOR: {
      auto* p = aniNewObject<CColorAnimEnvelope>();
      *p = static_cast<const CColorAnimEnvelope&>(ae);
      return p;
    }
    case AET_POSLENGTH: {
      auto* p = aniNewObject<CVec3LenAnimEnvelope>();
      *p = static_cast<const CVec3LenAnimEnvelope&>(ae);
      return p;
    }
  }
  // Reached only for a kind without a case above. CopyContents then stores a null slot, which
  // keeps the positions of the envelopes after it.
  return nullptr;
}

// Removes entry i and keeps the order of the others (a null entry cannot be found by pointer).
template <class T>
void RemoveKeepOrderAt(CDynamicContainer<T>& c, INDEX i) {
  // Only pointers are moved: [A, null, B] with i = 1 becomes [A, B]. The removed object is not
  // freed here, so a caller that drops a real object must hold its pointer beforehand and delete
  // it.
  CDynamicContainer<T> cKept;
  for (INDEX j = 0; j < c.Count(); j++) {
    if (j != i) cKept.Add(c[j]);
  }
  c = cKept;
}

}  // namespace

// Only a change of the value carries meaning, not the value itself, since making, destroying and
// rebuilding a set all advance the same counter.
std::atomic<ULONG> _ani_ulSetEpoch{0};

void aniDeleteEnvelope(CAnimEnvelope* pae) { aniDeleteObject(pae); }

// ---- Envelopes ----

void CFloatAnimEnvelope::PrecacheData() { PrecacheKeys(*this, ae_aafKeyFrames); }
// The overrides look alike but cannot move to the base class, because each one names an array with
// its own frame type, from which PrecacheKeys takes its template argument.
void CVec3AnimEnvelope::PrecacheData() { PrecacheKeys(*this, ae_aafKeyFrames); }
void CQuatAnimEnvelope::PrecacheData() { PrecacheKeys(*this, ae_aafKeyFrames); }
void CColorAnimEnvelope::PrecacheData() { PrecacheKeys(*this, ae_aafKeyFrames); }
void CVec3LenAnimEnvelope::PrecacheData() { PrecacheKeys(*this, ae_aafKeyFrames); }

// The key arrays live in the derived classes, so the kind decides which cast is made. An unknown
// kind counts as having no keys, which makes mdPostRead drop the envelope.
INDEX CAnimEnvelope::GetKeyCount() const {
  switch (GetEnvelopeType()) {
    case AET_STRENGTH: return static_cast<const CFloatAnimEnvelope*>(this)->ae_aafKeyFrames.Count();
    case AET_POSITION: return static_cast<const CVec3AnimEnvelope*>(this)->ae_aafKeyFrames.Count();
    case AET_ROTATION: return static_cast<const CQuatAnimEnvelope*>(this)->ae_aafKeyFrames.Count();
    case AET_COLOR: return static_cast<const CColorAnimEnvelope*>(this)->ae_aafKeyFrames.Count();
    case AET_POSLENGTH: return static_cast<const CVec3LenAnimEnvelope*>(this)->ae_aafKeyFrames.Count();
  }
  return 0;
}

// The index is not checked here; i must lie between 0 and GetKeyCount() - 1, as it does in the
// loop of mdRead_t.
INDEX CAnimEnvelope::GetKeyFrameNumber(INDEX i) const {
  switch (GetEnvelopeType()) {
    case AET_STRENGTH: return static_cast<const CFloatAnimEnvelope*>(this)->ae_aafKeyFrames[i].af_iFrameNumber;
    case AET_POSITION: return static_cast<const CVec3AnimEnvelope*>(this)->ae_aafKeyFrames[i].af_iFrameNumber;
    case AET_ROTATION: return static_cast<const CQuatAnimEnvelope*>(this)->ae_aafKeyFrames[i].af_iFrameNumber;
    case AET_COLOR: return static_cast<const CColorAnimEnvelope*>(this)->ae_aafKeyFrames[i].af_iFrameNumber;
    case AET_POSLENGTH:
      return static_cast<const CVec3LenAnimEnvelope*>(this)->ae_aafKeyFrames[i].af_iFrameNumber;
  }
  return 0;
}

// The key search of the evaluation walks from a proportional guess and relies on frames that
// strictly ascend; a file that breaks that is refused here, while it is read.
void CAnimEnvelope::mdRead_t(CMetaFrame& mf) {
  const CString strFile = mf.mf_strFileName;
  try {
    mdReadObjectDefault_t(mf);
  } catch (const CEnvelopeReadError&) {
    // This error already names the envelope, so it goes on unchanged and is not wrapped a second
    // time.
    throw;
  } catch (const CException& ex) {
    // The name is taken as it stands when the error strikes, so a failure before ae_idTargetName
    // has been read cannot show the name from the file.
    throw CEnvelopeReadError(strFile, strConvertIDToString(ae_idTargetName), ReasonOf(ex, strFile));
  }
  const INDEX ct = GetKeyCount();
  // Starting at 1 lets envelopes with no key or one key pass. Empty ones are not an error here;
  // mdPostRead removes them later with a warning.
  for (INDEX i = 1; i < ct; i++) {
    const INDEX iPrev = GetKeyFrameNumber(i - 1), iThis = GetKeyFrameNumber(i);
    // Equal frames are refused as well as descending ones. Frames 0, 5, 5 fail at key 2, which is
    // reported as frame 5 following frame 5.
    if (iThis <= iPrev) {
      throw CEnvelopeReadError(
          strFile, strConvertIDToString(ae_idTargetName),
          strPrintF("%1 keys are not in strictly ascending frame order (key %2 at frame %3 follows frame %4).",
                    KindName(GetEnvelopeType()), i, iThis, iPrev));
    }
  }
}

// ---- Animations ----

CAnimation::CAnimation(const CAnimation& an) { CopyContents(an); }

CAnimation& CAnimation::operator=(const CAnimation& an) {
  // Without this test, assigning an animation to itself would delete its envelopes before they
  // could be copied.
  if (this != &an) {
    DeleteContents();
    CopyContents(an);
  }
  return *this;
}

CAnimation::~CAnimation() { DeleteContents(); }

// Leaves an empty object that can be filled again, which the assignment needs, since CopyContents
// appends to the container and overwrites the holder pointer. The envelopes are deleted one by one
// before Clear, because the container holds only pointers to them.
void CAnimation::DeleteContents() {
  for (INDEX i = 0; i < an_caeAnimEnvelopes.Count(); i++) aniDeleteEnvelope(an_caeAnimEnvelopes[i]);
  an_caeAnimEnvelopes.Clear();
  aniDeleteObject(an_paehHolder);
  an_paehHolder = nullptr;
  an_aelEnvelopeLookupTable.Clear();
}

// Expects an empty target, either newly constructed or just passed through DeleteContents. On a
// filled one the envelopes would be appended after the old ones and the old event holder would be
// lost.
void CAnimation::CopyContents(const CAnimation& an) {
  an_idAnimationName = an.an_idAnimationName;
  an_iFirstFrame = an.an_iFirstFrame;
  an_iLastFrame = an.an_iLastFrame;
  an_fSecPerFrame = an.an_fSecPerFrame;
  an_fFramesPerSec = an.an_fFramesPerSec;
  for (INDEX i = 0; i < an.an_caeAnimEnvelopes.Count(); i++) {
    const CAnimEnvelope* pae = an.an_caeAnimEnvelopes[i];
    // A null slot stays a null slot, so the lookup table's indices stay right.
    an_caeAnimEnvelopes.Add(pae != nullptr ? CopyEnvelope(*pae) : nullptr);
  }
  // The table can be copied as it is because it holds positions, not pointers, and the copied
  // envelopes keep the positions of the source.
  an_aelEnvelopeLookupTable = an.an_aelEnvelopeLookupTable;
  if (an.an_paehHolder != nullptr) {
    CAnimEventHolder* paeh = aniNewObject<CAnimEventHolder>();
    *paeh = *an.an_paehHolder;
    // Set only when the source has events. Otherwise the pointer stays null, from its initialiser
    // or from DeleteContents.
    an_paehHolder = paeh;
  }
}

CString CAnimation::mdGetName() const { return CString(strConvertIDToString(an_idAnimationName)); }

void CAnimation::mdRead_t(CMetaFrame& mf) {
  const CString strFile = mf.mf_strFileName;
  try {
    mdReadObjectDefault_t(mf);
  } catch (const CEnvelopeReadError& ex) {
    // The separate fields of the inner error give one flat message of the form file, animation,
    // envelope, reason, in which the file name appears once.
    throw CFileException(strPrintF("%1: animation \"%2\", envelope \"%3\": %4", strFile,
                                   strConvertIDToString(an_idAnimationName), ex.ere_strEnvelope, ex.ere_strReason)
                             .c_str(),
                         strFile.c_str());
  } catch (const CException& ex) {
    // Covers errors outside the envelopes, such as in the animation's own members. ReasonOf takes
    // off the reader's file prefix, because the format puts the file name in front again.
    throw CFileException(strPrintF("%1: animation \"%2\": %3", strFile, strConvertIDToString(an_idAnimationName),
                                   ReasonOf(ex, strFile))
                             .c_str(),
                         strFile.c_str());
  }
}

// ---- Sets ----

CAnimSet::CAnimSet() {
  // A placeholder until a real name is read or assigned.
  as_idAnimSetName = strConvertStringToID("Invalid");
  _ani_ulSetEpoch.fetch_add(1, std::memory_order_relaxed);
}

CAnimSet::~CAnimSet() {
  _ani_ulSetEpoch.fetch_add(1, std::memory_order_relaxed);
  IAnimationEditingKit* paek = aniGetEditingKit();
  // The edit object belongs to the editing kit and is given back through it, before the animations
  // are freed. After aniClearAnimSetEditPtr the pointer is null and this step is skipped.
  if (paek != nullptr && as_peasEdit != nullptr) paek->ReleaseEditAnimSet(as_peasEdit);
  as_peasEdit = nullptr;
  // The container does not free what it points to, so each animation is deleted here. Its
  // destructor in turn frees its envelopes and events, and null entries are ignored by
  // aniDeleteObject.
  for (INDEX i = 0; i < as_canAnimations.Count(); i++) aniDeleteObject(as_canAnimations[i]);
  as_canAnimations.Clear();
}

CStockDumpInfo CAnimSet::GetSimpleInfoCSV() {
  SLONG slSize = 0;
  try {
    // Working out the size can throw. The row is then still produced, with a size of 0, so one set
    // cannot break the whole listing.
    slSize = mdGetResourceSize_t(this);
  } catch (const CException&) {
    slSize = 0;
  }
  // The row and the header share this format, so both must supply the same sixteen columns in the
  // same order and with matching widths. Columns about meshes and skeletons stay zero or blank for
  // an animation set.
  constexpr const char* FORMAT = "%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13,%14,%15,%16";
  CStockDumpInfo sdi;
  // The two size columns use different units: the first divides by 1024 and the last multiplies by
  // 0.001, so 2048 bytes give 2.0 and 2.048 before rounding.
  sdi.sdi_strRow = strPrintF(FORMAT, strArg(DOUBLE(slSize) / 1024.0, "9.2"), strArg(0, "12"), strArg(0, "7"),
                             strArg(0, "7"), strArg("", "41"), strArg("", "42"), strArg("", "43"), strArg("", "41"),
                             strArg("", "41"), strArg("", "42"), strArg("", "40"), strArg("", "43"),
                             strArg(0, "14"), strArg("", "62"), strArg(1, "9"),
                             strArg(DOUBLE(slSize) * 0.001, "16.2"));
  sdi.sdi_strHeader =
      strPrintF(FORMAT, strArg("Size [KB]", "9"), strArg("Attachments", "12"), strArg("Meshes", "7"),
                strArg("LODs", "7"), strArg("Surfaces [LOD:n]", "41"), strArg("Vertices [LOD:n]", "42"),
                strArg("Triangles [LOD:n]", "43"), strArg("Shaders [LOD:n]", "41"),
                strArg("Weights [LOD:n]", "41"), strArg("Tangents [LOD:n]", "42"), strArg("UVMaps [LOD:n]", "40"),
                strArg("ColorMaps [LOD:n]", "43"), strArg("Skeleton LODs", "14"),
                strArg("Skeleton Bones [LOD:(MaxDist)-NBones]", "62"), strArg("AnimSets", "9"),
                strArg("Animations Size", "16"));
  sdi.sdi_strDumpFile = "ModelRelated.csv";
  return sdi;
}

// The read refused what it could not use safely; what is left is dropped here, after the
// read has finished (an object dropped earlier would be freed twice if a later part of the
// file failed): null slots, and envelopes without keys, which the key search cannot use.
void CAnimSet::mdPostRead() {
  const CString strFile = mdGetReadingStreamFN();
  // The loops here advance only when an entry is kept. Removing one moves the next entry into the
  // same index, and stepping on would skip it.
  for (INDEX iAnim = 0; iAnim < as_canAnimations.Count();) {
    CAnimation* pan = as_canAnimations[iAnim];
    if (pan == nullptr) {
      conWarningF("%1: an empty animation slot of set \"%2\" is dropped.\n", strFile,
                  strConvertIDToString(as_idAnimSetName));
      RemoveKeepOrderAt(as_canAnimations, iAnim);
      continue;
    }
    for (INDEX iEnv = 0; iEnv < pan->an_caeAnimEnvelopes.Count();) {
      CAnimEnvelope* pae = pan->an_caeAnimEnvelopes[iEnv];
      if (pae == nullptr) {
        conWarningF("%1: animation \"%2\": an empty envelope slot is dropped.\n", strFile,
                    strConvertIDToString(pan->an_idAnimationName));
        RemoveKeepOrderAt(pan->an_caeAnimEnvelopes, iEnv);
        continue;
      }
      // An animation that loses all its envelopes this way stays in the set, with an empty lookup
      // table.
      if (pae->GetKeyCount() <= 0) {
        conWarningF("%1: animation \"%2\": %3 envelope \"%4\" has no keys and is dropped.\n", strFile,
                    strConvertIDToString(pan->an_idAnimationName), KindName(pae->GetEnvelopeType()),
                    strConvertIDToString(pae->ae_idTargetName));
        // The envelope is taken out of the container before it is deleted, so the container does
        // not hold a pointer to freed memory. The warning above comes first because it still reads
        // the envelope's name and kind.
        RemoveKeepOrderAt(pan->an_caeAnimEnvelopes, iEnv);
        aniDeleteEnvelope(pae);
        continue;
      }
      iEnv++;
    }
    if (pan->an_paehHolder != nullptr) {
      CDynamicContainer<CAnimEvent>& cae = pan->an_paehHolder->aeh_caeEvents;
      for (INDEX iEvent = 0; iEvent < cae.Count();) {
        if (cae[iEvent] == nullptr) {
          conWarningF("%1: animation \"%2\": an empty event slot is dropped.\n", strFile,
                      strConvertIDToString(pan->an_idAnimationName));
          RemoveKeepOrderAt(cae, iEvent);
          continue;
        }
        iEvent++;
      }
    }
    iAnim++;
  }
  // Has to follow the removals, since the table stores envelope positions: dropping envelope 1 of
  // three turns index 2 into index 1.
  aniUpdateLookupTable(this);
}

// The lookup table is declared as temporary data, so a copied set builds its own from the copied
// envelopes.
void CAnimSet::mdPostCopy() { aniUpdateLookupTable(this); }

// ---- Functions ----

void aniUpdateLookupTable(CAnimSet* pas) {
  if (pas == nullptr) {
    corLogGuardBreach();
    return;
  }
  for (INDEX iAnim = 0; iAnim < pas->as_canAnimations.Count(); iAnim++) {
    CAnimation* pan = pas->as_canAnimations[iAnim];
    if (pan == nullptr) continue;
    CStaticStackArray<EnvelopeLookup>& ael = pan->an_aelEnvelopeLookupTable;
    // Starting from an empty table makes repeated calls give the same result.
    ael.Clear();
    for (INDEX iEnv = 0; iEnv < pan->an_caeAnimEnvelopes.Count(); iEnv++) {
      CAnimEnvelope* pae = pan->an_caeAnimEnvelopes[iEnv];
      if (pae == nullptr) continue;
      // A linear search, because the rows are in no order until the sort below. Envelopes of
      // different kinds with the same name share one row.
      INDEX iRow = 0;
      while (iRow < ael.Count() && ael[iRow].el_idEnvelopeName != pae->ae_idTargetName) iRow++;
      if (iRow == ael.Count()) {
        EnvelopeLookup& el = ael.Push();
        el.el_idEnvelopeName = pae->ae_idTargetName;
        for (INDEX& i : el.el_aiEnvIndices) i = -1;
      }
      const INDEX iType = pae->GetEnvelopeType();
      // The kind's value is the column. A position envelope at 0 and a rotation envelope at 1 with
      // the same name give the row -1, 0, 1, -1, -1. If two envelopes share both name and kind,
      // the later one takes the column.
      if (iType >= 0 && iType < AET_COUNT) ael[iRow].el_aiEnvIndices[iType] = iEnv;
      // Replaces the frame range, key count and factor that came from the file with values worked
      // out from the keys themselves.
      pae->PrecacheData();
    }
    // An empty table has no element 0 to point at, hence the test. Sorting last is harmless to the
    // indices, as they refer to envelopes and not to rows.
    if (ael.Count() > 0) srtQuickSort(&ael[0], ael.Count(), sizeof(EnvelopeLookup), &CompareLookupRows);
  }
  // Advanced once per call, after all tables are rebuilt. Relaxed order makes the count itself
  // atomic but does not order the table writes for other threads.
  _ani_ulSetEpoch.fetch_add(1, std::memory_order_relaxed);
}

IDENT aniAnimSetGetName(const CAnimSet& as) { return as.as_idAnimSetName; }

void aniAnimSetEnumerateAnimations(const CAnimSet& as, CDynamicContainer<const CAnimation>& canResult) {
  // Adds to whatever canResult already holds and does not clear it. The pointers still belong to
  // the set and are valid only as long as its animations are.
  for (INDEX i = 0; i < as.as_canAnimations.Count(); i++) canResult.Add(as.as_canAnimations[i]);
}

IDENT aniAnimationGetName(const CAnimation& an) { return an.an_idAnimationName; }
SLONG aniAnimationGetFirstFrame(const CAnimation& an) { return an.an_iFirstFrame; }
SLONG aniAnimationGetLastFrame(const CAnimation& an) { return an.an_iLastFrame; }
FLOAT aniAnimationGetSpeed(const CAnimation& an) { return an.an_fSecPerFrame; }

FLOAT aniAnimationGetLength(const CAnimation& an, BOOL bLooping) {
  // Frames 0 to 30 at 0.04 seconds per frame last 30 * 0.04 = 1.2 seconds, or 31 * 0.04 = 1.24
  // when looping, where the step from the last frame back to the first counts too. A single frame
  // has length 0 unless it loops.
  const INDEX ctFrames = an.an_iLastFrame - an.an_iFirstFrame + (bLooping ? 1 : 0);
  return an.an_fSecPerFrame * FLOAT(ctFrames);
}

void aniClearAnimSetEditPtr(CAnimSet* pas) {
  if (pas == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Once this is cleared, the set's destructor no longer releases the edit object, so whoever
  // calls this takes care of it.
  pas->as_peasEdit = nullptr;
}

// ---- The service ----

namespace {

void StartAnimSetService() { rscRegisterBrowseInfo("CAnimSet", "Animsets", "*.ans", "CAnimSet", "Animset"); }
// The arguments must stay the same as in the registration above, so that the same entry is
// removed.
void StopAnimSetService() { rscUnregisterBrowseInfo("CAnimSet", "Animsets", "*.ans", "CAnimSet", "Animset"); }

}  // namespace

CService _svc_AnimSet("AnimSet", "Application", 11, &StartAnimSetService, &StopAnimSetService, SST_AUTOMATIC,
                      100);

// ---- Declarations ----

void mdDeclareAnimSet() {
  // CAnimSet is declared near the end of this function, so finding it declared means the classes
  // before it are too, and repeated calls do nothing.
  if (mdIsDeclared(CAnimSet::md_pdtDataType)) return;
  // The enum has no type object of its own to test, so it is looked up by name to avoid declaring
  // it twice.
  if (mdFindByName("AnimEnvelopeType") == nullptr) {
    MD_ENUM("AnimEnvelopeType", MD_PLAIN,
            {{AET_STRENGTH, "AET_STRENGTH", "Strength"},
             {AET_POSITION, "AET_POSITION", "Position"},
             {AET_ROTATION, "AET_ROTATION", "Rotation"},
             {AET_COLOR, "AET_COLOR", "Color"},
             {AET_POSLENGTH, "AET_POSLENGTH", "Position with length"}});
  }
  // The order runs from the parts to the whole: frames, envelopes, lookup rows, animations, then
  // the set. Each base class comes before the classes that name it.
  MD_BEGIN_CLASS(CAnimFrame, "CAnimFrame", 1, "", 0);
  MD_MEMBER(af_iFrameNumber, "INDEX", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CVec3AnimFrame, "CVec3AnimFrame", 1, "CAnimFrame", 0);
  MD_MEMBER(af_Value, "Vector3f", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CQuatAnimFrame, "CQuatAnimFrame", 1, "CAnimFrame", 0);
  MD_MEMBER(af_Value, "Quaternion4f", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CColorAnimFrame, "CColorAnimFrame", 1, "CAnimFrame", 0);
  MD_MEMBER(af_Value, "COLOR", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CFloatAnimFrame, "CFloatAnimFrame", 1, "CAnimFrame", 0);
  MD_MEMBER(af_Value, "FLOAT", "", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CAnimEnvelope, "CAnimEnvelope", 2, "", DTF_ABSTRACT);
  MD_MEMBER(ae_idTargetName, "IDENT", "", "1", 0);
  MD_MEMBER(ae_iFirstFrame, "INDEX", "", "2", 0);
  MD_MEMBER(ae_iLastFrame, "INDEX", "", "3", 0);
  MD_MEMBER(ae_ctKeyFrames, "INDEX", "", "4", 0);
  MD_MEMBER(ae_fOoFrameNum, "FLOAT", "", "5", 0);
  // The read hook is set on the base class only. Its check reaches the keys of every kind through
  // GetKeyCount and GetKeyFrameNumber.
  MD_HOOK(MD_READ, &CAnimEnvelope::mdRead_t);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CFloatAnimEnvelope, "CFloatAnimEnvelope", 1, "CAnimEnvelope", 0);
  MD_MEMBER(ae_aafKeyFrames, "CStaticArray<CFloatAnimFrame>", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CVec3AnimEnvelope, "CVec3AnimEnvelope", 1, "CAnimEnvelope", 0);
  MD_MEMBER(ae_aafKeyFrames, "CStaticArray<CVec3AnimFrame>", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CQuatAnimEnvelope, "CQuatAnimEnvelope", 1, "CAnimEnvelope", 0);
  MD_MEMBER(ae_aafKeyFrames, "CStaticArray<CQuatAnimFrame>", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CColorAnimEnvelope, "CColorAnimEnvelope", 1, "CAnimEnvelope", 0);
  MD_MEMBER(ae_aafKeyFrames, "CStaticArray<CColorAnimFrame>", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CVec3LenAnimEnvelope, "CVec3LenAnimEnvelope", 1, "CAnimEnvelope", 0);
  MD_MEMBER(ae_fOneOverLength, "FLOAT", "", "1", 0);
  MD_MEMBER(ae_aafKeyFrames, "CStaticArray<CVec3AnimFrame>", "", "2", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(EnvelopeLookup, "EnvelopeLookup", 1, "", 0);
  MD_MEMBER(el_idEnvelopeName, "IDENT", "", "1", 0);
  // The length is written out in the type text, so it has to change together with AET_COUNT when a
  // kind is added.
  MD_MEMBER(el_aiEnvIndices, "INDEX[5]", "", "2", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CAnimation, "CAnimation", 3, "", 0);
  MD_MEMBER(an_idAnimationName, "IDENT", "", "1", 0);
  MD_MEMBER(an_iFirstFrame, "INDEX", "", "2", 0);
  MD_MEMBER(an_iLastFrame, "INDEX", "", "3", 0);
  MD_MEMBER(an_fSecPerFrame, "FLOAT", "", "4", 0);
  MD_MEMBER(an_fFramesPerSec, "FLOAT", "", "5", 0);
  MD_MEMBER(an_caeAnimEnvelopes, "CDynamicContainer<CAnimEnvelope>", "", "6", SMF_OWNED);
  // Marked temporary because it can be rebuilt from the envelopes at any time, which mdPostRead
  // and mdPostCopy do.
  MD_MEMBER(an_aelEnvelopeLookupTable, "CStaticStackArray<EnvelopeLookup>", "", "7", SMF_TEMPORARY);
  MD_MEMBER(an_paehHolder, "CAnimEventHolder*", "", "8", SMF_OWNED);
  MD_HOOK(MD_READ, &CAnimation::mdRead_t);
  MD_HOOK(MD_GETNAME, &CAnimation::mdGetName);
  MD_END_CLASS();

  // Declared without members, as this code knows the class only by name; the set's edit pointer
  // below needs the type to refer to.
  MD_BEGIN_CLASS(CEditAnimSet, "CEditAnimSet", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CAnimSet, "CAnimSet", 2, "CResource", 0);
  MD_MEMBER(as_canAnimations, "CDynamicContainer<CAnimation>", "Animations", "1", SMF_OWNED);
  MD_MEMBER(as_peasEdit, "CEditAnimSet*", "", "2", SMF_OWNED | SMF_EDIT);
  MD_MEMBER(as_idAnimSetName, "IDENT", "", "3", 0);
  MD_HOOK(MD_POSTREAD, &CAnimSet::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CAnimSet::mdPostCopy);
  MD_END_CLASS();
  // The service is data and not a class, so it has its own check by name before it is declared.
  if (mdFindDataByName("_svc_AnimSet") == nullptr) {
    MD_SERVICE(_svc_AnimSet);
  }
}

}  // namespace DrovaneEngine

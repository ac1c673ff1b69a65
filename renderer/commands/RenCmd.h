// The render command tree of a frame: the base command, the view command with its pooled child
// list and fog records, the sort keys that renderables give their commands and the sort order.
#pragma once

#include <cstddef>

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CViewRenCmd;

// Bits 0-23 of rc_ulKey: the sort key (children run in ascending key); bits 24-31: flags.
enum RenCmdKey : ULONG {
  RCK_PRERENDER = 0x10000,    // the host's pre-render callback
  RCK_EFFECT = 0x20000,       // a rendering effect (haze)
  RCK_OPAQUE = 0x30000,       // an opaque object; also what a command whose creator sets none gets
  RCK_SHADOWED = 0x40000,     // an opaque model with a dynamic shadow
  RCK_HIDDENTEST = 0x50000,   // a visibility group's test whose group is occluded
  RCK_VIEW = 0x60000,         // a nested view (background viewer)
  RCK_DEBUG = 0x70000,        // the debug-drawing pass
  RCK_TRANSLUCENT = 0x80000,  // translucent or fading objects; distance negated, far first
  RCK_FLARE = 0x90000,        // lens flares (moved to the root view)
  RCK_VISIBLETEST = 0xA0000,  // a visibility group's test whose group is visible
  RCK_POSTRENDER = 0xC0000,   // the host's post-render callback
  RCK_KEYMASK = 0xFFFFFF,
  RCF_TESTPREPARED = 0x1000000,   // on a test command: an object was prepared inside its group
  RCF_TESTDRAWN = 0x2000000,      // on a test command: a member drew, or a nested test is visible
  RCF_OCCLUSIONTEST = 0x4000000,  // on an object command: run a hardware occlusion test
};

// The base of every render command. Commands come from the frame's pile (ren_paFrame) and join
// the view that collects when they are made; the view destroys them, the pile frees them all at
// the frame's end, so operator delete does nothing.
class CRenCmd {
 public:
  static void* operator new(size_t size);
  static void operator delete(void*) {}

  // Joins the collecting view's child list (none for the root view). The key is the opaque pass
  // and the distance 0 until the creator sets them, so a command never sorts by stale memory.
  CRenCmd();
  // Copies the three fields and joins nothing.
  CRenCmd(const CRenCmd& rc);
  CRenCmd& operator=(const CRenCmd& rc);
  virtual ~CRenCmd() = default;
  virtual void Execute() = 0;

  // Takes back the command made last: its view's child list loses its last entry, the
  // destructor runs and the pile frees it. Only the newest command of the pile may be cancelled.
  void Cancel();

  CViewRenCmd* rc_pvrcView = nullptr;  // the view whose child list holds it; null for the root
  ULONG rc_ulKey = RCK_OPAQUE;         // RenCmdKey: sort key and flags
  FLOAT rc_fDistance = 0.0f;           // sort distance within a key; negative values first
};

// How two children of a view order: by sort key, then by the sort distance rounded down to a
// whole number (so 10.2 and 10.9 are equal, -50 comes before -5); a distance that is not a
// number sorts after every other. Negative, 0 or positive.
int renCompareRenCmds(const CRenCmd* prcA, const CRenCmd* prcB);

// A fog volume that a haze adds to the view it is collected in; views blend them when they
// execute. The channels are the bytes of a packed COLOR (0..255).
struct ActiveFog {
  INDEX af_iRed = 0;
  INDEX af_iGreen = 0;
  INDEX af_iBlue = 0;
  INDEX af_iAlpha = 0;
  FLOAT af_fNear = 0.0f;      // fog start distance
  FLOAT af_fFar = 0.0f;       // fog end distance
  FLOAT af_fFarClip = 0.0f;   // far clip distance wanted; 0 or less: none
  FLOAT af_fStrength = 0.0f;  // strength at the viewer
  FLOAT af_fSize = 0.0f;      // diagonal length of the fog volume
};

// A view: its matrices, the list of commands collected into it, what it clears and the fogs
// that it blends. The root view of a frame is made by the frame driver; a nested view (a
// background viewer) is collected inside its parent.
class CViewRenCmd : public CRenCmd {
 public:
  CViewRenCmd();
  // Copies every field: the child list is shared, the fog records are copied.
  CViewRenCmd(const CViewRenCmd& vrc);
  CViewRenCmd& operator=(const CViewRenCmd& vrc);
  // Destroys every child, empties the child list (which stays in the pool) and frees the fogs.
  ~CViewRenCmd() override;

  // Must follow construction: stores the matrices and the depth range, clears all buffers by
  // default, works out the LOD and cull factors, the view's identifier (from ulID and the
  // parent's identifier) and takes a child list from the pool.
  void Prepare(const Matrix34f& mView, const Matrix44f& mProjection, const Box1f& boxDepthRange, ULONG ulID);
  // Collects the current world into the view, then makes the parent collect again.
  void Collect();
  // Sorts the children, clears the target and runs them; a nested view afterwards lays the
  // parent's fog over its image and makes the parent's view current again.
  void Execute() override;

  void ActivateCollection();
  void DeactivateCollection();
  void ActivateExecution();
  void DeactivateExecution();

  // Adds a fog record for the view's execution (hazes call it while the view collects).
  void AddFog(const ActiveFog& af);
  INDEX GetChildCount() const { return vrc_parcChildren != nullptr ? vrc_parcChildren->Count() : 0; }
  CRenCmd* GetChild(INDEX i) const { return (*vrc_parcChildren)[i]; }

  CStaticStackArray<CRenCmd*>* vrc_parcChildren = nullptr;  // from the pool; null until Prepare
  Matrix34f vrc_mView = Matrix34f::Identity();              // world to view
  Matrix44f vrc_mProjection = Matrix44f::Identity();
  FLOAT vrc_fLODFactor = 1.0f;   // tan of half the horizontal view angle
  FLOAT vrc_fCullFactor = 1.0f;  // its inverse
  ULONG vrc_ulClearMask = 7;     // GfxTarget bits cleared before the children run
  Box1f vrc_boxDepthRange{0.0f, 1.0f};
  ULONG vrc_ulID = 0;  // keys the occlusion queries of its objects
  CStaticStackArray<ActiveFog> vrc_aafFogs;
  COLOR vrc_colFog = 0;  // the blended fog of the last execution; 0: none
};

// The view whose child list takes new commands; null outside collection.
extern CViewRenCmd* ren_pvrcCollecting;
// Gives every child list back to the pool (the lists keep their storage).
void renResetChildListPool();
// Child lists handed out this frame.
INDEX renGetChildListsInUse();

}  // namespace DrovaneEngine

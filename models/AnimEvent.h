// Animation events: the event base that game code derives, the holder of one animation's
// events and the receiver base that events execute through.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// When an event may fire (bit set).
enum AnimEventFlags : ULONG {
  AEF_ONLY_FIRST_LOOP = 1,
  AEF_ONLY_FORWARD = 2,
  AEF_ONLY_REVERSE = 4,
};

// The host program's receiver of events; derived handlers carry what the game's events need.
class CAnimEventHandler {
  MD_DECLARE_ROOT_CLASS(CAnimEventHandler)
 public:
  virtual ~CAnimEventHandler() = default;
};

// An object placed at a frame of an animation (a footstep, a sound, a hit).
class CAnimEvent {
  MD_DECLARE_ROOT_CLASS(CAnimEvent)
 public:
  FLOAT ae_fFrame = 0.0f;  // the frame at which the event fires
  ULONG ae_ulFlags = 0;    // AnimEventFlags
  // The first-loop switch of files written before the flags existed (read under its old
  // member name); the post-read hook turns it into AEF_ONLY_FIRST_LOOP.
  BOOL ae_bOIFL_OLD = FALSE;

  CAnimEvent() = default;
  CAnimEvent(const CAnimEvent&) = default;
  CAnimEvent& operator=(const CAnimEvent&) = default;
  virtual ~CAnimEvent() = default;
  virtual CString GetDescription() const { return CString(""); }
  // Returns nonzero when the event stays active until its animation stops playing.
  virtual BOOL Execute(CAnimEventHandler* paeh, ULONG ulEvent, ULONG ulPlayedAnim) {
    (void)paeh;
    (void)ulEvent;
    (void)ulPlayedAnim;
    return FALSE;
  }
  virtual void Terminate(CAnimEventHandler* paeh, ULONG ulEvent) {
    (void)paeh;
    (void)ulEvent;
  }

  CString mdGetName() const { return GetDescription(); }
  void mdPostRead();
};

// The events of one animation, in their stored order.
class CAnimEventHolder {
  MD_DECLARE_CLASS(CAnimEventHolder)
 public:
  CDynamicContainer<CAnimEvent> aeh_caeEvents;  // owned; any class derived from CAnimEvent

  CAnimEventHolder() = default;
  // Copies hold copies of the events (made by their classes), so each event has one owner.
  CAnimEventHolder(const CAnimEventHolder& aeh);
  CAnimEventHolder& operator=(const CAnimEventHolder& aeh);
  ~CAnimEventHolder();

 private:
  void DeleteEvents();
};

// Deletes an event through its dynamic data type; null is ignored.
void aniDeleteEvent(CAnimEvent* pae);

}  // namespace DrovaneEngine

// Animation events: the old first-loop switch converted on reading, the event holder's
// ownership, and the declarations of the event classes.
#include "models/AnimEvent.h"

#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "models/AnimSet.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Files written before version 9 kept the first-loop rule in its own switch.
void CAnimEvent::mdPostRead() {
  const SLONG slVersion = mdGetReadVersion();
  if (slVersion >= 0 && slVersion < 9 && ae_bOIFL_OLD) ae_ulFlags |= AEF_ONLY_FIRST_LOOP;
}

void aniDeleteEvent(CAnimEvent* pae) { aniDeleteObject(pae); }

CAnimEventHolder::CAnimEventHolder(const CAnimEventHolder& aeh) { *this = aeh; }

// The events are game classes: each is copied by its own declaration into a new object.
CAnimEventHolder& CAnimEventHolder::operator=(const CAnimEventHolder& aeh) {
  if (this == &aeh) return *this;
  DeleteEvents();
  for (INDEX i = 0; i < aeh.aeh_caeEvents.Count(); i++) {
    CAnimEvent* pae = aeh.aeh_caeEvents[i];
    CAnimEvent* paeCopy = nullptr;
    if (pae != nullptr && pae->mdGetDataType() != nullptr) {
      const CMetaPointer mp = mdCopy(CMetaPointer(pae->mdGetDataType(), static_cast<void*>(pae)));
      paeCopy = static_cast<CAnimEvent*>(mp.mp_pObject);
    }
    aeh_caeEvents.Add(paeCopy);
  }
  return *this;
}

CAnimEventHolder::~CAnimEventHolder() { DeleteEvents(); }

void CAnimEventHolder::DeleteEvents() {
  for (INDEX i = 0; i < aeh_caeEvents.Count(); i++) aniDeleteEvent(aeh_caeEvents[i]);
  aeh_caeEvents.Clear();
}

void mdDeclareAnimEvent() {
  if (mdIsDeclared(CAnimEvent::md_pdtDataType)) return;
  if (mdFindByName("AnimEventFlags") == nullptr) {
    MD_ENUM("AnimEventFlags", MD_FLAGSET,
            {{AEF_ONLY_FIRST_LOOP, "AEF_ONLY_FIRST_LOOP", "First loop only"},
             {AEF_ONLY_FORWARD, "AEF_ONLY_FORWARD", "Forward only"},
             {AEF_ONLY_REVERSE, "AEF_ONLY_REVERSE", "Reverse only"}});
  }
  MD_BEGIN_CLASS(CAnimEvent, "CAnimEvent", 9, "", 0);
  MD_MEMBER(ae_fFrame, "FLOAT", "Frame", "", 0);
  MD_MEMBER(ae_ulFlags, "AnimEventFlags", "Event rules", "", 0);
  MD_MEMBER(ae_bOIFL_OLD, "BOOL", "", "ae_bOnlyInFirstLoop", 0);
  MD_HOOK(MD_POSTREAD, &CAnimEvent::mdPostRead);
  MD_HOOK(MD_GETNAME, &CAnimEvent::mdGetName);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CAnimEventHolder, "CAnimEventHolder", 1, "", 0);
  MD_MEMBER(aeh_caeEvents, "CDynamicContainer<CAnimEvent>", "Events", "", 0x2030);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CAnimEventHandler, "CAnimEventHandler", 1, "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

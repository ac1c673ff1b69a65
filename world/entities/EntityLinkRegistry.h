// CEntityLinkRegistry: a world's links from targeter properties to target properties, answered
// in both directions through two hash tables.
#pragma once

#include "Core/Containers.h"
#include "Core/Types.h"
#include "startup/HashTable.h"

namespace DrovaneEngine {

class CEntityProperties;

struct CEntityLink {
  CEntityProperties* lnk_pepTargeter = nullptr;  // null in a free slot
  CEntityProperties* lnk_pepTarget = nullptr;    // null in a free slot
};

class CEntityLinkRegistry {
 public:
  CEntityLinkRegistry();
  CEntityLinkRegistry(const CEntityLinkRegistry&) = delete;
  CEntityLinkRegistry& operator=(const CEntityLinkRegistry&) = delete;
  ~CEntityLinkRegistry();

  // Records one link; nothing when both are the same object. The same pair may be recorded
  // more than once.
  void AddLink(CEntityProperties* pepTargeter, CEntityProperties* pepTarget);
  void RemoveLinksFrom(CEntityProperties* pepTargeter);
  void RemoveLinksTo(CEntityProperties* pepTarget);
  // Append in chain order: for one key the most recently added link first.
  void GetTargets(CEntityProperties* pepTargeter, CDynamicContainer<CEntityProperties>& cep);
  void GetTargeters(CEntityProperties* pepTarget, CDynamicContainer<CEntityProperties>& cep);
  // Draws every link as an arrow from the targeter to the target.
  void RenderLinks();

  // The hash of a key: its pointer folded to 32 bits, rotated right by 3.
  static ULONG HashKey(const CEntityProperties* pep);

  CStaticArray<CEntityLink> elr_alnkLinks;   // slot i holds link i
  CStaticStackArray<INDEX> elr_aiFreeLinks;  // free slots; the next link takes the top
  INDEX elr_ctLinkChunk = 256;               // slots added when none is free
  CHashTable elr_htByTargeter;
  CHashTable elr_htByTarget;

 private:
  void CollectLinks(CHashTable& ht, const CEntityProperties* pepKey, BOOL bByTargeter,
                    CStaticStackArray<INDEX>& ai);
  void RemoveLinks(const CStaticStackArray<INDEX>& ai);
};

}  // namespace DrovaneEngine

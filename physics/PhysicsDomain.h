// CPhysicsDomain: a world's physics manager. This part keeps the registry of the world's
// bodies and of the awake ones in the order they woke.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CBody;

class CPhysicsDomain {
  MD_DECLARE_ROOT_CLASS(CPhysicsDomain)
 public:
  CPhysicsDomain() = default;
  CPhysicsDomain(const CPhysicsDomain&) = delete;
  CPhysicsDomain& operator=(const CPhysicsDomain&) = delete;
  // The bodies still listed forget the domain (they are the entities', not deleted here).
  virtual ~CPhysicsDomain();

  // A copied domain keeps the bodies that joined it, in their order; a read one drops empty,
  // repeated and foreign entries and claims the bodies it lists.
  void mdPostCopy(CMetaPointer mp);
  void mdPostRead(CMetaPointer mp);
  // The lists being read are not trusted until the post-read hook has checked them.
  void mdRead_t(CMetaFrame& mf);

  // Appends without a duplicate check (Activate calls it only when it sets ASF_ACTIVE).
  void AddActiveBody(CBody* pbo);
  void RemoveActiveBody(CBody* pbo);
  // Registers the body once.
  void AddBody(CBody* pbo);
  // The same for a body copied with the domain, which the copied list may hold already.
  void AddCopiedBody(CBody* pbo);
  void RemBody(CBody* pbo);

  CDynamicContainer<CBody> pd_cboBodies;        // every initialized body of the world; not owned
  CDynamicContainer<CBody> pd_cboActiveBodies;  // the awake bodies, in the order they woke; not owned
  // FALSE from the start of a read until its lists are checked: a read that fails is torn down
  // without touching what they name. Not declared.
  BOOL pd_bListsChecked = TRUE;

 private:
  void KeepOwnBodies(BOOL bClaim);
};

}  // namespace DrovaneEngine

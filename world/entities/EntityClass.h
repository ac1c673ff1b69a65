// CEntityClass: the resource that pairs an entity data type with its properties data type, and
// the registration of the entity classes of a compiled script module.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Resource.h"

namespace DrovaneEngine {

class CEntityNetworkDescriptor;
class CEntityProperties;
class CResourceFile;
class CScriptModule;

class CEntityClass : public CResource {
  MD_DECLARE_CLASS(CEntityClass)
 public:
  CEntityClass();
  // Both names must name declared classes (the caller tests them); both types get this class
  // in their class slot.
  CEntityClass(const char* strEntityType, const char* strPropertiesType);
  // Shares the descriptor, as the copy of a class names the same replicated members.
  CEntityClass(const CEntityClass& ec);
  CEntityClass& operator=(const CEntityClass& ec);
  // Clears the class slots of its types (those still registered) that still name it, so no
  // object reaches a dead class.
  ~CEntityClass() override;

  CString mdGetName();
  CString GetThumbnailFileName() override;
  virtual CEntityProperties* CreateEntityProperties();
  // Builds the network descriptor; an exception leaves the partly built one in the class.
  void CreateNetworkDescriptor();
  void Register(CResourceFile* prf, SLONG slID);

  CDataType_Struct* ec_pdtEntity = nullptr;           // null for a default-constructed class
  CDataType_Struct* ec_pdtProperties = nullptr;       // likewise
  CEntityNetworkDescriptor* ec_pndNetwork = nullptr;  // owned; null when nothing replicates

 private:
  BOOL ec_bOwnsDescriptor = TRUE;  // FALSE for a copy, which shares its source's descriptor
  // The type names, so the destructor can find the types without touching them: a script
  // module's types may be gone before the classes of its file.
  CString ec_strEntityType;
  CString ec_strPropertiesType;
};

// Every live entity class, in construction order.
extern CDynamicContainer<CEntityClass> ent_cecClasses;

// Registers every entity class the module declares as a module resource of its resource file.
// Throws for a missing or uncompiled module; an entry that cannot be registered is reported and
// the others are still registered.
void resRegisterClassesInModule_t(CScriptModule* psm);
// The first class whose properties type is the properties' dynamic type; null when none.
CEntityClass* entFindEntityClass(CEntityProperties* pep);

}  // namespace DrovaneEngine

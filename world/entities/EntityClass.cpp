// CEntityClass: construction from type names, the class slots, creating properties, network
// descriptors, and registering the entity classes of a script module.
#include "world/entities/EntityClass.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/ResourceFile.h"
#include "world/WorldDeclarationUnits.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityNetworkDescriptor.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/ScriptModule.h"

namespace DrovaneEngine {

// Pairs an entity type with a properties type as one resource, and keeps all such pairs in this
// list. resRegisterClassesInModule_t checks each entry of a compiled module, constructs a class
// from its two type names and lets it register itself with the resource file and build its network
// descriptor. Construction puts the class in this list and in the slots of its types, and
// destruction takes it out of both. CreateEntityProperties then makes properties objects that
// point back to their class, while entFindEntityClass searches the list for the class of an
// existing object.
CDynamicContainer<CEntityClass> ent_cecClasses;

namespace {

// Gives null for a missing type as well as for one that is not a struct, so callers need a single
// test.
CDataType_Struct* AsClass(CDataType* pdt) {
  pdt = mdFollowTypedefs(pdt);
  return pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

void AddToClassList(CEntityClass* pec) {
  ent_cecClasses.SetAllocationStep(16);
  ent_cecClasses.Add(pec);
}

}  // namespace

CEntityClass::CEntityClass() { AddToClassList(this); }

CEntityClass::CEntityClass(const char* strEntityType, const char* strPropertiesType)
    : ec_pdtEntity(AsClass(mdFindByName(strEntityType))),
      ec_pdtProperties(AsClass(mdFindByName(strPropertiesType))),
      ec_strEntityType(strEntityType),
      ec_strPropertiesType(strPropertiesType) {
  if (ec_pdtEntity != nullptr) {
    // The slot holds one class, so a later class built for the same type takes it over from an
    // earlier one.
    ec_pdtEntity->SetClassSlot(this);
  }
  if (ec_pdtProperties != nullptr) {
    ec_pdtProperties->SetClassSlot(this);
  }
  AddToClassList(this);
}

// The copy joins the list but does not take the type slots, which go on naming the class that held
// them.
CEntityClass::CEntityClass(const CEntityClass& ec)
    : CResource(ec),
      ec_pdtEntity(ec.ec_pdtEntity),
      ec_pdtProperties(ec.ec_pdtProperties),
      ec_pndNetwork(ec.ec_pndNetwork),
      ec_bOwnsDescriptor(FALSE),
      ec_strEntityType(ec.ec_strEntityType),
      ec_strPropertiesType(ec.ec_strPropertiesType) {
  AddToClassList(this);
}

CEntityClass& CEntityClass::operator=(const CEntityClass& ec) {
  // Without this test, assigning a class to itself would delete its own descriptor and then keep
  // the pointer to it.
  if (this == &ec) {
    return *this;
  }
  CResource::operator=(ec);
  // An owned descriptor has to go before its pointer is overwritten; a shared one is left to its
  // owner.
  if (ec_bOwnsDescriptor) {
    delete ec_pndNetwork;
  }
  ec_pdtEntity = ec.ec_pdtEntity;
  ec_pdtProperties = ec.ec_pdtProperties;
  ec_pndNetwork = ec.ec_pndNetwork;
  ec_bOwnsDescriptor = FALSE;
  ec_strEntityType = ec.ec_strEntityType;
  ec_strPropertiesType = ec.ec_strPropertiesType;
  return *this;
}

CEntityClass::~CEntityClass() {
  for (const CString* pstr : {&ec_strEntityType, &ec_strPropertiesType}) {
    CDataType* pdt = pstr->Length() > 0 ? mdFindByName(pstr->c_str()) : nullptr;
    // Only a slot that still names this class is cleared. If class B was built after class A for
    // the same type, the slot names B, and destroying A leaves it alone.
    if (pdt != nullptr && pdt->GetClassSlot() == this) {
      pdt->SetClassSlot(nullptr);
    }
  }
  ec_pdtEntity = nullptr;
  ec_pdtProperties = nullptr;
  ent_cecClasses.Remove(this);
  // A copy shares its source's descriptor and never deletes it.
  if (ec_bOwnsDescriptor) {
    delete ec_pndNetwork;
  }
  ec_pndNetwork = nullptr;
}

// The stored name is given only when it resolved to a class at construction; otherwise the name is
// empty.
CString CEntityClass::mdGetName() { return ec_pdtEntity != nullptr ? ec_strEntityType : CString(""); }

CString CEntityClass::GetThumbnailFileName() { return mdGetHint(ec_pdtProperties, "thumbnail"); }

CEntityProperties* CEntityClass::CreateEntityProperties() {
  try {
    const CMetaPointer mp = mdNew_t(ec_pdtProperties);
    // The cast needs a properties type derived from CEntityProperties, which
    // resRegisterClassesInModule_t checks before it constructs a class.
    CEntityProperties* pep = static_cast<CEntityProperties*>(mp.mp_pObject);
    pep->ep_pecClass = this;
    pep->TakeClassReference();
    return pep;
  } catch (const CException& e) {
    // A failed creation is printed and returned as null, so callers must test the result.
    conErrorF("%1\n", e.GetDescription());
    return nullptr;
  }
}

void CEntityClass::CreateNetworkDescriptor() {
  if (ec_bOwnsDescriptor) {
    delete ec_pndNetwork;
  }
  ec_pndNetwork = new CEntityNetworkDescriptor;
  // Ownership is noted before the description is collected, so that a descriptor left partly built
  // by an exception is still deleted later.
  ec_bOwnsDescriptor = TRUE;
  ec_pndNetwork->CollectDescription(ec_pdtEntity);
  // An empty descriptor is dropped, so a null pointer tells that nothing replicates. The ownership
  // flag may stay TRUE, as deleting null does nothing.
  if (ec_pndNetwork->IsEmpty()) {
    delete ec_pndNetwork;
    ec_pndNetwork = nullptr;
  }
}

void CEntityClass::Register(CResourceFile* prf, SLONG slID) {
  // The label is the display text of the properties class's declaration.
  CString strName = "";
  // Only classes with a thumbnail hint get a label, and others are registered with an empty one.
  // The declared label is preferred and the display name fills in when it is empty.
  if (ec_pdtProperties != nullptr && mdHasHint(ec_pdtProperties, "thumbnail")) {
    strName = ec_pdtProperties->GetLabel();
    if (strName.Length() == 0 && ec_pdtProperties->GetDisplayName().IsValid()) {
      strName = strConvertIDToString(ec_pdtProperties->GetDisplayName());
    }
  }
  // Registration comes before the descriptor, so a class whose descriptor throws is already in the
  // resource file.
  prf->RegisterModuleResource(this, slID, strName.c_str());
  CreateNetworkDescriptor();
}

void resRegisterClassesInModule_t(CScriptModule* psm) {
  if (psm == nullptr) {
    ThrowF_t("Failed to register module classes - invalid module.");
  }
  if (!psm->scm_bCompiled) {
    ThrowF_t("Failed to register module classes - module not successfully compiled.\n");
  }
  CResourceFile* prf = psm->GetResourceFile();
  if (prf == nullptr) {
    ThrowF_t("Failed to register module classes - invalid module.");
  }
  for (INDEX i = 0; i < psm->scm_amecEntityClasses.Count(); i++) {
    const CModuleEntityClass& mec = psm->scm_amecEntityClasses[i];
    const char* strEntity = mec.mec_strEntityType.c_str();
    const char* strProperties = mec.mec_strPropertiesType.c_str();
    // Tested here because the constructor accepts an unknown name without complaint and just
    // leaves the type pointer null.
    if (AsClass(mdFindByName(strEntity)) == nullptr) {
      conErrorF("Unable to register class %1 because %1 is an unknown type.\n", strArg(strEntity, "q"));
      continue;
    }
    if (AsClass(mdFindByName(strProperties)) == nullptr) {
      conErrorF("Unable to register class %1 because %2 is an unknown type.", strArg(strEntity, "q"),
                strArg(strProperties, "q"));
      continue;
    }
    // The world makes, calls and deletes them as entities and entity properties: a module read
    // from a file may name classes of other kinds here.
    if (!mdIsDerivedFrom(mdFindByName(strEntity), CEntity::md_pdtDataType) ||
        !mdIsDerivedFrom(mdFindByName(strProperties), CEntityProperties::md_pdtDataType)) {
      conErrorF("Unable to register class %1 because it is not an entity class with entity properties %2.\n",
                strArg(strEntity, "q"), strArg(strProperties, "q"));
      continue;
    }
    if (prf->FindResourceByName(strEntity) != nullptr) {
      continue;  // the class exists already
    }
    CEntityClass* pec = new CEntityClass(strEntity, strProperties);
    // A class whose descriptor cannot be built is reported; the following classes are still
    // registered.
    try {
      pec->Register(prf, mec.mec_slClassID);
    } catch (const CException& e) {
      const char* strError = e.GetDescription();
      // Some messages already end in a newline, like one thrown above, and others do not, so one
      // is added only where needed. The length test keeps an empty message from being indexed at
      // -1.
      const size_t ct = strlen(strError);
      conErrorF(ct > 0 && strError[ct - 1] == '\n' ? "%1" : "%1\n", strError);
    }
  }
}

CEntityClass* entFindEntityClass(CEntityProperties* pep) {
  if (pep == nullptr) {
    return nullptr;
  }
  CDataType* pdt = pep->mdGetDataType();
  for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
    CEntityClass* pec = ent_cecClasses.Pointer(i);
    // The types must be identical: properties of a type derived from a class's properties type do
    // not match that class.
    if (pec != nullptr && pec->ec_pdtProperties == pdt) {
      return pec;
    }
  }
  return nullptr;
}

void mdDeclareEntityClass() {
  if (CEntityClass::md_pdtDataType != nullptr && CEntityClass::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CEntityClass, "CEntityClass", 1, "CResource", 0);
  MD_HOOK(MD_GETNAME, &CEntityClass::mdGetName);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine

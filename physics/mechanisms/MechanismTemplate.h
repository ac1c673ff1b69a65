// Mechanism templates: the saved description of a model's physical skeleton (a tree of parts,
// each with an optional body, joint, collision shapes, mass settings and game parameters), the
// holder resource of a "*.mch" file with its named templates, the editor's kit and the mch*
// functions. The file format is Core's generic serialisation of these declared classes.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Types.h"
#include "materials/Material.h"

namespace DrovaneEngine {

class CBodyTemplate;
class CHullTemplate;
class CJointTemplate;

// Game parameters attached to a part; the game reads its copy on the built part.
class CMechanismPartParameters {
  MD_DECLARE_CLASS_TYPE(CMechanismPartParameters)
 public:
  virtual CDataType* mdGetDataType() const = 0;
  virtual ~CMechanismPartParameters() = default;
};

// A wheel's flags; nothing in the engine reads them.
class CMechanismPartParametersWheel : public CMechanismPartParameters {
  MD_DECLARE_CLASS_TYPE(CMechanismPartParametersWheel)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  BOOL mppw_bDriving = FALSE;
  BOOL mppw_bSteering = FALSE;
  BOOL mppw_bInvertSteering = FALSE;
};

// One collision shape of a part. Copies are deep: the copy owns a copy of the hull template.
class CMechanismShapeTemplate {
  MD_DECLARE_CLASS(CMechanismShapeTemplate)
 public:
  CMechanismShapeTemplate() = default;
  CMechanismShapeTemplate(const CMechanismShapeTemplate& st);
  CMechanismShapeTemplate& operator=(const CMechanismShapeTemplate& st);
  ~CMechanismShapeTemplate();  // deletes the hull template

  BOOL mst_bCollision = TRUE;  // not read by the building of mechanisms
  BOOL mst_bVirtual = FALSE;   // counts in the mass, gets no hull
  FLOAT mst_fRelativeDesity = 1.0f;
  CHullTemplate* mst_phtHull = nullptr;  // owned; its placement places the shape in the part's frame
  Ptr<CMaterialAttributes> mst_pmaMaterial;
};

// One part: the bone it follows, its placement relative to its parent part, what it is made of.
// Copies are deep (body, joint, parameters, shapes and children).
class CMechanismPartTemplate {
  MD_DECLARE_CLASS(CMechanismPartTemplate)
 public:
  CMechanismPartTemplate() = default;
  CMechanismPartTemplate(const CMechanismPartTemplate& pt);
  CMechanismPartTemplate& operator=(const CMechanismPartTemplate& pt);
  ~CMechanismPartTemplate();  // deletes the body and joint templates and the parameters

  IDENT mpt_idPartName = _st_idInvalid;  // the bone's name
  QuatVect mpt_qvRelPlacement = QuatVect::Identity();  // relative to the parent part (the root: the renderable)
  CBodyTemplate* mpt_pbtBody = nullptr;    // owned; null: the part rides on the nearest ancestor body
  CJointTemplate* mpt_pjtJoint = nullptr;  // owned; to the parent part's body
  CStaticArray<CMechanismShapeTemplate> mpt_astShapes;
  CStaticArray<CMechanismPartTemplate> mpt_aptChildren;  // by value: a template is one tree
  // Not set by the original definition; FALSE, so the centre of mass is the shapes' own.
  BOOL mpt_bCenterOfMassInPartPosition = FALSE;
  Vector3f mpt_vMassCenterOffset{0.0f, 0.0f, 0.0f};
  FLOAT mpt_fRelativeMass = 1.0f;
  Ptr<CMaterialAttributes> mpt_pmaMaterial;
  BOOL mpt_bDisableMotionHandler = FALSE;
  CMechanismPartParameters* mpt_pmppParameters = nullptr;  // owned

 private:
  void CopyFrom(const CMechanismPartTemplate& pt);
  void DeleteOwned();
};

class CMechanismTemplateHolder;

// One named mechanism.
class CMechanismTemplate {
  MD_DECLARE_CLASS(CMechanismTemplate)
 public:
  CMechanismTemplate();
  // Deep through the part tree's copies; a copy is held by no holder.
  CMechanismTemplate(const CMechanismTemplate& mt);
  CMechanismTemplate& operator=(const CMechanismTemplate& mt);

  // Depth first in pre-order; nothing when the start is null or a part was found already.
  static void GetPartByName(CMechanismPartTemplate* pptStart, IDENT idName, CMechanismPartTemplate*& pptFound);
  // The number of parts of the tree (pre-order indices run from 0 to this minus 1).
  INDEX CountParts() const;

  IDENT mt_idTemplateName;
  FLOAT mt_fTotalMass = 100.0f;
  CMechanismPartTemplate mt_mptRoot;
  BOOL mt_bQuickSleep = FALSE;
  BOOL mt_bDamping = FALSE;
  BOOL mt_bForceSphereInertia = TRUE;
  Ptr<CMaterialAttributes> mt_pmaMaterial;
  // One bit per unordered pair of part indices whose hulls do not collide (see _cldIsFlagSet).
  CStaticStackArray<UBYTE> mt_aubIntercollisionTable;
  // The holder that owns the template, null while none does; not declared.
  CMechanismTemplateHolder* mt_pmthHolder = nullptr;
};

// The editor's object of an open holder; known by pointer only.
class CEditMechanismTemplateHolder : public CObject {
  MD_DECLARE_CLASS(CEditMechanismTemplateHolder)
};

// The resource of a "*.mch" file.
class CMechanismTemplateHolder : public CResource {
  MD_DECLARE_CLASS(CMechanismTemplateHolder)
 public:
  CMechanismTemplateHolder();
  CMechanismTemplateHolder(const CMechanismTemplateHolder&) = delete;
  CMechanismTemplateHolder& operator=(const CMechanismTemplateHolder&) = delete;
  // Releases the edit holder through the kit, then deletes every template.
  ~CMechanismTemplateHolder() override;
  // Refuses what a file may hold but the building of mechanisms cannot take (see the .cpp):
  // empty entries, part trees deeper than MCH_MAX_PART_DEPTH, values that are not finite.
  void mdPostRead();
  // The templates of a copy know their holder.
  void mdPostCopy();

  CDynamicContainer<CMechanismTemplate> mts_cmtMechanisms;  // owned
  CEditMechanismTemplateHolder* mts_pemthEdit = nullptr;    // the kit's; null when not edited
};

// Part trees may nest this deep, no deeper: the walks over them recurse.
constexpr INDEX MCH_MAX_PART_DEPTH = 64;

// The editor's side of holders; one kit at a time.
class IMechanismEditingKit {
 public:
  virtual ~IMechanismEditingKit() = default;
  virtual CEditMechanismTemplateHolder* CreateEditHolder() = 0;
  virtual void DeleteEditHolder(CEditMechanismTemplateHolder* pemth) = 0;
  virtual void EnableEditMode(CEditMechanismTemplateHolder* pemth) = 0;
  virtual void DisableEditMode(CEditMechanismTemplateHolder* pemth) = 0;
  virtual BOOL IsOpenForEdit(CEditMechanismTemplateHolder* pemth) = 0;
};

CMechanismTemplateHolder* mchCreateMechanismTemplateHolder();
CMechanismTemplate* mchCreateMechanismTemplate();
// Deletes the template and what it owns; null is ignored. A template that a holder still holds
// is refused with a guard breach (the holder would delete it a second time).
void mchDeleteMechanismTemplate(CMechanismTemplate* pmt);
// The holder owns the template from now on.
void mchAddMechanismTemplateToMechanismHolder(CMechanismTemplateHolder& mth, CMechanismTemplate* pmt);
// Keeps the order of the others; the template is not deleted.
void mchRemoveMechanismTemplateFromMechanismHolder(CMechanismTemplateHolder& mth, CMechanismTemplate* pmt);
void mchGetMechanismTemplates(CMechanismTemplateHolder* pmth, CDynamicContainer<CMechanismTemplate>& cmt);
// The first template of that name, or -1.
INDEX mchFindMechanismInHolder(CMechanismTemplateHolder* pmth, IDENT idName);
void mchSetMechanismTemplateName(CMechanismTemplate* pmt, IDENT idName);
IDENT mchGetMechanismTemplateName(CMechanismTemplate* pmt);
BOOL mchIsShared(CMechanismTemplateHolder* pmth);
void mchAssignEditingKit(IMechanismEditingKit* pkit);
void mchEnableEditMode(CMechanismTemplateHolder& mth);
void mchDisableEditMode(CMechanismTemplateHolder& mth);
BOOL mchIsOpenForEdit(const CMechanismTemplateHolder& mth);
CEditMechanismTemplateHolder* mchGetEditMechanismHolder(CMechanismTemplateHolder& mth);

// Registers the holders' browse information while the Application group runs.
extern CService _svc_MechanismTemplate;

}  // namespace DrovaneEngine

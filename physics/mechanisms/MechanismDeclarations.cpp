// The mechanism classes as the meta-data knows them (templates and holders, which make up the
// "*.mch" format; built mechanisms, their parts and the motion handler), the setting, and the
// hook records through which models and collision reach mechanisms.
#include "Core/MetaDeclare.h"
#include "materials/Material.h"
#include "collision/PhysicsHooks.h"
#include "models/MechanismHooks.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/mechanisms/Mechanism.h"
#include "physics/mechanisms/MechanismMotionHandler.h"
#include "physics/mechanisms/MechanismScript.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// The guard tests the holder, the last class declared here, so a second call returns before
// repeating anything, the service included. Within a class the fourth argument of each member is
// distinct and does not follow the order of the lines, as with "12" standing before "11" in the
// part template; a new member needs a value not yet used there.
void mdDeclareMechanismTemplate() {
  if (mdIsDeclared(CMechanismTemplateHolder::md_pdtDataType)) return;
  // The parameter classes come first: the part templates own them.
  MD_BEGIN_CLASS(CMechanismPartParameters, "CMechanismPartParameters", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
  // The base class is given by its name as a string, so the compiler does not tie this line to the
  // declaration above it; renaming one means renaming the other.
  MD_BEGIN_CLASS(CMechanismPartParametersWheel, "CMechanismPartParametersWheel", 1, "CMechanismPartParameters", 0);
  MD_MEMBER(mppw_bDriving, "BOOL", "Driving", "1", 0);
  MD_MEMBER(mppw_bSteering, "BOOL", "Steering", "2", 0);
  MD_MEMBER(mppw_bInvertSteering, "BOOL", "Invert steering", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMechanismShapeTemplate, "CMechanismShapeTemplate", 8, "", 0);
  MD_MEMBER(mst_bCollision, "BOOL", "Collision", "1", 0);
  MD_MEMBER(mst_bVirtual, "BOOL", "Virtual", "7", 0);
  MD_MEMBER(mst_fRelativeDesity, "FLOAT", "Rel. density", "2", 0);
  MD_MEMBER(mst_phtHull, "CHullTemplate*", "Hull", "4", 0x2005);
  MD_MEMBER(mst_pmaMaterial, "Ptr<CMaterialAttributes>", "Material", "6", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMechanismPartTemplate, "CMechanismPartTemplate", 6, "", 0);
  MD_MEMBER(mpt_idPartName, "IDENT", "Name", "1", 0);
  MD_MEMBER(mpt_qvRelPlacement, "QuatVect", "Placement", "2", 0);
  MD_MEMBER(mpt_pbtBody, "CBodyTemplate*", "Body", "3", 0x2005);
  MD_MEMBER(mpt_pjtJoint, "CJointTemplate*", "Joint", "4", 0x2005);
  MD_MEMBER(mpt_astShapes, "CStaticArray<CMechanismShapeTemplate>", "Shapes", "5", 0x30);
  // A part template holds an array of its own type, which makes the template a tree. The type is
  // named as a string, so the class can refer to itself while its declaration is still open.
  MD_MEMBER(mpt_aptChildren, "CStaticArray<CMechanismPartTemplate>", "Children", "6", 0x30);
  MD_MEMBER(mpt_bCenterOfMassInPartPosition, "BOOL", "Balance center of mass", "7", 0);
  MD_MEMBER(mpt_vMassCenterOffset, "Vector3f", "COM offset", "8", 0);
  MD_MEMBER(mpt_fRelativeMass, "FLOAT", "Relative mass factor", "9", 0);
  MD_MEMBER(mpt_pmaMaterial, "Ptr<CMaterialAttributes>", "Material", "10", 0);
  MD_MEMBER(mpt_bDisableMotionHandler, "BOOL", "Disable motion handler", "12", 0);
  MD_MEMBER(mpt_pmppParameters, "CMechanismPartParameters*", "Parameters", "11", 0x2005);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMechanismTemplate, "CMechanismTemplate", 7, "", 0);
  MD_MEMBER(mt_idTemplateName, "IDENT", "Name", "1", 0);
  MD_MEMBER(mt_fTotalMass, "FLOAT", "Mass", "2", 0);
  // The root is a member by value, so a template has exactly one root part and every further part
  // hangs below it through mpt_aptChildren.
  MD_MEMBER(mt_mptRoot, "CMechanismPartTemplate", "Root", "3", 0);
  MD_MEMBER(mt_bQuickSleep, "BOOL", "Quick sleep", "7", 0);
  MD_MEMBER(mt_bDamping, "BOOL", "Damping", "8", 0);
  MD_MEMBER(mt_bForceSphereInertia, "BOOL", "Force sphere inertia", "9", 0);
  MD_MEMBER(mt_pmaMaterial, "Ptr<CMaterialAttributes>", "Material", "4", 0);
  MD_MEMBER(mt_aubIntercollisionTable, "CStaticStackArray<UBYTE>", "", "5", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEditMechanismTemplateHolder, "CEditMechanismTemplateHolder", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMechanismTemplateHolder, "CMechanismTemplateHolder", 1, "CResource", 0);
  MD_MEMBER(mts_cmtMechanisms, "CDynamicContainer<CMechanismTemplate>", "", "1", SMF_OWNED);
  MD_MEMBER(mts_pemthEdit, "CEditMechanismTemplateHolder*", "", "2", 0x2100);
  MD_HOOK(MD_POSTREAD, &CMechanismTemplateHolder::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CMechanismTemplateHolder::mdPostCopy);
  MD_END_CLASS();
  // The service has its own check by name, apart from the class guard at the top, so a name that
  // is already registered is not declared twice.
  if (mdFindDataByName("_svc_MechanismTemplate") == nullptr) MD_SERVICE(_svc_MechanismTemplate);
}

void mdDeclareMechanismMotionHandler() {
  if (mdIsDeclared(CMechanismMotionHandler::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CMechanismMotionHandler, "CMechanismMotionHandler", 4, "CMotionHandler", 0);
  // Flag 0 leaves the mechanism unowned. Ownership runs the other way, through
  // mch_pmmhMotionHandler below; marking both ends as owned would make a cycle.
  MD_MEMBER(mmh_pmchMechanism, "CMechanism*", "", "1", 0);
  MD_MEMBER(mmh_timStartTime, "Time", "", "2", 0);
  MD_MEMBER(mmh_bEvaluatingAnim, "BOOL", "", "3", 0);
  MD_END_CLASS();
}

// Declares the mass properties, then the part, then the mechanism that stores an array of parts.
// The guard tests CMechanism, so the setting and the script operations at the end are also skipped
// on a repeated call.
void mdDeclareMechanism() {
  if (mdIsDeclared(CMechanism::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CMechanismPartMassProperties, "CMechanismPartMassProperties", 2, "", 0);
  MD_MEMBER(mpmp_afShapeMass, "CStaticStackArray<FLOAT>", "", "1", 0);
  MD_MEMBER(mpmp_fMass, "FLOAT", "", "2", 0);
  MD_MEMBER(mpmp_vInertia, "Vector3f", "", "3", 0);
  MD_MEMBER(mpmp_qvOffset, "QuatVect", "", "6", 0);
  MD_MEMBER(mpmp_pmpTemplate, "CMechanismPartTemplate*", "", "5", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMechanismPart, "CMechanismPart", 10, "", 0);
  MD_MEMBER(mp_idPartName, "IDENT", "Name", "1", 0);
  // SMF_OWNED makes a copy through the meta-data duplicate the object instead of sharing it.
  // Without it two mechanisms would hold the same joint, body, hull or parameters, and both would
  // delete them.
  MD_MEMBER(mp_pjoJoint, "CJoint*", "Joint", "2", SMF_OWNED);
  MD_MEMBER(mp_pboBody, "CBody*", "Body", "3", SMF_OWNED);
  // The parent is stored as an index, not a pointer, so it still names the right part after the
  // array is copied or moved in memory.
  MD_MEMBER(mp_iParent, "INDEX", "Parent part", "7", 0);
  MD_MEMBER(mp_phuHull, "CHull*", "Main hull", "5", SMF_OWNED);
  MD_MEMBER(mp_qvAspectOffset, "QuatVect", "Aspect offset", "12", 0);
  MD_MEMBER(mp_pmppParameters, "CMechanismPartParameters*", "Parameters", "8", SMF_OWNED);
  MD_MEMBER(mp_bDisableMotionHandler, "BOOL", "Disable motion handler", "11", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMechanism, "CMechanism", 13, "", 0);
  // The template pointer, the owner and the three mass distribution values (density factor, shape
  // size sum, mass per size) have no entry in this list, so work done through the meta-data does
  // not carry them.
  MD_MEMBER(mch_aptMechanismParts, "CStaticStackArray<CMechanismPart>", "", "1", 0);
  MD_MEMBER(mch_qvRenderableOrg, "QuatVect", "", "10", 0);
  MD_MEMBER(mch_pmmhMotionHandler, "CMechanismMotionHandler*", "", "3", SMF_OWNED);
  MD_MEMBER(mch_fMass, "FLOAT", "", "4", 0);
  MD_MEMBER(mch_hmchParentMechanism, "Handle<CMechanism>", "", "5", 0);
  MD_MEMBER(mch_hre, "Handle<CModelRenderable>", "", "6", 0);
  MD_MEMBER(mch_pma, "Ptr<CMaterialAttributes>", "", "7", 0);
  MD_MEMBER(mch_aubIntercollisionTable, "CStaticStackArray<UBYTE>", "", "8", 0);
  MD_MEMBER(mch_idMechanismName, "IDENT", "", "9", 0);
  MD_MEMBER(mch_vVelocity, "Vector3f", "", "12", 0);
  // Flag 0, unlike the SMF_OWNED container of the template holder: the list refers to other
  // mechanisms without owning them.
  MD_MEMBER(mch_cmechIgnoreList, "CDynamicContainer<CMechanism>", "", "11", 0);
  MD_HOOK(MD_POSTCOPY, &CMechanism::mdPostCopy);
  MD_END_CLASS();
  MD_SETTING(phy_bDisableSphereInertiaForcing, "BOOL", 0x6, "");
  // Comes after the class has been declared, because the operations are attached to CMechanism's
  // data type.
  phyDeclareMechanismScriptOperations();
}

// Models and collision reach mechanisms through their hook records.
namespace {
CSmartObject* HolderToSmart(CMechanismTemplateHolder* pmth) { return pmth; }
// Gives null for a null pointer and for a smart object of another type, so the caller must test
// the result.
CMechanismTemplateHolder* HolderFromSmart(CSmartObject* pso) { return dynamic_cast<CMechanismTemplateHolder*>(pso); }
// Two hulls may meet where the first has no mechanism; that counts as not ignored. The answer
// comes from pmchA's side, and pmchB is passed on as it is, null included.
BOOL IsIgnored(CMechanism* pmchA, CMechanism* pmchB) { return pmchA != nullptr && pmchA->IsIgnored(pmchB); }
// Hands out the address of the mechanism's own table, not a copy, so the pointer is good only as
// long as the mechanism lives. Null means there is no mechanism and hence no table.
CStaticStackArray<UBYTE>* GetIntercollisionTable(CMechanism* pmch) {
  return pmch != nullptr ? &pmch->mch_aubIntercollisionTable : nullptr;
}
// The constructor does the work, so the one constant object below fills the hook records during
// static initialisation, with no call needed from elsewhere. The order relative to static objects
// of other source files is not fixed, so those should not rely on the hooks.
struct CMechanismHooksFill {
  CMechanismHooksFill() {
    mdl_mhhMechanisms.mhh_pfnToSmart = &HolderToSmart;
    mdl_mhhMechanisms.mhh_pfnFromSmart = &HolderFromSmart;
    mdl_mhhMechanisms.mhh_pfnFindMechanism = &mchFindMechanismInHolder;
    mdl_mhhMechanisms.mhh_pfnIsShared = &mchIsShared;
    cld_cphPhysics.cph_pfnIsIgnored = &IsIgnored;
    cld_cphPhysics.cph_pfnGetIntercollisionTable = &GetIntercollisionTable;
  }
};
const CMechanismHooksFill _mhfMechanisms;
}  // namespace

}  // namespace DrovaneEngine
